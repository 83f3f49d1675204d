// The local debugger form's model: value texts, the order and filling of the info windows, the
// locals windows' reuse, watches, the messages list and its copy, and the saved settings.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/run_globals.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "services/debug_form.h"

namespace {

// Runs the debugger form's model with no real window, by giving it hooks that answer from a few
// globals and fixed ids. SetUp builds fresh variable lists, installs the hooks and then creates
// the form, and a test that needs saved settings creates it again over a settings text. The tests
// then call the form's functions as a user's clicks would, and read the outcome from
// DebugForm_State(), the fake clipboard and the counters. Settings take effect at the first
// DebugForm_Update, not at creation, and a close writes settings only once that update has run.
std::string g_clipboard;
// Both lists belong to the fixture: SetUp makes them and TearDown deletes them, while the form
// only gets at them through the hooks.
CVariableList* g_globals;
CVariableList* g_instanceVars;
// Once false, the instanceVariables hook refuses every id, as if the instances were destroyed;
// findInstance does not look at it and still finds them.
bool g_instanceAlive;

// Gives each test its own form, stores and counters, and puts the run flags it changes back
// afterwards.
class DebugFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_globals = new CVariableList();
    g_instanceVars = new CVariableList();
    g_instanceAlive = true;
    g_clipboard.clear();
    DebugFormHooks h;
    // Writes a value for two names only. For the others it returns true and leaves the form's own
    // value as it was, so the tests check just the values of score and x.
    h.readBuiltin = [](int32_t id, const char* name, ScriptValue* out) {
      if (std::string(name) == "score") *out = ScriptValue_Real(12.5);
      if (std::string(name) == "x") *out = ScriptValue_Real(id);
      return std::string(name) != "secure_mode";  // one name the table lacks
    };
    h.globals = []() -> const CVariableList* { return g_globals; };
    // The nine ids 100001 to 100009 share one variable list, so a variable set in it appears in
    // the locals window of each of them.
    h.instanceVariables = [](int32_t id, const CVariableList** out) {
      if (!g_instanceAlive || id < 100001 || id > 100009) return false;
      *out = g_instanceVars;
      return true;
    };
    // A name that is not null decides alone and the id is ignored; a null name means a search by
    // id. On failure neither output is written.
    h.findInstance = [](int32_t id, const char* name, int32_t* found, std::string* objectName) {
      if (name != nullptr) {
        if (std::string(name) != "objPlayer") return false;
        *found = 100001;
      } else if (id >= 100001 && id <= 100009) {
        *found = id;
      } else {
        return false;
      }
      *objectName = "objPlayer";
      return true;
    };
    // Only the text 1/3 evaluates. Any other expression, score included, fails and leaves the
    // result unwritten.
    h.evaluate = [](const char* text, ScriptValue* result) {
      if (std::string(text) == "1/3") *result = ScriptValue_Real(1.0 / 3);
      return std::string(text) == "1/3";
    };
    h.setClipboard = [](const char* text) { g_clipboard = text; };
    // Each row is an id with its object's name and its sprite's name; row 0 is 100001 and row 1 is
    // 100002, which the double click test relies on.
    h.instances = [](std::vector<std::pair<int32_t, std::pair<std::string, std::string>>>* out) {
      out->push_back({100001, {"objPlayer", "sprPlayer"}});
      out->push_back({100002, {"objPlayer", "sprPlayer"}});
    };
    // The fake clears the pause flag itself, so form code that calls this hook leaves the game
    // unpaused.
    h.runStart = [] { g_RunGlobals.debugPaused = false; };
    h.debugStep = [] { ++g_steps; };
    h.requestRestart = [] { ++g_restarts; };
    DebugForm_SetHooks(h);
    DebugForm_Create();
    g_steps = g_restarts = 0;
    // Copied before the two flags below are forced, so that TearDown gives back the values from
    // before the test.
    saved_ = g_RunGlobals;
    g_RunGlobals.running = true;
    g_RunGlobals.debugPaused = false;
  }
  // A form over a settings text, with the rest of the hooks as above.
  static void CreateWithSettings(const char* text) {
    // Replaces the form SetUp made; the installed hooks stay. The text must be loaded before the
    // move, since the form owns the settings afterwards.
    auto ini = std::make_unique<IniFile>();
    ini->LoadFromString(text);
    DebugForm_Create(std::move(ini));
  }
  // The text a close writes, read back as section/key pairs.
  static std::map<std::string, std::string> CloseAndRead() {
    // Parses the closing text with the same IniFile class and flattens it, so that Watch0 in
    // section DebugForm is found under DebugForm/Watch0. If a key came twice in a section, the
    // later one would win.
    IniFile written;
    written.LoadFromString(DebugForm_Close().c_str());
    std::map<std::string, std::string> ini;
    for (IniSection* s = written.Sections(); s != nullptr; s = s->next)
      for (IniKey* k = s->keys; k != nullptr; k = k->next) ini[std::string(s->name) + "/" + k->key] = k->value;
    return ini;
  }
  // Static, so that the hooks, which are lambdas without captures, can count without a pointer to
  // the fixture.
  static inline int g_steps = 0, g_restarts = 0;
  RunGlobals saved_{};
  void TearDown() override {
    g_RunGlobals = saved_;
    // The form goes before the lists, so nothing it does while being destroyed can reach a deleted
    // list through the hooks.
    DebugForm_Destroy();
    delete g_globals;
    delete g_instanceVars;
  }
};

