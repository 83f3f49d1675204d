/*
 * Keeps the state behind a debug form for a running game: watches, variable lists, an instance
 * list, messages and their windows, with drawing left to whoever reads that state. Everything
 * lives in one shared state object, and the game is reached through optional hooks that are tested
 * before use. Create sets up an empty form, the first Update loads the saved settings, and later
 * Updates refresh labels, watches and the visible variable and instance windows. User input
 * arrives as commands, answers, clicks and wheel turns, and Close turns the state back into
 * settings text.
 */
#include "services/debug_form.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/memory_manager.h"
#include "core/run_globals.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "data/ini_file.h"

// The order here is the row order at the top of the globals window. The array size comes from the
// header constant, so the two must change together: with too few names the rest would be null
// pointers, and DebugForm_FillGlobals builds a std::string from each entry.
const char* const kDebugGlobalNames[kDebugGlobalNameCount] = {
    "mouse_x", "mouse_y", "mouse_button", "mouse_button", "mouse_lastbutton", "keyboard_key",
    "keyboard_lastkey", "keyboard_lastchar", "keyboard_string", "score", "lives", "health", "room",
    "room_width", "room_height", "room_speed", "room_persistent", "cursor_sprite", "working_directory",
    "temp_directory", "program_directory", "secure_mode", "error_occurred", "error_last"};

// Read per instance by DebugForm_FillLocals, in this order. The same rule on the size constant
// holds as for the global names.
const char* const kDebugLocalNames[kDebugLocalNameCount] = {
    "x", "y", "direction", "speed", "hspeed", "vspeed", "friction", "gravity", "gravity_direction", "id",
    "object_index", "sprite_index", "image_index", "image_angle", "image_speed", "image_scale",
    "image_alpha", "mask_index", "solid", "visible", "persistent", "depth", "path_index",
    "path_position", "path_orientation", "path_scale", "phy_rotation", "phy_position_x",
    "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x", "phy_linear_velocity_y",
    "phy_speed_x", "phy_speed_y", "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass",
    "phy_inertia", "phy_com_x", "phy_com_y", "phy_dynamic", "phy_kinematic", "phy_sleeping",
    "phy_collision_points", "phy_collision_x", "phy_collision_y", "phy_col_normal_x",
    "phy_col_normal_y"};

// Built on first use and then kept for the whole run. Create and Destroy assign into this object
// and do not replace it, so a reference to it stays valid across both.
DebugFormState& DebugForm_State() {
  static DebugFormState state;
  return state;
}

void DebugForm_SetHooks(const DebugFormHooks& hooks) { DebugForm_State().hooks = hooks; }

namespace {

DebugFormState& F() { return DebugForm_State(); }

// Variables of a store in bucket order: (name, value text).
void FillVariables(const CVariableList* store, DebugList* names, DebugList* values, int32_t* line) {
  if (store == nullptr) return;
  for (int32_t b = 0; b < CVariableList::kBuckets; ++b) {
    for (const VariableNode* n = store->Bucket(b); n != nullptr; n = n->bucketNext) {
      const char* name = Code_Variable_NameOf(n->id);
      DebugList_SetLine(names, *line, name ? name : "");
      DebugList_SetLine(values, *line, Debug_ValueToText(n->value));
      ++*line;
    }
  }
}

// Variables of compiled game code in value slots (id 0: the global ones): (name, value text).
void FillSlots(int32_t instanceId, DebugList* names, DebugList* values, int32_t* line) {
  // Without the hook the counter stays put, so the next fill step continues on the same line.
  if (F().hooks.slotVariables == nullptr) return;
  std::vector<std::pair<std::string, const ScriptValue*>> slots;
  F().hooks.slotVariables(instanceId, &slots);
  for (const auto& [name, value] : slots) {
    DebugList_SetLine(names, *line, name);
    DebugList_SetLine(values, *line, Debug_ValueToText(*value));
    ++*line;
  }
}

// Turns one built-in variable into text. A missing hook or a failed read both show as "0". The
// value is freed only after its text has been copied out.
std::string BuiltinText(int32_t instanceId, const char* name) {
  ScriptValue v = ScriptValue_Real(0);
  if (F().hooks.readBuiltin && !F().hooks.readBuiltin(instanceId, name, &v)) v = ScriptValue_Real(0);
  std::string text = Debug_ValueToText(v);
  ScriptValue_Free(&v);
  return text;
}

void Truncate(DebugWindow& w, int32_t lists, size_t count) {
  bool changed = false;
  // The |= form has no short circuit, so all the lists are cut even after the first one reports a
  // change; name and value columns must keep equal lengths.
  for (int32_t i = 0; i < lists; ++i) changed |= DebugList_Truncate(&w.lists[i], count);
  if (changed) w.dirty = true;
}

}  // namespace

