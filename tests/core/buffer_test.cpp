// Binary buffers: typed values, alignment, wrap phase, growth, seek, peek and poke.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/buffer.h"
#include "core/memory_manager.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies all Size() bytes of storage, not just those up to Tell(), so each expected list below
// must spell out the untouched tail as well.
Bytes Contents(const IBuffer& b) { return Bytes(b.Data(), b.Data() + b.Size()); }

// BUFFER_FAST has a class of its own; the other kinds share Buffer_Standard, which tells them
// apart by the kind passed in.
std::unique_ptr<IBuffer> Make(int32_t size, int32_t kind, int32_t alignment) {
  if (kind == BUFFER_FAST) return std::make_unique<Buffer_Fast>(size, kind, alignment);
  return std::make_unique<Buffer_Standard>(size, kind, alignment);
}

// Returns v.real whatever the result code, so a test that cares about failure must pass code. It
// does not free v; strings go through Read directly and are freed there.
double ReadReal(IBuffer& b, int32_t type, int32_t* code = nullptr) {
  ScriptValue v;
  int32_t r = b.Read(type, &v);
  if (code) *code = r;
  return v.real;
}

// Drops the result of Peek, so a refused peek shows up only as the value 0.
double PeekReal(IBuffer& b, int32_t offset, int32_t type) {
  ScriptValue v;
  b.Peek(offset, type, &v);
  return v.real;
}

TEST(Buffer, FixedBufferStopsAtItsEnd) {
  auto b = Make(4, BUFFER_FIXED, 1);
  // Stored low byte first, so 0x01020304 becomes 4, 3, 2, 1 and fills the buffer exactly.
  EXPECT_EQ(b->WriteReal(BUFFER_U32, 0x01020304), BUFFER_OK);
  EXPECT_EQ(b->Tell(), 4);
  EXPECT_EQ(b->WriteReal(BUFFER_U8, 9), BUFFER_ERR_NO_ROOM);
  EXPECT_EQ(Contents(*b), (Bytes{4, 3, 2, 1}));
  // Running out of data is not an error code here: the read succeeds and hands out
  // BUFFER_END_VALUE as the value.
  EXPECT_EQ(ReadReal(*b, BUFFER_U8), BUFFER_END_VALUE);
  // A value that does not fit whole reads as the end too, without moving.
  b->Seek(BUFFER_SEEK_START, 2);
  int32_t code;
  EXPECT_EQ(ReadReal(*b, BUFFER_U32, &code), BUFFER_END_VALUE);
  EXPECT_EQ(code, BUFFER_OK);
  EXPECT_EQ(b->Tell(), 2);
  // Nothing of a value that does not fit is written.
  EXPECT_EQ(b->WriteReal(BUFFER_U32, 7), BUFFER_ERR_NO_ROOM);
  EXPECT_EQ(Contents(*b), (Bytes{4, 3, 2, 1}));
}

TEST(Buffer, GrowBufferDoubles) {
  auto bytes = Make(4, BUFFER_GROW, 1);
  for (int i = 0; i < 4; ++i) bytes->WriteReal(BUFFER_U8, i);
  EXPECT_EQ(bytes->Size(), 8);  // filled exactly by bytes: grows at once

  // Growing at once belongs to the byte writes above. A U32 that fills the buffer leaves it at 4
  // bytes, and only the next write, which needs 8, doubles it.
  auto words = Make(4, BUFFER_GROW, 1);
  words->WriteReal(BUFFER_U32, 1);
  EXPECT_EQ(words->Size(), 4);
  words->WriteReal(BUFFER_U32, 2);
  EXPECT_EQ(words->Size(), 8);
  words->WriteReal(BUFFER_F64, 3);
  EXPECT_EQ(words->Size(), 16);
  // The second value must survive the doubling from 8 to 16, so growth has to carry the old
  // contents over.
  EXPECT_EQ(PeekReal(*words, 4, BUFFER_U32), 2);

  // A long string doubles as often as needed in one go.
  auto text = Make(1, BUFFER_GROW, 1);
  // 100 characters and the NUL need 101 bytes; doubling from 1 passes 64 and stops at 128.
  std::string s(100, 'x');
  EXPECT_EQ(text->WriteString(s.c_str()), BUFFER_OK);
  EXPECT_EQ(text->Size(), 128);
  EXPECT_EQ(text->Tell(), 101);
}

