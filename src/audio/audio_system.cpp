// The audio system's state, its sound table, start-up, preparation and end.
#include "audio/audio_system.h"

#include <AL/alc.h>
#include <AL/alut.h>

#include <cstring>

#include "audio/audio_ogg.h"
#include "audio/sound_area.h"
#include "audio/wav_check.h"
#include "core/console.h"
#include "data/game_data.h"
#include "data/game_data_view.h"

namespace {

// The text goes through "%s", so a percent sign inside it is printed as it stands and not read as
// a format.
void Log(const char* text) {
  if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("%s", text);
}

// The three switches of a sound kind; kinds above 103 set none.
void SetKindFlags(CAudioSound* s, uint32_t kind) {
  // The cast makes kinds with the top bit set negative, so 0xFFFFFFFF becomes -1 and sets no
  // switch. Kinds 0 and 101 set none either, and Prepare then treats the sound as WAV.
  int64_t k = static_cast<int32_t>(kind);
  s->streamed = k >= 1 && k <= 100;
  s->compressed = (k >= 1 && k <= 100) || k == 102;
  s->decodeAtLoad = k == 103;
}

void DeleteSources(AudioSystemState& a) {
  if (a.sources.empty()) return;
  // OpenAL refuses to delete a buffer that is still attached to a source, so the sources let go of
  // theirs before Audio_Shutdown deletes the buffers.
  for (ALuint s : a.sources) alSourcei(s, AL_BUFFER, 0);
  alDeleteSources(static_cast<ALsizei>(a.sources.size()), a.sources.data());
  a.sources.clear();
}

}  // namespace

AudioSystemState& Audio_State() { return Sound_Area().audio; }

void Audio_SetNoAudio(bool on) { Sound_Area().noAudio = on; }
bool Audio_NoAudio() { return Sound_Area().noAudio; }
void Audio_SetHooks(const AudioHooks& hooks) { Sound_Area().hooks = hooks; }
const AudioHooks& Audio_Hooks() { return Sound_Area().hooks; }

// Works in whole milliseconds per step: at speed 30 a step is 1000 / 30 = 33 ms, so 100 ms gives 3
// ticks. Speeds below 1 are raised to 1, and speeds above 1000 would give a step of 0, so both
// divisions stay defined.
int32_t Audio_MillisecondsToTicks(int32_t milliseconds) {
  int32_t speed = 30;
  const auto hook = Sound_Area().hooks.roomSpeed;
  if (hook != nullptr && !hook(&speed)) speed = 30;
  if (speed < 1) speed = 1;
  int32_t frame = 1000 / speed;
  if (frame < 1) frame = 1;
  int32_t ticks = milliseconds / frame;
  return ticks < 1 ? 1 : ticks;
}

// --- Loading --------------------------------------------------------------------------------

bool Audio_Load(const GameDataView& file, const GameDataChunk& chunk) {
  Log("Audio_Load()\n");
  AudioSystemState& a = Audio_State();
  std::vector<uint32_t> entries;
  if (!GameData_ReadList(file, chunk, &entries)) return false;
  a.sounds.clear();
  a.sounds.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t at = entries[i];
    // The slot stays null instead of being dropped, so later sounds keep their index. Code that
    // walks the table must check for null.
    if (at == 0) continue;
    uint32_t kind = 0, fileName = 0, resourceName = 0;
    float volume = 1.0f;
    int32_t audioIndex = -1;
    const char *text = nullptr, *name = nullptr;
    // One failed read rejects the whole chunk and empties the table, so callers never see a
    // half-filled one.
    if (!file.U32(at, &resourceName) || !file.U32(at + 4, &kind) || !file.U32(at + 12, &fileName) ||
        !file.F32(at + 20, &volume) || !file.I32(at + 32, &audioIndex) || !file.String(fileName, &text) ||
        !file.String(resourceName, &name)) {
      if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Audio_Load: sound %zu is damaged\n", i);
      a.sounds.clear();
      return false;
    }
    auto s = std::make_unique<CAudioSound>();
    if (text != nullptr) s->name = text;
    if (name != nullptr) s->resourceName = name;
    s->gain = volume;
    s->audioIndex = audioIndex;
    SetKindFlags(s.get(), kind);
    a.sounds[i] = std::move(s);
  }
  return true;
}

