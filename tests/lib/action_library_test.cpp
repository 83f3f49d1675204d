// The action library over the real world: instances in a current room, handlers compiled from
// text that call actions, the relative flag around events, and the actions' own rules. Other
// families' built-ins the actions forward to are the real ones where the world has them, and
// small recorders where only the arguments matter (text and highscore drawing).
// qv-test-link: world
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error_report.h"
#include "core/run_globals.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "data/sprite.h"
#include "lib/action_library.h"
#include "lib/dialogs.h"
#include "lib/misc_builtins.h"
#include "lib/platform_services.h"
#include "core/clock.h"
#include "platform/dialog_backend.h"
#include "platform/test_seams.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "support/builtin_call.h"
#include "world/builtin_variables.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_builtins.h"
#include "world/instance_hash.h"
#include "world/instance_lifecycle.h"
#include "world/motion.h"
#include "world/motion_builtins.h"
#include "world/object.h"
#include "world/particles.h"
#include "world/room.h"
#include "world/room_requests.h"
#include "world/world_resources.h"
#include "world/run_state.h"

namespace {

using qvtest::Val;

// The recorders below fill these lists and SetUp empties them, so a test sees only what its own
// actions caused.
std::vector<std::string> g_drawnTexts;
std::vector<std::vector<double>> g_highscoreBoxes;
std::vector<std::string> g_opened;
std::vector<DialogSpec> g_dialogs;

// Stands in for draw_text: the first two arguments are the position and the third is the text
// kept.
void RecordText(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (argc >= 3) g_drawnTexts.push_back(ScriptValue_Text(args[2]));
}
// Reads each argument as a number without checking its kind, which holds as long as the action
// passes four numbers.
void RecordHighscoreBox(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* args) {
  std::vector<double> box;
  for (int i = 0; i < argc; ++i) box.push_back(args[i].real);
  g_highscoreBoxes.push_back(box);
}
// Answers true, as a successful opening would, so the action reports no error.
bool RecordOpen(const char* address) {
  g_opened.emplace_back(address);
  return true;
}

// Keeps each modal dialog's spec, then lets the scripted backend answer it. The specs live in
// g_dialogs rather than in the object because the test hands ownership of the backend to
// Dialog_SetBackend.
class RecordingDialogs : public DialogBackend {
 public:
  explicit RecordingDialogs(const std::string& answers) : inner_(Dialog_MakeScriptedBackend(answers, [](const char*) {})) {}
  DialogAnswer RunModal(const DialogSpec& spec) override {
    g_dialogs.push_back(spec);
    return inner_->RunModal(spec);
  }
  void Open(const DialogSpec& spec) override { inner_->Open(spec); }
  bool Poll(DialogAnswer* out) override { return inner_->Poll(out); }
  bool IsOpen() const override { return inner_->IsOpen(); }

