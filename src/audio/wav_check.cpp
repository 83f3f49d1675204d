/*
 * Walks the chunks of a WAVE image from byte 12 to the first data chunk, tests each length against
 * the image before reading the body, and fills the caller's record only when every test has
 * passed.
 */
#include "audio/wav_check.h"

#include <cstring>

namespace {

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool Wav_Check(const uint8_t* data, uint32_t size, WavInfo* out) {
  if (data == nullptr || size < 12) return false;
  if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;
  WavInfo info;
  bool haveFormat = false, haveData = false;
  // In 64 bits the sums with a 32-bit chunk length cannot wrap round and slip through the bounds
  // tests.
  uint64_t pos = 12;
  while (pos + 8 <= size && !haveData) {
    const uint8_t* chunk = data + pos;
    uint32_t length = U32(chunk + 4);
    uint64_t body = pos + 8;
    if (body + length > size) return false;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16) return false;
      uint16_t format = U16(data + body);
      info.channels = U16(data + body + 2);
      info.frequency = U32(data + body + 4);
      info.bits = U16(data + body + 14);
      if (format != 1) return false;  // PCM only
      if (info.channels < 1 || info.channels > 2) return false;
      if (info.bits != 8 && info.bits != 16) return false;
      if (info.frequency == 0) return false;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The format must come first: a data chunk met before it fails the image.
      if (!haveFormat) return false;
      info.dataOffset = static_cast<uint32_t>(body);
      info.dataSize = length;
      haveData = true;
    }
    // A length of 5 moves on by 6 bytes.
    pos = body + length + (length & 1);  // chunks are padded to even sizes
  }
  if (!haveData) return false;
  if (out != nullptr) *out = info;
  return true;
}