// A game that ends before the form's first update must not wipe the saved settings.
TEST_F(DebugFormTest, AFormClosedBeforeItsFirstUpdateWritesNothing) {
  CreateWithSettings("[DebugForm]\nNumWatches=1\nWatch0=score\n");
  // The result is an empty text, not a settings text with zero watches, so a caller can tell that
  // there is nothing to save.
  EXPECT_EQ(DebugForm_Close(), "");
}

// Whole numbers show no decimals; fractions show at least two, and more where the value needs
// them. So 0.1 gives two, 0.125 needs three but shows four, 0.000001 shows six, and 1/3, which
// never ends, stops at ten.
TEST_F(DebugFormTest, ValueTexts) {
  struct Case {
    ScriptValue value;
    const char* text;
  } cases[] = {
      {ScriptValue_Real(0.1), "0.10"},       {ScriptValue_Real(1.0 / 3), "0.3333333333"},
      {ScriptValue_Real(5), "5"},            {ScriptValue_Real(-2.5), "-2.50"},
      {ScriptValue_Real(0.125), "0.1250"},   {ScriptValue_Real(0.000001), "0.000001"},
      {ScriptValue_Real(0), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Debug_ValueToText(c.value), c.text) << c.text;
  ScriptValue s = ScriptValue_String("hello");
  EXPECT_EQ(Debug_ValueToText(s), "hello");
  ScriptValue_Free(&s);
  // Only the kind is set and no array is attached, so there is nothing to free; the kind alone
  // gives the empty text.
  ScriptValue array{};
  array.kind = VALUE_ARRAY;
  EXPECT_EQ(Debug_ValueToText(array), "");
}

// List 0 holds the names and list 1 the values, row by row. The 24 built-ins take rows 0 to 23, so
// the one stored variable lands in row 24 and the count is 25.
TEST_F(DebugFormTest, GlobalsListTheBuiltinsThenTheStoreAndKeepUnchangedLines) {
  ScriptValue v = ScriptValue_Real(3);
  g_globals->Set(Code_Variable_FindOrAdd("debug_form_total"), -1, &v);
  DebugForm_FillGlobals();
  const DebugWindow& w = DebugForm_State().windows[DEBUG_WINDOW_GLOBALS];
  ASSERT_EQ(w.lists[0].lines.size(), 25u);
  EXPECT_EQ(w.lists[0].lines[0], "mouse_x");
  EXPECT_EQ(w.lists[0].lines[2], "mouse_button");
  EXPECT_EQ(w.lists[0].lines[3], "mouse_button");
  EXPECT_EQ(w.lists[0].lines[23], "error_last");
  EXPECT_EQ(w.lists[1].lines[9], "12.50");   // score
  EXPECT_EQ(w.lists[1].lines[21], "0");      // secure_mode: not in the table
  EXPECT_EQ(w.lists[0].lines[24], "debug_form_total");
  EXPECT_EQ(w.lists[1].lines[24], "3");
  EXPECT_TRUE(w.dirty);
  // A second fill with nothing changed rewrites no line; one change rewrites one.
  const int32_t writes = w.lists[0].writes + w.lists[1].writes;
  // The reference w still looks at the form's own window, so its write counters show what this
  // second fill did.
  DebugForm_FillGlobals();
  EXPECT_EQ(w.lists[0].writes + w.lists[1].writes, writes);
  v = ScriptValue_Real(4);
  g_globals->Set(Code_Variable_FindOrAdd("debug_form_total"), -1, &v);
  DebugForm_FillGlobals();
  // Going from 3 to 4 changes the value line only; the name line beside it is the same text and is
  // not written again.
  EXPECT_EQ(w.lists[0].writes + w.lists[1].writes, writes + 1);
}

// Compiled game code keeps its variables in value slots: they follow the built-ins, before the
// variable stores, in both kinds of window.
TEST_F(DebugFormTest, ValueSlotsFollowTheBuiltinsInTheGlobalsAndLocals) {
  // Static because the hook below has no captures and hands out pointers to these values, which
  // must stay valid whenever the form reads them.
  static ScriptValue state, health, name;
  state = ScriptValue_Real(2);
  health = ScriptValue_Real(7.5);
  name = ScriptValue_String("Ann");
  // Starts from the installed hooks, so that setting the changed copy keeps all the other fakes.
  DebugFormHooks h = DebugForm_State().hooks;
  // Id 0 asks for the globals' slots and any other id for that instance's; an id with no slots
  // leaves the list as it came.
  h.slotVariables = [](int32_t id, std::vector<std::pair<std::string, const ScriptValue*>>* out) {
    if (id == 0) *out = {{"gameState", &state}, {"playerName", &name}};
    if (id == 100001) *out = {{"mHealth", &health}};
  };
  DebugForm_SetHooks(h);
  ScriptValue v = ScriptValue_Real(3);
  g_globals->Set(Code_Variable_FindOrAdd("debug_form_total"), -1, &v);
  g_instanceVars->Set(Code_Variable_FindOrAdd("debug_form_own"), -1, &v);
  DebugForm_FillGlobals();
  const DebugWindow& g = DebugForm_State().windows[DEBUG_WINDOW_GLOBALS];
  // 24 built-ins, two slots and one stored variable make 27 rows.
  ASSERT_EQ(g.lists[0].lines.size(), 27u);
  EXPECT_EQ(g.lists[0].lines[24] + "=" + g.lists[1].lines[24], "gameState=2");
  EXPECT_EQ(g.lists[0].lines[25] + "=" + g.lists[1].lines[25], "playerName=Ann");
  EXPECT_EQ(g.lists[0].lines[26], "debug_form_total");
  ASSERT_TRUE(Debug_OpenLocals("100001"));
  const DebugWindow& l = DebugForm_State().windows[3];
  // 49 built-ins, one slot and one stored variable make 51 rows, so the slot is in row 49 and the
  // store's variable in row 50.
  ASSERT_EQ(l.lists[0].lines.size(), 51u);
  EXPECT_EQ(l.lists[0].lines[49] + "=" + l.lists[1].lines[49], "mHealth=7.50");
  EXPECT_EQ(l.lists[0].lines[50], "debug_form_own");
  // Only this value holds a string; the other two are plain numbers with nothing to free.
  ScriptValue_Free(&name);
}

// The locals windows are numbers 3 to 8. An instance already shown keeps its window, a new one
// takes the next free window, and when all six are taken the last is given over to the newcomer.
TEST_F(DebugFormTest, LocalsWindowsOpenReuseAndEmpty) {
  // "0..." is always a number; a name is an object's; an unknown text opens nothing.
  EXPECT_FALSE(Debug_OpenLocals("0objPlayer"));
  EXPECT_TRUE(Debug_OpenLocals("objPlayer"));
  const DebugFormState& f = DebugForm_State();
  EXPECT_EQ(f.windows[3].instanceId, 100001);
  EXPECT_EQ(f.windows[3].title, "Instance Var: objPlayer (100001)");
  EXPECT_EQ(f.windows[3].lists[0].lines.size(), 49u);
  EXPECT_EQ(f.windows[3].lists[0].lines[15], "image_scale");
  EXPECT_EQ(f.windows[3].lists[1].lines[0], "100001");  // x, as the fake reads it
  // The same instance again: its window; then six more fill the rest and reuse the last.
  EXPECT_TRUE(Debug_OpenLocals("100001"));
  EXPECT_FALSE(f.windows[4].visible);
  // Instances 100002 to 100006 take windows 4 to 8 in turn, which uses up the last free one.
  for (int id = 100002; id <= 100006; ++id) EXPECT_TRUE(Debug_OpenLocals(std::to_string(id)));
  EXPECT_EQ(f.windows[8].instanceId, 100006);
  EXPECT_TRUE(Debug_OpenLocals("100007"));
  EXPECT_EQ(f.windows[8].instanceId, 100007);
  // Only window 8 changed hands; the one before it still shows its instance.
  EXPECT_EQ(f.windows[7].instanceId, 100005);
  // Its instance destroyed, a window shows two empty lists at the next refresh.
  g_instanceAlive = false;
  DebugForm_Update();
  EXPECT_TRUE(f.windows[3].lists[0].lines.empty());
  EXPECT_TRUE(f.windows[3].lists[1].lines.empty());
}

TEST_F(DebugFormTest, MessagesNewestFirstAndTheirCopy) {
  for (const char* m : {"first", "second", "third"}) DebugForm_AddMessage(m);
  const DebugList& list = DebugForm_State().windows[DEBUG_WINDOW_MESSAGES].lists[0];
  EXPECT_EQ(list.lines, (std::vector<std::string>{"third", "second", "first"}));
  // An empty selection stands for the whole list, and each message is followed by a line break.
  DebugForm_CopyMessages({});
  EXPECT_EQ(g_clipboard, "third\nsecond\nfirst\n");
  DebugForm_CopyMessages({2, 0});
  EXPECT_EQ(g_clipboard, "first\nthird\n");
}

TEST_F(DebugFormTest, WatchesAndTheSavedSettings) {
  CreateWithSettings("");
  // Paused so that the close further down has something to resume.
  g_RunGlobals.debugPaused = true;
  DebugForm_AddWatch("1/3");
  DebugForm_AddWatch("1+");
  // Evaluates both watches, and is also the first update, without which the close would write no
  // settings at all.
  DebugForm_Update();
  EXPECT_EQ(DebugForm_State().watches[0].value, "0.3333333333");
  EXPECT_EQ(DebugForm_State().watches[1].value, "Unable to evaluate");
  DebugWindow& messages = DebugForm_State().windows[DEBUG_WINDOW_MESSAGES];
  // The sides are left, top, right and bottom, in that order. They are set before the window is
  // shown, so it keeps them instead of being given a place of its own.
  messages.rect[0] = 10, messages.rect[1] = 20, messages.rect[2] = 310, messages.rect[3] = 220;
  DebugForm_ShowWindow(DEBUG_WINDOW_MESSAGES);
  std::map<std::string, std::string> ini = CloseAndRead();
  // Closing the form resumes a paused game.
  EXPECT_FALSE(g_RunGlobals.debugPaused);
  EXPECT_TRUE(g_RunGlobals.running);
  EXPECT_EQ(ini["DebugForm/Watch0"], "1/3");
  // A watch that cannot be evaluated is still saved, exactly as typed.
  EXPECT_EQ(ini["DebugForm/Watch1"], "1+");
  EXPECT_EQ(ini["DebugForm/NumWatches"], "2");
  EXPECT_EQ(ini["MessagesWindow/Visible"], "true");
  EXPECT_EQ(ini["MessagesWindow/left"], "10");
  EXPECT_EQ(ini["MessagesWindow/bottom"], "220");
  // The key is written even for a window that shows no instance.
  EXPECT_EQ(ini.count("MessagesWindow/InstanceID"), 1u);
  for (const char* s : {"GlobalsWindow", "InstancesWindow", "LocalsWindow3", "LocalsWindow8"}) {
    EXPECT_EQ(ini[std::string(s) + "/Visible"], "false") << s;
    // Asked with count, because reading through the map's brackets would create the missing key. A
    // hidden window saves that it is hidden but none of its sides.
    EXPECT_EQ(ini.count(std::string(s) + "/left"), 0u) << s;
  }
}

TEST_F(DebugFormTest, SettingsAppliedAtTheFirstUpdate) {
  // Turned on first, so that the setting FPSVisible=false has a bit to clear.
  g_RunGlobals.overlayFlags = kOverlayFrameRateBars;
  CreateWithSettings(
      "[DebugForm]\nFPSVisible=false\nNumWatches=3\nWatch0=1/3\nWatch2=score\n"
      "[MessagesWindow]\nVisible=true\nleft=5\ntop=6\nright=205\nbottom=306\n"
      "[GlobalsWindow]\nVisible=false\nleft=1\ntop=1\nright=50\n"
      "[LocalsWindow4]\nVisible=true\nInstanceID=100003\n");
  const DebugFormState& f = DebugForm_State();
  EXPECT_FALSE(f.active);
  DebugForm_Update();
  EXPECT_TRUE(f.active);
  EXPECT_EQ(g_RunGlobals.overlayFlags & kOverlayFrameRateBars, 0u);
  // A missing "Watch1" is skipped.
  ASSERT_EQ(f.watches.size(), 2u);
  // NumWatches tells how many keys to look for, not how many watches result: with Watch1 absent,
  // Watch2 becomes the watch at index 1.
  EXPECT_EQ(f.watches[1].expression, "score");
  const DebugWindow& messages = f.windows[DEBUG_WINDOW_MESSAGES];
  EXPECT_TRUE(messages.visible);
  EXPECT_EQ(messages.rect[0], 5);
  EXPECT_EQ(messages.rect[3], 306);
  // Three of four sides are no rectangle; a hidden window stays hidden.
  EXPECT_FALSE(f.windows[DEBUG_WINDOW_GLOBALS].visible);
  EXPECT_EQ(f.windows[DEBUG_WINDOW_GLOBALS].rect[0], 0);
  // The section's number picks the window, so window 4 opens although window 3 is not in use. The
  // instance's store is empty, which leaves just the 49 built-in rows.
  EXPECT_TRUE(f.windows[4].visible);
  EXPECT_EQ(f.windows[4].instanceId, 100003);
  EXPECT_EQ(f.windows[4].lists[0].lines.size(), 49u);
}

TEST_F(DebugFormTest, WindowsWithoutARectangleCascadeFromTheForm) {
  DebugFormState& f = DebugForm_State();
  f.formLeft = 100, f.formTop = 50;
  DebugForm_ShowWindow(DEBUG_WINDOW_GLOBALS);
  DebugForm_ShowWindow(DEBUG_WINDOW_INSTANCES);
  DebugForm_ShowWindow(DEBUG_WINDOW_MESSAGES);
  const DebugWindow& third = f.windows[DEBUG_WINDOW_MESSAGES];
  // With the form's corner at 100, 50, the third window shown stands 24 to the right and 96 below
  // it: 100 + 24 = 124 and 50 + 96 = 146.
  EXPECT_EQ(third.rect[0], 124);
  EXPECT_EQ(third.rect[1], 146);
  EXPECT_EQ(third.rect[2] - third.rect[0], kDebugWindowWidth);
  EXPECT_EQ(f.windows[DEBUG_WINDOW_INSTANCES].lists[1].lines,
            (std::vector<std::string>{"objPlayer", "objPlayer"}));
}

TEST_F(DebugFormTest, RunCommandsFollowTheRunAndPauseFlags) {
  RunGlobals& run = g_RunGlobals;
  DebugForm_Command(DEBUG_CMD_STEP);  // not paused: nothing
  EXPECT_EQ(g_steps, 0);
  DebugForm_Command(DEBUG_CMD_PAUSE);
  EXPECT_TRUE(run.debugPaused);
  DebugForm_Command(DEBUG_CMD_STEP);
  // The first step left the game paused, so this second one is passed on too.
  DebugForm_Command(DEBUG_CMD_STEP);
  EXPECT_EQ(g_steps, 2);
  DebugForm_Command(DEBUG_CMD_RUN);
  EXPECT_FALSE(run.debugPaused);
  DebugForm_Command(DEBUG_CMD_RESTART);
  EXPECT_EQ(g_restarts, 1);
  // A restart also hides the form.
  EXPECT_FALSE(DebugForm_State().shown);
  DebugForm_Command(DEBUG_CMD_STOP);
  EXPECT_FALSE(run.running);
  DebugForm_Command(DEBUG_CMD_RESTART);  // not running: nothing
  EXPECT_EQ(g_restarts, 1);
}

// A command that needs text only records a question in f.input, and DebugForm_AnswerInput then
// completes it. An input command of 0 means that no question is open.
TEST_F(DebugFormTest, WatchCommandsAskAndActOnTheAnswer) {
  const DebugFormState& f = DebugForm_State();
  DebugForm_Command(DEBUG_CMD_ADD_WATCH);
  EXPECT_EQ(f.input.caption, "Provide an expression");
  EXPECT_EQ(f.input.prompt, "Please type in the expression");
  DebugForm_AnswerInput(true, "1/3");
  EXPECT_EQ(f.input.command, 0);
  ASSERT_EQ(f.watches.size(), 1u);
  EXPECT_EQ(f.watches[0].value, "0.3333333333");
  DebugForm_Command(DEBUG_CMD_ADD_WATCH);
  // A refused answer closes the question and drops its text, so there is still one watch.
  DebugForm_AnswerInput(false, "ignored");
  DebugForm_Command(DEBUG_CMD_CHANGE_WATCH);  // nothing selected: no question
  EXPECT_EQ(f.input.command, 0);
  DebugForm_State().watchSelected = 0;
  DebugForm_Command(DEBUG_CMD_CHANGE_WATCH);
  EXPECT_EQ(f.input.caption, "Provide an expression.");
  // Changing a watch offers its present expression as the text to edit.
  EXPECT_EQ(f.input.initial, "1/3");
  DebugForm_AnswerInput(true, "1+");
  EXPECT_EQ(f.watches[0].expression, "1+");
  EXPECT_EQ(f.watches[0].value, "Unable to evaluate");
  // Acts on the selected watch at once, without a question.
  DebugForm_Command(DEBUG_CMD_DELETE_WATCH);
  EXPECT_TRUE(f.watches.empty());
  // Double clicks add a global's name, a local's "(id).name", or open an instance.
  DebugForm_ShowWindow(DEBUG_WINDOW_GLOBALS);
  // Row 9 of the globals is score.
  DebugForm_DoubleClick(DEBUG_WINDOW_GLOBALS, 9);
  DebugForm_ShowWindow(DEBUG_WINDOW_INSTANCES);
  DebugForm_DoubleClick(DEBUG_WINDOW_INSTANCES, 1);
  EXPECT_EQ(f.windows[3].instanceId, 100002);
  DebugForm_DoubleClick(3, 0);
  ASSERT_EQ(f.watches.size(), 2u);
  EXPECT_EQ(f.watches[0].expression, "score");
  EXPECT_EQ(f.watches[1].expression, "(100002).x");
  DebugForm_Command(DEBUG_CMD_CLEAR_WATCHES);
  EXPECT_TRUE(f.watches.empty());
  DebugForm_Command(DEBUG_CMD_SHOW_LOCALS);
  EXPECT_EQ(f.input.caption, "Showing Local Variables.");
  DebugForm_AnswerInput(true, "100005");
  // Window 3 is still taken by 100002, so this instance opens in the next one.
  EXPECT_EQ(f.windows[4].instanceId, 100005);
}

// The selection is one byte per line, kept in step with the list: a new message goes in at the top
// and moves the mark on the first message from index 1 to 2. These messages bring their own line
// break, and the copy does not add a second.
TEST_F(DebugFormTest, SelectedMessagesFollowTheirLines) {
  DebugForm_AddMessage("first\n");
  DebugForm_AddMessage("second\n");
  DebugForm_State().messageSelected[1] = 1;  // "first"
  DebugForm_AddMessage("third\n");
  DebugForm_CopySelectedMessages();
  EXPECT_EQ(g_clipboard, "first\n");
  // With nothing selected, the copy takes every message.
  DebugForm_State().messageSelected.assign(3, 0);
  DebugForm_CopySelectedMessages();
  EXPECT_EQ(g_clipboard, "third\nsecond\nfirst\n");
}

TEST_F(DebugFormTest, TheWheelMovesSelections) {
  DebugFormState& f = DebugForm_State();
  for (const char* w : {"a", "b"}) DebugForm_AddWatch(w);
  DebugForm_WheelWatches(1);  // away from the user: down, from no selection to line 0
  EXPECT_EQ(f.watchSelected, 0);
  DebugForm_WheelWatches(1);
  EXPECT_EQ(f.watchSelected, 1);
  DebugForm_WheelWatches(1);  // past the end: cleared
  EXPECT_EQ(f.watchSelected, -1);
  DebugForm_ShowWindow(DEBUG_WINDOW_GLOBALS);
  f.windows[DEBUG_WINDOW_GLOBALS].selected = 1;
  DebugForm_WheelWindow(DEBUG_WINDOW_GLOBALS, 1);  // away from the user: up
  DebugForm_WheelWindow(DEBUG_WINDOW_GLOBALS, 1);  // stops at line 0
  EXPECT_EQ(f.windows[DEBUG_WINDOW_GLOBALS].selected, 0);
  // A turn of three still moves one line: only its direction counts.
  DebugForm_WheelWindow(DEBUG_WINDOW_GLOBALS, -3);
  EXPECT_EQ(f.windows[DEBUG_WINDOW_GLOBALS].selected, 1);
  // Messages: the first selected line hands its selection to the neighbour, never past an end.
  for (const char* m : {"x", "y", "z"}) DebugForm_AddMessage(m);
  DebugForm_WheelWindow(DEBUG_WINDOW_MESSAGES, -1);
  EXPECT_EQ(f.messageSelected, (std::vector<uint8_t>{0, 1, 0}));
  DebugForm_WheelWindow(DEBUG_WINDOW_MESSAGES, -1);
  DebugForm_WheelWindow(DEBUG_WINDOW_MESSAGES, -1);
  EXPECT_EQ(f.messageSelected, (std::vector<uint8_t>{0, 0, 1}));
}

}  // namespace
