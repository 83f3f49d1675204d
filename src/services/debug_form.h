// The local debugger form of debug mode, as a model: its watches and the lines of its info
// windows (globals, instances, messages, six locals windows). A drawing layer shows the lines;
// tests read them. The game state comes through DebugFormHooks, filled by the runner's wiring.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/script_value.h"
#include "data/ini_file.h"

class CVariableList;

// One list box: its lines, and how many line writes it took (unchanged lines are not rewritten).
struct DebugList {
  std::vector<std::string> lines;
  int32_t writes = 0;
};
// Rewrites line `index` only when its text differs (a line past the end is appended).
void DebugList_SetLine(DebugList* list, int32_t index, const std::string& text);
// Deletes lines from the end down to `count`; true when the count changed.
bool DebugList_Truncate(DebugList* list, size_t count);

// Display text of a value: the text of a string; a real as an integer when it is one (within
// 1e-12), else with 2, 4, 6 or 8 decimals when that many are exact, else "%10.10f"; nothing for
// an array.
std::string Debug_ValueToText(const ScriptValue& value);

constexpr int32_t kDebugGlobalNameCount = 24;
constexpr int32_t kDebugLocalNameCount = 49;
extern const char* const kDebugGlobalNames[kDebugGlobalNameCount];
extern const char* const kDebugLocalNames[kDebugLocalNameCount];

enum DebugWindowIndex : int32_t {
  DEBUG_WINDOW_GLOBALS = 0,
  DEBUG_WINDOW_INSTANCES = 1,
  DEBUG_WINDOW_MESSAGES = 2,
  DEBUG_WINDOW_FIRST_LOCALS = 3,
  DEBUG_WINDOW_COUNT = 9,
};

// The menu and toolbar commands, by their ids.
enum DebugCommand : int32_t {
  DEBUG_CMD_RUN = 32771,
  DEBUG_CMD_PAUSE = 32772,
  DEBUG_CMD_STEP = 32773,
  DEBUG_CMD_RESTART = 32774,
  DEBUG_CMD_STOP = 32775,
  DEBUG_CMD_ADD_WATCH = 32776,
  DEBUG_CMD_DELETE_WATCH = 32777,
  DEBUG_CMD_CLEAR_WATCHES = 32778,
  DEBUG_CMD_CHANGE_WATCH = 32779,
  DEBUG_CMD_SHOW_GLOBALS = 32786,
  DEBUG_CMD_SHOW_LOCALS = 32787,
  DEBUG_CMD_SHOW_INSTANCES = 32788,
  DEBUG_CMD_SHOW_MESSAGES = 32789,
};

// Bit of the run globals' overlay flags that the form's "Display FPS" box switches: the
// frame-rate bars.
constexpr uint32_t kOverlayFrameRateBars = 2;

// Size of an info window placed without a saved rectangle.
constexpr int32_t kDebugWindowWidth = 300;
constexpr int32_t kDebugWindowHeight = 280;

struct DebugWindow {
  std::string section;       // its section in "Debug.ini"
  std::string title;
  DebugList lists[3];        // names/values; ids/objects/sprites; messages
  int32_t instanceId = 0;    // locals windows: the instance shown, -1 for none
  int32_t selected = -1;     // the current line (every list of the window)
  bool visible = false;
  bool dirty = false;        // the line count changed: the scroll range must be recomputed
  bool placed = false;       // rect was set by the form: the drawing moves the window there once
  int32_t rect[4] = {0, 0, 0, 0};  // saved left, top, right, bottom
};

// A question the form puts to the user (add or change a watch, name an instance); the drawing
// shows it and answers with DebugForm_AnswerInput.
struct DebugInputRequest {
  int32_t command = 0;  // 0: none pending
  std::string caption, prompt, initial;
};

struct DebugWatch {
  std::string expression;
  std::string value;
};

struct DebugFormHooks {
  // A built-in variable by name on an instance (id; 0 for the globals window's reads); false
  // when there is no such variable.
  bool (*readBuiltin)(int32_t instanceId, const char* name, ScriptValue* out) = nullptr;
  const CVariableList* (*globals)() = nullptr;
  // The variables compiled game code keeps in value slots, by name in slot order: the global
  // slots for id 0, else the live, active instance's slots (none without such an instance).
  // The values stay valid until the game runs on.
  void (*slotVariables)(int32_t instanceId, std::vector<std::pair<std::string, const ScriptValue*>>* out) = nullptr;
  // The live, active instance's own variable store; false when there is no such instance.
  bool (*instanceVariables)(int32_t id, const CVariableList** out) = nullptr;
  // The first active instance of the room whose id is `id` or whose object is named `name`
  // (name may be null); its id and object name; false when none.
  bool (*findInstance)(int32_t id, const char* name, int32_t* foundId, std::string* objectName) = nullptr;
  // The room's active instances: id, object name and sprite name, in room order.
  void (*instances)(std::vector<std::pair<int32_t, std::pair<std::string, std::string>>>* out) = nullptr;
  bool (*evaluate)(const char* text, ScriptValue* result) = nullptr;
  void (*setClipboard)(const char* text) = nullptr;
  // The counters of the form: frame rate of the last whole second, measured rate, texture
  // changes and vertex batches of the frame, instances of the room.
  void (*counters)(int32_t* roomSpeed, double* fpsReal, int32_t* textureSwaps, int32_t* batches,
                   int32_t* instances) = nullptr;
  // The first active instance under the mouse (false: none), and whether a mouse button is
  // down with Ctrl held.
  bool (*mouseInstance)(int32_t* id, bool* ctrlClick) = nullptr;
  // The game's run control: resume with fresh frame timing, one untimed frame, ask for a
  // restart, one timed frame, end the game.
  void (*runStart)() = nullptr;
  void (*debugStep)() = nullptr;
  void (*requestRestart)() = nullptr;
  void (*runFrame)() = nullptr;
  void (*endGame)() = nullptr;
};

