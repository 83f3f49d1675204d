/*
 * Keeps the table of legacy sounds and connects it to the sound hardware. Sound_Init builds the
 * table from one chunk of the game data, Wave_Init then attaches the sample bytes from another,
 * and Prepare turns an entry into a hardware slot. Music is played and stopped by file name, other
 * sounds by slot id. The sounds, names and hasName lists run in parallel and must change together.
 * The chunk loaders registered here pass the same chunks to the newer audio system when the
 * newAudio option is set.
 */
#include "audio/legacy_sound.h"

#include <cstring>

#include "audio/audio_system.h"
#include "audio/sound_area.h"
#include "audio/sound_hardware.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "data/file_system.h"
#include "data/game_data.h"
#include "data/game_data_view.h"
#include "data/stream.h"

namespace {

bool EndsWith(const std::string& s, const char* end) {
  size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// Takes over the text: it is copied and then freed here, so the caller must not use the pointer
// again. Null gives an empty string.
std::string TakeText(char* text) {
  std::string s = text != nullptr ? text : "";
  QV_FREE(text);
  return s;
}

// LoadAudo tests the same option, so both chunks go to the same system; the bytes of one mean
// nothing to the table of the other.
bool LoadSond(const GameDataView& file, const GameDataChunk& chunk) {
  return GameData_Options().newAudio ? Audio_Load(file, chunk) : Sound_Init(file, chunk);
}

bool LoadAudo(const GameDataView& file, const GameDataChunk& chunk) {
  return GameData_Options().newAudio ? Audio_WAVs(file, chunk) : Wave_Init(file, chunk);
}

// Empties the tables of both systems, so it needn't know which one the loader filled.
void ResetTables() {
  Sound_Clear();
  Audio_State().sounds.clear();
}

}  // namespace

LegacySoundState& LegacySound_State() { return Sound_Area().legacy; }

// --- CSound -----------------------------------------------------------------------------------

CSound::~CSound() { Reset(); }

void CSound::Reset() {
  // With -1 and an empty extension, Prepare finds no case to follow and makes no slot.
  kind = -1;
  extension.clear();
  fileName.clear();
  stream.reset();
  volume = 1.0;
  effects = 0;
  pan = 0.0;
  preload = true;
  soundId = -1;  // releasing a hardware id does nothing more
}

// The old content goes first, so a missing file leaves an empty sound, not the previous one.
// Prepare reads the kind, extension and stream, so it has to run last.
bool CSound::LoadFromFile(const char* file, int32_t newKind, bool newPreload) {
  Reset();
  if (file == nullptr || !File_Exists(file)) return false;
  extension = TakeText(File_GetExtension(file));
  fileName = TakeText(File_GetName(file));
  stream = std::make_unique<CStream>();
  stream->LoadFromFile(file, 0);
  kind = newKind;
  preload = newPreload;
  if (preload) Prepare();
  return true;
}

void CSound::Prepare() {
  // An mp3 is played by file name in Sound_Play, so its slot carries no data. Kind 0 is excluded
  // and loads its bytes like any other sound.
  if (kind != 0 && extension.compare(0, 4, ".mp3") == 0 && extension.size() >= 4) {
    soundId = SoundSlot_LoadData(nullptr, 0, false, kind);
    return;
  }
  if (kind >= 0 && kind <= 2) {
    // Bytes from the game data are preferred to a stream loaded from a file; with neither there is
    // nothing to load.
    if (!hasBlock && !stream) return;
    soundId = hasBlock ? SoundSlot_LoadData(block, blockSize, true, kind) : SoundSlot_LoadStream(stream.get(), kind);
  } else if (kind == 3) {
    soundId = SoundSlot_LoadData(nullptr, 0, false, 3);
  }
  if (soundId >= 0) Sound_SetVolume(soundId, static_cast<float>(volume), 0);
}

int32_t CSound::GetSoundId() {
  // A sound that wasn't preloaded gets its slot at the first request. If that fails the id stays
  // negative and the next call tries again.
  if (soundId < 0) Prepare();
  return soundId;
}

// Only forgets the slot id; the data stays, so GetSoundId or Sound_Restore can prepare the sound
// again.
void CSound::Discard() { soundId = -1; }

// --- The table --------------------------------------------------------------------------------

bool Sound_Init(const GameDataView& file, const GameDataChunk& chunk) {
  if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Sound_Init()\n");
  LegacySoundState& l = LegacySound_State();
  std::vector<uint32_t> entries;
  // The list is read before the old table is cleared, so an unreadable chunk leaves the old sounds
  // in place.
  if (!GameData_ReadList(file, chunk, &entries)) return false;
  Sound_Clear();
  l.sounds.resize(entries.size());
  l.names.resize(entries.size());
  l.hasName.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t at = entries[i];
    // An offset of 0 marks an unused index. The slot stays null so that later sounds keep their
    // numbers.
    if (at == 0) continue;
    uint32_t nameRef = 0, kind = 0, extRef = 0, fileRef = 0, effects = 0, preload = 0;
    float volume = 1, pan = 0;
    int32_t audio = -1;
    const char *name = nullptr, *ext = nullptr, *fileName = nullptr;
    // A record is nine fields of four bytes, at offsets 0 to 32. The strings are looked up last,
    // as their references come from the record itself.
    if (!file.U32(at, &nameRef) || !file.U32(at + 4, &kind) || !file.U32(at + 8, &extRef) ||
        !file.U32(at + 12, &fileRef) || !file.U32(at + 16, &effects) || !file.F32(at + 20, &volume) ||
        !file.F32(at + 24, &pan) || !file.U32(at + 28, &preload) || !file.I32(at + 32, &audio) ||
        !file.String(nameRef, &name) || !file.String(extRef, &ext) || !file.String(fileRef, &fileName)) {
      if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Sound_Init: sound %zu is damaged\n", i);
      // One damaged record empties the whole table, so no half-loaded list remains.
      Sound_Clear();
      return false;
    }
    auto s = std::make_unique<CSound>();
    // The kinds of the audio system (100 and up: qvpack's default is 101, a sound image in the
    // game data) are a normal sound here; left as they are, they would never be prepared.
    s->kind = kind >= 100 ? 0 : static_cast<int32_t>(kind);
    if (ext != nullptr) s->extension = ext;
    if (fileName != nullptr) s->fileName = fileName;
    s->effects = static_cast<int32_t>(effects);
    s->volume = volume;
    s->pan = pan;
    s->preload = preload != 0;
    s->audioIndex = audio;
    l.sounds[i] = std::move(s);
    if (name != nullptr) l.names[i] = name;
    // Tells a sound without a name from one whose name is empty, since both store an empty string.
    l.hasName[i] = name != nullptr;
  }
  return true;
}

