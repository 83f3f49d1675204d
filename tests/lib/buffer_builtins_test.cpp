// The buffer built-ins, called through the built-in table as scripts call them, and the shared
// argument checker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/builtin_args.h"
#include "core/builtin_table.h"
#include "core/error_report.h"
#include "lib/buffer_builtins.h"

namespace {

// Counts runs of the debuggerRefresh hook, which SetUp installs to notice error reports. It is a
// global because that hook is a lambda that captures nothing.
int g_reports = 0;

ScriptValue R(double d) { return ScriptValue_Real(d); }
ScriptValue S(const char* text) { return ScriptValue_String(text); }

class BufferBuiltins : public ::testing::Test {
 protected:
  // Registration happens once per process, guarded by the static flag, while the error state,
  // hooks and report count are set afresh for each test.
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      InitBufferFunctions();
      registered = true;
    }
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    // Static, so that the address given to Error_SetHooks stays valid after SetUp returns;
    // TearDown takes the hooks away again.
    static ErrorHooks hooks{};
    hooks.debuggerRefresh = [] { ++g_reports; };
    Error_SetHooks(&hooks);
    g_reports = 0;
  }
  void TearDown() override {
    // Tests rely on an empty buffer table: they expect the first buffer they create to get id 0,
    // the second 1, and so on.
    Buffer_DeleteAll();
    Error_SetHooks(nullptr);
    Error_ResetState();
  }

  // Calls the routine registered under the name; frees the arguments.
  ScriptValue Call(const char* name, std::vector<ScriptValue> args) {
    int32_t id;
    EXPECT_TRUE(Code_Function_Lookup(name, &id)) << name;
    const BuiltinFunction* f = Code_Function_Get(id);
    ScriptValue result{};
    f->routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    // The vector was taken by value but its elements are freed here, so a caller may reuse a list
    // afterwards only when its values own nothing, like the reals in the surface test.
    for (ScriptValue& a : args) ScriptValue_Free(&a);
    return result;
  }
  // Calls a built-in that must answer a real. A wrong kind is recorded with EXPECT because the
  // ASSERT macros cannot be used in a function that returns a value.
  double Real(const char* name, std::vector<ScriptValue> args) {
    ScriptValue v = Call(name, std::move(args));
    EXPECT_EQ(ScriptValue_Kind(v), VALUE_REAL) << name;
    ScriptValue_Free(&v);
    return v.real;
  }
  std::string Text(const char* name, std::vector<ScriptValue> args) {
    ScriptValue v = Call(name, std::move(args));
    EXPECT_EQ(ScriptValue_Kind(v), VALUE_STRING) << name;
    // The text goes into a std::string before the value that holds it is freed.
    std::string s = ScriptValue_Text(v);
    ScriptValue_Free(&v);
    return s;
  }
  // The one message reported since the last check ("" when none).
  std::string Reported() {
    // The last text counts only if the hook ran since the previous check, so an old message is not
    // taken for a new one. Two reports between checks fail the test, so each refused call needs
    // its own check before the next refusal.
    std::string text = g_reports ? Error_LastText() : "";
    EXPECT_LE(g_reports, 1);
    g_reports = 0;
    Error_SetLastText(nullptr);
    return text;
  }
};

// Matches part of the message and uses it up: Reported() clears both count and text, so a second
// check straight after would find nothing. Being a macro, it reports a failure at the line of the
// test.
#define EXPECT_REPORTED(message) EXPECT_NE(Reported().find(message), std::string::npos) << message

TEST_F(BufferBuiltins, RegisteredInTheFamilyOrder) {
  const char* names[] = {"buffer_create", "buffer_delete", "buffer_write", "buffer_read",
                         "buffer_poke", "buffer_peek", "buffer_seek", "buffer_save",
                         "buffer_save_ext", "buffer_load", "buffer_load_ext", "buffer_copy",
                         "buffer_fill", "buffer_get_size", "buffer_tell", "buffer_resize",
                         "buffer_md5", "buffer_sha1", "buffer_base64_encode",
                         "buffer_base64_decode", "buffer_base64_decode_ext", "buffer_sizeof",
                         "buffer_get_address", "buffer_get_surface", "buffer_set_surface"};
  // Parallel to names: buffer_copy at index 11 goes with counts[11], which is 5. A new name needs
  // its count at the same index and a higher loop limit.
  const int32_t counts[] = {3, 1, 3, 2, 4, 3, 3, 2, 4, 1, 3, 5, 5, 1, 1, 2, 3, 3, 3, 1, 3, 1, 1, 5, 5};
  int32_t first;
  ASSERT_TRUE(Code_Function_Lookup(names[0], &first));
  for (int i = 0; i < 25; ++i) {
    int32_t id;
    ASSERT_TRUE(Code_Function_Lookup(names[i], &id)) << names[i];
    // Ids must be consecutive as well as ordered: buffer_get_address at index 22 must have the id
    // first + 22, so registering anything in between breaks this.
    EXPECT_EQ(id, first + i) << names[i];
    EXPECT_EQ(Code_Function_ArgCount(id), counts[i]) << names[i];
  }
}

