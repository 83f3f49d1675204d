/*
 * Plays the legacy sounds: WAV samples go to OpenAL sources, and music goes as text commands to
 * the MP3 interpreter. Sound ids are indexes into a slot list; the free functions look up the slot
 * and pass its sample, or null for music, to SoundHardware, which works on the shared
 * SoundHardwareState record. Sound_StartHardware has to run first, Sound_Tick then moves the fades
 * and feeds the music, and Sound_Quit releases everything. When no device opens, the no-audio
 * switch is set and loading and playing do nothing.
 */
#include "audio/sound_hardware.h"

#include <AL/alut.h>

#include <cstdio>
#include <cstring>

#include "audio/audio_system.h"
#include "audio/mci.h"
#include "audio/sound_area.h"
#include "audio/wav_check.h"
#include "core/console.h"
#include "data/file_sandbox.h"
#include "data/game_data.h"
#include "data/stream.h"

namespace {

// The default when no hook is installed. It adds no context attributes, so the list stays unused;
// a hook may fill it.
ALCdevice* OpenDefaultDevice(std::vector<ALCint>*) { return alcOpenDevice(nullptr); }

void Sound_CheckALErrors() {
  // Reading an error also clears it, so both are fetched even without a log and cannot be blamed
  // on a later call.
  ALenum e = alGetError();
  if (e != AL_NO_ERROR && Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("AL Error : %08x(%d)\n", e, e);
  ALenum u = alutGetError();
  if (u != ALUT_ERROR_NO_ERROR && Core_GeneralLog() != nullptr)
    Core_GeneralLog()->Output("ALUT Error : %s\n", alutGetErrorString(u));
}

void FreeSample(SoundSample* s) {
  if (s == nullptr) return;
  alSourceStopv(4, s->sources);
  // Buffers come off the sources before the deletes, because OpenAL will not delete a buffer in
  // use. Only the OpenAL names go here; the SoundSample itself stays with its unique_ptr.
  for (ALuint src : s->sources) alSourcei(src, AL_BUFFER, 0);
  alDeleteSources(4, s->sources);
  alDeleteBuffers(1, &s->buffer);
}

void FreeSlots() {
  for (SoundSlot& slot : SoundHardware_State().slots) FreeSample(slot.sample.get());
  SoundHardware_State().slots.clear();
}

// Logs a failed command with the interpreter's text as the format's last %s.
void LogMciError(uint32_t code, const char* format, const char* argument) {
  char text[1024];
  MCI_GetErrorString(code, text, sizeof text);
  if (Core_GeneralLog() == nullptr) return;
  // With an argument the format needs two %s, the argument first and the error text second;
  // without one it needs a single %s.
  if (argument != nullptr)
    Core_GeneralLog()->Output(format, argument, text);
  else
    Core_GeneralLog()->Output(format, text);
}

uint32_t SendCommand(const std::string& command, char* reply = nullptr, uint32_t size = 0) {
  return MCI_SendString(command.c_str(), reply, size);
}

// The format must hold exactly one %d, which takes the alias number.
std::string Format(const char* format, int32_t n) {
  char text[1024];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

}  // namespace

SoundHardwareState& SoundHardware_State() { return Sound_Area().hardware; }

ALCdevice* SoundHardware_Device() { return SoundHardware_State().device; }

// --- Start and end ------------------------------------------------------------------------------

void SoundHardware::Init() {
  if (Audio_NoAudio()) return;
  SoundHardwareState& h = SoundHardware_State();
  std::vector<ALCint> attributes;
  const auto open = Sound_Area().hooks.openDevice ? Sound_Area().hooks.openDevice : OpenDefaultDevice;
  ALCdevice* device = open(&attributes);
  // Enough sources for a large channel count beside 64 legacy samples of four sources each.
  attributes.insert(attributes.end(), {ALC_MONO_SOURCES, 4096, ALC_STEREO_SOURCES, 64, 0});
  ALCcontext* context = device != nullptr ? alcCreateContext(device, attributes.data()) : nullptr;
  if (context == nullptr || !alcMakeContextCurrent(context)) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Sound: no audio device could be opened; running without sound\n");
    // The context is destroyed before its device is closed. Setting the no-audio switch afterwards
    // turns the later calls into no-ops, so the game goes on silently.
    if (context != nullptr) alcDestroyContext(context);
    if (device != nullptr) alcCloseDevice(device);
    Audio_SetNoAudio(true);
    return;
  }
  h.device = device;
  h.context = context;
  h.initialised = true;
  h.musicName.clear();
  // ALUT must not create a context of its own, since the one made above is already current.
  alutInitWithoutContext(nullptr, nullptr);
  Sound_CheckALErrors();
}

void SoundHardware::Quit() {
  SoundHardwareState& h = SoundHardware_State();
  if (Audio_NoAudio() || !h.initialised) return;
  // Everything that owns sources or buffers goes first, while the context is still current. After
  // that the context is released, destroyed and its device closed, in that order. Clearing
  // initialised makes a second Quit do nothing.
  Audio_Shutdown();
  FreeSlots();
  MP3_Stop();
  MCI_CloseAll();
  h.mciAlias = 0;
  h.musicName.clear();
  h.musicVolume = 1.0f;
  h.musicFadeFrames = 0;
  alutExit();
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(h.context);
  alcCloseDevice(h.device);
  h.context = nullptr;
  h.device = nullptr;
  h.initialised = false;
}

bool Sound_StartHardware() {
  SoundHardwareState& h = SoundHardware_State();
  h.hardware = std::make_unique<SoundHardware>();
  h.hardware->Init();
  FreeSlots();
  h.musicVolume = 1.0f;
  h.musicFadeFrames = 0;
  h.mciAlias = 0;
  // Comes last because it is given the hardware that Init has just set up. The function returns
  // true even when no device could be opened.
  Audio_Init(h.hardware.get(), GameData_Options().newAudio);
  return true;
}

void Sound_Quit() {
  SoundHardwareState& h = SoundHardware_State();
  if (h.hardware) h.hardware->Quit();
}

void Sound_Tick() {
  SoundHardwareState& h = SoundHardware_State();
  if (h.hardware) h.hardware->Tick();
  Audio_Tick();
}

void SoundHardware::Tick() {
  if (Audio_NoAudio()) return;
  SoundHardwareState& h = SoundHardware_State();
  if (!h.initialised) return;
  Audio_CheckError("SoundHardware::Tick");
  MP3_Tick();
  for (SoundSlot& slot : h.slots) {
    SoundSample* s = slot.sample.get();
    // A fade adds its step once per tick until its count reaches 0, and the volume is held between
    // 0 and 1 throughout.
    if (!slot.used || s == nullptr || s->fadeFrames <= 0) continue;
    s->volume += s->fadeStep;
    s->volume = s->volume < 0 ? 0.0f : (s->volume > 1 ? 1.0f : s->volume);
    --s->fadeFrames;
    for (ALuint src : s->sources) {
      ALint state = 0;
      alGetSourcei(src, AL_SOURCE_STATE, &state);
      // Idle sources are skipped: Play sets the gain afresh when it next uses one.
      if (state == AL_PLAYING) alSourcef(src, AL_GAIN, s->volume * masterVolume_);
    }
  }
  if (h.musicFadeFrames >= 1) {
    --h.musicFadeFrames;
    h.musicVolume += h.musicFadeStep;
    MP3_SetVolume(h.musicVolume);
  }
}

// --- Samples ----------------------------------------------------------------------------------

std::unique_ptr<SoundSample> SoundHardware::Load(const uint8_t* data, uint32_t size) {
  if (Audio_NoAudio() || !SoundHardware_State().initialised) return nullptr;
  // The decoder reads past the end of a damaged image: only a sound WAV file reaches it.
  if (!Wav_Check(data, size, nullptr)) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("ALUT error on load %08x(%d) : %s\n", 0, 0, "not a playable WAV file");
    return nullptr;
  }
  // Drops errors left by earlier calls, which would otherwise make this load look failed.
  alGetError();
  alutGetError();
  ALuint buffer = alutCreateBufferFromFileImage(data, static_cast<ALsizei>(size));
  ALenum u = alutGetError();
  if (u != ALUT_ERROR_NO_ERROR) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("ALUT error on load %08x(%d) : %s\n", u, u, alutGetErrorString(u));
    return nullptr;
  }
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("AL error on load %08x(%d)\n", e, e);
    return nullptr;
  }
  auto s = std::make_unique<SoundSample>();
  s->buffer = buffer;
  // Four sources share the one buffer, so the same sound can overlap itself without being stored
  // four times.
  alGenSources(4, s->sources);
  for (ALuint src : s->sources) alSourcei(src, AL_BUFFER, static_cast<ALint>(buffer));
  Sound_CheckALErrors();
  return s;
}

