// The legacy sound table: the sounds of a game that does not select the OpenAL audio system,
// prepared for the sound hardware at game start (preloaded ones) or on first use, with music
// files (MP3, and MIDI names) routed to the music player.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/stream.h"

class GameDataView;
struct GameDataChunk;

class CSound {
 public:
  CSound() { Reset(); }
  ~CSound();
  void Reset();
  bool LoadFromFile(const char* file, int32_t kind, bool preload);
  void Prepare();
  void PrepareIfPreload() {
    if (preload) Prepare();
  }
  int32_t GetSoundId();
  void Discard();

  int32_t kind = -1;
  std::string extension;  // with its dot; empty for none
  std::string fileName;
  std::unique_ptr<CStream> stream;
  bool preload = true;
  int32_t effects = 0;
  double volume = 1.0;
  double pan = 0.0;
  int32_t soundId = -1;
  const uint8_t* block = nullptr;  // AUDO entry bytes, not owned
  uint32_t blockSize = 0;
  bool hasBlock = false;
  int32_t audioIndex = -1;
};

struct LegacySoundState {
  std::vector<std::unique_ptr<CSound>> sounds;  // null: an empty slot
  std::vector<std::string> names;
  std::vector<bool> hasName;
  std::string musicName;  // the file last sent to the music player; empty for none
};
LegacySoundState& LegacySound_State();

bool Sound_Init(const GameDataView& file, const GameDataChunk& chunk);
bool Wave_Init(const GameDataView& file, const GameDataChunk& chunk);
bool Sound_Prepare();
void Sound_Clear();
void Sound_End();
bool Sound_Exists(int32_t index);
CSound* Sound_Data(int32_t index);
// The name, or "<undefined>" without a sound; false when the sound has no name.
std::string Sound_GetName(int32_t index);
int32_t Sound_Find(const char* name);
int32_t Sound_Add(const char* file, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);
// sound_discard and sound_restore: what the hardware holds of the sound is let go, or the sound is
// prepared again; nothing for a missing sound.
void Sound_Discard(int32_t index);
void Sound_Restore(int32_t index);
// The kind and the preload flag (0 or 1); -1 for a missing sound.
int32_t Sound_GetKind(int32_t index);
int32_t Sound_GetPreload(int32_t index);
void Sound_Play(const char* fileName, int32_t id, bool loop);
void Sound_Stop(const char* fileName, int32_t id);
bool Sound_IsPlaying(const char* fileName, int32_t id);

// The chunk loaders of SOND and AUDO: the option chunk decides which system reads them.
void Sound_RegisterChunkLoaders();
// The resource name look-up of both systems (legacy sounds, then audio sounds); -1 when none.
int32_t Sound_FindResource(const char* name);