 private:
  std::unique_ptr<DialogBackend> inner_;
};

// Builds a small world for each test: empty object and sprite tables, a 640 x 480 current room,
// and hooks that lead to the recorders. Tests add objects with AddObject and Handler, place
// instances with Make, and call actions through Act or from handler text.
class Actions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitGameFunctions();  // rooms, the game and sleep, with the instance and motion built-ins
    InitMiscFunctions();
    InitParticleFunctions();
    // Actions that forward to these two names reach the recorders, so their arguments can be
    // checked without a drawing device.
    Code_Function_Register("draw_text", RecordText, 3);
    Code_Function_Register("draw_highscore", RecordHighscoreBox, 4);
    InitActionFunctions();
  }
  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    savedMode = Code_BytecodeMode();
    // Handlers here are compiled from source text, so bytecode mode is switched off; TearDown puts
    // the earlier mode back.
    Code_SetBytecodeMode(false);
    Run_InitGlobals();
    Variable_RegisterAllBuiltIns();
    Object_Init();
    Sprite_Init();
    Particle_Init();
    World_RegisterCoreInterface();
    // Static, so the pointer handed over stays good after SetUp returns, until TearDown withdraws
    // it. An unknown sprite answers -1 frames, or false for its box.
    static const WorldResourceQueries queries{
        [](int32_t sp) { return Sprite_Exists(sp) ? Sprite_Data(sp)->frameCount : -1; },
        [](int32_t sp, WorldSpriteBox* out) {
          if (!Sprite_Exists(sp)) return false;
          const CSprite* d = Sprite_Data(sp);
          *out = WorldSpriteBox{d->bbox.left, d->bbox.top, d->bbox.right, d->bbox.bottom, d->xOrigin, d->yOrigin, false};
          return true;
        },
        nullptr, nullptr};
    World_SetResourceQueries(&queries);
    // Expected values rest on this size: the wrap test starts beyond 640 and 480, and the
    // highscore box is centred on 320, 240.
    room.width = 640;
    room.height = 480;
    Room_SetCurrent(&room);
    ActionWorldOps ops;
    ops.objectExists = Object_Exists;
    // sd is null for a plain creation; otherwise it holds speed, then direction. Both go into the
    // creation call itself, so the create event can already read them.
    ops.createInstance = [](int32_t object, float x, float y, const float* sd) {
      InstanceMotion m;
      if (sd != nullptr) m = InstanceMotion{sd[0], sd[1]};
      Instance_CreateMoving(object, x, y, sd != nullptr ? &m : nullptr);
    };
    ops.wrap = Motion_Wrap;
    Action_SetWorldOps(&ops);
    PlatformServiceHooks services;
    services.shellOpen = [](const char* file, const char*, const char*) { return RecordOpen(file); };
    PlatformServices_SetHooks(services);
    // The action library keeps its particle slots between calls, and ParticleSlots expects to
    // start with no system.
    Action_ResetParticles();
    g_drawnTexts.clear();
    g_highscoreBoxes.clear();
    g_opened.clear();
    g_dialogs.clear();
  }
  // Hooks and the dialog backend are taken out first. The room is then reset while the object
  // table still stands, and the global lists and tables are emptied after it, so nothing from this
  // test is met by the next one.
  void TearDown() override {
    Dialog_SetBackend(nullptr);
    PlatformServices_SetHooks(PlatformServiceHooks());
    Action_SetWorldOps(nullptr);
    Room_SetCurrent(nullptr);
    room.Reset();
    InstanceHash::Clear();
    InstanceList_Free(&ObjectChangeList);
    InstanceList_Free(&DepthChangeList);
    InstanceList_Free(&ActivationChangeList);
    g_RunState = RunState{};
    g_EventContext = EventContext{};
    Particle_FreeAll();
    World_SetResourceQueries(nullptr);
    Sprite_Init();
    Object_Free();
    World_RegisterInterface(nullptr);
    Variable_ReleaseAll();
    Code_Variable_ReleaseNames();
    Run_FreeGlobals();
    Code_SetBytecodeMode(savedMode);
    Error_ResetState();
  }

  // A w x h block sprite with its origin at the top-left.
  int32_t AddBlock(int32_t w, int32_t h) {
    const int32_t index = Sprite_CreateEmpty();
    CSprite* sp = Sprite_Data(index);
    sp->width = w;
    sp->height = h;
    sp->frameCount = 1;
    // Box edges are inclusive, hence w - 1: a block 10 wide at x 0 covers 0 to 9. The bounce and
    // contact distances depend on this.
    sp->bbox = SpriteBox{0, 0, w - 1, h - 1};
    sp->precise = false;
    return index;
  }
  // The new object is handed to the object table, which TearDown frees; callers keep the pointer
  // only to add handlers. Parents are linked again after each insertion.
  CObject* AddObject(int32_t index, int32_t sprite = -1, bool solid = false) {
    auto* o = new CObject();
    o->index = index;
    o->sprite_index = sprite;
    if (solid) o->flags |= OBJECT_FLAG_SOLID;
    Object_Insert(index, o);
    Object_LinkParents();
    return o;
  }
  // Adds an event and gives it code compiled from text. A failed compilation marks the test as
  // failed but returns only from this helper, so the calling test carries on.
  void Handler(CObject* o, int32_t type, int32_t subtype, const char* text) {
    CEvent* e = o->AddEvent(type, subtype);
    e->code = new CCode(text, false);
    ASSERT_TRUE(e->code->Compile("handler")) << text;
  }
  CInstance* Make(int32_t object, float x, float y) { return room.CreateInstance(x, y, object); }

  // Runs an action with self, the relative flag as given.
  Val Act(const char* name, CInstance* self, std::vector<Val> args, bool relative = false) {
    g_RunGlobals.actionRelative = relative;
    int32_t id = -1;
    // EXPECT is used because ASSERT needs a function returning void. If no function is found, the
    // test fails and an empty result comes back instead of a call through null.
    EXPECT_TRUE(Code_Function_Lookup(name, &id)) << name;
    Val result;
    const BuiltinFunction* f = Code_Function_Get(id);
    if (f == nullptr) return result;
    std::vector<ScriptValue> raw;
    for (const Val& a : args) raw.push_back(a.v);
    f->routine(result.v, self, nullptr, static_cast<int>(raw.size()), raw.data());
    g_RunGlobals.actionRelative = false;
    return result;
  }
  // The report's own message, without the frame that names the event.
  bool Reported(const char* message) {
    // No error may be either a null or an empty text; both become an empty string here, which
    // matches no message.
    const std::string text = Error_LastText() ? Error_LastText() : "";
    return !text.empty() && text.find(message) != std::string::npos;
  }
  bool NothingReported() { return Error_LastText() == nullptr || *Error_LastText() == '\0'; }

  CRoom room;
  bool savedMode = true;
};