bool Wave_Init(const GameDataView& file, const GameDataChunk& chunk) {
  if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("Wave_Init()\n");
  std::vector<uint32_t> entries;
  if (!GameData_ReadList(file, chunk, &entries)) return false;
  // Works on the sounds already in the table, so Sound_Init has to run first. audioIndex picks the
  // entry, and several sounds may share one.
  for (auto& s : LegacySound_State().sounds) {
    if (!s) continue;
    int32_t i = s->audioIndex;
    uint32_t size = 0;
    s->hasBlock = false;
    // A bad index or an entry reaching past the data skips only that sound, which is left without
    // a block.
    if (i < 0 || static_cast<size_t>(i) >= entries.size() || entries[i] == 0 || !file.U32(entries[i], &size) ||
        !file.Contains(entries[i] + 4u, size))
      continue;
    // An entry is a four-byte size followed by the bytes: at offset 1000 with size 500, the block
    // runs from 1004 to 1503. It is not copied, so the game data must stay loaded while sounds
    // point into it.
    s->block = file.Data() + entries[i] + 4;
    s->blockSize = size;
    s->hasBlock = true;
  }
  return true;
}

bool Sound_Prepare() {
  for (auto& s : LegacySound_State().sounds)
    if (s) s->PrepareIfPreload();
  return true;
}

void Sound_Clear() {
  LegacySoundState& l = LegacySound_State();
  l.sounds.clear();
  l.names.clear();
  l.hasName.clear();
}

void Sound_End() {
  Sound_Clear();
  // Sound_Clear leaves the music name alone, so music started before a reload can still be stopped
  // by name; only here is it forgotten.
  LegacySound_State().musicName.clear();
}

CSound* Sound_Data(int32_t index) {
  auto& sounds = LegacySound_State().sounds;
  if (index < 0 || static_cast<size_t>(index) >= sounds.size()) return nullptr;
  return sounds[index].get();
}

bool Sound_Exists(int32_t index) { return Sound_Data(index) != nullptr; }

std::string Sound_GetName(int32_t index) {
  if (!Sound_Exists(index)) return "<undefined>";
  return LegacySound_State().names[index];
}

