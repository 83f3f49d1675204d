// Saved games over a small world: three rooms (0 plain with two placed instances, 1 persistent
// with one, 2 never visited). A save, a change and a load give back the saved state; a stream
// that is cut, foreign or inconsistent changes nothing; the queue keeps its rules; a failed
// file write keeps the earlier save.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/run_globals.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "data/file_sandbox.h"
#include "platform/file_system.h"
#include "support/builtin_call.h"
#include "support/capture_console.h"
#include "world/game_save.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/io_input.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_flow.h"
#include "world/room_requests.h"
#include "world/room_table.h"
#include "world/run_main.h"
#include "world/state_dump.h"
#include "world/run_state.h"
#include "world/run_step.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

RoomData* StoredInstances(std::initializer_list<std::pair<int32_t, int32_t>> idAndObject) {
  auto* d = new RoomData();
  d->instance_count = static_cast<int32_t>(idAndObject.size());
  if (d->instance_count == 0) return d;
  d->instances = static_cast<RoomStoredInstance*>(QV_ALLOC(sizeof(RoomStoredInstance) * idAndObject.size()));
  int32_t k = 0;
  for (auto [id, object] : idAndObject) {
    new (&d->instances[k]) RoomStoredInstance{};
    d->instances[k].id = id;
    d->instances[k].object = object;
    ++k;
  }
  return d;
}

ScriptValue Real(double d) { return ScriptValue_Real(d); }

class GameSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadSave_ResetPlaces();
    LoadSave_SetGameDataPath((fs::current_path() / "data.win").c_str());
    LoadSave_SetGameName("Saves", false);
    save_ = fs::path(LoadSave_SaveDirectory());
    fs::create_directories(save_);
    Run_EarlyInit();
    Run_InitGlobals();
    Variable_CreateGlobals();
    Object_Init();
    for (int32_t i = 0; i < 2; ++i) Object_Insert(i, new CObject());
    Object_SetCount(2);
    const std::initializer_list<std::pair<int32_t, int32_t>> placed[] = {
        {{100001, 0}, {100002, 1}}, {{100003, 1}}, {}};
    for (int32_t r = 0; r < 3; ++r) {
      auto* t = new CRoom();
      t->data = StoredInstances(placed[r]);
      t->persistent = r == 1;
      Room_Insert(r, t);
    }
    const int32_t order[] = {0, 1, 2};
    Room_SetOrder(order, 3);
    LastInstanceId = 100010;
    StartGame();
  }
  void TearDown() override {
    platform::File_InjectFault(0, 0);
    Game_ClearQueuedLoad();
    Buffer_DeleteAll();
    World_FreeAll();
    Run_FreeGlobals();
    Variable_ReleaseAll();
    LoadSave_ResetPlaces();
  }

  // A state worth saving: a visited persistent room, variables, a tile, a deactivated
  // instance, run-state values.
  void Play() {
    Run_GotoRoom(1);
    InstanceHash::Find(100003)->x = 77;
    Run_GotoRoom(0);
    CInstance* a = InstanceHash::Find(100001);
    a->x = 12.5f;
    a->alarm[3] = 9;
    ScriptValue text = ScriptValue_String("kept");
    if (CVariableList* store = a->Variables())
      store->Set(Code_Variable_FindOrAdd("hp"), -1, &text);
    else
      ScriptValue_Copy(&a->value_slots[0], &text);
    ScriptValue_Free(&text);
    CInstance* b = InstanceHash::Find(100002);
    b->deactivated = true;
    InstanceList_AddUnique(&ActivationChangeList, b);
    Run_ApplyInstanceChanges();
    RoomTile tile;
    tile.depth = 5;
    Room_Current()->AddTile(tile);
    ScriptValue g = Real(42);
    Variable_SetGlobal(Code_Variable_FindOrAdd("gold"), -1, &g);
    g_RunGlobals.score = 1234;
    g_RunGlobals.health = 55.5;
    Run_SetCaption(&g_RunGlobals.captionLives, "Hearts: ");
    g_RunState.step_counter = 321;
  }

  // Something else: another room, other values, the instances gone.
  void Change() {
    Run_GotoRoom(2);
    ScriptValue g = Real(-1);
    Variable_SetGlobal(Code_Variable_FindOrAdd("gold"), -1, &g);
    g_RunGlobals.score = 0;
    g_RunState.step_counter = 5;
  }

  static Bytes Snapshot() {
    Buffer_Standard b(16, BUFFER_GROW, 1);
    EXPECT_TRUE(Game_WriteStream(&b));
    return Bytes(b.Data(), b.Data() + b.Tell());
  }
  static bool Load(const Bytes& bytes) {
    Buffer_Standard b(std::max<int32_t>(static_cast<int32_t>(bytes.size()), 1), BUFFER_FIXED, 1);
    if (bytes.empty()) b.Seek(BUFFER_SEEK_END, 0);
    else std::memcpy(b.Data(), bytes.data(), bytes.size());
    return Game_LoadStream(&b);
  }
  static std::string Dump() {
    StateDump_Capture();
    const std::string path = "dump.json";
    EXPECT_TRUE(StateDump_Write(path));
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const fs::path& p, const Bytes& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  fs::path save_;
};