bool Audio_WAVs(const GameDataView& file, const GameDataChunk& chunk) {
  Log("Audio_WAVs()\n");
  std::vector<uint32_t> entries;
  if (!GameData_ReadList(file, chunk, &entries)) return false;
  for (auto& s : Audio_State().sounds) {
    if (!s) continue;
    // Cleared first, so a sound that fails the checks below keeps no pointer from an earlier call.
    s->block = nullptr;
    s->blockSize = 0;
    // The index is not trusted: a sound whose entry is missing or damaged simply has no data.
    int32_t i = s->audioIndex;
    uint32_t size = 0;
    // The order matters: the index is checked before it is used, and the size word is read before
    // the range it describes is tested.
    if (i < 0 || static_cast<size_t>(i) >= entries.size() || entries[i] == 0 || !file.U32(entries[i], &size) ||
        !file.Contains(entries[i] + 4u, size)) {
      if (Core_GeneralLog() != nullptr)
        Core_GeneralLog()->Output("Audio_WAVs: no audio data %d for sound %s\n", i, s->name.c_str());
      continue;
    }
    // The block points into the file's own bytes, past the 4-byte size word: an entry at 1000 has
    // its data from 1004. The game data must therefore outlive the sounds.
    s->block = file.Data() + entries[i] + 4;
    s->blockSize = size;
  }
  return true;
}

// --- Start-up -------------------------------------------------------------------------------

void Audio_Init(SoundHardware* hardware, bool newAudio) {
  AudioSystemState& a = Audio_State();
  a.hardware = hardware;
  a.active = newAudio;
  if (Audio_NoAudio()) a.active = false;
  if (!a.active) return;
  if (!a.listener) a.listener = std::make_unique<AudioListener>();
  // Audio_CreateSources sets voiceLimit to one less than its count, so passing voiceLimit + 1
  // leaves the limit unchanged.
  Audio_CreateSources(a.voiceLimit + 1);
  alDistanceModel(AL_INVERSE_DISTANCE);
  AudioListener& l = *a.listener;
  l.x = l.y = l.z = 0;
  l.atX = 0, l.atY = 0, l.atZ = 1;
  l.upX = 0, l.upY = 1, l.upZ = 0;
  l.sentValid = false;
  Audio_CheckError("Audio_Init");
}

// The last source is kept for music and the others serve voices: a count of 128 gives voices 0 to
// 126 and music on 127. The count must be at least 1, since the music source is indexed without a
// check.
void Audio_CreateSources(int32_t count) {
  AudioSystemState& a = Audio_State();
  a.sourceCount = count;
  a.voiceLimit = count - 1;
  a.sources.assign(static_cast<size_t>(count), 0);
  // OpenAL holds an error until it is read, so an older one is cleared here to keep it from being
  // blamed on alGenSources.
  alGetError();
  alGenSources(count, a.sources.data());
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Error creating audio sources %d\n", error);
    // Keep the sources that could be had one by one, so the game runs with what exists.
    a.sources.clear();
    for (int32_t i = 0; i < count; ++i) {
      ALuint s = 0;
      alGenSources(1, &s);
      if (alGetError() != AL_NO_ERROR) break;
      a.sources.push_back(s);
    }
    // Padding with 0 keeps the list at its full length, so musicSource remains a valid index.
    a.sources.resize(static_cast<size_t>(count), 0);
  }
  a.musicSource = count - 1;
  ALuint music = a.sources[a.musicSource];
  alSourcei(music, AL_SOURCE_RELATIVE, 1);
  alSource3f(music, AL_POSITION, 0, 0, 0);
  alSource3f(music, AL_VELOCITY, 0, 0, 0);
  alSourcef(music, AL_GAIN, 1.0f);
  a.music = std::make_unique<AudioVoice>();
  a.music->voiceId = AUDIO_MUSIC_VOICE_ID;
  a.music->sourceIndex = a.musicSource;
  // Matches the AL_GAIN of 1 just given to the source.
  a.music->sentGain = 1.0f;
  a.queuedSound = -1;
  a.queued = false;
  a.ogg = std::make_unique<COggAudio>();
  a.ogg->Init(4, count, a.musicSource);
  Audio_CheckError("Audio_CreateSources");
}

