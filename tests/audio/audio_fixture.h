// The audio tests' fixture: the hardware opened on a loopback device that renders float stereo
// on demand, so a test decides when time passes and can measure what was heard. Sounds are
// generated WAV images put straight into the audio system's table.
#pragma once

#include <AL/alext.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "audio/legacy_sound.h"
#include "audio/sound_hardware.h"
#include "support/capture_console.h"

namespace audiotest {

constexpr int kRate = 44100;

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

inline ALCdevice* OpenLoopback(std::vector<ALCint>* attributes) {
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  ALCdevice* d = open(nullptr);
  attributes->insert(attributes->end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                         ALC_FLOAT_SOFT, ALC_FREQUENCY, kRate});
  return d;
}

struct Energy {
  double left = 0, right = 0;
  double total() const { return left + right; }
};

// Renders the given number of frames and returns the mean square of each channel.
inline Energy Render(int frames) {
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  static auto render =
      reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  render(SoundHardware_Device(), out.data(), frames);
  Energy e;
  for (int i = 0; i < frames; ++i) {
    e.left += out[2 * i] * out[2 * i];
    e.right += out[2 * i + 1] * out[2 * i + 1];
  }
  e.left /= frames;
  e.right /= frames;
  return e;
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

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ALSOFT_DRIVERS", "null", 0);  // the library probes no sound server
    Audio_Reset();
    Audio_SetNoAudio(false);
    Audio_SetRoomSpeedHook(nullptr);
    SoundHardware_SetDeviceOpener(OpenLoopback);
    SoundHardwareState& h = SoundHardware_State();
    h.hardware = std::make_unique<SoundHardware>();
    h.hardware->Init();
    ASSERT_NE(SoundHardware_Device(), nullptr);
  }

  void TearDown() override {
    Audio_SetNoAudio(false);
    Sound_Quit();
    SoundHardware_State().hardware.reset();
    Audio_Reset();
    Sound_End();
    Audio_SetNoAudio(false);
    Audio_SetRoomSpeedHook(nullptr);
  }

  // Adds a sound whose data is the given image (kept by the fixture) with the given kind.
  int32_t AddSound(const std::string& name, std::vector<uint8_t> image, uint32_t kind = 101, float gain = 1.0f) {
    images_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(image)));
    auto s = std::make_unique<CAudioSound>();
    s->name = name;
    s->gain = gain;
    s->block = images_.back()->data();
    s->blockSize = static_cast<uint32_t>(images_.back()->size());
    s->streamed = kind >= 1 && kind <= 100;
    s->compressed = (kind >= 1 && kind <= 100) || kind == 102;
    s->decodeAtLoad = kind == 103;
    Audio_State().sounds.push_back(std::move(s));
    return static_cast<int32_t>(Audio_State().sounds.size() - 1);
  }

  // Starts the audio system over the sounds added so far.
  void Start() {
    Audio_Init(SoundHardware_State().hardware.get(), true);
    Audio_Prepare();
  }

  std::vector<std::unique_ptr<std::vector<uint8_t>>> images_;
};

}  // namespace audiotest