void DebugList_SetLine(DebugList* list, int32_t index, const std::string& text) {
  const auto i = static_cast<size_t>(index);
  if (i < list->lines.size() && list->lines[i] == text) return;
  ++list->writes;
  if (i < list->lines.size()) {
    list->lines[i] = text;
  } else {
    list->lines.resize(i + 1);
    list->lines[i] = text;
  }
}

// Cuts rows left over from a longer earlier fill. It does not touch the writes counter; the result
// tells the caller that the length changed.
bool DebugList_Truncate(DebugList* list, size_t count) {
  if (list->lines.size() <= count) return false;
  list->lines.resize(count);
  return true;
}

// Strings pass through as they are, reals are formatted, and other kinds give an empty text. A
// real gets the shortest of a few fixed precisions that holds it within a small tolerance: 3 gives
// "3", 0.5 gives "0.50", 0.125 fails at scale 100 but fits 10000 and gives "0.1250", and 1/3 fits
// none and gives "0.3333333333".
std::string Debug_ValueToText(const ScriptValue& v) {
  const uint32_t kind = ScriptValue_Kind(v);
  if (kind == VALUE_STRING) return ScriptValue_Text(v);
  if (kind != VALUE_REAL) return "";
  const double x = v.real;
  char text[320];
  const double n = std::nearbyint(x);
  auto exact = [x](double scale) { return std::fabs(x * scale - std::nearbyint(x * scale)) < 1e-12; };
  // The size limit keeps the cast inside the range of long long. A larger whole number such as
  // 1e20 goes on to the next test and prints with two decimals. NaN and infinity fail all these
  // comparisons and reach the last branch.
  if (std::fabs(x - n) < 1e-12 && std::fabs(n) < 9.2e18) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
  } else if (exact(100)) {
    std::snprintf(text, sizeof text, "%.2f", x);
  } else if (exact(10000)) {
    std::snprintf(text, sizeof text, "%.4f", x);
  } else if (exact(1000000)) {
    std::snprintf(text, sizeof text, "%.6f", x);
  } else if (exact(1e8)) {
    std::snprintf(text, sizeof text, "%.8f", x);
  } else {
    std::snprintf(text, sizeof text, "%10.10f", x);
  }
  return text;
}

void DebugForm_Create(std::unique_ptr<IniFile> settings) {
  DebugFormState& f = F();
  // The reset below wipes the whole state, so the hooks are copied out first and put back. They
  // can therefore be set once, before the form is created.
  const DebugFormHooks hooks = f.hooks;
  f = DebugFormState{};
  f.hooks = hooks;
  f.exists = true;
  f.shown = true;
  // Must follow the reset, which would otherwise drop the settings again. They are only stored
  // here; DebugForm_Load reads them at the first update.
  f.settings = std::move(settings);
  f.windows[DEBUG_WINDOW_GLOBALS].section = "GlobalsWindow";
  f.windows[DEBUG_WINDOW_GLOBALS].title = "Globals";
  f.windows[DEBUG_WINDOW_INSTANCES].section = "InstancesWindow";
  f.windows[DEBUG_WINDOW_INSTANCES].title = "Instances";
  f.windows[DEBUG_WINDOW_MESSAGES].section = "MessagesWindow";
  f.windows[DEBUG_WINDOW_MESSAGES].title = "Messages";
  for (int32_t w = DEBUG_WINDOW_FIRST_LOCALS; w < DEBUG_WINDOW_COUNT; ++w) {
    // The number is the window's index among all windows, not a count from zero. It is part of the
    // saved section name, so shifting the window constants would detach existing settings from
    // their windows.
    f.windows[w].section = "LocalsWindow" + std::to_string(w);
    f.windows[w].title = "Locals";
    // A negative id means that no instance is attached; DebugForm_FillLocals then leaves the
    // window empty.
    f.windows[w].instanceId = -1;
  }
}

