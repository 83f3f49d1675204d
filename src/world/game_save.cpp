#include "world/game_save.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/buffer.h"
#include "core/console.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/run_globals.h"
#include "core/variables.h"
#include "data/file_sandbox.h"
#include "data/game_data.h"
#include "world/instance.h"
#include "world/io_input.h"
#include "world/room.h"
#include "world/room_draw.h"
#include "world/room_flow.h"
#include "world/room_table.h"
#include "world/run_state.h"
#include "world/save_stream.h"
#include "world/world_hooks.h"
#include "world/world_state.h"

namespace {

constexpr int32_t kFileBufferStart = 131072;

GameSaveState& Saves() { return World_State().saves; }

void Log(const char* format, const char* text) {
  if (Core_GeneralLog()) Core_GeneralLog()->Output(format, text);
}

// Items 2-18 of the stream as read, applied only once the whole stream has been read.
struct StagedRunValues {
  int32_t gameId = 0;
  int32_t room = -1;
  int32_t roomChange = ROOM_CHANGE_NONE;
  int32_t transitionKind = 0;
  int32_t score = 0;
  bool showScore = false;
  bool captionChanged = false;
  char* captionScore = nullptr;
  int32_t lives = 0;
  bool showLives = false;
  char* captionLives = nullptr;
  double health = 0;
  bool showHealth = false;
  char* captionHealth = nullptr;
  int32_t cursorSprite = -1;
  int32_t stepCounter = 0;
  bool drawEnabled = true;
};

struct StagedGame {
  StagedGame() = default;
  StagedGame(const StagedGame&) = delete;
  StagedGame& operator=(const StagedGame&) = delete;
  ~StagedGame() {
    for (char* c : {run.captionScore, run.captionLives, run.captionHealth}) QV_FREE(c);
    Variable_FreeGlobalsStaging(&globals);
    for (CRoom* r : rooms) delete r;
  }
  StagedRunValues run;
  GlobalsStaging globals;
  int32_t lastInstanceId = 0;
  int32_t lastTileId = 0;
  std::vector<CRoom*> rooms;
  std::unique_ptr<VirtualKeyTable> keys = std::make_unique<VirtualKeyTable>();
};

bool Refuse(const char* why) {
  Log("WARNING: Game load failed, %s\n", why);
  return false;
}

bool ValidRoomChange(int32_t code) {
  switch (code) {
    case ROOM_CHANGE_NONE:
    case ROOM_CHANGE_END_GAME:
    case ROOM_CHANGE_RESTART:
    case ROOM_CHANGE_FATAL: return true;
    default: return Room_Exists(code);
  }
}

bool ReadRunValues(SaveReader& r, StagedRunValues* v) {
  const int32_t tag = r.S32();
  if (!r.ok() || tag != GAME_SAVE_TAG) return Refuse("not a saved game of this format");
  v->gameId = r.S32();
  v->room = r.S32();
  v->roomChange = r.S32();
  v->transitionKind = r.S32();
  v->score = r.S32();
  v->showScore = r.Flag();
  v->captionChanged = r.Flag();
  v->captionScore = r.Text();
  v->lives = r.S32();
  v->showLives = r.Flag();
  v->captionLives = r.Text();
  v->health = r.F64();
  v->showHealth = r.Flag();
  v->captionHealth = r.Text();
  v->cursorSprite = r.S32();
  v->stepCounter = r.S32();
  v->drawEnabled = r.Flag();
  if (!r.ok()) return Refuse("the run-state values are cut short");
  if (!ValidRoomChange(v->roomChange)) return Refuse("the pending room change names no room");
  return true;
}

bool ReadRooms(SaveReader& r, StagedGame* g) {
  const int32_t slots = r.S32();
  g->lastInstanceId = r.S32();
  g->lastTileId = r.S32();
  if (!r.ok()) return Refuse("the room table is cut short");
  // Rooms are kept by index: a table of another size belongs to another game.
  if (slots != Room_Count()) return Refuse("the saved rooms do not match the game's rooms");
  if (g->run.room < 0 || g->run.room >= slots) return Refuse("the current room is out of range");
  g->rooms.assign(static_cast<size_t>(slots), nullptr);
  for (int32_t i = 0; i < slots; ++i) {
    const bool present = r.Flag();
    if (!r.ok()) return Refuse("the room table is cut short");
    if (!present) continue;
    auto* room = new CRoom();
    g->rooms[static_cast<size_t>(i)] = room;
    if (!room->Load(r.buffer())) return Refuse("a saved room is not whole");
    // What the record does not hold comes from the room's template.
    if (const CRoom* t = Room_Template(i)) {
      room->data = t->data;
      room->creation_code = t->creation_code;
      room->clear_display = t->clear_display;
    }
  }
  if (!g->rooms[static_cast<size_t>(g->run.room)]) return Refuse("the current room is missing");
  return true;
}

bool ReadStream(IBuffer* in, StagedGame* g) {
  SaveReader r(in);
  if (!ReadRunValues(r, &g->run)) return false;
  if (!Variable_ReadGlobals(in, &g->globals)) return Refuse("the global variables are not whole");
  if (!ReadRooms(r, g)) return false;
  if (!IO_ParseVirtualKeys(in, g->keys.get())) return Refuse("the virtual keys are not whole");
  return true;
}

void TakeCaption(char** caption, char** staged) {
  QV_FREE(*caption);
  *caption = *staged;
  *staged = nullptr;
}

// Nothing here can fail: every check was made while reading.
void Commit(StagedGame* g) {
  RoomFlow_InstallLoaded(&g->rooms, g->run.room);
  LastInstanceId = g->lastInstanceId;
  LastTileId = g->lastTileId;
  StagedRunValues& v = g->run;
  RunGlobals& rg = g_RunGlobals;
  g_RunState.new_room = v.roomChange;
  rg.transitionKind = v.transitionKind;
  rg.score = v.score;
  rg.showScore = v.showScore;
  rg.captionChanged = v.captionChanged;
  TakeCaption(&rg.captionScore, &v.captionScore);
  rg.lives = v.lives;
  rg.showLives = v.showLives;
  TakeCaption(&rg.captionLives, &v.captionLives);
  rg.health = v.health;
  rg.showHealth = v.showHealth;
  TakeCaption(&rg.captionHealth, &v.captionHealth);
  rg.cursorSprite = v.cursorSprite;
  g_RunState.step_counter = v.stepCounter;
  rg.automaticDraw = v.drawEnabled;
  // The game id belongs to the game data and stays as it is.
  Variable_ApplyGlobals(&g->globals);
  IO_ApplyVirtualKeys(*g->keys);
  Run_FitWindowToRoom();
}

// The unread part of a game buffer as a fixed copy with the same alignment, so the game can
// neither change nor free what is being read and a wrap buffer is read round its end exactly
// once. The copy starts at the aligned offset below the position (`*base`), which keeps every
// value's alignment as the buffer's own reads would have it.
std::unique_ptr<IBuffer> CopyFromPosition(IBuffer* b, int32_t* base) {
  const int32_t size = b->Size(), a = b->Alignment();
  const int32_t pos = std::clamp(b->Tell(), 0, size);
  *base = pos - pos % a;
  const int32_t length = b->Kind() == BUFFER_WRAP ? size : size - *base;
  auto copy = std::make_unique<Buffer_Standard>(std::max(length, 1), BUFFER_FIXED, a);
  for (int32_t i = 0; i < length; ++i) copy->Data()[i] = b->Data()[(*base + i) % size];
  if (length > 0) copy->Seek(BUFFER_SEEK_START, pos - *base);
  return copy;
}

// Puts the position of a buffer just past a stream that ended at `end` (unwrapped). Seeking
// stops at the last byte, so a stream that fills the buffer to its end has its closing s32 read
// again, which leaves the position where reading it first did.
void PlaceAfter(IBuffer* b, int64_t end) {
  const int32_t size = b->Size();
  if (size < 1) return;
  if (b->Kind() == BUFFER_WRAP) {
    b->Seek(BUFFER_SEEK_START, static_cast<int32_t>(end % size));
  } else if (end < size) {
    b->Seek(BUFFER_SEEK_START, static_cast<int32_t>(end));
  } else {
    b->Seek(BUFFER_SEEK_START, size - 4);
    ScriptValue last{};
    b->TryRead(BUFFER_S32, &last);
  }
}

}  // namespace