// The form's labels, in the order of the form.
struct DebugFormLabels {
  std::string roomSpeed = "Room Speed: ###";
  std::string instances = "Inst: ###";
  std::string mouseId = "MouseID: ###";
  std::string fps = "FPS:###";
  std::string textureSwaps = "Num Tex Swaps:####";
  std::string batches = "Num Vertex Batches:####";
};

struct DebugFormState {
  DebugFormHooks hooks;
  bool exists = false;
  bool shown = false;   // the form's own window
  bool active = false;  // settings applied, not yet closed
  bool loaded = false;
  std::unique_ptr<IniFile> settings;  // "Debug.ini"; null when none could be made
  DebugWindow windows[DEBUG_WINDOW_COUNT];
  std::vector<DebugWatch> watches;
  int32_t watchSelected = -1;
  std::vector<uint8_t> messageSelected;  // one flag per line of the messages window
  DebugFormLabels labels;
  DebugInputRequest input;
  // Where info windows without a rectangle open, offset from (the drawing sets it).
  int32_t formLeft = 0, formTop = 0;
};
DebugFormState& DebugForm_State();
void DebugForm_SetHooks(const DebugFormHooks& hooks);

// A fresh form: sections named, every window hidden, the form shown; `settings` is its
// "Debug.ini" (applied at the first update, written at close).
void DebugForm_Create(std::unique_ptr<IniFile> settings = nullptr);
void DebugForm_Destroy();
// The per-step refresh: settings applied the first time; counters, the instance under the
// mouse, watches evaluated, visible windows refilled.
void DebugForm_Update();
// Reads the settings: the frame-rate overlay, each window's visibility and rectangle, the
// watches. Without a settings file only the flags are set.
void DebugForm_Load();
// Hides the form, resumes a paused game, writes the settings and saves them (returns the text
// written, empty without a settings file). The form still exists until destroyed.
std::string DebugForm_Close();
// Runs a menu or toolbar command.
void DebugForm_Command(int32_t command);
// The answer to the pending input request (ok false: cancelled).
void DebugForm_AnswerInput(bool ok, const std::string& text);
// Shows a window (placed first when it has no rectangle) and fills it; hides one.
void DebugForm_ShowWindow(int32_t window);
void DebugForm_HideWindow(int32_t window);
int32_t DebugForm_CountVisibleWindows();
// A double click on a line: globals add the name as a watch, locals add "(id).name", the
// instances window opens the instance's locals.
void DebugForm_DoubleClick(int32_t window, int32_t line);
// The mouse wheel over the watches (turns > 0 away from the user): the selection moves down a
// line per turn away, up per turn towards; it stops at line 0 and is cleared past the end.
void DebugForm_WheelWatches(int32_t turns);
// The mouse wheel over an info window: the selection moves up a line per turn away, down per
// turn towards. The messages window moves its first selected line (or line 0) to the neighbour,
// and nothing happens past either end.
void DebugForm_WheelWindow(int32_t window, int32_t turns);
// Copies the selected message lines, or all of them when none is selected.
void DebugForm_CopySelectedMessages();
void DebugForm_AddWatch(const std::string& expression);
void DebugForm_EvaluateWatches();
void DebugForm_FillGlobals();
void DebugForm_FillInstances();
void DebugForm_FillLocals(int32_t window);
// Console hook: the message goes on top of the messages window.
void DebugForm_AddMessage(const char* text);
// The selected message lines (or all when none), each ending in a line feed, to the clipboard.
void DebugForm_CopyMessages(const std::vector<int32_t>& selected);
// The locals window for an instance: the one showing it, else the first hidden, else the last.
int32_t DebugForm_GetLocalsWindow(int32_t instanceId);
// Opens a locals window for "id" or an object name (a text beginning with "0" is a number);
// false when no instance matches.
bool Debug_OpenLocals(const std::string& text, int32_t window = -1);
// "Debug.ini" as (section, key, value) in the order written.
std::vector<std::pair<std::string, std::pair<std::string, std::string>>> DebugForm_Settings();