void DebugForm_Destroy() {
  DebugFormState& f = F();
  const DebugFormHooks hooks = f.hooks;
  f = DebugFormState{};
  f.hooks = hooks;
}

void DebugForm_AddWatch(const std::string& expression) { F().watches.push_back({expression, ""}); }

namespace {

bool FpsVisible() { return (g_RunGlobals.overlayFlags & kOverlayFrameRateBars) != 0; }

void SetFpsVisible(bool on) {
  if (on)
    g_RunGlobals.overlayFlags |= kOverlayFrameRateBars;
  else
    g_RunGlobals.overlayFlags &= ~kOverlayFrameRateBars;
}

void UpdateLabels() {
  DebugFormState& f = F();
  int32_t roomSpeed = 0, swaps = 0, batches = 0, instances = 0;
  double fpsReal = 0;
  if (f.hooks.counters) f.hooks.counters(&roomSpeed, &fpsReal, &swaps, &batches, &instances);
  f.labels.roomSpeed = "Room Speed: " + std::to_string(roomSpeed);
  // The cast drops the fraction: 59.9 shows as 59.
  f.labels.fps = "FPS: " + std::to_string(static_cast<int64_t>(fpsReal));
  f.labels.textureSwaps = "Num Tex Swaps: " + std::to_string(swaps);
  f.labels.batches = "Num Vertex Batches: " + std::to_string(batches);
  f.labels.instances = "inst: " + std::to_string(instances);
}

// The instance under the mouse names the label; a click on it with Ctrl held opens its locals.
void UpdateMouseInstance() {
  DebugFormState& f = F();
  int32_t id = 0;
  bool ctrlClick = false;
  if (!f.hooks.mouseInstance || !f.hooks.mouseInstance(&id, &ctrlClick)) {
    f.labels.mouseId = "mouse id: ";
    return;
  }
  // The id goes through text because Debug_OpenLocals also serves typed input; it parses the
  // number back.
  if (ctrlClick) Debug_OpenLocals(std::to_string(id));
  f.labels.mouseId = "mouse id: " + std::to_string(id);
}

// A null default is passed so that callers can tell a missing key from a value. Without settings
// every key counts as missing.
const char* IniRead(const char* section, const char* key) {
  return F().settings ? F().settings->ReadString(section, key, nullptr) : nullptr;
}

}  // namespace

// Runs once per created form, from the first DebugForm_Update. The loaded flag is set even without
// settings, which stops further attempts and also allows DebugForm_Close to write.
void DebugForm_Load() {
  DebugFormState& f = F();
  f.loaded = true;
  f.active = true;
  if (!f.settings) return;
  const char* fps = IniRead("DebugForm", "FPSVisible");
  // Only the exact text "false" acts; a missing key or another text leaves the overlay flag as it
  // was.
  if (fps != nullptr && std::string(fps) == "false") SetFpsVisible(false);
  bool marked[DEBUG_WINDOW_COUNT] = {};
  for (int32_t i = 0; i < DEBUG_WINDOW_COUNT; ++i) {
    DebugWindow& w = f.windows[i];
    const char* visible = IniRead(w.section.c_str(), "Visible");
    marked[i] = visible != nullptr && std::string(visible) == "true";
    const char* sides[4] = {IniRead(w.section.c_str(), "left"), IniRead(w.section.c_str(), "top"),
                            IniRead(w.section.c_str(), "right"), IniRead(w.section.c_str(), "bottom")};
    // A rectangle is taken only when all four sides are present. Otherwise the window keeps its
    // zero width, which makes DebugForm_ShowWindow choose a position.
    if (sides[0] && sides[1] && sides[2] && sides[3]) {
      for (int32_t k = 0; k < 4; ++k) w.rect[k] = static_cast<int32_t>(std::strtol(sides[k], nullptr, 10));
      w.placed = true;
    }
  }
  // Windows are shown in a second pass, after all rectangles have been read, because showing a
  // window without one assigns it a cascaded position.
  for (int32_t i = 0; i < DEBUG_WINDOW_FIRST_LOCALS; ++i)
    if (marked[i]) DebugForm_ShowWindow(i);
  for (int32_t i = DEBUG_WINDOW_FIRST_LOCALS; i < DEBUG_WINDOW_COUNT; ++i) {
    const char* id = IniRead(f.windows[i].section.c_str(), "InstanceID");
    // The window index is passed along so that the locals return to the window they were saved
    // from. If the instance is not found, the window stays hidden.
    if (marked[i] && id != nullptr) Debug_OpenLocals(id, i);
  }
  const char* count = IniRead("DebugForm", "NumWatches");
  const int32_t n = count != nullptr ? static_cast<int32_t>(std::strtol(count, nullptr, 10)) : 0;
  // The saved count limits the loop, and a gap in the numbering is skipped.
  for (int32_t i = 0; i < n; ++i) {
    const char* text = IniRead("DebugForm", ("Watch" + std::to_string(i)).c_str());
    if (text != nullptr) DebugForm_AddWatch(text);
  }
}

