/*
 * Computes CRC-32 registers and MD5 and SHA-1 digests, and converts bytes to and from Base64 text.
 * Both digests work on a context the caller owns: the init or reset call sets the starting words,
 * each input call buffers bytes and mixes in every full 64-byte block, and the finishing call pads
 * the message, appends its bit length and leaves the digest in the context for the hex functions.
 * SHA-1 records in its context whether it has finished or failed, while MD5 keeps no such record,
 * so its callers must keep to that order. The CRC and Base64 functions carry nothing from one call
 * to the next.
 */
#include "core/checksums.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Made by the compiler: hashing needs no first-use check and start-up builds nothing.
constexpr auto kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Eight single-bit steps per entry let CrcStep take a whole byte at once. For i = 128, seven
    // shifts bring c to 1 and the eighth gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}();

inline uint32_t CrcStep(uint32_t crc, uint8_t byte) { return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

// n must stay within 1 to 31: with 0, the right shift would be by 32, which is undefined for a
// 32-bit value.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// ---- MD5 ----

constexpr int kMd5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Mixes one 64-byte block into the state. The words are assembled low byte first by shifts, so the
// result does not depend on the host's byte order or on the block's alignment.
void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t{block[i * 4]} | uint32_t{block[i * 4 + 1]} << 8 | uint32_t{block[i * 4 + 2]} << 16 |
           uint32_t{block[i * 4 + 3]} << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // The mask is a modulo 16, so each group of 16 steps visits every message word once in a new
      // order: step 16 takes word 1, step 17 word 6.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The old d is held back because the registers move along by one place; a must keep its old
    // value until the sum for b has used it.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kMd5Sine[i] + m[g], kMd5Shift[i]);
    a = t;
  }
  // Adding to the earlier state, rather than replacing it, chains this block to all those before
  // it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// ---- SHA-1 ----

void Sha1ProcessBlock(SHA1Context* ctx) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = uint32_t{ctx->block[t * 4]} << 24 | uint32_t{ctx->block[t * 4 + 1]} << 16 |
           uint32_t{ctx->block[t * 4 + 2]} << 8 | uint32_t{ctx->block[t * 4 + 3]};
  // The 16 message words are stretched to 80, each new one built from four earlier ones, so they
  // must be filled in rising order.
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = ctx->intermediateHash[0], b = ctx->intermediateHash[1], c = ctx->intermediateHash[2],
           d = ctx->intermediateHash[3], e = ctx->intermediateHash[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  ctx->intermediateHash[0] += a;
  ctx->intermediateHash[1] += b;
  ctx->intermediateHash[2] += c;
  ctx->intermediateHash[3] += d;
  ctx->intermediateHash[4] += e;
  // Marks the buffer empty; SHA1_Input and the padding in SHA1_Result both go on writing from this
  // index.
  ctx->blockIndex = 0;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// A length of zero or less reads nothing and gives the starting value 0xFFFFFFFF, the same as
// CRC32_HashString gives for a null or empty text.
uint32_t CRC32_HashBytes(const void* bytes, int32_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t crc = 0xFFFFFFFFu;
  for (int32_t i = 0; i < length; ++i) crc = CrcStep(crc, p[i]);
  return crc;
}

// One pass up to the terminator, without measuring the text first.
uint32_t CRC32_HashString(const char* text) {
  uint32_t crc = 0xFFFFFFFFu;
  if (text == nullptr) return crc;
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) crc = CrcStep(crc, *p);
  return crc;
}

void MD5_Init(MD5Context* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void MD5_Update(MD5Context* ctx, const void* bytes, uint32_t length) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  // Bytes already waiting in the block, taken from the bit count before this input is added to it.
  uint32_t index = (ctx->bitCount[0] >> 3) & 0x3F;
  uint32_t lowBits = length << 3;
  ctx->bitCount[0] += lowBits;
  // A sum smaller than what was added means the low word wrapped, so one is carried. The three
  // bits lost by length << 3 are added next: a length of 0x20000000 gives lowBits 0 and adds 1 to
  // the high word.
  if (ctx->bitCount[0] < lowBits) ++ctx->bitCount[1];
  ctx->bitCount[1] += length >> 29;
  while (length > 0) {
    // Takes what fills the block or what is left, whichever is less: with 60 bytes waiting and 10
    // given, 4 complete the block and 6 start the next.
    uint32_t take = 64 - index < length ? 64 - index : length;
    std::memcpy(ctx->block + index, in, take);
    index += take;
    in += take;
    length -= take;
    if (index == 64) {
      Md5Transform(ctx->state, ctx->block);
      index = 0;
    }
  }
}

void MD5_Final(MD5Context* ctx) {
  // The length is saved before padding, because MD5_Update counts the padding bytes too.
  uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<uint8_t>(ctx->bitCount[0] >> (8 * i));
    bits[i + 4] = static_cast<uint8_t>(ctx->bitCount[1] >> (8 * i));
  }
  uint32_t index = (ctx->bitCount[0] >> 3) & 0x3F;
  // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes, and adds at least one byte:
  // 55 waiting bytes get 1, while 56 get 64 and run into another block.
  uint32_t padLength = index < 56 ? 56 - index : 120 - index;
  static const uint8_t kPadding[64] = {0x80};
  MD5_Update(ctx, kPadding, padLength);
  MD5_Update(ctx, bits, 8);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) ctx->digest[i * 4 + k] = static_cast<uint8_t>(ctx->state[i] >> (8 * k));
}