TEST_F(Actions, RegisteredInTheirFixedOrder) {
  int32_t first = -1, last = -1, move = -1;
  ASSERT_TRUE(Code_Function_Lookup("action_path_old", &first));
  ASSERT_TRUE(Code_Function_Lookup("action_effect", &last));
  ASSERT_TRUE(Code_Function_Lookup("action_move", &move));
  // Only distances between ids are checked, so built-ins registered earlier do not matter. A
  // function added or removed between these two names changes the 135.
  EXPECT_EQ(last - first, 135);
  EXPECT_EQ(move - first, 10);
}

// The flag set in an event lasts to that event's end; a nested event starts clear and the outer
// event's flag is back when it returns.
TEST_F(Actions, RelativeFlagIsSavedClearedAndRestoredAroundEveryEvent) {
  // event_user(1) runs subtype 11. From 5, 5 the outer event moves by 10, 0 to 15, 5. The nested
  // event, its flag clear, goes to exactly 100, 100 and sets score to 10 + 0. Back in the outer
  // event the flag is on again, so 0, 1 is added and gives 100, 101.
  CObject* o = AddObject(0);
  Handler(o, 7, 10,
          "action_set_relative(1); action_move_to(10, 0); event_user(1); action_move_to(0, 1);");
  Handler(o, 7, 11, "score = 10 + argument_relative; action_move_to(100, 100);");
  Handler(o, 7, 12, "health = argument_relative; action_move_to(3, 4);");
  CInstance* self = Make(0, 5, 5);
  Instance_PerformEvent(self, self, 7, 10);
  EXPECT_EQ(g_RunGlobals.score, 10) << "a nested event starts with the flag clear";
  EXPECT_FLOAT_EQ(self->x, 100);
  EXPECT_FLOAT_EQ(self->y, 101) << "the outer event's flag returned after the nested one";
  EXPECT_FALSE(g_RunGlobals.actionRelative);
  // A fresh event after the first one shows that its flag did not leak: argument_relative is 0,
  // and 3, 4 is taken as a position, not a step.
  Instance_PerformEvent(self, self, 7, 12);
  EXPECT_EQ(g_RunGlobals.health, 0);
  EXPECT_FLOAT_EQ(self->x, 3);
  EXPECT_FLOAT_EQ(self->y, 4);
}

TEST_F(Actions, RelativeValuesAddToTheCurrentOnes) {
  AddObject(0);
  CInstance* self = Make(0, 0, 0);
  self->SetHSpeed(3);
  // 3 + 2 gives 5; the same call without the flag below replaces the value with 2.
  Act("action_set_hspeed", self, {2}, true);
  EXPECT_FLOAT_EQ(self->hspeed, 5);
  EXPECT_FLOAT_EQ(self->speed, 5) << "speed and direction follow";
  EXPECT_FLOAT_EQ(self->direction, 0);
  Act("action_set_hspeed", self, {2});
  EXPECT_FLOAT_EQ(self->hspeed, 2);
  Act("action_set_friction", self, {0.5}, true);
  Act("action_set_friction", self, {0.25}, true);
  EXPECT_FLOAT_EQ(self->friction, 0.75f);
  Act("action_set_motion", self, {90, 2}, true);  // motion_add
  // Direction 90 points up and y grows downwards, so speed 2 becomes vspeed -2 and leaves hspeed
  // alone. The sine is not exact, hence the tolerance.
  EXPECT_FLOAT_EQ(self->hspeed, 2);
  EXPECT_NEAR(self->vspeed, -2, 1e-5);
}