// Hides the form, resumes a paused game and returns the saved settings text, or an empty string if
// nothing was saved. The form still exists afterwards, but with active cleared and loaded still
// set, DebugForm_Update does nothing until the form is created again.
std::string DebugForm_Close() {
  DebugFormState& f = F();
  f.shown = false;
  f.active = false;
  if (g_RunGlobals.debugPaused) {
    g_RunGlobals.debugPaused = false;
    g_RunGlobals.running = true;
  }
  std::string saved;
  // A form closed before its first update never read its settings: writing its empty state
  // would wipe the saved watches and windows, so the file is left as it was.
  if (f.settings && f.loaded) {
    for (const auto& [section, kv] : DebugForm_Settings())
      f.settings->WriteString(section.c_str(), kv.first.c_str(), kv.second.c_str());
    char* text = f.settings->Save();
    if (text != nullptr) saved = text;
    QV_FREE(text);
    // Releasing the settings means that a second close writes nothing and returns an empty string.
    f.settings.reset();
  }
  // Must come after the save: DebugForm_Settings records visibility, and writes rectangles only
  // for visible windows.
  for (DebugWindow& w : f.windows) w.visible = false;
  return saved;
}

int32_t DebugForm_CountVisibleWindows() {
  int32_t n = 0;
  for (const DebugWindow& w : F().windows) n += w.visible ? 1 : 0;
  return n;
}

// Shows a window and fills its lists at once, without waiting for the next update. The fill also
// runs for a window that is already visible, which is how a locals window switches to another
// instance.
void DebugForm_ShowWindow(int32_t window) {
  if (window < 0 || window >= DEBUG_WINDOW_COUNT) return;
  DebugFormState& f = F();
  DebugWindow& w = f.windows[window];
  if (!w.visible) {
    // Without a saved rectangle the window cascades from the form's position.
    if (w.rect[2] - w.rect[0] <= 0) {
      // The window itself is not visible yet, so the count covers the others: the first window
      // opens 8 right and 32 down from the form, the second 16 and 64.
      const int32_t c = 1 + DebugForm_CountVisibleWindows();
      w.rect[0] = f.formLeft + 8 * c;
      w.rect[1] = f.formTop + 32 * c;
      w.rect[2] = w.rect[0] + kDebugWindowWidth;
      w.rect[3] = w.rect[1] + kDebugWindowHeight;
    }
    w.placed = true;
    w.visible = true;
  }
  if (window == DEBUG_WINDOW_GLOBALS) DebugForm_FillGlobals();
  if (window == DEBUG_WINDOW_INSTANCES) DebugForm_FillInstances();
  if (window >= DEBUG_WINDOW_FIRST_LOCALS) DebugForm_FillLocals(window);
}

// The rectangle is kept, so showing the window again puts it back in the same place.
void DebugForm_HideWindow(int32_t window) {
  if (window >= 0 && window < DEBUG_WINDOW_COUNT) F().windows[window].visible = false;
}