int32_t Sound_Find(const char* name) {
  if (name == nullptr) return -1;
  LegacySoundState& l = LegacySound_State();
  for (size_t i = 0; i < l.sounds.size(); ++i)
    if (l.sounds[i] && l.hasName[i] && l.names[i] == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t Sound_Add(const char* file, int32_t kind, bool preload) {
  LegacySoundState& l = LegacySound_State();
  size_t index = l.sounds.size();
  // All three lists grow before the file is loaded, so they stay aligned even when the load fails
  // and -1 is returned.
  l.sounds.push_back(std::make_unique<CSound>());
  l.names.push_back(file != nullptr ? file : "");
  l.hasName.push_back(file != nullptr);
  return l.sounds[index]->LoadFromFile(file, kind, preload) ? static_cast<int32_t>(index) : -1;
}

bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload) {
  LegacySoundState& l = LegacySound_State();
  if (index < 0 || static_cast<size_t>(index) >= l.sounds.size()) return false;
  // The name is kept, so a search by the old name finds the new sound. A failed load leaves an
  // empty sound at this index.
  l.sounds[index] = std::make_unique<CSound>();
  return l.sounds[index]->LoadFromFile(file, kind, preload);
}

bool Sound_Delete(int32_t index) {
  if (!Sound_Exists(index)) return false;
  LegacySoundState& l = LegacySound_State();
  // The slot is emptied, not removed, because removal would shift the numbers of all later sounds.
  l.sounds[index].reset();
  l.names[index].clear();
  l.hasName[index] = false;
  return true;
}

void Sound_Discard(int32_t index) {
  if (CSound* s = Sound_Data(index)) s->Discard();
}

void Sound_Restore(int32_t index) {
  if (CSound* s = Sound_Data(index)) s->Prepare();
}

int32_t Sound_GetKind(int32_t index) {
  const CSound* s = Sound_Data(index);
  return s != nullptr ? s->kind : -1;
}

// Three answers: 1 or 0 for a sound that exists, -1 for one that doesn't.
int32_t Sound_GetPreload(int32_t index) {
  const CSound* s = Sound_Data(index);
  return s != nullptr ? (s->preload ? 1 : 0) : -1;
}

void Sound_Play(const char* fileName, int32_t id, bool loop) {
  LegacySoundState& l = LegacySound_State();
  SoundHardware* hw = SoundHardware_State().hardware.get();
  std::string name = fileName != nullptr ? fileName : "";
  // The file's ending decides the route, and case matters: "a.MP3" goes on to the slot lookup. The
  // music name is recorded even without hardware.
  if (EndsWith(name, ".mp3")) {
    l.musicName = name;
    if (hw != nullptr) hw->PlayMP3(name.c_str(), loop);
    return;
  }
  if (EndsWith(name, ".mid") || EndsWith(name, ".midi")) {
    l.musicName = name;
    if (hw != nullptr) hw->PlayMIDI(name.c_str(), loop);
    return;
  }
  SoundSlot* slot = SoundSlot_Get(id);
  if (slot != nullptr && hw != nullptr) hw->Play(slot->sample.get(), loop);
}

void Sound_Stop(const char* fileName, int32_t id) {
  LegacySoundState& l = LegacySound_State();
  SoundHardware* hw = SoundHardware_State().hardware.get();
  // Only the name of the current music stops the music; anything else falls through to the slot
  // id.
  if (!l.musicName.empty() && fileName != nullptr && l.musicName == fileName) {
    if (hw != nullptr) hw->StopMusic();
    l.musicName.clear();
    return;
  }
  SoundSlot* slot = SoundSlot_Get(id);
  if (slot != nullptr && hw != nullptr) hw->Stop(slot->sample.get());
}

bool Sound_IsPlaying(const char* fileName, int32_t id) {
  LegacySoundState& l = LegacySound_State();
  SoundHardware* hw = SoundHardware_State().hardware.get();
  if (hw == nullptr) return false;
  if (!l.musicName.empty() && fileName != nullptr && l.musicName == fileName) return hw->PlayingMP3();
  SoundSlot* slot = SoundSlot_Get(id);
  return slot != nullptr && hw->Playing(slot->sample.get());
}

void Sound_RegisterChunkLoaders() {
  // Only this tag carries the reset, as the other chunk fills in entries of a table that must
  // already exist.
  GameData_RegisterChunkLoader(ChunkTag("SOND"), LoadSond, ResetTables);
  GameData_RegisterChunkLoader(ChunkTag("AUDO"), LoadAudo, nullptr);
}

int32_t Sound_FindResource(const char* name) {
  int32_t i = Sound_Find(name);
  // Legacy sounds win when both tables know the name. The result doesn't say which table the index
  // belongs to.
  return i >= 0 ? i : Audio_Find(name);
}