TEST(Buffer, ResizeRefusesSizesOutsideRange) {
  auto b = Make(8, BUFFER_GROW, 4);
  // Moves the position to 4, which the shrink to 2 bytes then leaves outside the buffer.
  b->WriteReal(BUFFER_U32, 5);
  EXPECT_FALSE(b->Resize(0));
  EXPECT_FALSE(b->Resize(-3));
  EXPECT_FALSE(b->Resize(BUFFER_MAX_SIZE + 1));
  EXPECT_EQ(b->Size(), 8);
  // A shrink keeps the leading bytes: of the stored 5, 0, 0, 0 the first two remain, in a block
  // that still honours the alignment of 4.
  EXPECT_TRUE(b->Resize(2));
  EXPECT_EQ(b->Tell(), 0);  // the position fell outside
  EXPECT_EQ(Contents(*b), (Bytes{5, 0}));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->Data()) % 4, 0u);
  // A grow buffer made empty still grows from nothing.
  Buffer_Standard empty;
  EXPECT_EQ(empty.WriteReal(BUFFER_U8, 1), BUFFER_OK);
  EXPECT_EQ(empty.WriteReal(BUFFER_U16, 2), BUFFER_OK);
  // The two values hold three bytes together, and doubling reaches 4.
  EXPECT_EQ(empty.Size(), 4);
}

TEST(Buffer, AlignmentPadsBeforeEachValueAndKeepsSkippedBytes) {
  auto b = Make(10, BUFFER_FIXED, 4);
  // A fill other than zero shows that padding is skipped, not cleared.
  std::memset(b->Data(), 0xAA, 10);
  b->WriteReal(BUFFER_U8, 1);
  // Position 1 is rounded up to 4 before the four bytes go in, which leaves 8.
  b->WriteReal(BUFFER_U32, 2);
  EXPECT_EQ(b->Tell(), 8);
  EXPECT_EQ(Contents(*b), (Bytes{1, 0xAA, 0xAA, 0xAA, 2, 0, 0, 0, 0xAA, 0xAA}));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->Data()) % 4, 0u);
  // Reads skip the same padding.
  b->Seek(BUFFER_SEEK_START, 0);
  EXPECT_EQ(ReadReal(*b, BUFFER_U8), 1);
  EXPECT_EQ(ReadReal(*b, BUFFER_U32), 2);
  // The aligned position is past the end: refused, but the alignment stays.
  b->Seek(BUFFER_SEEK_START, 9);
  EXPECT_EQ(b->WriteReal(BUFFER_U8, 1), BUFFER_ERR_NO_ROOM);
  // Tell() can therefore lie beyond Size(): 9 rounds up to 12 in a buffer of 10 bytes, and the
  // refused write does not take that back.
  EXPECT_EQ(b->Tell(), 12);
}

TEST(Buffer, RequestedAlignmentRoundsUpToPowerOfTwo) {
  // Pairs of requested and resulting alignment. The result stays within 1 to 1024, so 0 gives 1
  // and 5000 gives 1024.
  const int32_t cases[][2] = {{1, 1}, {3, 4}, {512, 512}, {513, 1024}, {1024, 1024}, {0, 1}, {5000, 1024}};
  for (auto [asked, got] : cases) {
    EXPECT_EQ(IBuffer::RoundAlignment(asked), got) << asked;
    // The constructor has to apply the same rounding as the static function.
    EXPECT_EQ(Make(4, BUFFER_FIXED, asked)->Alignment(), got) << asked;
  }
}

