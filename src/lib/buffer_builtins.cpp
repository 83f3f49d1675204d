// The buffer built-ins: scripts address buffers by id through these routines.
#include "core/registration_table.h"
#include "lib/buffer_builtins.h"

#include "core/buffer.h"
#include "core/builtin_args.h"
#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "data/file_sandbox.h"

namespace {

// Gives scripts access to buffers kept in a table and named by number. Nearly every routine
// follows the same path: set a default result, check the arguments, look the buffer up, then call
// the matching IBuffer method, so a failed step returns with the default still in place. Loading
// and base64 decoding can also build a new buffer, which enters the table only after it was
// filled. InitBufferFunctions connects the file hooks and registers the routines, and must run
// before scripts can call them.
constexpr uint32_t R = VALUE_REAL;
constexpr uint32_t S = VALUE_STRING;

using qv::TruncToInt32;

// Returns void so that a routine can write return Fail(...) and leave with the default result it
// has already set.
void Fail(const char* message) { Error_ReportRuntime(message, false); }

// Cuts toward zero, so 2.9 becomes 2 and -0.5 becomes 0. It reads the real without looking at the
// kind, which callers must check first.
int32_t Int(const ScriptValue& v) { return TruncToInt32(v.real); }

// The buffer named by an argument, or null after reporting "Illegal Buffer Index".
IBuffer* BufferArg(const ScriptValue& v, const char* message = "Illegal Buffer Index") {
  // On null the error has already been reported, so callers just leave. The message can be
  // replaced by one that names the built-in.
  IBuffer* buffer = Buffer_Get(Int(v));
  if (!buffer) Fail(message);
  return buffer;
}

// A value of string kind that holds no text, used as the default where scripts expect a string.
ScriptValue EmptyString() {
  ScriptValue v{};
  v.kind = VALUE_STRING;
  return v;
}

void F_BufferCreate(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKindsNamed("buffer_create", argc, args, {R, R, R})) return;
  // The tests use the uncut reals. An alignment of 1024.5 is refused although it would cut to
  // 1024, while a size half a byte over the maximum passes because it cuts to the maximum.
  double size = args[0].real, alignment = args[2].real;
  // Written as negated tests so that NaN is refused too; sizes past the largest buffer are
  // refused rather than cut.
  if (!(size >= 1) || size >= static_cast<double>(BUFFER_MAX_SIZE) + 1) return Fail("buffer_create: Illegal size");
  if (!(alignment >= 1 && alignment <= 1024)) return Fail("buffer_create: Illegal alignment size");
  // The type in argument 1 is handed over without a check of its own here.
  result.real = Buffer_Create(Int(args[0]), Int(args[1]), Int(args[2]));
}

void F_BufferDelete(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R})) return;
  // There is no lookup first, so this routine itself reports nothing for an unknown id.
  Buffer_Delete(Int(args[0]));
}

void F_BufferWrite(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  // Checked by hand because the kind wanted for the third argument depends on the buffer type in
  // the second.
  if (argc != 3) return Fail("Illegal argument count");
  if (ScriptValue_Kind(args[0]) != R || ScriptValue_Kind(args[1]) != R) return Fail("Illegal argument type");
  IBuffer* buffer = BufferArg(args[0]);
  if (!buffer) return;
  int32_t type = Int(args[1]);
  // Only the string type takes a string; every other type number asks for a real, and a mismatch
  // is refused before anything is written.
  uint32_t wanted = type == BUFFER_STRING ? S : R;
  if (ScriptValue_Kind(args[2]) != wanted) return Fail("Wrong qvs type for buffer type");
  result.real = buffer->Write(type, &args[2]);
}

void F_BufferRead(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, R})) return;
  // Read puts its value straight into result, which keeps the 0 set above when the index is
  // illegal.
  if (IBuffer* buffer = BufferArg(args[0])) buffer->Read(Int(args[1]), &result);
}

void F_BufferPoke(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, R, R, R})) return;
  // A real poked as the string type writes nothing: there is no text to take from it.
  if (IBuffer* buffer = BufferArg(args[0])) buffer->Poke(Int(args[1]), Int(args[2]), &args[3]);
}

void F_BufferPeek(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, R, R})) return;
  // Argument 1 is the offset and argument 2 the type, whereas buffer_read takes only a type.
  if (IBuffer* buffer = BufferArg(args[0])) buffer->Peek(Int(args[1]), Int(args[2]), &result);
}

void F_BufferSeek(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {R, R, R})) return;
  if (IBuffer* buffer = BufferArg(args[0])) result.real = buffer->Seek(Int(args[1]), Int(args[2]));
}

void F_BufferSave(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, S})) return;
  // Passes 0 and -1 where the extended form passes the script's own offset and size.
  if (IBuffer* buffer = BufferArg(args[0])) buffer->Save(ScriptValue_Text(args[1]), 0, -1);
}

void F_BufferSaveExt(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, S, R, R})) return;
  if (IBuffer* buffer = BufferArg(args[0]))
    buffer->Save(ScriptValue_Text(args[1]), Int(args[2]), Int(args[3]));
}

// The new buffer takes an id only once it was filled, so a failure leaves the table unchanged.
void StoreOrFail(ScriptValue& result, IBuffer* buffer, bool filled) {
  // Takes over the buffer in either case: it is deleted on failure or handed to the table on
  // success. The caller must not use the pointer afterwards, and on failure result keeps the
  // caller's default.
  if (!filled) {
    delete buffer;
    return Fail("Cannot load buffer file");
  }
  result.real = Buffer_Store(buffer);
}

