// Sound files for tests, made at run time: a WAV image of a sine tone, the same encoded as Ogg
// Vorbis or MP3 by the outside encoders, and the energy of a recording at one frequency.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qvtest {

// A RIFF WAVE image of a sine tone (or silence at frequency 0).
inline std::vector<uint8_t> MakeWav(int channels, int bits, int rate, int frames, double frequency = 440.0) {
  int bytesPerSample = bits / 8;
  uint32_t dataSize = static_cast<uint32_t>(frames * channels * bytesPerSample);
  std::vector<uint8_t> w;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { w.push_back(static_cast<uint8_t>(v)); w.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  tag("RIFF"); u32(36 + dataSize); tag("WAVE");
  tag("fmt "); u32(16); u16(1); u16(static_cast<uint16_t>(channels)); u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * bytesPerSample)); u16(static_cast<uint16_t>(channels * bytesPerSample));
  u16(static_cast<uint16_t>(bits));
  tag("data"); u32(dataSize);
  for (int f = 0; f < frames; ++f) {
    double s = frequency > 0 ? 0.5 * std::sin(2 * M_PI * frequency * f / rate) : 0.0;
    for (int c = 0; c < channels; ++c) {
      if (bits == 16) u16(static_cast<uint16_t>(static_cast<int16_t>(s * 32767)));
      else w.push_back(static_cast<uint8_t>(128 + s * 127));
    }
  }
  return w;
}

// Encodes a WAV image with an outside encoder ("oggenc" or "lame") into a temporary folder and
// returns the encoded bytes; empty when the tool is missing or fails.
inline std::vector<uint8_t> Encode(const std::vector<uint8_t>& wav, const char* tool) {
  char folder[] = "/tmp/qv_audio_XXXXXX";
  if (mkdtemp(folder) == nullptr) return {};
  std::string in = std::string(folder) + "/in.wav", out = std::string(folder) + "/out";
  FILE* f = std::fopen(in.c_str(), "wb");
  if (f == nullptr) return {};
  std::fwrite(wav.data(), 1, wav.size(), f);
  std::fclose(f);
  std::string command = std::string(tool) == "oggenc" ? "oggenc -Q -o " + out + " " + in + " >/dev/null 2>&1"
                                                      : "lame --quiet " + in + " " + out + " >/dev/null 2>&1";
  std::vector<uint8_t> bytes;
  if (std::system(command.c_str()) == 0 && (f = std::fopen(out.c_str(), "rb")) != nullptr) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(folder);
  return bytes;
}

// The mean power at `frequency` (Goertzel) of interleaved samples, channel 0, over frames
// [from, to): a tone of amplitude a gives about a * a / 4.
inline double ToneEnergy(const std::vector<float>& samples, int channels, int rate, double frequency, size_t from,
                         size_t to) {
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  to = std::min(to, frames);
  if (from >= to) return 0;
  const double w = 2 * M_PI * frequency / rate, coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < to; ++i) {
    double s0 = samples[i * static_cast<size_t>(channels)] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double n = static_cast<double>(to - from);
  return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

}  // namespace qvtest
