// CRC-32 (ds_map key hashing), MD5 and SHA-1 (hashing built-ins) and Base64.
#pragma once

#include <cstdint>

// The CRC-32 register (reflected polynomial 0xEDB88320) after the bytes, starting from 0xFFFFFFFF and without the final
// inversion (the complement of the usual CRC-32).
uint32_t CRC32_HashString(const char* text);
uint32_t CRC32_HashBytes(const void* bytes, int32_t length);

struct MD5Context {
  uint32_t bitCount[2];  // low word first
  uint32_t state[4];
  uint8_t block[64];
  uint8_t digest[16];  // filled by MD5_Final
};
void MD5_Init(MD5Context* ctx);
void MD5_Update(MD5Context* ctx, const void* bytes, uint32_t length);
void MD5_Final(MD5Context* ctx);

struct SHA1Context {
  uint32_t intermediateHash[5];  // the digest words once SHA1_Result succeeded
  uint32_t lengthLow;            // message length in bits
  uint32_t lengthHigh;
  int16_t blockIndex;
  uint8_t block[64];
  bool computed;
  bool corrupted;
};
void SHA1_Reset(SHA1Context* ctx);
// Input after the result, or beyond 2^64 bits, corrupts the context and is ignored.
void SHA1_Input(SHA1Context* ctx, const void* bytes, uint32_t length);
// Pads and finishes once; false for a corrupted context.
bool SHA1_Result(SHA1Context* ctx);

// Lower-case hexadecimal digests: 32 digits + NUL, 40 digits + NUL.
void MD5_HexDigest(const MD5Context* ctx, char out[33]);
void SHA1_HexDigest(const SHA1Context* ctx, char out[41]);

// Standard alphabet with "=" padding, no line breaks, NUL-terminated: out needs
// 4 * ceil(length / 3) + 1 bytes.
void Base64_Encode(const void* bytes, int32_t length, char* out);
int64_t Base64_EncodedSize(int32_t length);  // including the NUL
// Decodes up to the first "=", non-alphabet character or the end; writes at most outSize - 1
// bytes, then a NUL when terminate is set. Returns the number of bytes written (without NUL).
int32_t Base64_Decode(const char* text, int32_t outSize, uint8_t* out, bool terminate);