TEST_F(BufferBuiltins, CreateChecksSizeAndAlignmentOnTheReal) {
  struct Case { double size, alignment; double result; const char* message; };
  // Both limits of the alignment are probed: 1024 passes, 1025 and 0.5 do not. The size 4e9 is
  // above the signed 32-bit maximum of 2147483647, and NAN is refused rather than converted. The
  // last row is the only success and gets id 0, so the refused calls before it used up no ids.
  const Case cases[] = {
      {0.5, 1, -1, "buffer_create: Illegal size"},
      {NAN, 1, -1, "buffer_create: Illegal size"},
      {4e9, 1, -1, "buffer_create: Illegal size"},
      {4, 1025, -1, "buffer_create: Illegal alignment size"},
      {4, 0.5, -1, "buffer_create: Illegal alignment size"},
      {1.9, 1024, 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Real("buffer_create", {R(c.size), R(0), R(c.alignment)}), c.result) << c.size;
    if (c.message) EXPECT_REPORTED(c.message);
    else EXPECT_EQ(Reported(), "");
  }
  // The accepted size of 1.9 was truncated to one byte.
  EXPECT_EQ(Real("buffer_get_size", {R(0)}), 1);
  EXPECT_EQ(Real("buffer_create", {R(4), R(0)}), -1);
  EXPECT_REPORTED("buffer_create: Illegal argument count");
  // The text "0" is not converted to a number; the kind of the value itself has to be real.
  EXPECT_EQ(Real("buffer_create", {R(4), S("0"), R(1)}), -1);
  EXPECT_REPORTED("buffer_create: Illegal argument type");
}

TEST_F(BufferBuiltins, WriteReadAndTheValueKindRule) {
  double id = Real("buffer_create", {R(4), R(BUFFER_GROW), R(1)});
  // The u16 takes bytes 0 and 1. The string then takes three letters and a terminator, which ends
  // at 6 and makes the 4-byte buffer grow.
  EXPECT_EQ(Real("buffer_write", {R(id), R(BUFFER_U16), R(513)}), 0);
  EXPECT_EQ(Real("buffer_write", {R(id), R(BUFFER_STRING), S("hey")}), 0);
  EXPECT_EQ(Real("buffer_write", {R(id), R(BUFFER_U8), S("x")}), -1);
  EXPECT_REPORTED("Wrong qvs type for buffer type");
  EXPECT_EQ(Real("buffer_write", {R(id), R(BUFFER_STRING), R(1)}), -1);
  EXPECT_REPORTED("Wrong qvs type for buffer type");
  // Still 2 + 4 = 6, so neither of the two refused writes moved the position.
  EXPECT_EQ(Real("buffer_tell", {R(id)}), 6);
  EXPECT_EQ(Real("buffer_seek", {R(id), R(BUFFER_SEEK_START), R(0)}), 0);
  EXPECT_EQ(Real("buffer_read", {R(id), R(BUFFER_U16)}), 513);
  EXPECT_EQ(Text("buffer_read", {R(id), R(BUFFER_STRING)}), "hey");
  EXPECT_EQ(Real("buffer_read", {R(id), R(BUFFER_U8)}), 0);  // padding of the grown buffer
  EXPECT_EQ(Real("buffer_seek", {R(id), R(BUFFER_SEEK_END), R(0)}), 7);
  // A two-byte read from position 7 does not fit and answers BUFFER_END_VALUE. That is not an
  // error: the next check finds no report.
  EXPECT_EQ(Real("buffer_read", {R(id), R(BUFFER_U16)}), BUFFER_END_VALUE);
  EXPECT_EQ(Reported(), "");

  double fast = Real("buffer_create", {R(2), R(BUFFER_FAST), R(1)});
  // A fast buffer refuses the S32 write through its return value alone. Had it reported too, the
  // check after the next call would count two reports and fail.
  EXPECT_EQ(Real("buffer_write", {R(fast), R(BUFFER_S32), R(1)}), BUFFER_ERR_FAST_TYPE);
  EXPECT_EQ(Real("buffer_write", {R(99), R(BUFFER_U8), R(1)}), -1);
  EXPECT_REPORTED("Illegal Buffer Index");
}