bool Game_WriteStream(IBuffer* buffer) {
  const int32_t slots = std::max(RoomFlow_KeptSlots(), Room_Count());
  for (int32_t i = 0; i < slots; ++i) {
    const CRoom* room = Room_Kept(i);
    if (room && room->physics) {
      // A physics world cannot be written: a save without it could not restore the game.
      Error_Display("ERROR: game_save unavailable for rooms using physics", true);
      return false;
    }
  }
  SaveWriter w(buffer);
  const RunGlobals& rg = g_RunGlobals;
  w.S32(GAME_SAVE_TAG);
  w.S32(GameData_Header().gameId);
  w.S32(g_RunState.current_room_index);
  w.S32(g_RunState.new_room);
  w.S32(rg.transitionKind);
  w.S32(rg.score);
  w.Flag(rg.showScore);
  w.Flag(rg.captionChanged);
  w.Text(rg.captionScore);
  w.S32(rg.lives);
  w.Flag(rg.showLives);
  w.Text(rg.captionLives);
  w.F64(rg.health);
  w.Flag(rg.showHealth);
  w.Text(rg.captionHealth);
  w.S32(rg.cursorSprite);
  w.S32(static_cast<int32_t>(g_RunState.step_counter));
  w.Flag(rg.automaticDraw);
  Variable_SaveGlobals(buffer);
  w.S32(slots);
  w.S32(LastInstanceId);
  w.S32(LastTileId);
  for (int32_t i = 0; i < slots; ++i) {
    CRoom* room = Room_Kept(i);
    w.Flag(room != nullptr);
    if (room) room->Save(buffer);
  }
  IO_WriteVirtualKeys(buffer);
  return w.ok();
}

