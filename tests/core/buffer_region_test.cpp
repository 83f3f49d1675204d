// Binary buffers: region copy, fill, files, Base64, digests, the id table and address handles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/checksums.h"
#include "core/memory_manager.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Contents(const IBuffer& b) { return Bytes(b.Data(), b.Data() + b.Size()); }

// Fill bytes past the size are dropped. Without a fill the data stays as constructed, which the
// tests expect to be zero.
std::unique_ptr<IBuffer> Make(int32_t size, int32_t kind, int32_t alignment, Bytes fill = {}) {
  auto b = std::make_unique<Buffer_Standard>(size, kind, alignment);
  if (!fill.empty()) std::memcpy(b->Data(), fill.data(), std::min(fill.size(), static_cast<size_t>(size)));
  return b;
}

// Frees the value after copying its text, so call it once per result. Anything but a string gives
// a marker text, and the comparison fails readably instead of reading a null pointer.
std::string TextOf(ScriptValue& v) {
  std::string s = ScriptValue_Kind(v) == VALUE_STRING && v.str ? v.str : "<not a string>";
  ScriptValue_Free(&v);
  return s;
}

// Negative offsets count as 0 and a length of -1 runs to the end of the source. A fixed
// destination cuts the copy unless it is empty, a growing one extends to the exact end, and
// wrapping sides continue at their start. For example, 8 bytes from offset 2 of the ring 1 2 3 are
// 3 1 2 3 1 2 3 1; written at offset 1 they give a size of 9.
TEST(BufferRegion, CopyFollowsTheKindsOfBothSides) {
  struct Case {
    const char* what;
    int32_t srcKind, srcSize;
    int32_t dstKind, dstSize;
    int32_t srcOffset, length, dstOffset;
    Bytes expected;
  };
  // The source holds 1, 2, 3, ... ; the destination starts zeroed.
  const Case cases[] = {
      {"plain", BUFFER_FIXED, 6, BUFFER_FIXED, 6, 1, 3, 2, {0, 0, 2, 3, 4, 0}},
      {"cut at the destination end", BUFFER_FIXED, 6, BUFFER_FIXED, 4, 0, -1, 2, {0, 0, 1, 2}},
      {"negative offsets clamp", BUFFER_FIXED, 6, BUFFER_FIXED, 4, -5, 2, -5, {1, 2, 0, 0}},
      {"grow takes exactly what it needs", BUFFER_FIXED, 6, BUFFER_GROW, 2, 4, 2, 3, {0, 0, 0, 5, 6}},
      {"empty destination grows", BUFFER_FIXED, 3, BUFFER_FIXED, 0, 0, -1, 0, {1, 2, 3}},
      {"wrapping destination", BUFFER_FIXED, 6, BUFFER_WRAP, 4, 0, 3, 3, {2, 3, 0, 1}},
      {"wrapping source", BUFFER_WRAP, 6, BUFFER_FIXED, 4, 4, 4, 0, {5, 6, 1, 2}},
      {"wrapping source repeats into a growing destination", BUFFER_WRAP, 3, BUFFER_GROW, 1, 2, 8, 1,
       {0, 3, 1, 2, 3, 1, 2, 3, 1}},
      {"wrapping source repeats, cut at the destination end", BUFFER_WRAP, 3, BUFFER_FIXED, 5, 1, 100, 0,
       {2, 3, 1, 2, 3}},
      {"wrapping source repeats round a wrapping destination", BUFFER_WRAP, 2, BUFFER_WRAP, 7, 1, 6, 4,
       {1, 2, 1, 0, 2, 1, 2}},
      // Source bytes 2 3 1 2 3 1 2 3 1 land at 1 2 3 0 1 2 3 0 1: the last lap stays.
      {"both wrap, longer than both", BUFFER_WRAP, 3, BUFFER_WRAP, 4, 1, 9, 1, {3, 1, 1, 2}},
  };
  for (const Case& c : cases) {
    auto src = Make(c.srcSize, c.srcKind, 1);
    // Source bytes start at 1, so a 0 in the result is a byte the copy never reached.
    for (int32_t i = 0; i < c.srcSize; ++i) src->Data()[i] = static_cast<uint8_t>(i + 1);
    auto dst = Make(c.dstSize, c.dstKind, 1);
    src->Copy(c.srcOffset, c.length, dst.get(), c.dstOffset);
    EXPECT_EQ(Contents(*dst), c.expected) << c.what;
  }
}