TEST_F(BufferBuiltins, PokePeekFillWithRealsOnly) {
  double id = Real("buffer_create", {R(6), R(BUFFER_FIXED), R(1)});
  Real("buffer_poke", {R(id), R(1), R(BUFFER_U8), R(7)});
  EXPECT_EQ(Real("buffer_peek", {R(id), R(1), R(BUFFER_U8)}), 7);
  Real("buffer_poke", {R(id), R(0), R(BUFFER_STRING), R(65)});  // no text: nothing written
  // Filling with the string type and a real also writes nothing, as the zero at offset 2 shows
  // below.
  Real("buffer_fill", {R(id), R(2), R(BUFFER_STRING), R(65), R(-1)});
  EXPECT_EQ(Real("buffer_peek", {R(id), R(0), R(BUFFER_U8)}), 0);
  EXPECT_EQ(Real("buffer_peek", {R(id), R(2), R(BUFFER_U8)}), 0);
  // A count of 2 from offset 2 sets bytes 2 and 3; byte 4 stays 0.
  Real("buffer_fill", {R(id), R(2), R(BUFFER_U8), R(9), R(2)});
  EXPECT_EQ(Real("buffer_peek", {R(id), R(3), R(BUFFER_U8)}), 9);
  EXPECT_EQ(Real("buffer_peek", {R(id), R(4), R(BUFFER_U8)}), 0);
  // A wrong argument kind makes buffer_poke answer 0, where buffer_create answers -1; the report
  // is what tells this from a normal call.
  EXPECT_EQ(Real("buffer_poke", {R(id), R(0), S("x"), R(1)}), 0);
  EXPECT_REPORTED("Illegal argument type");
}

TEST_F(BufferBuiltins, CopyResizeAndTheirRefusals) {
  double a = Real("buffer_create", {R(4), R(BUFFER_FIXED), R(1)});
  double b = Real("buffer_create", {R(2), R(BUFFER_GROW), R(1)});
  // A count of -1 fills from the offset to the end, so all four bytes of a become 3.
  Real("buffer_fill", {R(a), R(0), R(BUFFER_U8), R(3), R(-1)});
  Real("buffer_copy", {R(a), R(0), R(4), R(a), R(0)});
  EXPECT_REPORTED("Source and Destination buffers can't be the same");
  Real("buffer_copy", {R(a), R(0), R(4), R(77), R(0)});
  EXPECT_REPORTED("Illegal Source Buffer Index");
  // Three bytes at offset 1 need 1 + 3 = 4 bytes, so the growing buffer b goes from 2 to 4, and
  // its last byte comes from a.
  Real("buffer_copy", {R(a), R(1), R(3), R(b), R(1)});
  EXPECT_EQ(Reported(), "");
  EXPECT_EQ(Real("buffer_get_size", {R(b)}), 4);
  EXPECT_EQ(Real("buffer_peek", {R(b), R(3), R(BUFFER_U8)}), 3);

  // Sizes below one are ignored without a report and a keeps its 4 bytes.
  Real("buffer_resize", {R(a), R(0.5)});
  Real("buffer_resize", {R(a), R(-8)});
  EXPECT_EQ(Real("buffer_get_size", {R(a)}), 4);
  // BUFFER_FIXED does not prevent an explicit resize.
  Real("buffer_resize", {R(a), R(9)});
  EXPECT_EQ(Real("buffer_get_size", {R(a)}), 9);
  EXPECT_EQ(Reported(), "");
}

TEST_F(BufferBuiltins, IdsAreReusedAndInvalidDeletesAreSilent) {
  // ASSERT, because the checks below depend on exactly the ids 0 to 9 being taken.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Real("buffer_create", {R(1), R(0), R(1)}), i);
  Real("buffer_delete", {R(3)});
  Real("buffer_delete", {R(500)});
  EXPECT_EQ(Reported(), "");
  // The freed id 3 is handed out again before the unused 10.
  EXPECT_EQ(Real("buffer_create", {R(1), R(0), R(1)}), 3);
  EXPECT_EQ(Real("buffer_get_size", {R(3.7)}), 1);  // ids truncate
  EXPECT_EQ(Real("buffer_tell", {R(10)}), -1);
  EXPECT_REPORTED("Illegal Buffer Index");
}

