// The local debugger form of debug mode, as a model: its watches and the lines of its info
// windows (globals, instances, messages, six locals windows). A drawing layer shows the lines;
// tests read them. The game state comes through DebugFormHooks, filled by the runner's wiring.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/script_value.h"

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

struct DebugWindow {
  std::string section;       // its section in "Debug.ini"
  std::string title;
  DebugList lists[3];        // names/values; ids/objects/sprites; messages
  int32_t instanceId = 0;    // locals windows: the instance shown, -1 for none
  bool visible = false;
  bool dirty = false;        // the line count changed: the scroll range must be recomputed
  int32_t rect[4] = {0, 0, 0, 0};  // saved left, top, right, bottom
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
  // The live, active instance's own variable store; false when there is no such instance.
  bool (*instanceVariables)(int32_t id, const CVariableList** out) = nullptr;
  // The first active instance of the room whose id is `id` or whose object is named `name`
  // (name may be null); its id and object name; false when none.
  bool (*findInstance)(int32_t id, const char* name, int32_t* foundId, std::string* objectName) = nullptr;
  // The room's active instances: id, object name and sprite name, in room order.
  void (*instances)(std::vector<std::pair<int32_t, std::pair<std::string, std::string>>>* out) = nullptr;
  bool (*evaluate)(const char* text, ScriptValue* result) = nullptr;
  void (*setClipboard)(const char* text) = nullptr;
};

struct DebugFormState {
  DebugFormHooks hooks;
  bool exists = false;
  DebugWindow windows[DEBUG_WINDOW_COUNT];
  std::vector<DebugWatch> watches;
  bool fpsVisible = true;
};
DebugFormState& DebugForm_State();
void DebugForm_SetHooks(const DebugFormHooks& hooks);

// A fresh form: sections named, every window hidden.
void DebugForm_Create();
void DebugForm_Destroy();
// The per-step refresh: watches evaluated, visible windows refilled.
void DebugForm_Update();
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