TEST_F(Actions, MovePatterns) {
  AddObject(0);
  // A pattern has nine characters, three to a row, each row running left to right. An empty error
  // means that nothing may be reported.
  struct Case {
    const char* pattern;
    double speed, direction;
    const char* error;
  };
  const Case cases[] = {
      {"000010000", 0, 0, ""},       // the centre stops
      {"000000001", 4, 45, ""},      // last character: up and right
      {"100000000", 4, 225, ""},     // first row is the lower one on screen
      {"000000000", 7, 90, ""},      // nothing changes
      {"0101", 7, 90, "Wrong argument to action_move()."},
  };
  for (const Case& c : cases) {
    Error_ResetState();
    // Each case gets a new instance already moving at 7 in direction 90, so a pattern that changes
    // nothing shows up as exactly those values.
    CInstance* self = Make(0, 0, 0);
    self->SetDirection(90);
    self->SetSpeed(7);
    Act("action_move", self, {c.pattern, 4});
    EXPECT_NEAR(self->speed, c.speed, 1e-5) << c.pattern;
    EXPECT_NEAR(self->direction, c.direction, 1e-4) << c.pattern;
    if (*c.error == '\0')
      EXPECT_TRUE(NothingReported()) << c.pattern;
    else
      EXPECT_TRUE(Reported(c.error)) << c.pattern;
  }
}

TEST_F(Actions, WrapTakesOnlyItsThreeDirections) {
  AddObject(0);
  // Past both the right and the bottom edge, and moving outwards on both axes. Direction 3 must
  // move neither coordinate, while 0 must bring back x and leave y.
  CInstance* self = Make(0, 700, 500);
  self->SetHSpeed(1);
  self->SetVSpeed(1);
  Act("action_wrap", self, {3});
  EXPECT_FLOAT_EQ(self->x, 700);
  EXPECT_FLOAT_EQ(self->y, 500);
  Act("action_wrap", self, {0});
  EXPECT_LT(self->x, 640);
  EXPECT_FLOAT_EQ(self->y, 500);
}

// Bounce treats every instance only for a type of exactly 1; contact for any type from 0.5 up.
TEST_F(Actions, BounceAndContactChooseTheirObstaclesDifferently) {
  const int32_t block = AddBlock(10, 10);
  AddObject(0, block);
  AddObject(1, block);  // not solid
  CInstance* self = Make(0, 0, 0);
  // The other block covers 14 to 23. Moving by 5 would put self over 5 to 14, one pixel into it,
  // so a bounce that counts this block must turn the speed round.
  Make(1, 14, 0);
  self->SetHSpeed(5);
  Act("action_bounce", self, {0, 0.9});
  EXPECT_FLOAT_EQ(self->hspeed, 5) << "0.9 bounces against solid instances only";
  Act("action_bounce", self, {0, 1});
  EXPECT_FLOAT_EQ(self->hspeed, -5);

  Act("action_move_contact", self, {0, 20, 0.4});
  EXPECT_FLOAT_EQ(self->x, 20) << "solid only: the whole distance";
  self->SetPosition(0, 0);
  // At x 4 self covers 4 to 13 and is still free; at 5 it would reach 14. So it stops at 4 of the
  // 20 pixels allowed.
  Act("action_move_contact", self, {0, 20, 0.9});
  EXPECT_FLOAT_EQ(self->x, 4) << "0.9 stops at any instance";
}

TEST_F(Actions, SleepIsCappedAtThreeSeconds) {
  // The seams are shared by the whole process, so the old setting is put back at the end. On the
  // virtual clock the elapsed time can be compared exactly: 5000 ms are asked for and 3000 ms, or
  // 3000000 microseconds, pass.
  TestSeams& seams = TestSeams_ForTest();
  const bool wasVirtual = seams.virtualClock;
  seams.virtualClock = true;
  const uint64_t before = Clock_Microseconds();
  Act("action_sleep", nullptr, {5000, 0});
  EXPECT_EQ(Clock_Microseconds() - before, 3000000u);
  seams.virtualClock = wasVirtual;
}