bool Game_LoadStream(IBuffer* buffer) {
  StagedGame staged;
  if (!ReadStream(buffer, &staged)) return false;
  Commit(&staged);
  return true;
}

bool Game_Save(const char* fileName) {
  Buffer_Standard stream(kFileBufferStart, BUFFER_GROW, 1);
  if (!Game_WriteStream(&stream)) return false;
  if (!LoadSave_WriteFile(fileName, stream.Data(), stream.Tell())) {
    Log("WARNING: Game save failed, %s could not be written; an earlier save is kept\n", fileName);
    return false;
  }
  return true;
}

bool Game_SaveBuffer(int32_t bufferId) {
  IBuffer* target = Buffer_Get(bufferId);
  if (!target) return false;
  auto refuse = [bufferId] {
    if (Core_GeneralLog()) Core_GeneralLog()->Output("WARNING: Game save failed, buffer %d cannot hold the saved game\n", bufferId);
    return false;
  };
  // A fast buffer takes single bytes only.
  if (target->Kind() == BUFFER_FAST) return refuse();
  if (target->Kind() != BUFFER_GROW && target->Kind() != BUFFER_WRAP) {
    // A buffer that cannot grow takes the whole stream or nothing: it is measured first at the
    // same position and alignment.
    Buffer_Standard probe(target->Tell() + 1, BUFFER_GROW, target->Alignment());
    probe.Seek(BUFFER_SEEK_START, target->Tell());
    if (!Game_WriteStream(&probe)) return false;
    if (probe.Tell() > target->Size()) return refuse();
  }
  return Game_WriteStream(target);
}

void Game_Load(const char* fileName) {
  int32_t size = 0;
  uint8_t* bytes = LoadSave_ReadSaveFile(fileName, &size);
  if (!bytes) bytes = LoadSave_ReadBundleFile(fileName, &size);
  if (!bytes) {
    Log("WARNING: Game load failed, %s not found\n", fileName ? fileName : "");
    return;
  }
  GameSaveState& s = Saves();
  if (s.file) {
    QV_FREE(bytes);
    Log("%s", "WARNING: Load game being ignored due to load game already queued\n");
    return;
  }
  auto buffer = std::make_unique<Buffer_Standard>(std::max(size, 1), BUFFER_GROW, 1);
  buffer->CopyIn(bytes, size, 0, size, 0);  // an empty file leaves one zero byte: no tag
  QV_FREE(bytes);
  s.file = std::move(buffer);
  s.bufferId = -1;  // a file load replaces a buffer load of the same step
}

void Game_LoadBuffer(int32_t bufferId) {
  if (!Buffer_Get(bufferId)) {
    if (Core_GeneralLog()) Core_GeneralLog()->Output("WARNING: No buffer available for %d\n", bufferId);
    return;
  }
  GameSaveState& s = Saves();
  if (s.file) {
    Log("%s", "WARNING: Load game being ignored due to load game already queued\n");
    return;
  }
  s.bufferId = bufferId;
}

bool Game_ApplyQueuedLoad() {
  GameSaveState& s = Saves();
  if (s.file) {
    std::unique_ptr<IBuffer> file = std::move(s.file);
    s.bufferId = -1;
    return Game_LoadStream(file.get());
  }
  if (s.bufferId < 0) return true;
  const int32_t id = s.bufferId;
  s.bufferId = -1;
  IBuffer* b = Buffer_Get(id);
  if (!b) {
    if (Core_GeneralLog()) Core_GeneralLog()->Output("WARNING: No buffer available for %d\n", id);
    return false;
  }
  int32_t base = 0;
  std::unique_ptr<IBuffer> copy = CopyFromPosition(b, &base);
  if (!Game_LoadStream(copy.get())) return false;
  PlaceAfter(b, static_cast<int64_t>(base) + copy->Tell());
  return true;
}

void Game_ClearQueuedLoad() {
  Saves().file.reset();
  Saves().bufferId = -1;
}
