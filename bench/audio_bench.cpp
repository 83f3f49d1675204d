// The audio tick's cost against bare OpenAL: N looping voices, ticked at 60 Hz while one second
// renders on a loopback device, against the same N playing sources mixed with no tick at all. Prints
// voice-milliseconds mixed per CPU millisecond for both and the ratio (target: at most 1.15),
// for 127 voices and for 1023 after audio_channel_num(1024) (which should run at least ten
// times faster than real time).
#include <AL/alc.h>
#include <AL/alext.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/audio_hooks.h"
#include "audio/audio_system.h"
#include "audio/sound_hardware.h"

namespace {

constexpr int kRate = 44100;

ALCdevice* OpenLoopback(std::vector<ALCint>* attributes) {
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  attributes->insert(attributes->end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                         ALC_FLOAT_SOFT, ALC_FREQUENCY, kRate});
  return open(nullptr);
}

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::vector<uint8_t> ToneWav() {
  const int frames = kRate;
  std::vector<uint8_t> w;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { w.push_back(static_cast<uint8_t>(v)); w.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  tag("RIFF"); u32(36 + frames * 2); tag("WAVE");
  tag("fmt "); u32(16); u16(1); u16(1); u32(kRate); u32(kRate * 2); u16(2); u16(16);
  tag("data"); u32(frames * 2);
  for (int f = 0; f < frames; ++f) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(f * 0.0627))));
  return w;
}

// One second at 60 frames: (tick, render 735 frames) x 60. Returns CPU milliseconds.
double RenderSecond(bool tick) {
  static auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  std::vector<float> out(kRate / 60 * 2);
  double t0 = CpuMs();
  for (int frame = 0; frame < 60; ++frame) {
    if (tick) Audio_Tick();
    render(SoundHardware_Device(), out.data(), kRate / 60);
  }
  return CpuMs() - t0;
}

// The same playing voices are mixed with and without the tick, alternately, so both sides see
// the same machine load; the fastest of nine seconds of each counts.
void Measure(int voices, int32_t sound) {
  if (voices + 1 != Audio_State().sourceCount) Audio_SetChannelCount(voices + 1);
  for (int i = 0; i < voices; ++i) Audio_PlaySound(sound, 1, 1);
  RenderSecond(true);  // warm up
  double ours = 1e300, bare = 1e300;
  for (int run = 0; run < 9; ++run) {
    ours = std::min(ours, RenderSecond(true));
    bare = std::min(bare, RenderSecond(false));
  }
  Audio_StopAll();
  double voiceMs = voices * 1000.0;
  std::printf("audio %4d voices: %8.1f voice-ms per CPU ms (bare OpenAL %8.1f), ratio %.3f, %.1fx real time\n",
              voices, voiceMs / ours, voiceMs / bare, ours / bare, 1000.0 / ours);
}

}  // namespace

int main() {
  Audio_SetHook(&AudioHooks::openDevice, OpenLoopback);
  SoundHardwareState& h = SoundHardware_State();
  h.hardware = std::make_unique<SoundHardware>();
  h.hardware->Init();
  if (SoundHardware_Device() == nullptr) {
    std::printf("audio: no loopback device\n");
    return 1;
  }
  std::vector<uint8_t> wav = ToneWav();
  auto s = std::make_unique<CAudioSound>();
  s->name = "sndTone.wav";
  s->block = wav.data();
  s->blockSize = static_cast<uint32_t>(wav.size());
  Audio_State().sounds.push_back(std::move(s));
  Audio_Init(h.hardware.get(), true);
  Audio_Prepare();
  Measure(127, 0);
  Measure(1023, 0);
  Sound_Quit();
  return 0;
}
