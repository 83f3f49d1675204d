// A structure check of a RIFF WAVE file image before it reaches the decoder, which reads past
// the end of a damaged image: the "fmt " and "data" chunks must lie inside the image and the
// format must be PCM of 8 or 16 bits with 1 or 2 channels.
#pragma once

#include <cstdint>

struct WavInfo {
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t frequency = 0;
  uint32_t dataOffset = 0;  // of the sample bytes in the image
  uint32_t dataSize = 0;
};

// True when the image is a WAV file that can be played; the out record may be null.
bool Wav_Check(const uint8_t* data, uint32_t size, WavInfo* out);