TEST(Buffer, WrapBufferKeepsValuesAlignedAcrossTheEnd) {
  auto b = Make(10, BUFFER_WRAP, 4);
  b->Seek(BUFFER_SEEK_START, 8);
  // Bytes 1 and 2 land at offsets 8 and 9, bytes 3 and 4 at 0 and 1. The size is no multiple of 4,
  // so the lap adds 10 mod 4 = 2 to the phase. Position plus phase is then 4, aligned just like
  // the unwrapped position 12.
  b->WriteReal(BUFFER_U32, 0x04030201);
  EXPECT_EQ(b->Tell(), 2);
  EXPECT_EQ(b->Phase(), 2);
  b->WriteReal(BUFFER_U16, 0x0605);  // 2 + phase 2 is aligned
  EXPECT_EQ(Contents(*b), (Bytes{3, 4, 5, 6, 0, 0, 0, 0, 1, 2}));
  EXPECT_EQ(b->Tell(), 4);
  // Reading back round the end.
  b->Seek(BUFFER_SEEK_START, 8);
  // This works only because seeking to the start base also clears the phase. With the old phase of
  // 2, position 8 would count as 10 and be padded to 12 before the read.
  EXPECT_EQ(ReadReal(*b, BUFFER_U32), 0x04030201);
  EXPECT_EQ(b->Phase(), 2);
  // Aligning past the end continues at the start with the phase moved on.
  b->Seek(BUFFER_SEEK_START, 8);
  b->WriteReal(BUFFER_U8, 7);
  b->WriteReal(BUFFER_U8, 9);  // 9 aligns to 12, which is 2 after the wrap
  EXPECT_EQ(b->Data()[2], 9);
  EXPECT_EQ(b->Tell(), 3);
  EXPECT_EQ(b->Phase(), 2);
  // Single bytes wrap as soon as they reach the end.
  auto bytes = Make(10, BUFFER_WRAP, 1);
  bytes->Seek(BUFFER_SEEK_START, 9);
  bytes->WriteReal(BUFFER_U8, 7);
  EXPECT_EQ(bytes->Tell(), 0);
}

TEST(Buffer, SeekRules) {
  // start is reached by a first seek from the start; offset is then applied with base. position is
  // what that second Seek returns.
  struct Case { int32_t kind, base, start, offset, position, phase; };
  // A fixed buffer of 10 bytes clamps to 0..9, the last byte and not one past it. Offsets from the
  // end count backwards from 9, so 8 gives 1, and 1000 stops at 1 too. The unknown base 7 leaves
  // the position at 5. In a wrap buffer 5 + 17 = 22 is two laps, position 2 and phase 4 mod 4 = 0,
  // while 5 - 7 = -2 is one lap back, position 8 and phase 2.
  const Case cases[] = {
      {BUFFER_FIXED, BUFFER_SEEK_START, 0, 50, 9, 0},
      {BUFFER_FIXED, BUFFER_SEEK_START, 0, -5, 0, 0},
      {BUFFER_FIXED, BUFFER_SEEK_END, 0, 0, 9, 0},
      {BUFFER_FIXED, BUFFER_SEEK_END, 0, 8, 1, 0},
      {BUFFER_FIXED, BUFFER_SEEK_END, 0, 1000, 1, 0},
      {BUFFER_FIXED, BUFFER_SEEK_END, 0, -4, 9, 0},
      {BUFFER_FIXED, BUFFER_SEEK_RELATIVE, 5, 20, 9, 0},
      {BUFFER_FIXED, BUFFER_SEEK_RELATIVE, 5, -20, 0, 0},
      {BUFFER_FIXED, 7, 5, 3, 5, 0},
      // Wrap, size 10, alignment 4: forward laps add 10 mod 4 = 2, backward laps add 4 - 2.
      {BUFFER_WRAP, BUFFER_SEEK_RELATIVE, 5, 7, 2, 2},
      {BUFFER_WRAP, BUFFER_SEEK_RELATIVE, 5, 17, 2, 0},
      {BUFFER_WRAP, BUFFER_SEEK_RELATIVE, 5, 27, 2, 2},
      {BUFFER_WRAP, BUFFER_SEEK_RELATIVE, 5, -7, 8, 2},
      {BUFFER_WRAP, BUFFER_SEEK_RELATIVE, 5, -17, 8, 0},
      {BUFFER_WRAP, BUFFER_SEEK_RELATIVE, 5, 2000000000, 5, 0},
  };
  for (const Case& c : cases) {
    // A fresh buffer for each case, so that no phase is carried over from the one before.
    auto b = Make(10, c.kind, 4);
    b->Seek(BUFFER_SEEK_START, c.start);
    EXPECT_EQ(b->Seek(c.base, c.offset), c.position) << c.base << " " << c.offset;
    EXPECT_EQ(b->Phase(), c.phase) << c.base << " " << c.offset;
  }
}