TEST_F(BufferBuiltins, FilesBase64AndDigests) {
  double id = Real("buffer_create", {R(3), R(BUFFER_FIXED), R(1)});
  Real("buffer_write", {R(id), R(BUFFER_STRING), S("ab")});
  // The length of 2 leaves out the terminator, so this is the digest of "ab" alone.
  EXPECT_EQ(Text("buffer_md5", {R(id), R(0), R(2)}), "187ef4436122d1cc2f40dc2b92f0eba0");
  EXPECT_EQ(Text("buffer_sha1", {R(id), R(0), R(2)}), "da23614e02469a0d7c7bd1bdab5c9c474b1904dc");
  // Length -1 means up to the end: the bytes 61 62 00, terminator included, encode to "YWIA".
  EXPECT_EQ(Text("buffer_base64_encode", {R(id), R(0), R(-1)}), "YWIA");

  double decoded = Real("buffer_base64_decode", {S("YWIA")});
  EXPECT_EQ(decoded, 1);
  // The text decodes to three bytes but the buffer holds 7, which makes offset 6, used by the next
  // call, its last byte.
  EXPECT_EQ(Real("buffer_get_size", {R(decoded)}), 7);
  Real("buffer_base64_decode_ext", {R(decoded), S("Yw=="), R(6)});
  EXPECT_EQ(Real("buffer_peek", {R(decoded), R(6), R(BUFFER_U8)}), 'c');

  Real("buffer_save", {R(id), S("ab.bin")});
  double loaded = Real("buffer_load", {S("ab.bin")});
  EXPECT_EQ(loaded, 2);
  EXPECT_EQ(Text("buffer_read", {R(loaded), R(BUFFER_STRING)}), "ab");
  // Saves one byte from offset 1, the 'b', which the next call loads over the 'a' at offset 0.
  Real("buffer_save_ext", {R(id), S("b.bin"), R(1), R(1)});
  Real("buffer_load_ext", {R(loaded), S("b.bin"), R(0)});
  EXPECT_EQ(Real("buffer_peek", {R(loaded), R(0), R(BUFFER_U8)}), 'b');
  EXPECT_EQ(Reported(), "");

  EXPECT_EQ(Real("buffer_load", {S("missing.bin")}), -1);
  EXPECT_REPORTED("Cannot load buffer file");
  EXPECT_EQ(Real("buffer_create", {R(1), R(0), R(1)}), 3);  // the failed load took no id
}

TEST_F(BufferBuiltins, SizeofAddressAndSurfaces) {
  // A string has no fixed width, so its size is given as 0.
  EXPECT_EQ(Real("buffer_sizeof", {R(BUFFER_STRING)}), 0);
  EXPECT_EQ(Real("buffer_sizeof", {R(BUFFER_F16)}), 2);
  EXPECT_EQ(Real("buffer_sizeof", {R(BUFFER_F64)}), 8);

  double id = Real("buffer_create", {R(8), R(BUFFER_FIXED), R(1)});
  double handle = Real("buffer_get_address", {R(id)});
  EXPECT_GT(handle, 0);
  // The handle has to fit in 32 bits, which a double holds exactly, so it can pass through a
  // script and still be turned back into the data address.
  EXPECT_LE(handle, 4294967295.0);
  EXPECT_EQ(Buffer_AddressFromHandle(static_cast<uint32_t>(handle)), Buffer_Get(0)->Data());
  // Failure is 0 here, not -1, as a valid handle is above 0.
  EXPECT_EQ(Real("buffer_get_address", {R(5)}), 0);
  EXPECT_REPORTED("buffer_get_address: Illegal Buffer Index");
  Real("buffer_get_address", {});
  EXPECT_REPORTED("buffer_get_address: Illegal argument count");

  std::vector<ScriptValue> five(5, R(0));
  EXPECT_EQ(Real("buffer_get_surface", five), -1);
  EXPECT_REPORTED("Error in buffer_get_surface(): Not yet implemented.");
  EXPECT_EQ(Real("buffer_set_surface", five), -1);
  EXPECT_REPORTED("Error in buffer_set_surface(): Not yet implemented.");
}

TEST_F(BufferBuiltins, ArgumentCheckerStopsAtTheFirstFault) {
  ScriptValue args[3] = {R(1), S("x"), S("y")};
  // The count is checked before the kinds: args[1] is wrong as well, but only the count is
  // reported.
  EXPECT_FALSE(CheckArgumentKinds(2, args, {VALUE_REAL, VALUE_REAL, VALUE_REAL}));
  EXPECT_REPORTED("Illegal argument count");
  EXPECT_FALSE(CheckArgumentKinds(3, args, {VALUE_REAL, VALUE_REAL, VALUE_REAL}));
  EXPECT_REPORTED("Illegal argument type");  // once, though the third is wrong too
  EXPECT_TRUE(CheckArgumentKinds(3, args, {VALUE_REAL, VALUE_STRING, VALUE_STRING}));
  // No arguments and no expected kinds is a valid call, even with null for both arrays.
  EXPECT_TRUE(CheckArgumentKinds(0, nullptr, 0, nullptr));
  EXPECT_EQ(Reported(), "");
  for (ScriptValue& a : args) ScriptValue_Free(&a);
}

}  // namespace