void F_BufferLoad(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {S})) return;
  IBuffer* buffer = new Buffer_Standard();
  // The file is read while the call's arguments are being worked out, so StoreOrFail already knows
  // whether it succeeded.
  StoreOrFail(result, buffer, buffer->Load(ScriptValue_Text(args[0]), 0, -1, 0));
}

void F_BufferLoadExt(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, S, R})) return;
  // Fills a buffer that already exists, starting at the offset in argument 2. The result is 0
  // whether or not the file could be read.
  if (IBuffer* buffer = BufferArg(args[0])) buffer->Load(ScriptValue_Text(args[1]), 0, -1, Int(args[2]));
}

void F_BufferCopy(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, R, R, R, R})) return;
  int32_t from = Int(args[0]), to = Int(args[3]);
  // Compared after truncation and before the lookup, so 3.2 and 3.9 count as the same buffer, and
  // equal ids give this error even when no such buffer exists.
  if (from == to) return Fail("Source and Destination buffers can't be the same");
  IBuffer* source = Buffer_Get(from);
  IBuffer* destination = Buffer_Get(to);
  // One message covers both ids, so it also appears when only the destination is missing.
  if (!source || !destination) return Fail("Illegal Source Buffer Index");
  // Arguments 1 and 2 are the source offset and size; argument 4 is the offset in the destination.
  source->Copy(Int(args[1]), Int(args[2]), destination, Int(args[4]));
}

void F_BufferFill(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, R, R, R, R})) return;
  // Scripts give offset, type, value and size, but Fill wants the size second, hence the jump from
  // argument 1 to argument 4.
  if (IBuffer* buffer = BufferArg(args[0])) buffer->Fill(Int(args[1]), Int(args[4]), Int(args[2]), &args[3]);
}

void F_BufferGetSize(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {R})) return;
  // An illegal index leaves -1, which cannot be mistaken for a size.
  if (IBuffer* buffer = BufferArg(args[0])) result.real = buffer->Size();
}

void F_BufferTell(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {R})) return;
  if (IBuffer* buffer = BufferArg(args[0])) result.real = buffer->Tell();
}

void F_BufferResize(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, R})) return;
  // Sizes below 1 (and past the largest buffer) are refused by Resize: nothing changes.
  if (IBuffer* buffer = BufferArg(args[0])) buffer->Resize(Int(args[1]));
}

void F_BufferMd5(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  // Set before the checks, so a script gets a string back even when the call is refused.
  result = EmptyString();
  if (!CheckArgumentKinds(argc, args, {R, R, R})) return;
  if (IBuffer* buffer = BufferArg(args[0])) buffer->MD5(&result, Int(args[1]), Int(args[2]));
}

void F_BufferSha1(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = EmptyString();
  if (!CheckArgumentKinds(argc, args, {R, R, R})) return;
  if (IBuffer* buffer = BufferArg(args[0])) buffer->SHA1(&result, Int(args[1]), Int(args[2]));
}

void F_BufferBase64Encode(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  // The default is a real, so a script can tell a refused call from encoded text by the kind of
  // the result.
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {R, R, R})) return;
  if (IBuffer* buffer = BufferArg(args[0])) buffer->Base64Encode(&result, Int(args[1]), Int(args[2]));
}

void F_BufferBase64Decode(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {S})) return;
  IBuffer* buffer = new Buffer_Standard();
  // The same ownership rule as for loading a file; text that cannot be decoded also gives the
  // "Cannot load buffer file" error.
  StoreOrFail(result, buffer, buffer->Base64Decode(ScriptValue_Text(args[0]), 0, -1));
}

void F_BufferBase64DecodeExt(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, S, R})) return;
  // Decodes into an existing buffer at the offset in argument 2 and stores no new id.
  if (IBuffer* buffer = BufferArg(args[0]))
    buffer->Base64Decode(ScriptValue_Text(args[1]), Int(args[2]), -1);
}

void F_BufferSizeof(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {R})) return;
  // Depends on the type number alone, so no buffer has to exist.
  result.real = IBuffer::SizeOfType(Int(args[0]));
}

// The data address leaves the process as a 32-bit handle (see Buffer_AddressHandle).
void F_BufferGetAddress(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKindsNamed("buffer_get_address", argc, args, {R})) return;
  if (IBuffer* buffer = BufferArg(args[0], "buffer_get_address: Illegal Buffer Index"))
    result.real = Buffer_AddressHandle(buffer->Data());
}

void F_BufferGetSurface(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (argc != 5) return Fail("Illegal argument count");
  Fail("Error in buffer_get_surface(): Not yet implemented.");
}

void F_BufferSetSurface(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (argc != 5) return Fail("Illegal argument count");
  Fail("Error in buffer_set_surface(): Not yet implemented.");
}

// The order fixes the family's function ids.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kFunctions[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_md5", F_BufferMd5, 3},
    {"buffer_sha1", F_BufferSha1, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_get_surface", F_BufferGetSurface, 5},
    {"buffer_set_surface", F_BufferSetSurface, 5},
};

// Buffer files: the save-area copy when there is one, else the game folder's.
uint8_t* ReadBufferFile(const char* name, int32_t* sizeOut) {
  *sizeOut = 0;
  // A file in the save area hides one of the same name in the game folder. When neither exists the
  // result is null with the size left at 0.
  if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, sizeOut);
  if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, sizeOut);
  return nullptr;
}

}  // namespace

void InitBufferFunctions() {
  // Writes go directly to the sandbox, while reads pass through ReadBufferFile to get the two-step
  // search.
  Buffer_SetFileHooks({ReadBufferFile, LoadSave_WriteFile});
  // Registers in table order, so a new entry belongs at the end; one placed in the middle would
  // shift the ids of those after it.
  for (const BuiltinEntry& e : kFunctions) Code_Function_Register(e.name, e.routine, e.argCount);
}