void DebugForm_Command(int32_t command) {
  DebugFormState& f = F();
  RunGlobals& run = g_RunGlobals;
  switch (command) {
    case DEBUG_CMD_RUN:
      // For a running, paused game the work is left to the hook; the pause flag is cleared
      // directly only when the game is not running.
      if (run.running && run.debugPaused && f.hooks.runStart) f.hooks.runStart();
      if (!run.running) run.debugPaused = false;
      break;
    case DEBUG_CMD_PAUSE:
      if (run.running && !run.debugPaused) run.debugPaused = true;
      break;
    case DEBUG_CMD_STEP:
      if (run.running && run.debugPaused && f.hooks.debugStep) f.hooks.debugStep();
      break;
    case DEBUG_CMD_RESTART:
      if (!run.running) break;
      f.shown = false;
      if (f.hooks.requestRestart) f.hooks.requestRestart();
      if (run.debugPaused) {
        if (f.hooks.runStart) f.hooks.runStart();
        if (f.hooks.runFrame) f.hooks.runFrame();
        // The running flag is read again here because the start and frame hooks above may have
        // changed it.
        if (!run.running && f.hooks.endGame) f.hooks.endGame();
      }
      break;
    case DEBUG_CMD_STOP:
      if (run.running) run.running = run.debugPaused = false;
      break;
    case DEBUG_CMD_ADD_WATCH:
      // Nothing is added yet. The request waits in the state until DebugForm_AnswerInput receives
      // the text, and a newer request replaces it.
      f.input = {command, "Provide an expression", "Please type in the expression", ""};
      break;
    case DEBUG_CMD_CHANGE_WATCH:
      // The selection can be -1, or 0 with an empty list after a clear, so it is checked before it
      // is used as an index.
      if (f.watchSelected < 0 || f.watchSelected >= static_cast<int32_t>(f.watches.size())) break;
      f.input = {command, "Provide an expression.", "Please type in the expression",
                 f.watches[static_cast<size_t>(f.watchSelected)].expression};
      break;
    case DEBUG_CMD_DELETE_WATCH:
      if (f.watchSelected < 0 || f.watchSelected >= static_cast<int32_t>(f.watches.size())) break;
      f.watches.erase(f.watches.begin() + f.watchSelected);
      // After the erase the same index names the watch that followed. If the last one was deleted
      // there is none, and the selection is dropped.
      if (f.watchSelected >= static_cast<int32_t>(f.watches.size())) f.watchSelected = -1;
      break;
    case DEBUG_CMD_CLEAR_WATCHES:
      f.watches.clear();
      f.watchSelected = 0;
      break;
    case DEBUG_CMD_SHOW_GLOBALS: DebugForm_ShowWindow(DEBUG_WINDOW_GLOBALS); break;
    case DEBUG_CMD_SHOW_INSTANCES: DebugForm_ShowWindow(DEBUG_WINDOW_INSTANCES); break;
    case DEBUG_CMD_SHOW_MESSAGES: DebugForm_ShowWindow(DEBUG_WINDOW_MESSAGES); break;
    case DEBUG_CMD_SHOW_LOCALS:
      f.input = {command, "Showing Local Variables.", "Please provide the instance id or object name.", ""};
      break;
    default:
      break;
  }
}

// Completes the request left by DebugForm_Command. The command is copied and the request cleared
// before anything else, so a cancelled or empty answer also ends it.
void DebugForm_AnswerInput(bool ok, const std::string& text) {
  DebugFormState& f = F();
  const int32_t command = f.input.command;
  f.input = DebugInputRequest{};
  if (!ok || text.empty()) return;
  switch (command) {
    case DEBUG_CMD_ADD_WATCH:
      DebugForm_AddWatch(text);
      DebugForm_EvaluateWatches();
      break;
    case DEBUG_CMD_CHANGE_WATCH:
      // The selection may have moved while the request was open, so it is checked again; if it is
      // out of range the text is dropped.
      if (f.watchSelected >= 0 && f.watchSelected < static_cast<int32_t>(f.watches.size()))
        f.watches[static_cast<size_t>(f.watchSelected)].expression = text;
      DebugForm_EvaluateWatches();
      break;
    case DEBUG_CMD_SHOW_LOCALS:
      Debug_OpenLocals(text);
      break;
    default:
      break;
  }
}

