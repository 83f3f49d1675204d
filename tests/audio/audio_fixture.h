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

#include "audio/audio_hooks.h"
#include "audio/audio_system.h"
#include "audio/legacy_sound.h"
#include "audio/sound_hardware.h"
#include "support/capture_console.h"
#include "support/sound_files.h"

namespace audiotest {

constexpr int kRate = 44100;

using qvtest::MakeWav;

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

using qvtest::Encode;

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ALSOFT_DRIVERS", "null", 0);  // the library probes no sound server
    Audio_Reset();
    Audio_SetNoAudio(false);
    Audio_SetHook(&AudioHooks::roomSpeed, nullptr);
    Audio_SetHook(&AudioHooks::openDevice, OpenLoopback);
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
    Audio_SetHook(&AudioHooks::roomSpeed, nullptr);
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
