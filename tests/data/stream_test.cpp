// The memory stream: typed writes and reads, hex text, copies and clipping of bad lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/memory_manager.h"
#include "data/file_sandbox.h"
#include "data/stream.h"

namespace {

std::vector<uint8_t> Bytes(const CStream& s, int64_t n) {
  return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + n);
}

TEST(CStream, TypedWritesUseTheStoredByteFormat) {
  CStream s;
  s.WriteString("abc");
  EXPECT_EQ(Bytes(s, 7), (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(s.GetPosition(), 7);
  EXPECT_EQ(s.GetSize(), 8);  // the length word made it 4; the text doubled it

  CStream t(10);
  t.SetPosition(8);
  t.WriteInteger(-2);
  EXPECT_EQ(t.GetSize(), 20);
  EXPECT_EQ(t.GetPosition(), 12);
  t.WriteReal(1.5);
  t.Seek(8, 0);
  EXPECT_EQ(t.ReadInteger(), -2);
  EXPECT_EQ(t.ReadReal(), 1.5);
}

TEST(CStream, HexTextRoundTrips) {
  CStream s;
  s.WriteInteger(1);
  char* hex = nullptr;
  EXPECT_EQ(s.ConvertToHex(&hex), 4);
  EXPECT_STREQ(hex, "01000000");
  QV_FREE(hex);

  CStream r;
  r.ConvertFromHex("0aFf");
  EXPECT_EQ(r.GetSize(), 2);
  EXPECT_EQ(r.GetPosition(), 0);
  EXPECT_EQ(Bytes(r, 2), (std::vector<uint8_t>{0x0A, 0xFF}));
  r.ConvertFromHex("zz12x");  // pairs that are not digits are not counted; an odd tail never is
  EXPECT_EQ(r.GetSize(), 1);
  CStream empty;
  EXPECT_EQ(empty.ConvertToHex(&hex), 0);
  EXPECT_EQ(hex, nullptr);
}

TEST(CStream, ReadsStopAtTheEndAndClipBadLengths) {
  CStream s;
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(s.ReadString(&text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(s.ReadInteger(), 0);

  // A length of 0xFFFFFFFF: the text is what is there, zero-terminated.
  CStream bad;
  bad.ConvertFromHex("FFFFFFFF6869");
  EXPECT_EQ(bad.ReadString(&text), 2);
  EXPECT_STREQ(text, "hi");
  QV_FREE(text);
  // A length past the end by one.
  CStream cut;
  cut.ConvertFromHex("0300000041");
  EXPECT_EQ(cut.ReadString(&text), 1);
  EXPECT_STREQ(text, "A");
  QV_FREE(text);
}

TEST(CStream, SeeksAreClampedAtZero) {
  CStream s(10);
  EXPECT_EQ(s.Seek(-4, 2), 6);
  EXPECT_EQ(s.Seek(-100, 1), 0);
  EXPECT_EQ(s.Seek(-1, 0), 0);
  EXPECT_EQ(s.Seek(3, 9), 0);
  uint8_t b[4];
  s.Seek(20, 0);
  EXPECT_EQ(s.Read(b, 4), 0);
}

TEST(CStream, CopiesAndBorrowsWithoutOverrunning) {
  CStream src;
  src.WriteString("hello");
  src.SetPosition(4);
  CStream all;
  EXPECT_EQ(all.CopyFrom(&src, 0, false), 9);
  EXPECT_EQ(src.GetPosition(), 9);

  src.SetPosition(4);
  CStream borrowed;
  EXPECT_EQ(borrowed.CopyFrom(&src, 100, true), 5);  // clipped to what src holds
  EXPECT_EQ(borrowed.GetSize(), 5);
  // Growing a borrowed buffer takes a copy; the lender is untouched.
  borrowed.WriteInteger(7);
  EXPECT_EQ(borrowed.GetSize(), 10);
  EXPECT_EQ(std::memcmp(borrowed.GetBuffer(), "hello", 5), 0);
  EXPECT_EQ(src.GetSize(), 9);

  src.SetPosition(4);
  CStream copied;
  EXPECT_EQ(copied.CopyFrom(&src, 3, false), 3);
  EXPECT_EQ(std::memcmp(copied.GetBuffer(), "hel", 3), 0);
}

TEST(CStream, LoadsFilesPreferringTheSaveArea) {
  LoadSave_ResetPlaces();
  LoadSave_SetGameName("StreamGame", false);
  std::ofstream("f.bin", std::ios::binary) << "0123456789";
  CStream s;
  s.LoadFromFile("f.bin", 4);
  EXPECT_EQ(s.GetSize(), 6);
  EXPECT_EQ(s.GetBuffer()[0], '4');
  s.LoadFromFile("f.bin", 50);
  EXPECT_EQ(s.GetSize(), 0);
  ASSERT_TRUE(LoadSave_WriteFile("f.bin", "saved", 5));
  s.LoadFromFile("f.bin", 0);
  EXPECT_EQ(s.GetSize(), 5);
  EXPECT_EQ(s.GetBuffer()[0], 's');
  s.LoadFromFile("missing.bin", 0);
  EXPECT_EQ(s.GetSize(), 0);
  LoadSave_ResetPlaces();
}

}  // namespace