int32_t S32At(const Bytes& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void PutS32(Bytes* b, size_t at, int32_t v) { std::memcpy(b->data() + at, &v, 4); }

// The virtual-key record that closes the stream: tag, count, 44 bytes per key of the table.
size_t KeyRecordBytes() { return 8 + static_cast<size_t>(IO_VIRTUAL_KEY_SLOTS) * 44; }

// Where the slot count stands: 3 slots followed by the last instance id.
size_t SlotCountAt(const Bytes& s) {
  for (size_t at = 0; at + 8 <= s.size(); ++at)
    if (S32At(s, at) == 3 && S32At(s, at + 4) == LastInstanceId) return at;
  return 0;
}

// Offsets worth editing or cutting at: all of them except the inside of the two long runs of
// like records (the declared-global flags and the key table), of which the ends stay in.
std::vector<size_t> Offsets(const Bytes& s) {
  const size_t flagsEnd = SlotCountAt(s);
  const size_t flagsStart = flagsEnd - static_cast<size_t>(Variable_DeclaredGlobalCapacity()) * 4;
  const size_t keysStart = s.size() - KeyRecordBytes();
  std::vector<size_t> out;
  for (size_t at = 0; at < s.size(); ++at) {
    if (at > flagsStart + 8 && at + 8 < flagsEnd) continue;
    if (at > keysStart + 8 + 2 * 44 && at + 8 < s.size()) continue;
    out.push_back(at);
  }
  return out;
}

TEST_F(GameSaveTest, RunStateItemsComeFirstInOrderWithANullCaptionAsTheMarker) {
  Play();
  g_RunGlobals.transitionKind = 3;
  g_RunGlobals.captionChanged = true;
  g_RunGlobals.cursorSprite = 4;
  g_RunGlobals.automaticDraw = false;
  QV_FREE(g_RunGlobals.captionHealth);
  g_RunGlobals.captionHealth = nullptr;
  const Bytes s = Snapshot();
  Buffer_Standard b(static_cast<int32_t>(s.size()), BUFFER_FIXED, 1);
  std::memcpy(b.Data(), s.data(), s.size());
  ScriptValue v{};
  auto next = [&](int32_t type) {
    EXPECT_TRUE(b.TryRead(type, &v));
    return v.real;
  };
  auto text = [&]() {
    char* t = nullptr;
    EXPECT_TRUE(b.TryReadString(&t));
    std::string out = t ? t : "<null>";
    QV_FREE(t);
    return out;
  };
  EXPECT_EQ(next(BUFFER_S32), 851);
  next(BUFFER_S32);                      // game id
  EXPECT_EQ(next(BUFFER_S32), 0);        // room
  EXPECT_EQ(next(BUFFER_S32), -1);       // no room change pending
  EXPECT_EQ(next(BUFFER_S32), 3);        // transition kind
  EXPECT_EQ(next(BUFFER_S32), 1234);     // score
  EXPECT_EQ(next(BUFFER_S32), 1);        // show score
  EXPECT_EQ(next(BUFFER_S32), 1);        // caption changed
  EXPECT_EQ(text(), "Score: ");
  EXPECT_EQ(next(BUFFER_S32), -1);       // lives
  EXPECT_EQ(next(BUFFER_S32), 0);        // show lives
  EXPECT_EQ(text(), "Hearts: ");
  EXPECT_EQ(next(BUFFER_F64), 55.5);     // health
  EXPECT_EQ(next(BUFFER_S32), 0);        // show health
  const int32_t nullAt = b.Tell();
  EXPECT_EQ(text(), "<null>");
  EXPECT_EQ(std::memcmp(s.data() + nullAt, "\x04", 2), 0);
  EXPECT_EQ(next(BUFFER_S32), 4);        // cursor sprite
  EXPECT_EQ(next(BUFFER_S32), 321);      // step counter
  EXPECT_EQ(next(BUFFER_S32), 0);        // draw events off
  GlobalsStaging globals;
  ASSERT_TRUE(Variable_ReadGlobals(&b, &globals));
  Variable_FreeGlobalsStaging(&globals);
  EXPECT_EQ(next(BUFFER_S32), 3);        // one slot per room
  EXPECT_EQ(next(BUFFER_S32), LastInstanceId);
  EXPECT_EQ(next(BUFFER_S32), LastTileId);
  // The virtual keys close the stream: tag and an empty table.
  const size_t keysAt = s.size() - KeyRecordBytes();
  EXPECT_EQ(S32At(s, keysAt), 851);
  EXPECT_EQ(S32At(s, keysAt + 4), IO_VIRTUAL_KEY_SLOTS);

  // Loading over a set caption gives the null back.
  Run_SetCaption(&g_RunGlobals.captionHealth, "set");
  ASSERT_TRUE(Load(s));
  EXPECT_EQ(g_RunGlobals.captionHealth, nullptr);
  EXPECT_FALSE(g_RunGlobals.automaticDraw);
}

TEST_F(GameSaveTest, LoadGivesBackTheSavedStateWithoutEvents) {
  Play();
  const std::string saved = Dump();
  const Bytes s = Snapshot();
  Change();
  ASSERT_NE(Dump(), saved);
  ASSERT_TRUE(Load(s));
  EXPECT_EQ(Dump(), saved);
  EXPECT_EQ(Snapshot(), s);
  // The current room is whole again: hash, object lists, the persistent room kept aside.
  EXPECT_EQ(g_RunState.current_room_index, 0);
  EXPECT_EQ(InstanceHash::Count(), 2);
  EXPECT_EQ(Object_Data(0)->instances.count, 1);
  EXPECT_EQ(Object_Data(1)->instances.count, 0);  // 100002 is deactivated
  EXPECT_EQ(InstanceHash::Find(100001)->alarm[3], 9);
  // Going to the persistent room finds it as it was saved.
  Run_GotoRoom(1);
  ASSERT_NE(InstanceHash::Find(100003), nullptr);
  EXPECT_EQ(InstanceHash::Find(100003)->x, 77.0f);
}

TEST_F(GameSaveTest, ACutStreamAtAnyLengthChangesNothing) {
  Play();
  const Bytes s = Snapshot();
  Change();
  const Bytes before = Snapshot();
  const std::string dump = Dump();
  qvtest::CaptureConsole quiet(&Core_GeneralLog());
  for (size_t n : Offsets(s)) {
    ASSERT_FALSE(Load(Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
    ASSERT_EQ(Snapshot(), before) << "cut at " << n;
  }
  EXPECT_EQ(Dump(), dump);
}

// Every four bytes read as a count and raised (by one, and to a huge value): the load is either
// refused with nothing changed or applied whole, never half.
TEST_F(GameSaveTest, RaisedFieldsAreRefusedWholeOrLoadedWhole) {
  Play();
  const Bytes s = Snapshot();
  Change();
  const Bytes before = Snapshot();
  qvtest::CaptureConsole quiet(&Core_GeneralLog());
  for (size_t at : Offsets(s)) {
    if (at + 4 > s.size()) continue;
    for (int32_t raised : {S32At(s, at) + 1, 0x7FFFFFF0}) {
      Bytes edited = s;
      PutS32(&edited, at, raised);
      if (Load(edited)) {
        ASSERT_TRUE(Load(before)) << at;  // back to the changed state for the next case
      } else {
        ASSERT_EQ(Snapshot(), before) << "field at " << at;
      }
    }
  }
}

TEST_F(GameSaveTest, ForeignOrInconsistentStreamsAreRefused) {
  Play();
  const Bytes s = Snapshot();
  Change();
  const Bytes before = Snapshot();
  // Offsets of the tag, the room and the pending room change; the slot count follows the
  // globals (found by the last instance id behind it).
  const size_t slotsAt = SlotCountAt(s);
  ASSERT_NE(slotsAt, 0u);
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  } cases[] = {
      {"format tag 850", 0, 850},
      {"current room never visited", 8, 2},
      {"current room out of range", 8, 3},
      {"current room negative", 8, -1},
      {"room change to no room", 12, 77},
      {"more slots than rooms", slotsAt, 4},
      {"fewer slots than rooms", slotsAt, 2},
  };
  for (const Case& c : cases) {
    Bytes edited = s;
    PutS32(&edited, c.at, c.value);
    qvtest::CaptureConsole log(&Core_GeneralLog());
    EXPECT_FALSE(Load(edited)) << c.what;
    EXPECT_NE(log.text.find("WARNING: Game load failed"), std::string::npos) << c.what;
    EXPECT_EQ(Snapshot(), before) << c.what;
  }
  // An instance of an object the game does not have (100001 is saved as id, flag, object 0).
  size_t objectAt = 0;
  for (size_t at = 0; at + 12 <= s.size() && !objectAt; ++at)
    if (S32At(s, at) == 100001 && S32At(s, at + 4) == 0 && S32At(s, at + 8) == 0) objectAt = at + 8;
  ASSERT_NE(objectAt, 0u);
  Bytes edited = s;
  PutS32(&edited, objectAt, 5);
  EXPECT_FALSE(Load(edited));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(GameSaveTest, QueueRulesAndTheStepThatAppliesThem) {
  Play();
  const Bytes first = Snapshot();
  g_RunGlobals.score = 2;
  const Bytes second = Snapshot();
  WriteFile(save_ / "one.sav", first);
  WriteFile(save_ / "two.sav", second);
  qvtest::CaptureConsole log(&Core_GeneralLog());

  // Two file loads: the second is ignored with its warning.
  g_RunGlobals.score = 0;
  Game_Load("one.sav");
  Game_Load("two.sav");
  EXPECT_NE(log.text.find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);
  EXPECT_EQ(g_RunGlobals.score, 0);  // queued, not applied
  Run_Step();
  EXPECT_EQ(g_RunGlobals.score, 1234);

  // Two buffer loads: the later one wins.
  const int32_t a = Buffer_Create(1, BUFFER_GROW, 1), b = Buffer_Create(1, BUFFER_GROW, 1);
  Buffer_Get(a)->CopyIn(first.data(), static_cast<int32_t>(first.size()), 0, -1, 0);
  Buffer_Get(b)->CopyIn(second.data(), static_cast<int32_t>(second.size()), 0, -1, 0);
  g_RunGlobals.score = 0;
  Game_LoadBuffer(a);
  Game_LoadBuffer(b);
  EXPECT_TRUE(Game_ApplyQueuedLoad());
  EXPECT_EQ(g_RunGlobals.score, 2);
  EXPECT_EQ(Buffer_Get(b)->Tell(), static_cast<int32_t>(second.size()));  // read past

  // A queued buffer deleted before the step loads nothing.
  g_RunGlobals.score = 0;
  log.text.clear();
  Game_LoadBuffer(a);
  Buffer_Delete(a);
  EXPECT_FALSE(Game_ApplyQueuedLoad());
  EXPECT_NE(log.text.find("WARNING: No buffer available for " + std::to_string(a) + "\n"), std::string::npos);
  EXPECT_EQ(g_RunGlobals.score, 0);

  // A missing file warns and queues nothing; so does an id without a buffer.
  log.text.clear();
  Game_Load("nothere.sav");
  Game_LoadBuffer(99);
  EXPECT_NE(log.text.find("WARNING: Game load failed, nothere.sav not found\n"), std::string::npos);
  EXPECT_NE(log.text.find("WARNING: No buffer available for 99\n"), std::string::npos);
  EXPECT_TRUE(Game_ApplyQueuedLoad());
  EXPECT_EQ(g_RunGlobals.score, 0);
}

TEST_F(GameSaveTest, TheSaveAreaComesBeforeTheGameFolder) {
  Play();
  const Bytes shipped = Snapshot();
  g_RunGlobals.score = 2;
  const Bytes own = Snapshot();
  WriteFile(fs::current_path() / "g.sav", shipped);
  g_RunGlobals.score = 0;
  Game_Load("g.sav");
  ASSERT_TRUE(Game_ApplyQueuedLoad());
  EXPECT_EQ(g_RunGlobals.score, 1234);  // only in the game folder
  WriteFile(save_ / "g.sav", own);
  Game_Load("g.sav");
  ASSERT_TRUE(Game_ApplyQueuedLoad());
  EXPECT_EQ(g_RunGlobals.score, 2);
}

TEST_F(GameSaveTest, AFailedWriteKeepsTheEarlierSaveAndSaysSo) {
  Play();
  ASSERT_TRUE(Game_Save("slot.sav"));
  const Bytes kept = ReadFile(save_ / "slot.sav");
  EXPECT_EQ(kept, Snapshot());
  g_RunGlobals.score = 9;
  // Every file operation of the write in turn: open, write, flush, rename.
  for (int failAt = 1; failAt <= 4; ++failAt) {
    qvtest::CaptureConsole log(&Core_GeneralLog());
    platform::File_InjectFault(failAt, ENOSPC);
    EXPECT_FALSE(Game_Save("slot.sav")) << failAt;
    platform::File_InjectFault(0, 0);
    EXPECT_EQ(ReadFile(save_ / "slot.sav"), kept) << failAt;
    EXPECT_NE(log.text.find("WARNING: Game save failed, slot.sav"), std::string::npos) << failAt;
  }
  ASSERT_TRUE(Game_Save("slot.sav"));
  EXPECT_NE(ReadFile(save_ / "slot.sav"), kept);
}

TEST_F(GameSaveTest, ARoomWithPhysicsWritesNothing) {
  Play();
  Room_Current()->physics = true;
  EXPECT_FALSE(Game_Save("phys.sav"));
  EXPECT_FALSE(fs::exists(save_ / "phys.sav"));
  const int32_t id = Buffer_Create(8, BUFFER_GROW, 1);
  EXPECT_FALSE(Game_SaveBuffer(id));
  EXPECT_EQ(Buffer_Get(id)->Tell(), 0);
  Room_Current()->physics = false;
  Error_ResetState();  // the fatal error is shown once per process
}

TEST_F(GameSaveTest, BufferFormsWriteAndReadAtThePosition) {
  Play();
  const Bytes s = Snapshot();
  // Grow: from position 3, the position ends after the stream; a load from 3 reads it back.
  const int32_t grow = Buffer_Create(4, BUFFER_GROW, 1);
  Buffer_Get(grow)->Seek(BUFFER_SEEK_START, 3);
  ASSERT_TRUE(Game_SaveBuffer(grow));
  EXPECT_EQ(Buffer_Get(grow)->Tell(), 3 + static_cast<int32_t>(s.size()));
  EXPECT_EQ(Bytes(Buffer_Get(grow)->Data() + 3, Buffer_Get(grow)->Data() + 3 + s.size()), s);
  Change();
  Buffer_Get(grow)->Seek(BUFFER_SEEK_START, 3);
  Game_LoadBuffer(grow);
  ASSERT_TRUE(Game_ApplyQueuedLoad());
  EXPECT_EQ(Snapshot(), s);

  // Fixed and too small: nothing written, the position kept.
  const int32_t fixed = Buffer_Create(static_cast<int32_t>(s.size()) + 2, BUFFER_FIXED, 1);
  Buffer_Get(fixed)->Seek(BUFFER_SEEK_START, 3);
  EXPECT_FALSE(Game_SaveBuffer(fixed));
  EXPECT_EQ(Buffer_Get(fixed)->Tell(), 3);
  EXPECT_EQ(Bytes(Buffer_Get(fixed)->Data(), Buffer_Get(fixed)->Data() + s.size() + 2), Bytes(s.size() + 2, 0));
  // Fixed and just large enough: filled to its end.
  Buffer_Get(fixed)->Seek(BUFFER_SEEK_START, 2);
  EXPECT_TRUE(Game_SaveBuffer(fixed));
  EXPECT_EQ(Buffer_Get(fixed)->Tell(), static_cast<int32_t>(s.size()) + 2);
  // A fast buffer takes no typed values.
  EXPECT_FALSE(Game_SaveBuffer(Buffer_Create(1 << 17, BUFFER_FAST, 1)));

  // Aligned: the stream keeps the buffer's alignment both ways.
  const int32_t aligned = Buffer_Create(8, BUFFER_GROW, 8);
  Buffer_Get(aligned)->Seek(BUFFER_SEEK_START, 1);
  ASSERT_TRUE(Game_SaveBuffer(aligned));
  Change();
  Buffer_Get(aligned)->Seek(BUFFER_SEEK_START, 1);
  Game_LoadBuffer(aligned);
  ASSERT_TRUE(Game_ApplyQueuedLoad());
  EXPECT_EQ(Snapshot(), s);

  // Wrap: the stream runs round the end and is read back the same way.
  const int32_t wrap = Buffer_Create(static_cast<int32_t>(s.size()) + 10, BUFFER_WRAP, 1);
  Buffer_Get(wrap)->Seek(BUFFER_SEEK_START, 20);
  ASSERT_TRUE(Game_SaveBuffer(wrap));
  Change();
  Buffer_Get(wrap)->Seek(BUFFER_SEEK_START, 20);
  Game_LoadBuffer(wrap);
  ASSERT_TRUE(Game_ApplyQueuedLoad());
  EXPECT_EQ(Snapshot(), s);
}

TEST_F(GameSaveTest, ValueSlotsOfAnotherCountWarnAndKeepTheStreamInStep) {
  Game_ClearQueuedLoad();
  World_FreeAll();
  Instance_SetSlotCount(3);
  SetUp();
  Play();
  InstanceHash::Find(100001)->value_slots[2] = Real(8);
  const Bytes s = Snapshot();
  Change();
  Game_ClearQueuedLoad();
  World_FreeAll();
  Instance_SetSlotCount(2);
  SetUp();
  Change();
  qvtest::CaptureConsole log(&Core_GeneralLog());
  ASSERT_TRUE(Load(s));
  EXPECT_NE(log.text.find("WARNING! game_load variable mismatch - unpredictable results!\n"), std::string::npos);
  EXPECT_EQ(InstanceHash::Find(100001)->value_slot_count, 2);
  EXPECT_EQ(g_RunGlobals.score, 1234);  // the items after the instances were read in step
  Instance_SetSlotCount(0);
}

// The built-ins act only on exactly one argument of the right kind, and always answer -1.
TEST_F(GameSaveTest, BuiltinsTakeOneArgumentOfTheirKind) {
  using qvtest::CallBuiltin;
  using qvtest::Val;
  InitGameFunctions();
  Play();
  EXPECT_EQ(CallBuiltin("game_save", {Val(5)}).real(), -1);
  EXPECT_EQ(CallBuiltin("game_save", {Val("a.sav"), Val("b.sav")}).real(), -1);
  EXPECT_FALSE(fs::exists(save_ / "a.sav"));
  EXPECT_EQ(CallBuiltin("game_save", {Val("a.sav")}).real(), -1);
  EXPECT_EQ(ReadFile(save_ / "a.sav"), Snapshot());

  const int32_t id = Buffer_Create(8, BUFFER_GROW, 1);
  CallBuiltin("game_save_buffer", {Val(std::to_string(id).c_str())});
  EXPECT_EQ(Buffer_Get(id)->Tell(), 0);
  EXPECT_EQ(CallBuiltin("game_save_buffer", {Val(id)}).real(), -1);
  EXPECT_GT(Buffer_Get(id)->Tell(), 0);

  Change();
  Buffer_Get(id)->Seek(BUFFER_SEEK_START, 0);
  CallBuiltin("game_load_buffer", {Val(std::to_string(id).c_str())});
  CallBuiltin("game_load", {Val(7)});
  EXPECT_TRUE(Game_ApplyQueuedLoad());
  EXPECT_EQ(g_RunGlobals.score, 0);  // nothing was queued
  EXPECT_EQ(CallBuiltin("game_load", {Val("a.sav")}).real(), -1);
  EXPECT_TRUE(Game_ApplyQueuedLoad());
  EXPECT_EQ(g_RunGlobals.score, 1234);
}

}  // namespace
