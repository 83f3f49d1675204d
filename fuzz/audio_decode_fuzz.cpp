// Arbitrary bytes as a WAV image (the structure check), as Ogg Vorbis data (the in-memory
// decoder), and as text for the multimedia command interpreter. Every outcome is fine except a
// crash, a sanitizer report or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_ogg.h"
#include "audio/mci.h"
#include "audio/wav_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);  // exact bounds for the address sanitizer
  const uint32_t n = static_cast<uint32_t>(copy.size());
  WavInfo info;
  if (Wav_Check(copy.data(), n, &info) && (uint64_t{info.dataOffset} + info.dataSize > n)) __builtin_trap();
  std::vector<uint8_t> pcm;
  int32_t channels = 0, rate = 0;
  Ogg_DecodeMemory(copy.data(), n, &pcm, &channels, &rate);
  // Commands that open files are left out: a path from the input could name a device that blocks.
  std::string text(copy.begin(), copy.end()), lower = text;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower.find("open") == std::string::npos) {
    char reply[64];
    MCI_SendString(text.c_str(), reply, sizeof reply);
  }
  return 0;
}