// A double click on a global adds its name as a watch, one on an instance opens its locals, and
// one on a local adds a watch bound to that instance: "speed" in the window of instance 100012
// becomes "(100012).speed".
void DebugForm_DoubleClick(int32_t window, int32_t line) {
  if (window < 0 || window >= DEBUG_WINDOW_COUNT || line < 0) return;
  DebugWindow& w = F().windows[window];
  const std::vector<std::string>& names = w.lists[0].lines;
  if (static_cast<size_t>(line) >= names.size()) return;
  const std::string& name = names[static_cast<size_t>(line)];
  if (window == DEBUG_WINDOW_GLOBALS) {
    DebugForm_AddWatch(name);
  } else if (window == DEBUG_WINDOW_INSTANCES) {
    Debug_OpenLocals(name);  // the line's id
  } else if (window >= DEBUG_WINDOW_FIRST_LOCALS) {
    DebugForm_AddWatch("(" + std::to_string(w.instanceId) + ")." + name);
  }
}

namespace {

// One line of movement as the watch list and the plain info windows do it.
int32_t MoveLine(int32_t line, int32_t step, size_t count) {
  int32_t next = line + step;
  if (next < 0) next = 0;
  return static_cast<size_t>(next) < count ? next : -1;
}

}  // namespace

void DebugForm_WheelWatches(int32_t turns) {
  DebugFormState& f = F();
  if (turns == 0) return;
  // A positive turn moves down the watch list, the opposite direction to DebugForm_WheelWindow.
  f.watchSelected = MoveLine(f.watchSelected, turns > 0 ? 1 : -1, f.watches.size());
}

void DebugForm_WheelWindow(int32_t window, int32_t turns) {
  if (window < 0 || window >= DEBUG_WINDOW_COUNT || turns == 0) return;
  DebugFormState& f = F();
  const int32_t step = turns > 0 ? -1 : 1;
  if (window != DEBUG_WINDOW_MESSAGES) {
    DebugWindow& w = f.windows[window];
    w.selected = MoveLine(w.selected, step, w.lists[0].lines.size());
    return;
  }
  std::vector<uint8_t>& flags = f.messageSelected;
  int32_t first = 0;
  while (static_cast<size_t>(first) < flags.size() && !flags[static_cast<size_t>(first)]) ++first;
  if (static_cast<size_t>(first) == flags.size()) first = 0;
  const int32_t next = first + step;
  if (next < 0 || static_cast<size_t>(next) >= flags.size()) return;
  flags[static_cast<size_t>(first)] = 0;
  flags[static_cast<size_t>(next)] = 1;
}

// With no message flagged the list passed on is empty, which DebugForm_CopyMessages takes as a
// request for all messages.
void DebugForm_CopySelectedMessages() {
  const std::vector<uint8_t>& flags = F().messageSelected;
  std::vector<int32_t> selected;
  for (size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) selected.push_back(static_cast<int32_t>(i));
  DebugForm_CopyMessages(selected);
}

// Replaces the value text of each watch. A missing hook and a failed evaluation give the same
// message, and the result is freed in both cases.
void DebugForm_EvaluateWatches() {
  for (DebugWatch& w : F().watches) {
    ScriptValue result = ScriptValue_Real(0);
    const bool ok = F().hooks.evaluate && F().hooks.evaluate(w.expression.c_str(), &result);
    w.value = ok ? Debug_ValueToText(result) : "Unable to evaluate";
    ScriptValue_Free(&result);
  }
}

// Built-in names come first, then slot variables, then the variable store, all numbered by one
// running line. Rows beyond the final line are leftovers and are cut.
void DebugForm_FillGlobals() {
  DebugWindow& w = F().windows[DEBUG_WINDOW_GLOBALS];
  const size_t before = w.lists[0].lines.size();
  int32_t line = 0;
  for (const char* name : kDebugGlobalNames) {
    DebugList_SetLine(&w.lists[0], line, name);
    DebugList_SetLine(&w.lists[1], line, BuiltinText(0, name));
    ++line;
  }
  FillSlots(0, &w.lists[0], &w.lists[1], &line);
  FillVariables(F().hooks.globals ? F().hooks.globals() : nullptr, &w.lists[0], &w.lists[1], &line);
  Truncate(w, 2, static_cast<size_t>(line));
  // Truncate reports only a shorter list, so growth is found by comparing with the old length. A
  // changed value alone does not set dirty; it shows in the list's writes counter.
  if (before != w.lists[0].lines.size()) w.dirty = true;
}

