// Vertex formats report non-fatal errors and answer -1 until a format is closed; vertex buffers
// report every error with the fatal flag. The fast forms skip the argument checks but keep the
// buffer id, frozen and block-size checks: they never write outside a buffer's block.
#include "core/registration_table.h"
#include "lib/vertex_builtins.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/script_value.h"
#include "gfx/draw_primitives.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"

namespace {

// The parameter list of a built-in routine, with the two instance pointers unnamed because nothing
// here uses them. These routines receive argc and check it themselves.
#define ARGS ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *a

// Gives true for no arguments. It looks at argc values, so the count is checked before it in the
// routines below.
bool AllReals(int argc, const ScriptValue* a) {
  for (int i = 0; i < argc; ++i)
    if (ScriptValue_Kind(a[i]) != VALUE_REAL) return false;
  return true;
}
// Cuts towards zero and does not round: 2.9 gives 2 and -0.9 gives 0. Ids and kinds in this file
// are all read this way.
int64_t T64(const ScriptValue& v) { return qv::TruncToInt64(v.real); }

// ---- formats ----

void Report(const char* name, const char* what) { Error_ReportRuntime((std::string(name) + "(): " + what).c_str(), false); }

// Shared by the vertex_format_add built-ins. Two wanted arguments mark the custom form, whose type
// and usage come from the script and replace the ones passed in.
void AddElement(const char* name, ScriptValue& result, int argc, ScriptValue* a, int wantArgs, uint32_t type,
                uint32_t usage) {
  // Stays -1 even when the element is added, since a format has no id for the script until
  // vertex_format_end.
  result = ScriptValue_Real(-1);
  VertexFormatState& s = VertexFormat_State();
  bool custom = wantArgs == 2;
  if (argc != wantArgs) return Report(name, "Illegal argument count");
  if (custom && !AllReals(argc, a)) Report(name, "incorrect formats.");  // goes on with the numbers
  if (!s.building) return Report(name, "haven't started a new format.");
  // Each element gets its own bit, starting at 1 and moving up one place each time. Once the bit
  // has been shifted out the value is 0 and no further element fits.
  if (s.nextBit == 0) return Report(name, "Too many elements");
  if (custom) {
    // Compared as 64-bit numbers before the narrowing below, so a huge value cannot wrap into the
    // valid range.
    int64_t t = T64(a[0]), u = T64(a[1]);
    if (t < VET_FLOAT1 || t > VET_UBYTE4) return Report(name, "illegal types");
    if (u < 1 || u > 14) return Report(name, "illegal usage");
    type = uint32_t(t), usage = uint32_t(u);
  }
  s.building->AddElement(type, usage, s.nextBit);
  s.nextBit <<= 1;
}

void F_FormatBegin(ARGS) {
  (void)a;
  result = ScriptValue_Real(-1);
  VertexFormatState& s = VertexFormat_State();
  if (argc != 0) return Report("vertex_format_begin", "Illegal argument count");
  // Only one format can be under construction. A second begin is refused and leaves the first one
  // as it was.
  if (s.building) return Report("vertex_format_begin", "Can't start a new format, still creating another one.");
  s.building = std::make_unique<VertexFormat>();
  s.nextBit = 1;
}
void F_FormatAddPosition(ARGS) { AddElement("vertex_format_add_position", result, argc, a, 0, VET_FLOAT2, VU_POSITION); }
void F_FormatAddPosition3d(ARGS) {
  AddElement("vertex_format_add_position_3d", result, argc, a, 0, VET_FLOAT3, VU_POSITION);
}
void F_FormatAddColour(ARGS) { AddElement("vertex_format_add_colour", result, argc, a, 0, VET_COLOUR, VU_COLOUR); }
void F_FormatAddNormal(ARGS) { AddElement("vertex_format_add_normal", result, argc, a, 0, VET_FLOAT3, VU_NORMAL); }
void F_FormatAddTexcoord(ARGS) {
  // The spelling in the message matches the name under which the function is registered, so change
  // both together or neither.
  AddElement("vertex_format_add_textcoord", result, argc, a, 0, VET_FLOAT2, VU_TEXCOORD);
}
// The two zeros are placeholders that AddElement overwrites from the arguments.
void F_FormatAddCustom(ARGS) { AddElement("vertex_format_add_custom", result, argc, a, 2, 0, 0); }
void F_FormatEnd(ARGS) {
  (void)a;
  result = ScriptValue_Real(-1);
  VertexFormatState& s = VertexFormat_State();
  if (argc != 0) return Report("vertex_format_end", "Illegal argument count");
  if (!s.building) return Report("vertex_format_end", "Can't end format, you haven't started one yet.");
  // The raw pointer is taken before ownership moves to VertexFormat_Register, because the
  // declaration and the id are still needed afterwards.
  VertexFormat* f = s.building.get();
  VertexFormat_Register(std::move(s.building));
  VertexFormat_CreateDeclaration(f);
  // Back to 0 so that no bit is on offer until the next vertex_format_begin sets it to 1.
  s.nextBit = 0;
  result = ScriptValue_Real(double(f->id));
}

// ---- buffers ----

void Fatal(const char* message) { Error_ReportRuntime(message, true); }

// A buffer that exists and is not frozen, else null after the report.
VertexBuffer* Writable(const ScriptValue& id, const char* badBuffer) {
  // An unknown id and a frozen buffer give the same message, so the caller passes one text for
  // both and simply stops on null.
  VertexBuffer* vb = VertexBuffer_Get(T64(id));
  if (!vb || vb->frozen) {
    Fatal(badBuffer);
    return nullptr;
  }
  return vb;
}

void F_CreateBuffer(ARGS) {
  (void)a;
  result = ScriptValue_Real(-1);
  if (argc != 0) return Fatal("vertex_create_buffer: Illegal argument count");
  result = ScriptValue_Real(VertexBuffer_Create(kVertexBufferDefaultBytes));
}
void F_CreateBufferExt(ARGS) {
  result = ScriptValue_Real(-1);
  if (argc != 1) return Fatal("vertex_create_buffer: Illegal argument count");
  if (!AllReals(argc, a)) return Fatal("vertex_create_buffer: Illegal argument type");
  // The size is cut to a whole number and handed on; the buffer layer's answer goes to the script.
  result = ScriptValue_Real(VertexBuffer_Create(T64(a[0])));
}
void F_DeleteBuffer(ARGS) {
  result = ScriptValue_Real(-1);
  if (argc != 1) return Fatal("vertex_delete_buffer: Illegal argument count");
  if (!AllReals(argc, a)) return Fatal("vertex_delete_buffer: Illegal argument type");
  // Does not go through Writable, so being frozen does not stop a deletion here. The result is -1
  // on success too.
  if (!VertexBuffer_Delete(T64(a[0]))) Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
}
void F_Begin(ARGS) {
  result = ScriptValue_Real(0);
  if (argc != 2) return Fatal("vertex_begin: Illegal argument count");
  if (!AllReals(argc, a)) return Fatal("vertex_begin: Illegal argument type");
  VertexBuffer* vb = Writable(a[0], "vertex_begin: Illegal vertex buffer specified.");
  if (!vb) return;
  // The format is looked up only after the buffer has passed, so a call with both wrong reports
  // the buffer.
  VertexFormat* f = VertexFormat_Get(T64(a[1]));
  if (!f) return Fatal("vertex_create_buffer: Illegal vertex format specified");
  vb->Begin(f);
}
void F_End(ARGS) {
  result = ScriptValue_Real(0);
  if (argc != 1) return Fatal("vertex_end: Illegal argument count");
  if (!AllReals(argc, a)) return Fatal("vertex_end: Illegal argument type");
  VertexBuffer* vb = Writable(a[0], "vertex_end: Illegal vertex buffer specified.");
  // A null buffer has already been reported by Writable. End gives false when the current vertex
  // is only partly written.
  if (vb && !vb->End()) Fatal("vertex_end: Must finish writing vertex before end.");
}

// What one writer writes: its argument count, element usage (0 any) and type, and the bytes.
struct Writer {
  // Counts the buffer id too, so a writer of two floats has 3.
  int argc;
  uint32_t usage, type;
  // Receives the arguments after the buffer id, so a[0] is the first value to write.
  void (*fill)(uint8_t* out, const ScriptValue* a);
};

void PutFloats(uint8_t* out, const ScriptValue* a, int n) {
  // Each value takes 4 bytes as a float. They are copied with memcpy because the output is a plain
  // byte pointer with no promise of alignment.
  for (int i = 0; i < n; ++i) {
    float f = float(a[i].real);
    std::memcpy(out + 4 * i, &f, 4);
  }
}
void PutU32(uint8_t* out, uint32_t v) { std::memcpy(out, &v, 4); }
void Fill1(uint8_t* o, const ScriptValue* a) { PutFloats(o, a, 1); }
void Fill2(uint8_t* o, const ScriptValue* a) { PutFloats(o, a, 2); }
void Fill3(uint8_t* o, const ScriptValue* a) { PutFloats(o, a, 3); }
void Fill4(uint8_t* o, const ScriptValue* a) { PutFloats(o, a, 4); }
void FillColour(uint8_t* o, const ScriptValue* a) {
  // The two arguments, colour and alpha, are packed into one 4-byte element, with the alpha turned
  // from a real into a byte first.
  PutU32(o, GR_ColourToARGB(uint32_t(qv::TruncToInt64(a[0].real)), GR_FloatToByte(float(a[1].real))));
}
// The number already holds the packed colour and goes in without reordering, unlike in FillColour.
void FillArgb(uint8_t* o, const ScriptValue* a) { PutU32(o, uint32_t(qv::TruncToInt64(a[0].real))); }
void FillUbyte4(uint8_t* o, const ScriptValue* a) {
  // Each value is cut to an integer and keeps its low 8 bits: 2.9 gives 2, 256 gives 0 and -1
  // gives 255.
  for (int i = 0; i < 4; ++i) o[i] = uint8_t(qv::TruncToInt64(a[i].real));
}

// In each row the fill routine must write exactly as many bytes as the type takes, because the
// slot is sought by type. Position is two floats: 8 bytes for VET_FLOAT2 and 3 arguments with the
// id.
constexpr Writer kPosition{3, VU_POSITION, VET_FLOAT2, Fill2};
constexpr Writer kPosition3d{4, VU_POSITION, VET_FLOAT3, Fill3};
constexpr Writer kColour{3, VU_COLOUR, VET_COLOUR, FillColour};
constexpr Writer kArgb{2, VU_COLOUR, VET_COLOUR, FillArgb};
constexpr Writer kTexcoord{3, VU_TEXCOORD, VET_FLOAT2, Fill2};
constexpr Writer kNormal{4, VU_NORMAL, VET_FLOAT3, Fill3};
// The rows with usage 0 match by type alone, so they can fill an element whatever its usage is.
constexpr Writer kFloat1{2, 0, VET_FLOAT1, Fill1};
constexpr Writer kFloat2{3, 0, VET_FLOAT2, Fill2};
constexpr Writer kFloat3{4, 0, VET_FLOAT3, Fill3};
constexpr Writer kFloat4{5, 0, VET_FLOAT4, Fill4};
constexpr Writer kUbyte4{5, 0, VET_UBYTE4, FillUbyte4};

// One routine is generated for each Writer row. The checks go from the cheapest to the slot
// lookup, and the bytes are written only after all have passed.
template <const Writer& W>
void CheckedWrite(ARGS) {
  result = ScriptValue_Real(0);
  if (argc != W.argc) return Fatal("VERTEX BUILDER: Illegal argument count");
  if (!AllReals(argc, a)) return Fatal("VERTEX BUILDER: Illegal argument type");
  VertexBuffer* vb = Writable(a[0], "VERTEX BUILDER: Illegal vertex buffer specified.");
  if (!vb) return;
  if (!vb->building) return Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
  ElementLookup why;
  uint8_t* p = VertexBuffer_ElementSlot(vb, W.usage, W.type, &why);
  // The reason is read only when there is no slot. The id in a[0] is skipped, so fill sees just
  // the values.
  if (p) return W.fill(p, a + 1);
  Fatal(why == ElementLookup::kAlreadyWritten
            ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
            : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
}

template <const Writer& W>
void FastWrite(ARGS) {
  result = ScriptValue_Real(0);
  // Extra arguments are tolerated and only missing ones end the call, since fill would otherwise
  // read past the arguments.
  if (argc < W.argc) return;
  VertexBuffer* vb = VertexBuffer_Get(T64(a[0]));
  if (!vb || vb->frozen) return;
  // Only the byte size of the type is passed, not its usage, so the values must come in the order
  // of the format's elements. When no slot is given nothing is written.
  if (uint8_t* p = VertexBuffer_FastSlot(vb, VertexFormat_TypeSize(W.type))) W.fill(p, a + 1);
}

// Common end of both submit forms. The fast form relies on these silent checks of buffer and kind;
// for the checked form they merely repeat what has passed.
void Submit(ScriptValue* a) {
  VertexBuffer* vb = VertexBuffer_Get(T64(a[0]));
  int64_t kind = T64(a[1]);
  if (!vb || kind < 1 || kind > 5) return;
  VertexBuffer_Submit(vb, int(kind), qv::TruncToInt32(a[2].real));
}
void F_Submit(ARGS) {
  result = ScriptValue_Real(-1);
  if (argc != 3) return Fatal("vertex_submit: Illegal argument count");
  if (!AllReals(argc, a)) return Fatal("vertex_submit: Illegal argument type");
  VertexBuffer* vb = VertexBuffer_Get(T64(a[0]));
  if (!vb) return Fatal("vertex_submit: Illegal vertex buffer specified.");
  // The buffer must have been closed by vertex_end. Being frozen is no obstacle, which is why
  // Writable is not used here.
  if (!vb->ended) return Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
  // Cut towards zero before the range test, so 5.9 is kind 5 and 0.9 is 0 and refused.
  int64_t kind = T64(a[1]);
  if (kind < 1 || kind > 5) return Fatal("vertex_submit: Primitive type error.");
  Submit(a);
}
void F_SubmitFast(ARGS) {
  result = ScriptValue_Real(-1);
  // The count is checked because Submit reads three arguments. The result is -1 whether or not
  // anything was drawn.
  if (argc >= 3) Submit(a);
}

// Freezing needs an ended buffer that is not building; a device buffer that cannot be made is
// reported and leaves the buffer as it was.
void Freeze(VertexBuffer* vb) {
  if (!vb->Freeze()) Fatal("vertex_freeze: Could not create the vertex buffer");
}
void F_Freeze(ARGS) {
  result = ScriptValue_Real(-1);
  if (argc != 1) return Fatal("vertex_freeze: Illegal argument count");
  if (!AllReals(argc, a)) return Fatal("vertex_freeze: Illegal argument type");
  VertexBuffer* vb = Writable(a[0], "vertex_freeze: Illegal vertex buffer specified.");
  if (!vb) return;
  // Both flags are tested because a buffer that was never begun is neither building nor ended, and
  // it must be refused as well.
  if (vb->building || !vb->ended) return Fatal("vertex_freeze: must end the vertex builder first");
  Freeze(vb);
}
void F_FreezeFast(ARGS) {
  result = ScriptValue_Real(-1);
  if (argc < 1) return;
  VertexBuffer* vb = VertexBuffer_Get(T64(a[0]));
  // The same conditions as in F_Freeze, but a buffer that fails them is skipped silently. A
  // failure inside Freeze is still reported.
  if (vb && !vb->frozen && !vb->building && vb->ended) Freeze(vb);
}

#undef ARGS

// These routines check argc themselves and exist in one form only, so plain rows without a wrapper
// or a fast routine are enough.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kFormatFunctions[] = {
    {"vertex_format_begin", F_FormatBegin, 0},
    {"vertex_format_add_position", F_FormatAddPosition, 0},
    {"vertex_format_add_position_3d", F_FormatAddPosition3d, 0},
    {"vertex_format_add_colour", F_FormatAddColour, 0},
    {"vertex_format_add_normal", F_FormatAddNormal, 0},
    {"vertex_format_add_textcoord", F_FormatAddTexcoord, 0},
    {"vertex_format_add_custom", F_FormatAddCustom, 2},
    {"vertex_format_end", F_FormatEnd, 0},
};

// A buffer function has two routines, and which one runs is switched while the game runs
// (VertexBuilder_SetChecked), so its row holds both: one BuiltinEntry registers one routine.
struct ModalEntry {
  const char* name;
  BuiltinRoutine checked;  // the one registered
  BuiltinRoutine fast;     // null: the same in both modes
  int argCount;
};

// Rows without a fast routine run the same code in both modes. In the others both routines come
// from the same Writer or share the same final step, so a change to one column usually concerns
// the other.
QV_REGISTRATION_TABLE constexpr ModalEntry kBufferFunctions[] = {
    {"vertex_create_buffer", F_CreateBuffer, nullptr, 0},
    {"vertex_create_buffer_ext", F_CreateBufferExt, nullptr, 1},
    {"vertex_delete_buffer", F_DeleteBuffer, nullptr, 1},
    {"vertex_begin", F_Begin, nullptr, 2},
    {"vertex_end", F_End, nullptr, 1},
    {"vertex_position", CheckedWrite<kPosition>, FastWrite<kPosition>, 3},
    {"vertex_position_3d", CheckedWrite<kPosition3d>, FastWrite<kPosition3d>, 4},
    {"vertex_colour", CheckedWrite<kColour>, FastWrite<kColour>, 3},
    {"vertex_argb", CheckedWrite<kArgb>, FastWrite<kArgb>, 2},
    {"vertex_texcoord", CheckedWrite<kTexcoord>, FastWrite<kTexcoord>, 3},
    {"vertex_normal", CheckedWrite<kNormal>, FastWrite<kNormal>, 4},
    {"vertex_float1", CheckedWrite<kFloat1>, FastWrite<kFloat1>, 2},
    {"vertex_float2", CheckedWrite<kFloat2>, FastWrite<kFloat2>, 3},
    {"vertex_float3", CheckedWrite<kFloat3>, FastWrite<kFloat3>, 4},
    {"vertex_float4", CheckedWrite<kFloat4>, FastWrite<kFloat4>, 5},
    {"vertex_ubyte4", CheckedWrite<kUbyte4>, FastWrite<kUbyte4>, 5},
    {"vertex_submit", F_Submit, F_SubmitFast, 3},
    {"vertex_freeze", F_Freeze, F_FreezeFast, 1},
};

}  // namespace

void InitVertexFormatFunctions() { Builtin_RegisterAll(kFormatFunctions); }

// The checked routines are the ones registered, so checking is on until
// VertexBuilder_SetChecked(false) is called.
void InitVertexBufferFunctions() {
  for (const ModalEntry& e : kBufferFunctions) Code_Function_Register(e.name, e.checked, e.argCount);
}

// Finds each function by name and swaps its routine, so InitVertexBufferFunctions has to run
// first. Rows without a fast routine are skipped and keep what was registered.
void VertexBuilder_SetChecked(bool checked) {
  for (const ModalEntry& e : kBufferFunctions)
    if (e.fast) Code_Function_SetRoutine(e.name, checked ? e.checked : e.fast);
}
