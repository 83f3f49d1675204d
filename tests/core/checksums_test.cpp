/*
 * Checks CRC-32, MD5, SHA-1 and Base64 against known results. The two digests work on a context
 * that is set up, fed in any number of pieces, finished and then turned into hex, in that order;
 * the helpers below run this sequence. The CRC and Base64 functions do their work in a single
 * call.
 */
#include "core/checksums.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

std::string Md5Hex(const std::string& text) {
  MD5Context ctx;
  MD5_Init(&ctx);
  // Fed in uneven pieces so block boundaries are crossed mid-update.
  for (size_t i = 0; i < text.size(); i += 7)
    MD5_Update(&ctx, text.data() + i, static_cast<uint32_t>(std::min<size_t>(7, text.size() - i)));
  MD5_Final(&ctx);
  // 32 hex digits and the NUL.
  char hex[33];
  MD5_HexDigest(&ctx, hex);
  return hex;
}

// repeat feeds the same text again into one context, so a million characters can be hashed without
// building them in memory.
std::string Sha1Hex(const std::string& text, int repeat = 1) {
  SHA1Context ctx;
  SHA1_Reset(&ctx);
  for (int r = 0; r < repeat; ++r) SHA1_Input(&ctx, text.data(), static_cast<uint32_t>(text.size()));
  EXPECT_TRUE(SHA1_Result(&ctx));
  char hex[41];
  SHA1_HexDigest(&ctx, hex);
  return hex;
}

TEST(Crc32, HashesWithoutTheFinalInversion) {
  // The usual CRC-32 of this text is 0xCBF43926; without the last inversion its complement
  // 0x340BC6D9 remains. For empty input that leaves the start value, all ones.
  EXPECT_EQ(CRC32_HashString("123456789"), 0x340BC6D9u);
  EXPECT_EQ(CRC32_HashString(""), 0xFFFFFFFFu);
  EXPECT_EQ(CRC32_HashBytes("123456789", 9), 0x340BC6D9u);
}

TEST(Md5, PublishedVectors) {
  // The 62-character text leaves too little room in its 64-byte block for the length field, so
  // padding takes a second block; the 80-character one crosses a block with its data.
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(Md5Hex(in), out) << in;
}

TEST(Sha1, PublishedVectors) {
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Sha1Hex("a", 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(Sha1Hex("0123456701234567012345670123456701234567012345670123456701234567", 10),
            "dea356a2cddd90c7a7ecedc5ebb563934f460452");
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, InputAfterTheResultCorrupts) {
  SHA1Context ctx;
  SHA1_Reset(&ctx);
  SHA1_Input(&ctx, "abc", 3);
  ASSERT_TRUE(SHA1_Result(&ctx));
  ASSERT_TRUE(SHA1_Result(&ctx));  // a second call changes nothing
  EXPECT_EQ(ctx.intermediateHash[0], 0xa9993e36u);
  // Feeding a finished context is not reported here but by the next SHA1_Result, which returns
  // false.
  SHA1_Input(&ctx, "d", 1);
  EXPECT_FALSE(SHA1_Result(&ctx));
}

TEST(Base64, EncodesPublishedVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
  };
  for (auto& [in, out] : cases) {
    int32_t n = static_cast<int32_t>(std::strlen(in));
    // Filled with 0x7f, so that the comparison holds only if the encoder writes its own NUL.
    std::string buf(static_cast<size_t>(Base64_EncodedSize(n)), '\x7f');
    Base64_Encode(in, n, buf.data());
    EXPECT_STREQ(buf.c_str(), out) << in;
    uint8_t back[16] = {};
    EXPECT_EQ(Base64_Decode(out, sizeof back, back, true), n);
    EXPECT_STREQ(reinterpret_cast<char*>(back), in);
  }
  // Each started group of three bytes takes four characters: 715827883 groups make 2863311532, and
  // the NUL adds one.
  EXPECT_EQ(Base64_EncodedSize(INT32_MAX), 2863311533);  // past the 32-bit range, not wrapped
}

TEST(Base64, DecodeStopsAtForeignCharactersAndRespectsTheOutputSize) {
  uint8_t out[16];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(Base64_Decode("YWJj ZGVm", sizeof out, out, true), 3);  // stops at the blank
  EXPECT_STREQ(reinterpret_cast<char*>(out), "abc");
  EXPECT_EQ(Base64_Decode("YWJj\nZGVm", sizeof out, out, true), 3);

  std::memset(out, 0xEE, sizeof out);
  // The size given counts the NUL when the last argument is true, so 3 leaves room for two bytes,
  // and the byte behind stays untouched.
  EXPECT_EQ(Base64_Decode("Zm9vYmFy", 3, out, true), 2);  // two bytes and the NUL
  EXPECT_EQ(std::memcmp(out, "fo\0", 3), 0);
  EXPECT_EQ(out[3], 0xEE);

  std::memset(out, 0xEE, sizeof out);
  // One left-over character carries 6 bits, less than a byte. With false as the last argument no
  // NUL is written either.
  EXPECT_EQ(Base64_Decode("Zm9vY", sizeof out, out, false), 3);  // a lone left-over gives nothing
  EXPECT_EQ(out[3], 0xEE);
}

}  // namespace