void DebugForm_FillInstances() {
  DebugWindow& w = F().windows[DEBUG_WINDOW_INSTANCES];
  std::vector<std::pair<int32_t, std::pair<std::string, std::string>>> rows;
  // Without the hook there are no rows, and the truncation below empties all three columns.
  if (F().hooks.instances) F().hooks.instances(&rows);
  const size_t before = w.lists[0].lines.size();
  for (size_t i = 0; i < rows.size(); ++i) {
    DebugList_SetLine(&w.lists[0], static_cast<int32_t>(i), std::to_string(rows[i].first));
    DebugList_SetLine(&w.lists[1], static_cast<int32_t>(i), rows[i].second.first);
    DebugList_SetLine(&w.lists[2], static_cast<int32_t>(i), rows[i].second.second);
  }
  Truncate(w, 3, rows.size());
  if (before != w.lists[0].lines.size()) w.dirty = true;
}

// The window index is used unchecked and must be that of a locals window.
void DebugForm_FillLocals(int32_t window) {
  DebugWindow& w = F().windows[window];
  const CVariableList* store = nullptr;
  const bool live = w.instanceId >= 0 && F().hooks.instanceVariables &&
                    F().hooks.instanceVariables(w.instanceId, &store);
  const size_t before = w.lists[0].lines.size();
  int32_t line = 0;
  // When the instance is gone no rows are written, the line stays 0 and the truncation clears both
  // columns. The window stays open and keeps its id.
  if (live) {
    for (const char* name : kDebugLocalNames) {
      DebugList_SetLine(&w.lists[0], line, name);
      DebugList_SetLine(&w.lists[1], line, BuiltinText(w.instanceId, name));
      ++line;
    }
    FillSlots(w.instanceId, &w.lists[0], &w.lists[1], &line);
    FillVariables(store, &w.lists[0], &w.lists[1], &line);
  }
  Truncate(w, 2, static_cast<size_t>(line));
  if (before != w.lists[0].lines.size()) w.dirty = true;
}

// Meant to be called repeatedly. Loading comes before the active test because DebugForm_Load is
// what sets active. Hidden windows are skipped, as DebugForm_ShowWindow fills them when they
// appear.
void DebugForm_Update() {
  DebugFormState& f = F();
  if (!f.exists) return;
  if (!f.loaded) DebugForm_Load();
  if (!f.active) return;
  UpdateLabels();
  UpdateMouseInstance();
  DebugForm_EvaluateWatches();
  if (f.windows[DEBUG_WINDOW_GLOBALS].visible) DebugForm_FillGlobals();
  if (f.windows[DEBUG_WINDOW_INSTANCES].visible) DebugForm_FillInstances();
  for (int32_t w = DEBUG_WINDOW_FIRST_LOCALS; w < DEBUG_WINDOW_COUNT; ++w)
    if (f.windows[w].visible) DebugForm_FillLocals(w);
}

// Newest messages go on top. This works before the first update and while the message window is
// hidden, as only the form's existence is tested.
void DebugForm_AddMessage(const char* text) {
  DebugFormState& f = F();
  if (!f.exists || text == nullptr) return;
  DebugList& list = f.windows[DEBUG_WINDOW_MESSAGES].lists[0];
  // A list line holds no line end: the one that closes a log line is dropped.
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  list.lines.insert(list.lines.begin(), std::move(line));
  // The flags run parallel to the lines, so a new entry goes in at the same place; without it the
  // selection would slide onto other messages.
  f.messageSelected.insert(f.messageSelected.begin(), 0);
  ++list.writes;
  f.windows[DEBUG_WINDOW_MESSAGES].dirty = true;
}