TEST_F(Actions, CreateRunsTheCreateEventAndReturnsNoId) {
  CObject* o = AddObject(0);
  // Packs both values into one number: speed 3 and direction 90 give 3090. Were they set after the
  // event, the score would differ.
  Handler(o, 0, 0, "score = speed * 1000 + direction;");
  CInstance* self = Make(0, 10, 20);
  Val r = Act("action_create_object", self, {7, 0, 0});
  EXPECT_EQ(r.real(), 0);
  EXPECT_TRUE(Reported("Creating instance for non-existing object: 7"));
  Error_ResetState();
  r = Act("action_create_object_motion", self, {0, 5, 5, 3, 90}, true);
  EXPECT_EQ(r.real(), 0) << "the new id is not returned";
  EXPECT_EQ(g_RunGlobals.score, 3090) << "speed and direction are set before the create event";
  // The action gives no id, so the new instance is found as the one that is not self. If none was
  // made, this stays self at 10, 20 and the checks on 15 and 25 fail.
  CInstance* made = room.active.first;
  for (CInstance* i = room.active.first; i != nullptr; i = i->next)
    if (i != self) made = i;
  EXPECT_FLOAT_EQ(made->x, 15);
  EXPECT_FLOAT_EQ(made->y, 25);
}

TEST_F(Actions, KillTwiceRunsTheDestroyEventOnce) {
  CObject* o = AddObject(0);
  Handler(o, 1, 0, "score += 1;");
  // The second call comes while the instance is already marked but its event is still running.
  // Self can be read after the event because killing marks the instance and does not remove it at
  // once.
  Handler(o, 7, 10, "action_kill_object(); action_kill_object();");
  CInstance* self = Make(0, 0, 0);
  Instance_PerformEvent(self, self, 7, 10);
  EXPECT_EQ(g_RunGlobals.score, 1);
  EXPECT_TRUE(self->IsMarkedDestroyed());
}

TEST_F(Actions, AlarmsAndTimelines) {
  AddObject(0);
  CInstance* self = Make(0, 0, 0);
  // The arguments are the steps, then the alarm number.
  Act("action_set_alarm", self, {5, 0}, true);
  EXPECT_EQ(self->alarm[0], 5) << "a stopped alarm is set, not added to";
  self->alarm[0] = 10;
  Act("action_set_alarm", self, {5, 0}, true);
  EXPECT_EQ(self->alarm[0], 15);
  Act("action_set_alarm", self, {5, 0});
  EXPECT_EQ(self->alarm[0], 5);
  Act("action_set_alarm", self, {9, 12});
  EXPECT_EQ(self->alarm[0], 5) << "an alarm number outside 0..11 changes nothing";

  // The arguments are the timeline, its position, the start choice and the loop choice. No
  // timeline 2 is created in this test; the instance fields alone are checked.
  Act("action_timeline_set", self, {2, 0, 1, 1});
  EXPECT_EQ(self->timeline_index, 2);
  EXPECT_FALSE(self->timeline_running) << "start 1 means do not start now";
  EXPECT_TRUE(self->timeline_loop);
  Act("action_timeline_set", self, {2, 0, 0, 2});
  EXPECT_TRUE(self->timeline_running);
  EXPECT_FALSE(self->timeline_loop) << "only exactly 1 loops";
}

TEST_F(Actions, MessageAndQuestionTexts) {
  // Answers are used up in order: two for the messages, then yes and no for the questions, which
  // return 1 and 0.
  Dialog_SetBackend(std::make_unique<RecordingDialogs>("ok;ok;yes;no"));
  EXPECT_EQ(Act("action_message", nullptr, {3.5}).real(), 1);
  Act("action_message", nullptr, {"a#b"});
  EXPECT_EQ(Act("action_if_question", nullptr, {"sure?#really"}).real(), 1);
  EXPECT_EQ(Act("action_if_question", nullptr, {"again"}).real(), 0);
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(g_dialogs.size(), 4u);
  // A number is shown in exponent form, and # in a text becomes a carriage return.
  EXPECT_EQ(g_dialogs[0].text, "3.500000e+00");
  EXPECT_EQ(g_dialogs[1].text, "a\rb");
  EXPECT_EQ(g_dialogs[2].text, "sure?\rreally");
  EXPECT_EQ(g_dialogs[2].caption, "") << "questions show an empty caption";
}