TEST(Buffer, ValueConversions) {
  const double nan = std::nan("");
  // stored holds just the bytes of the type's width; anything after them in the buffer is not
  // compared.
  struct Case { int32_t type; double in; Bytes stored; double readBack; };
  // A bool is true only above 0.5. Integers drop the fraction towards zero and keep the low bits:
  // 300.9 becomes 300, and 300 - 256 = 44; -2.9 becomes -2, stored as FE FF. A double too large
  // for F32 turns into infinity.
  const Case cases[] = {
      {BUFFER_BOOL, 0.5, {0}, 0},
      {BUFFER_BOOL, 0.51, {1}, 1},
      {BUFFER_U32, -1, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
      {BUFFER_S8, -1, {0xFF}, -1},
      {BUFFER_U8, -1, {0xFF}, 255},
      {BUFFER_U8, 300.9, {44}, 44},
      {BUFFER_S16, -2.9, {0xFE, 0xFF}, -2},
      {BUFFER_U16, 65537, {1, 0}, 1},
      // Out of range for the integer: saturated before the low bits are kept.
      {BUFFER_S32, 1e20, {0xFF, 0xFF, 0xFF, 0x7F}, 2147483647},
      {BUFFER_S32, -1e20, {0, 0, 0, 0x80}, -2147483648.0},
      {BUFFER_U32, 1e30, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
      {BUFFER_U8, 1e30, {0xFF}, 255},
      {BUFFER_S32, nan, {0, 0, 0, 0}, 0},
      {BUFFER_F32, 1.5, {0, 0, 0xC0, 0x3F}, 1.5},
      {BUFFER_F32, 1e300, {0, 0, 0x80, 0x7F}, INFINITY},
      {BUFFER_F64, -2.0, {0, 0, 0, 0, 0, 0, 0, 0xC0}, -2.0},
  };
  for (const Case& c : cases) {
    auto b = Make(8, BUFFER_GROW, 1);
    ASSERT_EQ(b->WriteReal(c.type, c.in), BUFFER_OK) << c.type;
    EXPECT_EQ(Bytes(b->Data(), b->Data() + c.stored.size()), c.stored) << c.type << " " << c.in;
    b->Seek(BUFFER_SEEK_START, 0);
    EXPECT_EQ(ReadReal(*b, c.type), c.readBack) << c.type << " " << c.in;
    EXPECT_EQ(PeekReal(*b, 0, c.type), c.readBack) << c.type << " " << c.in;
  }
  // A bool reads back the stored byte as it is.
  auto b = Make(4, BUFFER_FIXED, 1);
  b->Data()[0] = 7;
  EXPECT_EQ(ReadReal(*b, BUFFER_BOOL), 7);
}

TEST(Buffer, SizeOfTypeAndUnsupportedTypes) {
  // Indexed by the numeric type code, so renumbering a type means reordering this list. Codes
  // without a fixed width give 0.
  const int32_t widths[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 0};
  for (int32_t t = 0; t <= 12; ++t) EXPECT_EQ(IBuffer::SizeOfType(t), widths[t]) << t;
  EXPECT_EQ(IBuffer::SizeOfType(-1), 0);

  auto b = Make(8, BUFFER_FIXED, 1);
  EXPECT_EQ(b->WriteReal(BUFFER_F16, 1), BUFFER_ERR_TYPE);
  EXPECT_EQ(b->WriteReal(99, 1), BUFFER_ERR_TYPE);
  EXPECT_EQ(b->Tell(), 0);
  int32_t code;
  // Reads and writes differ for this type: the refused write left the position at 0, the refused
  // read still moves it. Type 99 has no width, so its read below moves nothing.
  ReadReal(*b, BUFFER_F16, &code);
  EXPECT_EQ(code, BUFFER_ERR_TYPE);
  EXPECT_EQ(b->Tell(), 2);  // f16 consumes its two bytes
  ReadReal(*b, 99, &code);
  EXPECT_EQ(code, BUFFER_ERR_TYPE);
  EXPECT_EQ(b->Tell(), 2);
}

TEST(Buffer, StringsAndTheNullMarker) {
  auto b = Make(4, BUFFER_GROW, 1);
  // Null is written as the one-character text "\x04" with its NUL, the same two bytes as the next
  // call writes. ReadString cannot tell them apart and returns null for both.
  b->WriteString(nullptr);
  b->WriteString("\x04");
  b->WriteString("abc");
  b->WriteString("");
  EXPECT_EQ(b->Tell(), 2 + 2 + 4 + 1);
  b->Seek(BUFFER_SEEK_START, 0);
  EXPECT_EQ(b->ReadString(), nullptr);
  EXPECT_EQ(b->ReadString(), nullptr);
  char* abc = b->ReadString();
  EXPECT_STREQ(abc, "abc");
  // ReadString hands over a block that the caller must release, and that holds for the empty
  // string as well.
  QV_FREE(abc);
  char* empty = b->ReadString();
  EXPECT_STREQ(empty, "");
  QV_FREE(empty);
  // The plain typed read does not apply the marker.
  b->Seek(BUFFER_SEEK_START, 0);
  ScriptValue v;
  ASSERT_EQ(b->Read(BUFFER_STRING, &v), BUFFER_OK);
  ASSERT_EQ(ScriptValue_Kind(v), VALUE_STRING);
  EXPECT_STREQ(v.str, "\x04");
  ScriptValue_Free(&v);
}

TEST(Buffer, StringWithoutTerminatorStaysInsideTheBuffer) {
  // With no NUL between position 1 and the end, the scan gives up in all three kinds. A wrap
  // buffer does not go on searching from the start. The result is a real and not a string, and the
  // position stays put.
  for (int32_t kind : {BUFFER_FIXED, BUFFER_WRAP, BUFFER_GROW}) {
    auto b = Make(4, kind, 1);
    std::memcpy(b->Data(), "abcd", 4);
    b->Seek(BUFFER_SEEK_START, 1);
    ScriptValue v;
    EXPECT_EQ(b->Read(BUFFER_STRING, &v), BUFFER_OK);
    EXPECT_EQ(ScriptValue_Kind(v), VALUE_REAL);
    EXPECT_EQ(v.real, BUFFER_END_VALUE);
    EXPECT_EQ(b->Tell(), 1);
    // A dummy non-null pointer, not dereferenced, to show that a failed call sets the result to
    // null.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_FALSE(b->TryReadString(&text));
    EXPECT_EQ(text, nullptr);
  }
}

TEST(Buffer, TryReadReportsTheEndOfData) {
  auto b = Make(6, BUFFER_FIXED, 1);
  b->WriteReal(BUFFER_S32, BUFFER_END_VALUE);  // a stored -3 is data, not the end
  b->Seek(BUFFER_SEEK_START, 0);
  ScriptValue v;
  ASSERT_TRUE(b->TryRead(BUFFER_S32, &v));
  EXPECT_EQ(v.real, -3);
  EXPECT_FALSE(b->TryRead(BUFFER_S32, &v));  // 2 bytes left
  // On failure the value is reset to 0, so the return value is the only sign of the end.
  EXPECT_EQ(v.real, 0);
  // Two bytes are left, which would be enough, so it is the type that is refused here.
  EXPECT_FALSE(b->TryRead(BUFFER_F16, &v));
}

TEST(Buffer, PeekAndPokeAtAbsoluteOffsets) {
  auto fixed = Make(6, BUFFER_FIXED, 4);
  ScriptValue v = ScriptValue_Real(0x0201);
  fixed->Poke(1, BUFFER_U16, &v);  // no alignment
  // Offset 5 plus two bytes passes the size of 6, and a poke that does not fit whole writes
  // nothing.
  fixed->Poke(5, BUFFER_U16, &v);  // would cross the end: nothing
  fixed->Poke(-1, BUFFER_U8, &v);
  EXPECT_EQ(Contents(*fixed), (Bytes{0, 1, 2, 0, 0, 0}));
  EXPECT_EQ(PeekReal(*fixed, 1, BUFFER_U16), 0x0201);
  // Unlike Read, a peek outside the buffer gives 0 and not BUFFER_END_VALUE.
  EXPECT_EQ(PeekReal(*fixed, 5, BUFFER_U16), 0);
  EXPECT_EQ(PeekReal(*fixed, -1, BUFFER_U8), 0);
  EXPECT_EQ(PeekReal(*fixed, 0, BUFFER_STRING), 0);
  // Neither peeks nor pokes move the position.
  EXPECT_EQ(fixed->Tell(), 0);

  auto wrap = Make(6, BUFFER_WRAP, 1);
  v.real = 0x04030201;
  wrap->Poke(10, BUFFER_U32, &v);  // 10 mod 6 = 4, continues at 0
  EXPECT_EQ(Contents(*wrap), (Bytes{3, 4, 0, 0, 1, 2}));
  // 16 mod 6 is 4 again, so this reads the same four bytes round the end.
  EXPECT_EQ(PeekReal(*wrap, 16, BUFFER_U32), 0x04030201);

  // A string pokes its text and NUL; a real given for the string type writes nothing.
  ScriptValue text = ScriptValue_String("hi");
  fixed->Poke(2, BUFFER_STRING, &text);
  EXPECT_EQ(Contents(*fixed), (Bytes{0, 1, 'h', 'i', 0, 0}));
  ScriptValue real = ScriptValue_Real(65);
  fixed->Poke(0, BUFFER_STRING, &real);
  EXPECT_EQ(Contents(*fixed), (Bytes{0, 1, 'h', 'i', 0, 0}));
  ScriptValue_Free(&text);
}

TEST(Buffer, FastBufferHandlesBytesOnly) {
  // The alignment of 8 has no effect on the fast kind: the two bytes written below sit side by
  // side at offsets 0 and 1.
  auto b = Make(2, BUFFER_FAST, 8);
  EXPECT_EQ(b->WriteReal(BUFFER_U16, 1), BUFFER_ERR_FAST_TYPE);
  // Only the low byte is kept: 258 - 256 = 2.
  EXPECT_EQ(b->WriteReal(BUFFER_U8, 258), BUFFER_OK);
  EXPECT_EQ(b->WriteReal(BUFFER_U8, 3), BUFFER_OK);
  EXPECT_EQ(b->WriteReal(BUFFER_U8, 4), BUFFER_ERR_NO_ROOM);
  EXPECT_EQ(b->Seek(BUFFER_SEEK_START, 0), 0);
  int32_t code;
  EXPECT_EQ(ReadReal(*b, BUFFER_U8, &code), 2);
  // A refused type does not consume a byte, so the next U8 read still finds the 3.
  EXPECT_EQ(ReadReal(*b, BUFFER_S8, &code), 0);
  EXPECT_EQ(code, BUFFER_ERR_FAST_TYPE);
  EXPECT_EQ(ReadReal(*b, BUFFER_U8, &code), 3);
  // The end is reported differently from the standard buffer: value 0 with an error code, not
  // BUFFER_END_VALUE with BUFFER_OK.
  EXPECT_EQ(ReadReal(*b, BUFFER_U8, &code), 0);
  EXPECT_EQ(code, BUFFER_ERR_NO_ROOM);
  ScriptValue v;
  EXPECT_FALSE(b->TryRead(BUFFER_U8, &v));
  EXPECT_EQ(PeekReal(*b, 1, BUFFER_U8), 3);
  EXPECT_EQ(PeekReal(*b, 0, BUFFER_U16), 0);
}

}  // namespace