void DebugForm_CopyMessages(const std::vector<int32_t>& selected) {
  const DebugList& list = F().windows[DEBUG_WINDOW_MESSAGES].lists[0];
  std::string text;
  auto add = [&](size_t i) {
    // The bounds test skips indices that no longer match a line.
    if (i < list.lines.size()) text += list.lines[i] + "\n";
  };
  if (selected.empty()) {
    for (size_t i = 0; i < list.lines.size(); ++i) add(i);
  } else {
    // At most 512 selected lines are taken. The text stays UTF-8 (the clipboard takes UTF-8).
    for (size_t k = 0; k < selected.size() && k < 512; ++k)
      if (selected[k] >= 0) add(static_cast<size_t>(selected[k]));
  }
  if (F().hooks.setClipboard) F().hooks.setClipboard(text.c_str());
}

// Prefers the visible window that already shows this instance, which avoids duplicates, then the
// first hidden one. If all are in use, the last window is returned and its contents give way to
// the new instance.
int32_t DebugForm_GetLocalsWindow(int32_t instanceId) {
  DebugFormState& f = F();
  for (int32_t w = DEBUG_WINDOW_FIRST_LOCALS; w < DEBUG_WINDOW_COUNT; ++w)
    if (f.windows[w].visible && f.windows[w].instanceId == instanceId) return w;
  for (int32_t w = DEBUG_WINDOW_FIRST_LOCALS; w < DEBUG_WINDOW_COUNT; ++w)
    if (!f.windows[w].visible) return w;
  return DEBUG_WINDOW_COUNT - 1;
}

// Accepts an instance id or an object name and returns false, with no window changed, if nothing
// is found. "100012" is an id, "0" is the id 0, and "obj_ball" parses as 0 without a leading zero
// and so is looked up by name.
bool Debug_OpenLocals(const std::string& text, int32_t window) {
  // A text that does not begin with "0" and reads as 0 names an object.
  int32_t id = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
  const bool byName = id == 0 && (text.empty() || text[0] != '0');
  if (byName) id = -1;
  int32_t found = -1;
  std::string objectName;
  if (!F().hooks.findInstance ||
      !F().hooks.findInstance(id, byName ? text.c_str() : nullptr, &found, &objectName))
    return false;
  // An index outside the locals range means that the caller has no preference, and a window is
  // picked by the instance found.
  const int32_t w = window >= DEBUG_WINDOW_FIRST_LOCALS && window < DEBUG_WINDOW_COUNT
                        ? window
                        : DebugForm_GetLocalsWindow(found);
  DebugWindow& win = F().windows[w];
  win.instanceId = found;
  win.title = "Instance Var: " + objectName + " (" + std::to_string(found) + ")";
  // The id must be set before this call, because showing the window fills it from that id.
  DebugForm_ShowWindow(w);
  return true;
}

// Collects section, key and value triples from the current state without writing them;
// DebugForm_Close does that.
std::vector<std::pair<std::string, std::pair<std::string, std::string>>> DebugForm_Settings() {
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> out;
  auto put = [&](const std::string& section, const std::string& key, const std::string& value) {
    out.push_back({section, {key, value}});
  };
  const DebugFormState& f = F();
  put("DebugForm", "FPSVisible", FpsVisible() ? "true" : "false");
  int32_t n = 0;
  for (const DebugWatch& w : f.watches) {
    // Empty expressions are skipped without using a number, so the keys stay contiguous: "a", "",
    // "b" give Watch0=a, Watch1=b and NumWatches=2.
    if (w.expression.empty()) continue;
    put("DebugForm", "Watch" + std::to_string(n++), w.expression);
  }
  put("DebugForm", "NumWatches", std::to_string(n));
  for (const DebugWindow& w : f.windows) {
    put(w.section, "Visible", w.visible ? "true" : "false");
    // A hidden window records only that it is hidden; its position and instance are not put out.
    if (!w.visible) continue;
    put(w.section, "bottom", std::to_string(w.rect[3]));
    put(w.section, "top", std::to_string(w.rect[1]));
    put(w.section, "left", std::to_string(w.rect[0]));
    put(w.section, "right", std::to_string(w.rect[2]));
    put(w.section, "InstanceID", std::to_string(w.instanceId));
  }
  return out;
}