TEST(BufferRegion, CopyIntoItselfSurvivesGrowthAndOverlap) {
  auto b = Make(4, BUFFER_GROW, 1, {1, 2, 3, 4});
  b->Copy(0, 4, b.get(), 2);  // the destination grows and moves while the source is its own data
  EXPECT_EQ(Contents(*b), (Bytes{1, 2, 1, 2, 3, 4}));
  auto f = Make(5, BUFFER_FIXED, 1, {1, 2, 3, 4, 5});
  // Overlapping ranges must copy as if through a temporary; a plain forward byte loop would spread
  // the first byte and give 1 1 1 1 1.
  f->Copy(0, 4, f.get(), 1);
  EXPECT_EQ(Contents(*f), (Bytes{1, 1, 2, 3, 4}));
}

TEST(BufferRegion, CopyInAndOutRefuseWhatIsMissing) {
  auto b = Make(4, BUFFER_FIXED, 1);
  const uint8_t bytes[] = {9, 8, 7};
  // A null source, a source of no bytes and a null buffer are each refused with false.
  EXPECT_FALSE(b->CopyIn(nullptr, 3, 0, -1, 0));
  EXPECT_FALSE(b->CopyIn(bytes, 0, 0, -1, 0));
  EXPECT_FALSE(Buffer_WriteRegion(nullptr, bytes, 3, 0, -1, 0, false, false, false));
  // Takes the source from offset 1 to its end, 8 and 7, and places it at offset 2.
  EXPECT_TRUE(b->CopyIn(bytes, 3, 1, -1, 2));
  EXPECT_EQ(Contents(*b), (Bytes{0, 0, 8, 7}));

  int32_t n;
  // The request for 100 bytes is cut to the 2 left after offset 2. The returned block belongs to
  // the caller, who frees it with QV_FREE.
  uint8_t* out = b->CopyOut(2, 100, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{8, 7}));
  QV_FREE(out);
  out = b->CopyOut(-3, -1, &n);
  EXPECT_EQ(n, 4);
  QV_FREE(out);
  Buffer_Standard empty;
  // An empty buffer gives null and a count of 0, so there is nothing to free.
  EXPECT_EQ(empty.CopyOut(0, -1, &n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST(BufferRegion, FillPlacesValuesOnAlignedOffsets) {
  struct Case {
    const char* what;
    int32_t kind, size, alignment, offset, length, type;
    double value;
    Bytes expected;
  };
  // Values start on multiples of the alignment and the gaps between are zeroed: with alignment 4
  // and offset 2, bytes 2 and 3 become 0 and the first value lands at 4. A value that no longer
  // fits before the end is not written, so a U32 fill of 10 bytes leaves the last two alone. A
  // wrapping buffer carries on at 0 instead.
  const Case cases[] = {
      {"gaps zeroed", BUFFER_FIXED, 10, 4, 0, -1, BUFFER_U16, 0x0102, {2, 1, 0, 0, 2, 1, 0, 0, 2, 1}},
      {"back to back, tail kept", BUFFER_FIXED, 10, 1, 0, -1, BUFFER_U32, 0x01010101,
       {1, 1, 1, 1, 1, 1, 1, 1, 0xEE, 0xEE}},
      {"starts unaligned", BUFFER_FIXED, 8, 4, 2, -1, BUFFER_U8, 5, {0xEE, 0xEE, 0, 0, 5, 0, 0, 0}},
      {"offset outside", BUFFER_FIXED, 4, 1, 4, -1, BUFFER_U8, 5, {0xEE, 0xEE, 0xEE, 0xEE}},
      {"wraps past the end", BUFFER_WRAP, 6, 1, 4, 4, BUFFER_U16, 0x0302, {2, 3, 0xEE, 0xEE, 2, 3}},
      {"f16 fills nothing", BUFFER_FIXED, 2, 1, 0, -1, BUFFER_F16, 1, {0xEE, 0xEE}},
      {"a real as string fills nothing", BUFFER_FIXED, 2, 1, 0, -1, BUFFER_STRING, 65, {0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    // The 0xEE background tells bytes left alone from gaps that were set to zero.
    auto b = Make(c.size, c.kind, c.alignment, Bytes(c.size, 0xEE));
    ScriptValue v = ScriptValue_Real(c.value);
    b->Fill(c.offset, c.length, c.type, &v);
    EXPECT_EQ(Contents(*b), c.expected) << c.what;
  }
  auto b = Make(7, BUFFER_FIXED, 1);
  ScriptValue text = ScriptValue_String("ab");
  // A string is written with its NUL, so "ab" takes 3 bytes; two copies fill 6 of 7 and a third
  // does not fit.
  b->Fill(0, -1, BUFFER_STRING, &text);
  EXPECT_EQ(Contents(*b), (Bytes{'a', 'b', 0, 'a', 'b', 0, 0}));
  ScriptValue_Free(&text);
}

// A wrap fill many laps long ends as the same fill shortened by whole common periods of the ring
// and the value pattern: only its last lap shows, and it must not walk every lap to get there.
TEST(BufferRegion, LongWrapFillEndsAsItsLastLap) {
  struct Case {
    int32_t size, alignment, type, offset, shortLength, longLength;
  };
  // Each long length exceeds its short one by a multiple of the common period: 2000000017 - 17 is
  // 100000000 times 20. Both fills therefore stop at the same point of ring and pattern. Keep that
  // when changing a row, and keep offset plus length within int32_t.
  const Case cases[] = {
      {10, 4, BUFFER_U16, 3, 17, 2000000017},   // ring 10, pattern 4: common period 20
      {7, 1, BUFFER_U8, 5, 9, 2100000009},      // period 7
      {9, 2, BUFFER_U32, 1, 18, 1800000018},    // ring 9, pattern 4: 36
      {10, 8, BUFFER_STRING, 0, 22, 2000000022}, // "abc" and its NUL, pattern 8: 40
  };
  for (const Case& c : cases) {
    Bytes start(c.size);
    // Each position starts with its own value, so a byte wrongly kept or moved shows up.
    for (int32_t i = 0; i < c.size; ++i) start[i] = static_cast<uint8_t>(0x30 + i);
    ScriptValue v = c.type == BUFFER_STRING ? ScriptValue_String("abc") : ScriptValue_Real(0x0A0B0C0D);
    auto brief = Make(c.size, BUFFER_WRAP, c.alignment, start);
    auto lengthy = Make(c.size, BUFFER_WRAP, c.alignment, start);
    brief->Fill(c.offset, c.shortLength, c.type, &v);
    lengthy->Fill(c.offset, c.longLength, c.type, &v);
    EXPECT_EQ(Contents(*lengthy), Contents(*brief)) << c.size << " " << c.type;
    // Guards against a pass in which neither fill wrote anything.
    EXPECT_NE(Contents(*brief), start) << c.size << " " << c.type;
    ScriptValue_Free(&v);
  }
}

TEST(BufferRegion, Base64OfOddSizes) {
  // Three bytes make four characters; one byte left over ends in two padding signs, two bytes in
  // one.
  const std::pair<const char*, const char*> cases[] = {
      {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"Many", "TWFueQ=="}, {"Many!", "TWFueSE="}};
  for (auto [plain, encoded] : cases) {
    int32_t n = static_cast<int32_t>(std::strlen(plain));
    auto b = Make(n, BUFFER_FIXED, 1, Bytes(plain, plain + n));
    ScriptValue v;
    b->Base64Encode(&v, 0, -1);
    EXPECT_EQ(TextOf(v), encoded) << plain;
  }
  auto b = Make(6, BUFFER_WRAP, 1, {'x', 'y', 'M', 'a', 'n', 'z'});
  ScriptValue v;
  b->Base64Encode(&v, 2, 3);  // a region, never wrapped
  EXPECT_EQ(TextOf(v), "TWFu");
  // Cut to the two bytes from offset 4, "nz", although the buffer wraps.
  b->Base64Encode(&v, 4, 100);
  EXPECT_EQ(TextOf(v), "bno=");
}

TEST(BufferRegion, Base64DecodeAppendsZeroPadding) {
  Buffer_Standard empty;
  ASSERT_TRUE(empty.Base64Decode("TWFu", 0, -1));
  // Four characters decode to 3 bytes, and four zero bytes follow them, so 7 are stored. In the
  // fixed buffer below just one of those zeros fits after the M, and the call still succeeds.
  EXPECT_EQ(Contents(empty), (Bytes{'M', 'a', 'n', 0, 0, 0, 0}));
  auto fixed = Make(8, BUFFER_FIXED, 1, Bytes(8, 0xEE));
  ASSERT_TRUE(fixed->Base64Decode("TQ==", 6, -1));  // cut at the end
  EXPECT_EQ(Contents(*fixed), (Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 'M', 0}));
  EXPECT_FALSE(fixed->Base64Decode(nullptr, 0, -1));
}

TEST(BufferRegion, DigestsMatchTheChecksumsAndRunRoundTheRing) {
  auto abc = Make(3, BUFFER_FIXED, 1, {'a', 'b', 'c'});
  ScriptValue v;
  abc->MD5(&v, 0, -1);
  EXPECT_EQ(TextOf(v), "900150983cd24fb0d6963f7d28e17f72");
  abc->SHA1(&v, 0, -1);
  EXPECT_EQ(TextOf(v), "a9993e364706816aba3e25717850c26c9cd0d89d");

  Bytes ring = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto wrap = Make(10, BUFFER_WRAP, 1, ring);
  // Ten bytes from offset 6 run 6 7 8 9 and then 0 to 5, so the digest must equal that of the
  // rotated array.
  wrap->MD5(&v, 6, 10);
  Bytes rotated = {6, 7, 8, 9, 0, 1, 2, 3, 4, 5};
  MD5Context ctx;
  MD5_Init(&ctx);
  MD5_Update(&ctx, rotated.data(), 10);
  MD5_Final(&ctx);
  // Room for 32 hex digits and the NUL.
  char hex[33];
  MD5_HexDigest(&ctx, hex);
  EXPECT_EQ(TextOf(v), hex);
  // Not wrapping: the same request is cut at the end.
  auto fixed = Make(10, BUFFER_FIXED, 1, ring);
  fixed->MD5(&v, 6, 10);
  MD5_Init(&ctx);
  // Only the 4 bytes from offset 6 to the end are hashed.
  MD5_Update(&ctx, ring.data() + 6, 4);
  MD5_Final(&ctx);
  MD5_HexDigest(&ctx, hex);
  EXPECT_EQ(TextOf(v), hex);
  // An empty buffer leaves the out value as it was.
  Buffer_Standard empty;
  // A caller has to set the out value beforehand, since this path never writes it; 42 makes that
  // visible.
  v = ScriptValue_Real(42);
  empty.MD5(&v, 0, -1);
  EXPECT_EQ(v.real, 42);
}

TEST(BufferRegion, SaveAndLoadFiles) {
  auto b = Make(6, BUFFER_FIXED, 1, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(b->Save("part.bin", 2, 3));
  Buffer_Standard loaded;
  ASSERT_TRUE(loaded.Load("part.bin", 0, -1, 0));
  EXPECT_EQ(Contents(loaded), (Bytes{3, 4, 5}));
  auto into = Make(4, BUFFER_FIXED, 1);
  // Skips the first byte of the file and writes the remaining 4 and 5 from offset 1, leaving both
  // outer bytes alone.
  EXPECT_TRUE(into->Load("part.bin", 1, -1, 1));
  EXPECT_EQ(Contents(*into), (Bytes{0, 4, 5, 0}));

  // Creates a file of no bytes, which is refused just like a missing one.
  std::fclose(std::fopen("empty.bin", "wb"));
  EXPECT_FALSE(into->Load("empty.bin", 0, -1, 0));
  EXPECT_FALSE(into->Load("missing.bin", 0, -1, 0));
  // Addresses are refused before any file is looked at.
  EXPECT_FALSE(into->Load("https://example.invalid/x", 0, -1, 0));
  EXPECT_FALSE(into->Load("http://example.invalid/x", 0, -1, 0));
}

class BufferTable : public ::testing::Test {
 protected:
  // The id table is shared by the whole process; emptying it lets the next test count from 0
  // again.
  void TearDown() override { Buffer_DeleteAll(); }
};

TEST_F(BufferTable, IdsAreTheLowestFreeIndex) {
  EXPECT_EQ(Buffer_Create(4, BUFFER_FIXED, 1), 0);
  EXPECT_EQ(Buffer_TableCapacity(), 32);
  for (int32_t i = 1; i < 32; ++i) ASSERT_EQ(Buffer_Create(4, BUFFER_GROW, 1), i);
  // The 33rd buffer does not fit into 32 places, so the table doubles and the new id is 32.
  EXPECT_EQ(Buffer_Create(4, BUFFER_FAST, 1), 32);
  EXPECT_EQ(Buffer_TableCapacity(), 64);
  // A fast buffer answers a U16 write with an error code.
  EXPECT_EQ(Buffer_Get(32)->WriteReal(BUFFER_U16, 1), BUFFER_ERR_FAST_TYPE);
  Buffer_Delete(3);
  EXPECT_EQ(Buffer_Get(3), nullptr);
  EXPECT_EQ(Buffer_Create(4, 9, 1), 3);  // any kind number: a standard buffer
  // Ids outside the table are ignored, and looking one up gives null; 64 is the first past the
  // capacity.
  Buffer_Delete(500);
  Buffer_Delete(-1);
  EXPECT_EQ(Buffer_Get(64), nullptr);
  EXPECT_EQ(Buffer_Get(-1), nullptr);
}

TEST_F(BufferTable, WrappedMemoryIsReleasedOnlyWhenOwned) {
  uint8_t local[4] = {1, 2, 3, 4};
  int32_t id = Buffer_Wrap(local, 4, false);
  IBuffer* b = Buffer_Get(id);
  EXPECT_EQ(b->Data(), local);
  EXPECT_EQ(b->Kind(), BUFFER_FIXED);
  Buffer_Delete(id);
  // The buffer worked on the caller's own array, so deleting it must leave that memory alone.
  EXPECT_EQ(local[3], 4);

  // Counted before the allocation, so an equal count at the end shows that Buffer_Delete released
  // the block it was given.
  int64_t blocks = MemoryManager::BlockCount();
  void* owned = QV_ALLOC(8);
  id = Buffer_Wrap(owned, 8, true);
  Buffer_Delete(id);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

TEST_F(BufferTable, AddressHandlesMapBackToTheData) {
  IBuffer* a = Buffer_Get(Buffer_Create(100, BUFFER_GROW, 1));
  IBuffer* b = Buffer_Get(Buffer_Create(70000, BUFFER_FIXED, 1));
  uint32_t ha = Buffer_AddressHandle(a->Data());
  uint32_t hb = Buffer_AddressHandle(b->Data());
  EXPECT_NE(ha, 0u);
  EXPECT_NE(hb, 0u);
  // Asking again for the same address gives the same handle, not a new one.
  EXPECT_EQ(Buffer_AddressHandle(a->Data()), ha);
  EXPECT_EQ(Buffer_AddressFromHandle(ha), a->Data());
  // A handle can be offset like an address: 99 reaches the last of the 100 bytes, while 100 is
  // outside and gives null.
  EXPECT_EQ(Buffer_AddressFromHandle(ha + 99), a->Data() + 99);
  EXPECT_EQ(Buffer_AddressFromHandle(ha + 100), nullptr);
  // The block is larger than 65536 bytes, and its last byte must still map back.
  EXPECT_EQ(Buffer_AddressFromHandle(hb + 69999), b->Data() + 69999);
  EXPECT_EQ(Buffer_AddressFromHandle(0), nullptr);
  // After a resize a caller needs a new handle for this buffer; handles of other buffers keep
  // working.
  a->Resize(200);  // the data moved: the old handle no longer answers
  EXPECT_EQ(Buffer_AddressFromHandle(ha), nullptr);
  EXPECT_EQ(Buffer_AddressFromHandle(hb), b->Data());
}

}  // namespace
