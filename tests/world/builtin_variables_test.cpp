/*
 * Exercises the table of built-in variables through its entries' own getter and setter pointers,
 * with no script running. Each test looks a name up, writes or reads through the entry found, and
 * then checks the room, the instance or the run globals behind it. The table, the current room,
 * the run state, the error text and the change lists are process-wide, so setup fills them and
 * teardown empties them around each test. Tests that touch further shared state, such as the
 * script arguments, the event context or the room table, put it back themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/run_globals.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "support/capture_console.h"
#include "world/builtin_variables.h"
#include "world/event_context.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_state.h"
#include "world/world_resources.h"
#include "world/io_input.h"
#include "data/sprite.h"

namespace {

// Holds one current room with two instances that differ only in id, so a write to one can be
// compared with a write to the other. Get, Set and their text forms act on a by default.
class BuiltinVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    Run_InitGlobals();
    Variable_RegisterAllBuiltIns();
    World_RegisterCoreInterface();
    IO_Clear();
    Room_SetCurrent(&room);
    // Differs from the -1 that the room variable gives without a current room, so a test can tell
    // the two answers apart.
    g_RunState.current_room_index = 3;
    a = Make(100001);
    b = Make(100002);
  }
  void TearDown() override {
    room.Reset();  // the room owns its instances
    // Depth writes file instances in this shared list. The reset above has ended those instances,
    // so the entries must go too or the next test would start with stale ones.
    InstanceList_Free(&DepthChangeList);
    Room_SetCurrent(nullptr);
    g_RunState = RunState{};
    World_RegisterInterface(nullptr);
    Variable_SetSources(nullptr);
    Variable_ReleaseBuiltIns();
    Run_FreeGlobals();
    Error_ResetState();
  }
  // Appending to the active list hands the instance to the room, which frees it on Reset; a test
  // must not delete what it gets here.
  CInstance* Make(int32_t id) {
    auto* i = new CInstance(10, 20, id, 0);
    RoomInstanceList_Append(&room.active, i);
    return i;
  }
  // An unregistered name records a failure and gives a static entry with null pointers, so the
  // table is not indexed with the negative lookup result.
  static const BuiltinVariable& Var(const char* name) {
    int32_t at = Variable_LookupBuiltIn(name);
    EXPECT_GE(at, 0) << name;
    static BuiltinVariable none{};
    return at >= 0 ? *Variable_BuiltIn(at) : none;
  }
  // Reads name[index] of self a; a real, or NaN for a string or a failed read.
  double Get(const char* name, int32_t index = -1, CInstance* self = nullptr) {
    ScriptValue out{};
    // Index -1 stands for plain access without brackets. A null self falls back to a.
    bool ok = Var(name).getter(self ? self : a, index, &out);
    // NaN equals nothing, itself included, so a failed read cannot slip through an EXPECT_EQ,
    // whatever number was expected.
    double r = ok && out.kind == VALUE_REAL ? out.real : NAN;
    ScriptValue_Free(&out);
    return r;
  }
  // A value of another kind gives a marker text instead of "", so a test that expects an empty
  // string still notices a wrong kind.
  std::string GetText(const char* name) {
    ScriptValue out{};
    Var(name).getter(a, -1, &out);
    std::string r = out.kind == VALUE_STRING ? ScriptValue_Text(out) : "<not a string>";
    ScriptValue_Free(&out);
    return r;
  }
  // Passes on the setter's answer: false means that the write was refused. The tests on a missing
  // room rely on an ignored write still answering true.
  bool Set(const char* name, double value, int32_t index = -1) {
    ScriptValue v = ScriptValue_Real(value);
    return Var(name).setter(a, index, &v);
  }
  bool SetText(const char* name, const char* text) {
    ScriptValue v = ScriptValue_String(text);
    bool ok = Var(name).setter(a, -1, &v);
    // Freed as soon as the setter returns, so a setter that stores the text needs its own hold on
    // it. TextsRoundTrip reads the text back after this point.
    ScriptValue_Free(&v);
    return ok;
  }

  // googletest builds a new fixture object for each test, so the room starts with its default
  // fields every time.
  CRoom room;
  CInstance* a = nullptr;
  CInstance* b = nullptr;
};

TEST_F(BuiltinVariables, InstanceVariablesComeFirstAndTheGeneralOnesEndTheTable) {
  EXPECT_EQ(Variable_LookupBuiltIn("x"), 0);
  EXPECT_EQ(Variable_LookupBuiltIn("y"), 1);
  const int32_t lastInstance = Variable_LookupBuiltIn("webgl_enabled");
  EXPECT_EQ(Variable_LookupBuiltIn("argument_relative"), lastInstance + 1);
  EXPECT_EQ(Variable_LookupBuiltIn("argument"), lastInstance + 2);
  // With argument at +2 and argument15 at +18, the 15 places between them are exactly enough for
  // argument0 to argument14.
  EXPECT_EQ(Variable_LookupBuiltIn("argument15"), lastInstance + 18);
  EXPECT_EQ(Variable_LookupBuiltIn("error_last"), Variable_BuiltInCount() - 1);
  // Registering again starts from an empty table.
  const int32_t count = Variable_BuiltInCount();
  Variable_RegisterAllBuiltIns();
  // The count would double if a second registration appended to the first.
  EXPECT_EQ(Variable_BuiltInCount(), count);
  EXPECT_LE(count, BUILTIN_VARIABLE_MAX);
}

// A null setter is what marks a variable read-only. The two name lists are samples, while the
// getter check at the end walks the whole table.
TEST_F(BuiltinVariables, EveryVariableIsReadableAndOnlyTheWritableOnesHaveSetters) {
  const std::vector<std::string> readOnly = {
      "object_index", "id", "bbox_left", "bbox_bottom", "image_number", "sprite_width",
      "path_index", "async_load", "phy_mass", "display_aa", "delta_time", "webgl_enabled",
      "argument_relative", "argument_count", "debug_mode", "room_first", "room_last", "game_id",
      "game_guid", "working_directory", "temp_directory", "program_directory", "instance_count",
      "instance_id", "room_width", "room_height", "background_width", "view_current", "mouse_x",
      "mouse_y", "fps", "fps_real", "current_time", "current_second", "event_type",
      "event_action", "secure_mode"};
  for (const std::string& n : readOnly) EXPECT_EQ(Var(n.c_str()).setter, nullptr) << n;
  const std::vector<std::string> writable = {
      "x", "alarm", "depth", "image_single", "path_position", "timeline_loop", "argument",
      "argument7", "room", "transition_kind", "lives", "room_caption", "background_alpha",
      "view_surface_id", "keyboard_string", "show_score", "caption_health", "error_last"};
  for (const std::string& n : writable) EXPECT_NE(Var(n.c_str()).setter, nullptr) << n;
  for (int32_t i = 0; i < Variable_BuiltInCount(); ++i)
    EXPECT_NE(Variable_BuiltIn(i)->getter, nullptr) << Variable_BuiltInName(i);
}

// Each conversion rule at its edges.
TEST_F(BuiltinVariables, SettersConvertByTheirVariablesRule) {
  struct Case {
    const char* variable;
    int32_t index;
    std::vector<double> reads;  // after writing 0.5, 0.51, -1, 1.5, 2.5
  };
  // The halves show the tie rule: 0.5 and 2.5 go to the even neighbours 0 and 2, and 1.5 goes to
  // 2. The -1 separates the flags: a rounded flag needs a positive result and reads 0, a nonzero
  // flag reads 1. The half flag compares without rounding, so 0.5 already sets it.
  const double in[] = {0.5, 0.51, -1, 1.5, 2.5};
  const Case cases[] = {
      {"room_persistent", -1, {0, 1, 0, 1, 1}},        // rounded flag
      {"view_visible", 1, {0, 1, 0, 1, 1}},            // rounded flag, indexed
      {"timeline_running", -1, {0, 1, 0, 1, 1}},       // rounded flag
      {"visible", -1, {0, 1, 1, 1, 1}},                // nonzero flag
      {"solid", -1, {0, 1, 1, 1, 1}},                  // nonzero flag
      {"error_occurred", -1, {1, 1, 0, 1, 1}},         // half flag
      {"score", -1, {0, 1, -1, 2, 2}},                 // rounded, halves to even
      {"background_index", 2, {0, 1, -1, 2, 2}},       // rounded, indexed
      {"alarm", 3, {0, 1, -1, 2, 2}},                  // integer from single
      {"health", -1, {0.5, 0.51, -1, 1.5, 2.5}},       // double
      {"image_alpha", -1, {0.5, double(0.51f), -1, 1.5, 2.5}},  // single
  };
  for (const Case& c : cases)
    for (size_t k = 0; k < 5; ++k) {
      // Stops the test on a refused write, because the read below would then return the value of
      // the previous round.
      ASSERT_TRUE(Set(c.variable, in[k], c.index));
      EXPECT_EQ(Get(c.variable, c.index), c.reads[k]) << c.variable << " = " << in[k];
    }
  // A half flag does not round: just under a half clears.
  Set("error_occurred", 0.49);
  EXPECT_EQ(Get("error_occurred"), 0);
  // Integer from single: 0.50000001 is 0.5 in single precision, which rounds to 0.
  Set("alarm", 0.50000001, 0);
  EXPECT_EQ(Get("alarm", 0), 0);
  // score rounds the double itself, where 0.50000001 is still above a half. The same input
  // therefore gives 1 here and 0 for the alarm.
  Set("score", 0.50000001);
  EXPECT_EQ(Get("score"), 1);
}

// An index out of range is neither an error nor clamped to the nearest end: alarm 12 lands in
// element 0, not 11, and view -5 lands in element 0 as well. The writes to alarm 11 and view 7
// show that the last elements are still reached directly.
TEST_F(BuiltinVariables, IndicesOutsideTheRangeAddressElementZero) {
  Set("background_x", 5, 9);
  EXPECT_EQ(room.backgrounds[0].x, 5);
  EXPECT_EQ(Get("background_x"), 5);  // plain access reads element 0
  Set("alarm", 7, 12);
  EXPECT_EQ(a->alarm[0], 7);
  EXPECT_EQ(Get("alarm"), 7);
  Set("alarm", 4, 11);
  EXPECT_EQ(a->alarm[11], 4);
  Set("view_xview", 33, -5);
  EXPECT_EQ(room.views[0].xview, 33);
  Set("view_xview", 44, 7);
  EXPECT_EQ(room.views[7].xview, 44);
}

TEST_F(BuiltinVariables, RoomSpeedBelowOneIsRefusedAndReported) {
  room.speed = 30;
  EXPECT_FALSE(Set("room_speed", 0));
  EXPECT_EQ(room.speed, 30);
  // The last text may be null, and building a std::string from null is undefined, so an empty text
  // takes its place and the search simply fails.
  EXPECT_NE(std::string(Error_LastText() ? Error_LastText() : "").find("Trying to set the room speed to a value <= 0."),
            std::string::npos);
  // The limit applies after rounding: 0.51 becomes 1 and is accepted, although the raw value is
  // below one.
  EXPECT_TRUE(Set("room_speed", 0.51));
  EXPECT_EQ(room.speed, 1);
}

TEST_F(BuiltinVariables, RoomWritesAskForARoomChangeAndAMissingRoomIsFatal) {
  // Fills slot 4 so that the first write finds a room; slot 9 stays empty for the second. The
  // table takes the pointer, and the fixture's teardown does not empty that table, hence the
  // Room_Free at the end.
  Room_Insert(4, new CRoom());
  g_RunGlobals.transitionKind = 2;
  // 4.4 rounds to room 4. The write only records the request in new_room, and it also clears the
  // pending transition kind set above.
  Set("room", 4.4);
  EXPECT_EQ(g_RunState.new_room, 4);
  EXPECT_EQ(g_RunGlobals.transitionKind, 0);
  EXPECT_EQ(Error_LastText(), nullptr);
  // Clears the first request, so the fatal marker checked next can only come from the write of 9.
  g_RunState.new_room = ROOM_CHANGE_NONE;
  Set("room", 9);
  EXPECT_EQ(g_RunState.new_room, ROOM_CHANGE_FATAL);
  ASSERT_NE(Error_LastText(), nullptr);
  EXPECT_NE(std::string(Error_LastText()).find("Unexisting room number: 9"), std::string::npos);
  Room_Free();
}

// The write is accepted but has no effect beyond the log line. transition_steps does store its
// value: it starts at 80, and -3 is raised to 1.
TEST_F(BuiltinVariables, TransitionKindIsLoggedAndStaysZero) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  Set("transition_kind", 3);
  EXPECT_EQ(Get("transition_kind"), 0);
  EXPECT_NE(log.text.find("BUG: Room transitions don't function well"), std::string::npos);
  EXPECT_EQ(Get("transition_steps"), 80);
  Set("transition_steps", -3);
  EXPECT_EQ(Get("transition_steps"), 1);
}

TEST_F(BuiltinVariables, DepthIsFiledOncePerStageAndAnEqualValueChangesNothing) {
  // Assigned directly, which bypasses the setter and files nothing. The list is therefore still
  // empty when the equal write is tested.
  a->depth = 5;
  Set("depth", 5);
  EXPECT_EQ(DepthChangeList.count, 0);
  Set("depth", 6);
  Set("depth", 7);
  // Two real changes, 5 to 6 and 6 to 7, leave one entry for the instance, while the field itself
  // already holds the latest value.
  EXPECT_EQ(DepthChangeList.count, 1);
  EXPECT_EQ(a->depth, 7);
}

TEST_F(BuiltinVariables, InstanceSettersKeepCoupledFieldsInStep) {
  // Path positions are held within 0 to 1, so 1.5 stops at 1 and -0.5 at 0.
  Set("path_position", 1.5);
  EXPECT_EQ(a->path_position, 1);
  Set("path_positionprevious", -0.5);
  EXPECT_EQ(a->path_positionprevious, 0);

  // Speed and direction are derived from the two components, and the components from them. With
  // vspeed 0, hspeed 3 gives direction 0 and speed 3. Direction -90 then wraps to 270 and turns
  // the same speed 3 straight down.
  Set("hspeed", 3);
  EXPECT_EQ(a->direction, 0);
  EXPECT_EQ(a->speed, 3);
  Set("direction", -90);
  EXPECT_EQ(a->direction, 270);
  EXPECT_EQ(a->hspeed, 0);
  EXPECT_EQ(a->vspeed, 3);  // y points down

  // Cleared by hand so that the next write alone decides the flag. Writing the x it already has
  // must not cost a recomputation of the box.
  a->bbox_dirty = false;
  Set("x", 10);  // unchanged position: the box stays valid
  EXPECT_FALSE(a->bbox_dirty);
  Set("x", 12.5);
  EXPECT_TRUE(a->bbox_dirty);
  EXPECT_EQ(Get("bbox_left"), 12);  // recomputed before it is read
  EXPECT_FALSE(a->bbox_dirty);

  // A frame number of 0 or more selects that frame and stops the animation. Writing -1 sets the
  // speed to 1 again, and the variable then reads -1 instead of a frame.
  Set("image_single", 2);
  EXPECT_EQ(a->image_index, 2);
  EXPECT_EQ(a->image_speed, 0);
  EXPECT_EQ(Get("image_single"), 2);
  Set("image_single", -1);
  EXPECT_EQ(a->image_speed, 1);
  EXPECT_EQ(Get("image_single"), -1);

  // As a signed 32-bit number this colour is -16776961; the getter has to widen it as unsigned to
  // give 4278190335.
  a->image_blend = static_cast<int32_t>(0xFF0000FFu);
  EXPECT_EQ(Get("image_blend"), 4278190335.0);  // unsigned
}

// The plain-real forms the machine takes for instance fields do exactly what the getter and the
// setter do: each value written one way to a and the other way to b leaves every field reading
// the same on both (coupled fields and the bounding box included); no self reads 0.
TEST_F(BuiltinVariables, PlainRealFormsDoWhatTheGetterAndSetterDo) {
  EXPECT_NE(Variable_BuiltInReal(Variable_LookupBuiltIn("x"))->write, nullptr);
  EXPECT_EQ(Variable_BuiltInReal(Variable_LookupBuiltIn("id"))->write, nullptr);  // read-only
  // The four box sides are named here so that they are compared whether or not they have a
  // plain-real read.
  std::vector<const char*> fields = {"bbox_left", "bbox_right", "bbox_top", "bbox_bottom"};
  for (int32_t id = 0; id < Variable_BuiltInCount(); ++id)
    if (Variable_BuiltInReal(id)->read) fields.push_back(Variable_BuiltIn(id)->name);
  // 1e10 does not fit in 32 bits, 370 is more than a full turn, and 12.5 comes back after 1e10 to
  // show that both paths recover alike.
  const double values[] = {0.5, 0.51, -1, 12.5, 1e10, 12.5, 370};
  for (int32_t id = 0; id < Variable_BuiltInCount(); ++id) {
    const BuiltinRealAccess& r = *Variable_BuiltInReal(id);
    const BuiltinVariable& v = *Variable_BuiltIn(id);
    if (r.read) EXPECT_EQ(r.read(nullptr), 0) << v.name;
    if (!r.write) continue;
    // A plain write without a setter would have nothing to be compared with, and the loop below
    // calls the setter.
    ASSERT_NE(v.setter, nullptr) << v.name;
    r.write(nullptr, 5);  // ignored, as the setter ignores it
    for (double d : values) {
      ScriptValue value = ScriptValue_Real(d);
      ASSERT_TRUE(v.setter(a, -1, &value));
      r.write(b, d);
      // Compares every listed field, not just the one written, so a plain write that forgets a
      // coupled field fails here. Nothing is reset between rounds, so a and b must stay equal
      // through the whole table.
      for (const char* f : fields) EXPECT_EQ(Get(f, -1, a), Get(f, -1, b)) << v.name << " = " << d << ": " << f;
      if (r.read) EXPECT_EQ(r.read(a), Get(v.name, -1, a)) << v.name;
    }
  }
}

TEST_F(BuiltinVariables, SpriteMeasuresScaleAndReadZeroWithoutASprite) {
  Sprite_Init();
  const int32_t sprite = Sprite_CreateEmpty();
  CSprite* data = Sprite_Data(sprite);
  data->width = 16;
  data->height = 8;
  data->xOrigin = 3;
  data->yOrigin = 2;
  data->frameCount = 5;
  WorldResourceQueries q;
  q.spriteFrames = [](int32_t s) { return Sprite_Exists(s) ? Sprite_Data(s)->frameCount : -1; };
  // Hands over the address of a local, so the queries are set back to null before q goes out of
  // scope.
  World_SetResourceQueries(&q);
  EXPECT_EQ(Get("sprite_width"), 0);
  a->image_index = 4;
  Set("sprite_index", sprite);
  EXPECT_EQ(a->image_index, 4);  // below the 5 frames: kept
  a->image_xscale = 2;
  // The width 16 times the x scale 2. The y scale is still 1, so the y offset below stays at the
  // origin's 2.
  EXPECT_EQ(Get("sprite_width"), 32);
  EXPECT_EQ(Get("sprite_yoffset"), 2);
  EXPECT_EQ(Get("image_number"), 5);
  a->image_index = 6;
  // The same sprite again: the frame check runs even when the index does not change, and frame 6
  // of 5 falls back to 0.
  Set("sprite_index", sprite);
  EXPECT_EQ(a->image_index, 0);  // beyond the frames: back to the first
  World_SetResourceQueries(nullptr);
  Sprite_Init();
}

// Ids come in the order in which the instances were appended. Unlike the other indexed variables,
// an index out of range gives -4 here and not element 0.
TEST_F(BuiltinVariables, InstanceIdListsTheRoomAndAnswersNooneOutsideIt) {
  EXPECT_EQ(Get("instance_count"), 2);
  EXPECT_EQ(Get("instance_id", 0), 100001);
  EXPECT_EQ(Get("instance_id", 1), 100002);
  EXPECT_EQ(Get("instance_id", 2), -4);
  EXPECT_EQ(Get("instance_id", -1), -4);
}

TEST_F(BuiltinVariables, WithoutACurrentRoomRoomVariablesReadZeroAndIgnoreWrites) {
  Room_SetCurrent(nullptr);
  // current_room_index is still 3 at this point; the missing room alone makes this -1, and the 3
  // returns with the room at the end.
  EXPECT_EQ(Get("room"), -1);
  for (const char* n : {"room_width", "room_speed", "instance_count", "background_x", "view_wview"})
    EXPECT_EQ(Get(n), 0) << n;
  EXPECT_EQ(Get("instance_id", 0), -4);
  EXPECT_EQ(GetText("room_caption"), "");
  // The same write is refused when a room is current. Here it answers true and leaves no error
  // text.
  EXPECT_TRUE(Set("room_speed", 0));  // nothing to refuse
  EXPECT_EQ(Error_LastText(), nullptr);
  EXPECT_TRUE(Set("background_x", 5));
  EXPECT_TRUE(SetText("room_caption", "none"));
  EXPECT_EQ(room.backgrounds[0].x, 0);
  Room_SetCurrent(&room);
  EXPECT_EQ(Get("room"), 3);
}

TEST_F(BuiltinVariables, TextsRoundTrip) {
  SetText("room_caption", "Hall");
  EXPECT_STREQ(room.caption, "Hall");
  EXPECT_EQ(GetText("room_caption"), "Hall");
  SetText("caption_score", "Points: ");
  EXPECT_EQ(GetText("caption_score"), "Points: ");
  // Writing a caption text does not raise the changed flag; writing show_score does.
  EXPECT_FALSE(g_RunGlobals.captionChanged);
  Set("show_score", 0);
  EXPECT_TRUE(g_RunGlobals.captionChanged);
  SetText("error_last", "boom");
  EXPECT_EQ(GetText("error_last"), "boom");
  SetText("error_last", "");
  EXPECT_EQ(GetText("error_last"), "");
  EXPECT_EQ(GetText("game_guid"), "");
}

TEST_F(BuiltinVariables, KeyboardLastCharKeepsATypedCharacterWhole) {
  // The last character is kept as a code point and encoded as UTF-8 on reading: 0xE9 becomes the
  // two bytes C3 A9.
  IO_State().step.lastChar = 0xE9;  // é typed
  EXPECT_EQ(GetText("keyboard_lastchar"), "\xC3\xA9");
  SetText("keyboard_lastchar", "\xE2\x82\xAC!");  // the first character: €
  EXPECT_EQ(IO_GetLastChar(), 0x20AC);
  EXPECT_EQ(GetText("keyboard_lastchar"), "\xE2\x82\xAC");
  // An empty text has no first character to take, so the previous one stays.
  SetText("keyboard_lastchar", "");
  EXPECT_EQ(IO_GetLastChar(), 0x20AC);
  SetText("keyboard_string", "h\xC3\xA9llo");
  EXPECT_EQ(GetText("keyboard_string"), "h\xC3\xA9llo");
}

TEST_F(BuiltinVariables, ArgumentReadsOutsideThePassedOnesAreFatalAndGiveZeroBeyondTheSlots) {
  // One argument passed means that only slot 0 may be read without an error, though the storage
  // has more slots.
  Core_ScriptArgumentCount() = 1;
  Core_ScriptArguments()[0] = ScriptValue_Real(8);
  EXPECT_EQ(Get("argument", 0), 8);
  EXPECT_EQ(Get("argument0"), 8);
  EXPECT_EQ(Error_LastText(), nullptr);
  // Index 20 lies beyond the storage: the read reports the error and still succeeds with 0, not
  // with the 8 in slot 0.
  EXPECT_EQ(Get("argument", 20), 0);
  ASSERT_NE(Error_LastText(), nullptr);
  EXPECT_NE(std::string(Error_LastText()).find("illegal access of argument"), std::string::npos);
  Set("argument", 5, 20);  // clamped to slot 0
  EXPECT_EQ(Core_ScriptArguments()[0].real, 5);
  // Writes are not held to the passed count: slot 3 takes the value although only one argument was
  // passed.
  Set("argument3", 6);
  EXPECT_EQ(Core_ScriptArguments()[3].real, 6);
  // The count and the slots are shared storage that teardown does not name, so they go back to
  // zero here.
  Core_ScriptArgumentCount() = 0;
  Core_ScriptArguments()[3] = ScriptValue_Real(0);
  Core_ScriptArguments()[0] = ScriptValue_Real(0);
}

TEST_F(BuiltinVariables, EventVariablesFollowTheRunningEvent) {
  // Enter returns the context it replaces, and Leave must get exactly that one back, or later
  // tests would see this event as running.
  EventContext saved = EventContext_Enter(7, 13, 4);
  EXPECT_EQ(Get("event_type"), 7);
  EXPECT_EQ(Get("event_number"), 13);
  EXPECT_EQ(Get("event_object"), 4);
  EventContext_Leave(saved);
}

// Neither instance has a physics body, so both directions answer false. The entry is called
// directly because Get would turn the failure into NaN.
TEST_F(BuiltinVariables, PhysicsVariablesFailWithoutABody) {
  ScriptValue out{};
  EXPECT_FALSE(Var("phy_mass").getter(a, -1, &out));
  ScriptValue v = ScriptValue_Real(1);
  EXPECT_FALSE(Var("phy_rotation").setter(a, -1, &v));
}

TEST_F(BuiltinVariables, UnsetSourcesAnswerTheirDefaults) {
  // Takes away the sources for the rest of the test. Most values read here then fall to 0 or an
  // empty text, but async_load gives -1 and webgl_enabled 1, and a key write is accepted without
  // effect on the result.
  Variable_SetSources(nullptr);
  EXPECT_EQ(Get("async_load"), -1);
  EXPECT_EQ(Get("delta_time"), 0);
  EXPECT_EQ(Get("mouse_x"), 0);
  EXPECT_EQ(GetText("keyboard_string"), "");
  EXPECT_TRUE(Set("keyboard_key", 3));
  EXPECT_EQ(Get("webgl_enabled"), 1);
  EXPECT_EQ(Get("secure_mode"), 0);
}

}  // namespace