void SoundHardware::Play(SoundSample* s, bool loop) {
  if (Audio_NoAudio() || s == nullptr) return;
  // Takes the sources in turn: 0, 1, 2, 3 and 0 again. A fifth overlapping play therefore restarts
  // the source used by the first.
  ALuint src = s->sources[s->next];
  s->next = (s->next + 1) % 4;
  alSourcef(src, AL_GAIN, s->volume * masterVolume_);
  alSourcei(src, AL_LOOPING, loop ? 1 : 0);
  alSourcePlay(src);
  Sound_CheckALErrors();
}

void SoundHardware::Stop(SoundSample* s) {
  if (Audio_NoAudio() || s == nullptr) return;
  // Ends all overlapping plays of the sample, not just the latest.
  alSourceStopv(4, s->sources);
  Sound_CheckALErrors();
}

bool SoundHardware::Playing(SoundSample* s) {
  if (Audio_NoAudio() || s == nullptr) return false;
  for (ALuint src : s->sources) {
    ALint state = 0;
    alGetSourcei(src, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return true;
  }
  return false;
}

void SoundHardware::SetVolume(SoundSample* target, float volume, int32_t milliseconds) {
  SoundHardwareState& h = SoundHardware_State();
  int32_t frames = Audio_MillisecondsToTicks(milliseconds);
  if (target == nullptr) {
    h.musicFadeStep = (volume - h.musicVolume) / frames;
    h.musicFadeFrames = frames;
  } else {
    target->fadeStep = (volume - target->volume) / frames;
    target->fadeFrames = frames;
  }
}

// --- Music ----------------------------------------------------------------------------------

void SoundHardware::PlayMP3(const char* fileName, bool loop) {
  if (Audio_NoAudio()) return;
  SoundHardwareState& h = SoundHardware_State();
  // Only one piece of music plays at a time, so a named earlier one is stopped first.
  if (!h.musicName.empty()) StopMusic();
  h.musicName = fileName;
  MP3_Play(fileName, loop);
}

void SoundHardware::PlayMIDI(const char* fileName, bool loop) {
  if (Audio_NoAudio()) return;
  SoundHardwareState& h = SoundHardware_State();
  if (!h.musicName.empty()) StopMusic();
  // A MIDI name plays the MP3 file of its stem: "x.mid" and "x.midi" both play "x.mp3".
  std::string name = fileName;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  name += ".mp3";
  // Keeps the .mp3 name, not the MIDI name that was asked for.
  h.musicName = name;
  MP3_Play(name.c_str(), loop);
}

void SoundHardware::StopMusic() {
  if (Audio_NoAudio()) return;
  SoundHardware_State().musicName.clear();
  MP3_Stop();
}

bool SoundHardware::PlayingMP3() { return !Audio_NoAudio() && MP3_IsPlaying(); }

void MP3_Play(const char* fileName, bool loop) {
  SoundHardwareState& h = SoundHardware_State();
  std::string path = fileName;
  // A name without a leading slash or backslash is taken relative to the game directory.
  if (path.empty() || (path[0] != '\\' && path[0] != '/')) path = std::string(LoadSave_GameDirectory()) + path;
  // Volume, pause, resume, status and stop all build their alias from this number, so it must be
  // set before the first command goes out.
  int32_t n = ++h.mciAlias;
  uint32_t e;
  // The quotes keep a path with blanks together as one word. A step that fails is logged and the
  // following ones are still sent.
  if ((e = SendCommand("open \"" + path + "\" type mpegvideo alias " + Format("MediaFile%d", n))) != MCI_OK)
    LogMciError(e, "error opening mp3 file %s - %s\n", path.c_str());
  if ((e = SendCommand(Format("set MediaFile%d time format milliseconds", n))) != MCI_OK)
    LogMciError(e, "error opening set file time format for %s - %s\n", path.c_str());
  if ((e = SendCommand(Format("set MediaFile%d seek exactly on", n))) != MCI_OK)
    LogMciError(e, "error opening set file seek exactly for %s - %s\n", path.c_str());
  if ((e = SendCommand(Format(loop ? "play MediaFile%d repeat" : "play MediaFile%d", n))) != MCI_OK)
    LogMciError(e, "error playing file for %s - %s\n", path.c_str());
  // The new device has its own source, so the current music volume has to be sent to it again.
  MP3_SetVolume(h.musicVolume);
}

void MP3_SetVolume(float volume) {
  SoundHardwareState& h = SoundHardware_State();
  if (h.mciAlias == 0) return;
  // The interpreter counts volume in thousandths: 0.5 is sent as 500.
  int32_t value = static_cast<int32_t>(volume * 1000);
  char command[1024];
  std::snprintf(command, sizeof command, "setaudio MediaFile%d volume to %d", h.mciAlias, value);
  uint32_t e = MCI_SendString(command, nullptr, 0);
  if (e != MCI_OK && Core_GeneralLog() != nullptr) {
    char text[1024];
    MCI_GetErrorString(e, text, sizeof text);
    Core_GeneralLog()->Output("error setting mp3 volume to %g(%d) - %s\n", volume, value, text);
  }
}

void MP3_Stop() {
  SoundHardwareState& h = SoundHardware_State();
  // The alias is tested first, so without music no status command is sent.
  if (h.mciAlias == 0 || !MP3_IsActive()) return;
  int32_t n = h.mciAlias;
  uint32_t e;
  if ((e = SendCommand(Format("seek MediaFile%d to start", n))) != MCI_OK)
    LogMciError(e, "error stopping mp3 file seeking - %s\n", nullptr);
  if ((e = SendCommand(Format("stop MediaFile%d", n))) != MCI_OK) LogMciError(e, "error stopping mp3 - %s\n", nullptr);
  // Closing comes last, because the seek and stop commands need the alias to be open still.
  if ((e = SendCommand(Format("close MediaFile%d", n))) != MCI_OK) LogMciError(e, "error closing mp3 - %s\n", nullptr);
  h.mciAlias = 0;
}

namespace {

// The reply of "status MediaFile<n> mode", empty after an error (logged).
std::string MusicMode() {
  char reply[1024];
  uint32_t e = SendCommand(Format("status MediaFile%d mode", SoundHardware_State().mciAlias), reply, sizeof reply);
  if (e != MCI_OK) {
    LogMciError(e, "error getting mp3 status - %s\n", nullptr);
    return "";
  }
  std::string mode = reply;
  for (char& c : mode)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return mode;
}

}  // namespace

bool MP3_IsActive() {
  std::string mode = MusicMode();
  // Paused music counts as active, so MP3_Stop closes it as well; MP3_IsPlaying counts only music
  // that is running.
  return mode == "playing" || mode == "paused";
}

bool MP3_IsPlaying() { return MusicMode() == "playing"; }

void MP3_Pause() {
  uint32_t e = SendCommand(Format("pause MediaFile%d", SoundHardware_State().mciAlias));
  if (e != MCI_OK) LogMciError(e, "error pausing mp3 file - %s\n", nullptr);
}

void MP3_Resume() {
  uint32_t e = SendCommand(Format("resume MediaFile%d", SoundHardware_State().mciAlias));
  if (e != MCI_OK) LogMciError(e, "error resuming mp3 file - %s\n", nullptr);
}

void MP3_Tick() { MCI_Tick(); }

// --- Sound ids --------------------------------------------------------------------------------

int32_t SoundSlot_Alloc(int32_t kind) {
  auto& slots = SoundHardware_State().slots;
  size_t i = 0;
  while (i < slots.size() && slots[i].used) ++i;
  // The lowest free slot is used again before the list grows, so ids stay small.
  if (i == slots.size()) slots.emplace_back();
  slots[i].used = true;
  // Kind 3 is stored as 1, the kind that Sound_SetVolume treats as music.
  slots[i].kind = kind == 3 ? 1 : kind;
  slots[i].sample.reset();
  return static_cast<int32_t>(i);
}

int32_t SoundSlot_LoadData(const uint8_t* block, uint32_t blockSize, bool hasBlock, int32_t kind) {
  int32_t id = SoundSlot_Alloc(kind);
  SoundSlot& slot = SoundHardware_State().slots[id];
  SoundHardware* hw = SoundHardware_State().hardware.get();
  // Only kinds 0 and 2 get a sample from the block. The id is returned even if nothing was loaded;
  // its slot then has no sample, and Play and Stop ignore a null one.
  if (hasBlock && hw != nullptr && (slot.kind == 0 || slot.kind == 2)) slot.sample = hw->Load(block, blockSize);
  return id;
}

// Unlike SoundSlot_LoadData this tries to load whatever the kind is; a missing stream gives a slot
// without a sample.
int32_t SoundSlot_LoadStream(CStream* stream, int32_t kind) {
  int32_t id = SoundSlot_Alloc(kind);
  SoundSlot& slot = SoundHardware_State().slots[id];
  SoundHardware* hw = SoundHardware_State().hardware.get();
  if (stream != nullptr && hw != nullptr)
    slot.sample = hw->Load(stream->GetBuffer(), static_cast<uint32_t>(stream->GetSize()));
  return id;
}

// Checks the range only, not whether the slot is in use. The pointer ends with the slot list,
// which FreeSlots empties.
SoundSlot* SoundSlot_Get(int32_t id) {
  auto& slots = SoundHardware_State().slots;
  if (id < 0 || static_cast<size_t>(id) >= slots.size()) return nullptr;
  return &slots[id];
}

void Sound_SetVolume(int32_t id, float volume, int32_t milliseconds) {
  SoundSlot* slot = SoundSlot_Get(id);
  SoundHardware* hw = SoundHardware_State().hardware.get();
  if (slot == nullptr || hw == nullptr) return;
  // Music has one common volume, so any id of kind 1 changes it, whichever piece is playing.
  if (slot->kind == 1)
    hw->SetVolume(nullptr, volume, milliseconds);
  else if (slot->sample)
    hw->SetVolume(slot->sample.get(), volume, milliseconds);
}

void Sound_StopAll() {
  SoundHardware* hw = SoundHardware_State().hardware.get();
  if (hw == nullptr) return;
  // Slots without a sample need no test here, as Stop returns at once on null.
  for (SoundSlot& slot : SoundHardware_State().slots) hw->Stop(slot.sample.get());
  hw->StopMusic();
}

void Sound_SetMasterVolume(float volume) {
  if (SoundHardware* hw = SoundHardware_State().hardware.get()) hw->SetMasterVolume(volume);
}