void CAudioSound::Prepare() {
  if (block == nullptr) return;
  // Must be tested before compressed, because kinds 1 to 100 set both switches.
  if (streamed) {
    filePath.clear();
    return;
  }
  if (decodeAtLoad) {
    data = block;
    dataSize = blockSize;
    buffer = DecompressOgg(this);
    return;
  }
  if (compressed) {
    data = block;
    dataSize = blockSize;
    return;
  }
  if (!Wav_Check(block, blockSize, nullptr)) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Audio_Prepare: %s is not a playable WAV file\n", name.c_str());
    return;
  }
  // Both libraries' pending errors are cleared, so the test after the call sees only what this
  // sound caused.
  alGetError();
  alutGetError();
  ALuint b = alutCreateBufferFromFileImage(block, static_cast<ALsizei>(blockSize));
  if (alutGetError() == ALUT_ERROR_NO_ERROR && alGetError() == AL_NO_ERROR) buffer = b;
}

// A sound that cannot be prepared does not stop the others or change the result, which is true in
// every case.
bool Audio_Prepare() {
  AudioSystemState& a = Audio_State();
  if (!a.active) return true;
  for (auto& s : a.sounds)
    if (s) s->Prepare();
  return true;
}

// --- Queries ----------------------------------------------------------------------------------

// By the sound's own name, as the legacy table and the compiler name it (the file's name may
// differ: "tone.wav" of a sound named "sndTone").
int32_t Audio_Find(const char* name) {
  if (name == nullptr) return -1;
  const auto& sounds = Audio_State().sounds;
  // The first match wins when two sounds share a name; the comparison is case-sensitive.
  for (size_t i = 0; i < sounds.size(); ++i)
    if (sounds[i] && sounds[i]->resourceName == name) return static_cast<int32_t>(i);
  return -1;
}

CAudioSound* Audio_GetSound(int32_t index) {
  auto& sounds = Audio_State().sounds;
  if (index < 0 || static_cast<size_t>(index) >= sounds.size()) return nullptr;
  return sounds[index].get();
}

int32_t Audio_GetType(int32_t index) {
  CAudioSound* s = Audio_GetSound(index);
  if (s == nullptr) return -1;
  // Only sounds streamed from a file give 1; a compressed sound played from memory (kind 102)
  // gives 0.
  return s->streamed ? 1 : 0;
}

bool Audio_Exists(int32_t id) {
  // A voice id exists only while its voice plays, whereas a sound index exists as long as its slot
  // is filled.
  if (id >= AUDIO_MUSIC_VOICE_ID) return AudioVoice_IsPlaying(Audio_FindVoice(id));
  return Audio_GetSound(id) != nullptr;
}

float Audio_GetSoundGain(int32_t index) {
  CAudioSound* s = Audio_GetSound(index);
  return s ? s->gain : 1.0f;
}

float Audio_GetSoundPitch(int32_t index) {
  CAudioSound* s = Audio_GetSound(index);
  return s ? s->pitch : 1.0f;
}