TEST_F(Actions, CompareCodes) {
  // Codes 1 to 4 ask for less, greater, at most and at least; the other codes used here test
  // equality. The accented letter begins with byte 0xC3, above z at 0x7A, but would sort below it
  // if bytes were signed.
  struct Case {
    Val a, b;
    double op;
    double answer;
  };
  const Case cases[] = {
      {1, 2, 1, 1},      {2, 1, 1, 0},       {2, 1, 2, 1},       {1, 1, 3, 1},          {2, 1, 3, 0},
      {1, 1, 4, 1},      {0, 1, 4, 0},       {1, 1, 0, 1},       {1, 1.0000001, 7, 0},  // exact equality
      {"abc", "abd", 1, 1}, {"b", "abc", 2, 1}, {"\xC3\xA9", "z", 2, 1},  // unsigned bytes
      {"x", "x", 5, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Act("action_if_variable", nullptr, {c.a, c.b, c.op}).real(), c.answer)
        << c.a.text() << " " << c.b.text() << " op " << c.op;
  EXPECT_TRUE(NothingReported());
  // A number and a string cannot be compared even for equality: the answer is 0 and an error is
  // reported.
  EXPECT_EQ(Act("action_if_variable", nullptr, {1, "1", 0}).real(), 0);
  EXPECT_TRUE(Reported("Cannot compare arguments."));

  // The score stands on the left: 10 < 11 and 10 > 9. With 9 and code 4 the answer would be 1 if 4
  // meant at least; 0 shows that it fell back to equality.
  g_RunGlobals.score = 10;
  EXPECT_EQ(Act("action_if_score", nullptr, {10, 7}).real(), 1) << "unknown codes test equality";
  EXPECT_EQ(Act("action_if_score", nullptr, {11, 1}).real(), 1);
  EXPECT_EQ(Act("action_if_score", nullptr, {9, 2}).real(), 1);
  EXPECT_EQ(Act("action_if_score", nullptr, {9, 4}).real(), 0) << "4 is not a number-question code";
}

TEST_F(Actions, AlignedWithinAThousandth) {
  AddObject(0);
  // 64 is twice the snap of 32, so x is off by 0.0005 and passes; 64.01 is off by 0.01 and fails.
  // The y snap of 0 leaves 7 unchecked.
  CInstance* self = Make(0, 64.0005f, 7);
  EXPECT_EQ(Act("action_if_aligned", self, {32, 0}).real(), 1);
  self->SetPosition(64.01f, 7);
  EXPECT_EQ(Act("action_if_aligned", self, {32, 0}).real(), 0);
  EXPECT_EQ(Act("action_if_aligned", self, {0, 0}).real(), 1) << "a snap of 0 passes its axis";
}

TEST_F(Actions, DrawnTextsAndHighscoreBox) {
  g_RunGlobals.score = 42;
  g_RunGlobals.lives = 3;
  Act("action_draw_variable", nullptr, {12.5, 0, 0});
  Act("action_draw_variable", nullptr, {12, 0, 0});
  Act("action_draw_variable", nullptr, {"txt", 0, 0});
  Act("action_draw_score", nullptr, {0, 0, "Score: "});
  Act("action_draw_life", nullptr, {0, 0, 5});
  // A fraction is padded to ten characters with two decimals, and a whole number is printed bare.
  // The caption goes before the score, while the caption 5 for lives is not a string and is
  // dropped.
  EXPECT_EQ(g_drawnTexts, (std::vector<std::string>{"     12.50", "12", "txt", "Score: 42", "3"}));
  Act("action_highscore_show", nullptr, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The box is 200 x 200 around the middle of the room: 320 - 100 = 220 and 240 - 100 = 140.
  EXPECT_EQ(g_highscoreBoxes, (std::vector<std::vector<double>>{{220, 140, 420, 340}}));
}

TEST_F(Actions, LivesReachingZeroRaiseTheEventOnce) {
  CObject* o = AddObject(0);
  Handler(o, 7, 6, "score += 1;");
  // The handler needs an instance to run on; without one the score would stay 0.
  Make(0, 0, 0);
  g_RunGlobals.lives = 3;
  // Going from 3 to 0 raises the event, while 0 to 0 does not. Setting 2 arms it again, and 2 - 2
  // = 0 raises it a second time.
  Act("action_set_life", nullptr, {0});
  Act("action_set_life", nullptr, {0});
  EXPECT_EQ(g_RunGlobals.score, 1);
  Act("action_set_life", nullptr, {2});
  Act("action_set_life", nullptr, {-2}, true);
  EXPECT_EQ(g_RunGlobals.score, 2) << "a relative step down to 0 crosses too";
  EXPECT_EQ(g_RunGlobals.lives, 0);
}

TEST_F(Actions, CaptionsShowOnlyForExactlyOne) {
  // The arguments come in pairs, a show value and a caption, for score, lives and health. A show
  // value of 2 hides the score.
  Act("action_set_caption", nullptr, {2, "S:", 1, "L:", 0.6, 5});
  EXPECT_FALSE(g_RunGlobals.showScore);
  EXPECT_TRUE(g_RunGlobals.showLives);
  EXPECT_TRUE(g_RunGlobals.showHealth) << "0.6 rounds to 1";
  EXPECT_STREQ(g_RunGlobals.captionScore, "S:");
  EXPECT_STREQ(g_RunGlobals.captionHealth, "") << "a caption that is not a string is empty";
  EXPECT_TRUE(g_RunGlobals.captionChanged);
}

TEST_F(Actions, ParticleSlots) {
  // Held by reference, so each check below sees the state as the latest action left it.
  const ActionParticleState& p = Action_ParticleState();
  EXPECT_EQ(p.system, -1);
  Act("action_parttype_create", nullptr, {3, 0, -1, 1, 2, 0});
  EXPECT_GE(p.system, 0) << "the first type action makes the system";
  EXPECT_GE(p.types[3], 0);
  const int32_t type = p.types[3];
  // Slot 0 holds no emitter yet, so streaming is refused with an error. Only after the create
  // action does the slot get an id.
  Act("action_partemit_stream", nullptr, {0, 3, 1});
  EXPECT_TRUE(Reported("The particle emitter must first be created."));
  Act("action_partemit_create", nullptr, {0, 0, 0, 10, 0, 10});
  const int32_t emitter = p.emitters[0];
  EXPECT_GE(emitter, 0);

  Act("action_partsyst_destroy", nullptr, {});
  EXPECT_EQ(p.system, -1);
  EXPECT_EQ(p.emitters[0], emitter) << "the slots keep their values";
  Error_ResetState();
  // The system is gone but slot 0 is still filled, so the burst passes the emitter check and goes
  // on to make a system. The old id stays in the slot.
  Act("action_partemit_burst", nullptr, {0, 3, 10});
  EXPECT_GE(p.system, 0) << "a new system is made";
  EXPECT_EQ(p.emitters[0], emitter);

  Act("action_partsyst_create", nullptr, {5});
  EXPECT_EQ(p.types[3], -1) << "re-creating the system empties the slots";
  // The type made at the start is asked for by the id saved earlier, since its slot no longer
  // names it.
  EXPECT_EQ(qvtest::CallBuiltin("part_type_exists", {type}).real(), 1) << "without destroying the types";

  // Slot numbers 16 and -1 must leave every slot as empty as the step before made it.
  Act("action_parttype_life", nullptr, {16, 1, 2});
  Act("action_partemit_create", nullptr, {-1, 0, 0, 10, 0, 10});
  for (int32_t i = 0; i < ACTION_PARTICLE_SLOTS; ++i) {
    EXPECT_EQ(p.types[i], -1);
    EXPECT_EQ(p.emitters[i], -1);
  }
}

TEST_F(Actions, WebpageOpensOnlyWebAndMailAddresses) {
  for (const char* refused : {"/bin/true", "file:///x", "", "http://", "javascript:alert(1)"}) {
    Error_ResetState();
    Act("action_webpage", nullptr, {refused});
    EXPECT_TRUE(Reported("Failed to open the webpage.")) << refused;
  }
  // The loop leaves the same message behind, which would satisfy the next check by itself, so it
  // is cleared first.
  Error_ResetState();
  Act("action_webpage", nullptr, {3});
  EXPECT_TRUE(Reported("Failed to open the webpage."));
  Act("action_webpage", nullptr, {"https://example.org/page"});
  Act("action_webpage", nullptr, {"MAILTO:someone@example.org"});
  // Exactly two entries also proves that no refused address reached the hook. The scheme is
  // matched whatever its case, and the address is passed on unchanged.
  EXPECT_EQ(g_opened, (std::vector<std::string>{"https://example.org/page", "MAILTO:someone@example.org"}));
}

}  // namespace