void SHA1_Reset(SHA1Context* ctx) {
  // This also clears the computed and corrupted flags, so a reset is what makes a finished or
  // failed context usable again.
  std::memset(ctx, 0, sizeof *ctx);
  ctx->intermediateHash[0] = 0x67452301;
  ctx->intermediateHash[1] = 0xEFCDAB89;
  ctx->intermediateHash[2] = 0x98BADCFE;
  ctx->intermediateHash[3] = 0x10325476;
  ctx->intermediateHash[4] = 0xC3D2E1F0;
}

void SHA1_Input(SHA1Context* ctx, const void* bytes, uint32_t length) {
  if (length == 0 || ctx->corrupted) return;
  if (ctx->computed) {
    ctx->corrupted = true;
    return;
  }
  const auto* in = static_cast<const uint8_t*>(bytes);
  // The whole input must fit in the 64-bit length, or none of it is taken.
  uint64_t bitsBefore = uint64_t{ctx->lengthHigh} << 32 | ctx->lengthLow;
  uint64_t addBits = uint64_t{length} * 8;
  // Unsigned addition wraps, so a smaller sum means the length no longer fits. The check comes
  // before any byte is buffered.
  if (bitsBefore + addBits < bitsBefore) {
    ctx->corrupted = true;
    return;
  }
  uint64_t bits = bitsBefore + addBits;
  ctx->lengthLow = static_cast<uint32_t>(bits);
  ctx->lengthHigh = static_cast<uint32_t>(bits >> 32);
  for (uint32_t i = 0; i < length; ++i) {
    ctx->block[ctx->blockIndex++] = in[i];
    if (ctx->blockIndex == 64) Sha1ProcessBlock(ctx);
  }
}

bool SHA1_Result(SHA1Context* ctx) {
  if (ctx->corrupted) return false;
  if (ctx->computed) return true;
  // There is always room for this marker, since SHA1_Input empties the block as soon as it reaches
  // 64 bytes.
  ctx->block[ctx->blockIndex++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes waiting the marker makes 56 and one block is
  // enough; with 56 it makes 57, so this block is zero-filled and hashed and the length goes into
  // another.
  if (ctx->blockIndex > 56) {
    while (ctx->blockIndex < 64) ctx->block[ctx->blockIndex++] = 0;
    Sha1ProcessBlock(ctx);
  }
  while (ctx->blockIndex < 56) ctx->block[ctx->blockIndex++] = 0;
  for (int i = 0; i < 4; ++i) {
    ctx->block[56 + i] = static_cast<uint8_t>(ctx->lengthHigh >> (24 - 8 * i));
    ctx->block[60 + i] = static_cast<uint8_t>(ctx->lengthLow >> (24 - 8 * i));
  }
  Sha1ProcessBlock(ctx);
  // Clears the remaining message bytes; the digest stays in intermediateHash.
  std::memset(ctx->block, 0, sizeof ctx->block);
  ctx->computed = true;
  return true;
}

void MD5_HexDigest(const MD5Context* ctx, char out[33]) {
  // Each write ends with a NUL that the next one overwrites, and the last lands in out[32].
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", ctx->digest[i]);
}

void SHA1_HexDigest(const SHA1Context* ctx, char out[41]) {
  for (int i = 0; i < 5; ++i) std::snprintf(out + 8 * i, 9, "%08x", ctx->intermediateHash[i]);
}

// In 64 bits: the text of the longest input does not fit in 32.
int64_t Base64_EncodedSize(int32_t length) {
  // Adding 2 before dividing rounds up to whole groups: 4 bytes make 2 groups, so 8 characters and
  // the NUL give 9.
  return length <= 0 ? 1 : (static_cast<int64_t>(length) + 2) / 3 * 4 + 1;
}

void Base64_Encode(const void* bytes, int32_t length, char* out) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  int32_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    *out++ = kBase64Alphabet[(v >> 18) & 63];
    *out++ = kBase64Alphabet[(v >> 12) & 63];
    *out++ = kBase64Alphabet[(v >> 6) & 63];
    *out++ = kBase64Alphabet[v & 63];
  }
  int32_t rest = length - i;
  if (rest > 0) {
    // One or two bytes remain and the missing ones count as zero bits. The single byte 0x4D gives
    // the values 19 and 16, written as "TQ==".
    uint32_t v = uint32_t{in[i]} << 16 | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    *out++ = kBase64Alphabet[(v >> 18) & 63];
    *out++ = kBase64Alphabet[(v >> 12) & 63];
    *out++ = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
  *out = '\0';
}

int32_t Base64_Decode(const char* text, int32_t outSize, uint8_t* out, bool terminate) {
  if (text == nullptr || out == nullptr || outSize <= 0) return 0;
  uint8_t* cursor = out;
  uint8_t* limit = out + outSize - 1;  // one byte stays free for the terminator
  auto put = [&](uint32_t byte) {
    // Bytes beyond the room are dropped while the text is still read on, so the cursor never
    // passes limit.
    if (cursor < limit) *cursor++ = static_cast<uint8_t>(byte);
  };
  uint32_t group = 0;
  int k = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    int v = Base64Value(*p);
    if (v < 0) break;  // "=", a blank, a line break or any other character ends the text
    group = group << 6 | static_cast<uint32_t>(v);
    if (++k == 4) {
      put(group >> 16);
      put(group >> 8);
      put(group);
      group = 0;
      k = 0;
    }
  }
  // Two characters hold 12 bits, of which the top 8 are a byte: "TQ" gives 1232, and 1232 >> 4 is
  // 0x4D. Three hold 18 bits and give two bytes; a lone character has only 6 bits and gives none.
  if (k == 2) {
    put(group >> 4);
  } else if (k == 3) {
    put(group >> 10);
    put(group >> 2);
  }
  if (terminate) *cursor = '\0';
  return static_cast<int32_t>(cursor - out);
}