double Audio_GetSoundLength(int32_t id) {
  if (!Audio_State().active) return -1.0;
  if (id >= AUDIO_MUSIC_VOICE_ID) {
    AudioVoice* v = Audio_FindVoice(id);
    if (v == nullptr) return -1.0;
    id = v->soundIndex;
  }
  CAudioSound* s = Audio_GetSound(id);
  if (s == nullptr) return -1.0;
  // Lengths are worked out once and kept; the initial -1 means not yet known. Failures are not
  // stored, so a later call tries again.
  if (s->length >= 0) return s->length;
  if (s->Streams()) {
    s->length = 0.0f;
    return 0.0;
  }
  alGetError();
  ALint size = 0, bits = 0, channels = 0, frequency = 0;
  alGetBufferi(s->buffer, AL_SIZE, &size);
  alGetBufferi(s->buffer, AL_BITS, &bits);
  alGetBufferi(s->buffer, AL_CHANNELS, &channels);
  alGetBufferi(s->buffer, AL_FREQUENCY, &frequency);
  if (alGetError() != AL_NO_ERROR) return -1.0;
  // A buffer that reports no channels, under 8 bits or no frequency has no length to give.
  if (channels <= 0 || bits < 8 || frequency <= 0) return -1.0;
  // Bytes become frames, then seconds: 176400 bytes in 2 channels of 16 bits are 44100 frames,
  // which is 1 second at 44100 Hz. The check above keeps bits / 8 from being 0.
  uint32_t frames = static_cast<uint32_t>(size) / static_cast<uint32_t>(channels) / static_cast<uint32_t>(bits / 8);
  s->length = static_cast<float>(static_cast<double>(frames) / frequency);
  return s->length;
}

int32_t Audio_IsActive() { return Audio_State().active ? 1 : 0; }

void Audio_CheckError(const char* tag) {
  // Reading the error also clears it, even when there is no log to print it to.
  ALenum e = alGetError();
  if (e == AL_NO_ERROR || Core_GeneralLog() == nullptr) return;
  if (tag != nullptr && tag[0] != '\0')
    Core_GeneralLog()->Output("OpenAL error: %d (%s)\n", e, tag);
  else
    Core_GeneralLog()->Output("OpenAL error: %d\n", e);
}

// --- Changes and end ------------------------------------------------------------------------

void Audio_SetChannelCount(int32_t count) {
  AudioSystemState& a = Audio_State();
  if (!a.active) return;
  // Two is the least that leaves one source for a voice beside the music source.
  if (count < 2) count = 2;
  if (count == a.sourceCount) return;
  if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Audio setting channel count to %d\n", count);
  // The order matters: voices stop while their sources still exist, the Ogg threads go before the
  // sources they play on, and emitters drop their pointers before the voices are freed.
  // Audio_CreateSources then builds new sources, music voice and Ogg player.
  Audio_StopAll();
  a.queued = false;
  AudioVoice_Stop(a.music.get());
  a.ogg.reset();
  Audio_ClearEmitterVoices();
  DeleteSources(a);
  a.music.reset();
  a.voices.clear();
  Audio_CreateSources(count);
}

void Audio_Shutdown() {
  AudioSystemState& a = Audio_State();
  if (!a.active) return;
  Audio_StopAll();
  a.queued = false;
  AudioVoice_Stop(a.music.get());
  // The Ogg channels hold plain pointers to sounds, so they must go before the sound table is
  // cleared.
  a.ogg.reset();
  for (auto& e : a.emitters)
    if (e)
      for (auto& v : e->voices) v = nullptr;
  DeleteSources(a);
  for (auto& s : a.sounds) {
    if (s && s->buffer != 0 && alIsBuffer(s->buffer)) alDeleteBuffers(1, &s->buffer);
  }
  a.sounds.clear();
  a.music.reset();
  // Voices that the emitters referred to are gone with the sources.
  a.voices.clear();
  // A second call now returns at once.
  a.active = false;
}

// Makes no OpenAL calls of its own for sources and sound buffers; it only forgets their names. The
// no-audio switch and the hooks lie outside this state and keep their values.
void Audio_Reset() {
  AudioSystemState& a = Audio_State();
  a.ogg.reset();
  a.sounds.clear();
  a.voices.clear();
  a.music.reset();
  a.emitters.clear();
  a.listener.reset();
  a.sources.clear();
  a.active = false;
  a.sourceCount = 128;
  a.voiceLimit = 127;
  a.musicSource = 127;
  a.queued = false;
  a.queuedSound = -1;
  // Voice ids start over, so an id kept from before the reset may later name a different voice.
  a.nextVoiceId = AUDIO_FIRST_VOICE_ID;
  a.hardware = nullptr;
}
