#include "services/debug_form.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/variable_list.h"
#include "core/variables.h"

const char* const kDebugGlobalNames[kDebugGlobalNameCount] = {
    "mouse_x", "mouse_y", "mouse_button", "mouse_button", "mouse_lastbutton", "keyboard_key",
    "keyboard_lastkey", "keyboard_lastchar", "keyboard_string", "score", "lives", "health", "room",
    "room_width", "room_height", "room_speed", "room_persistent", "cursor_sprite", "working_directory",
    "temp_directory", "program_directory", "secure_mode", "error_occurred", "error_last"};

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

std::string BuiltinText(int32_t instanceId, const char* name) {
  ScriptValue v = ScriptValue_Real(0);
  if (F().hooks.readBuiltin && !F().hooks.readBuiltin(instanceId, name, &v)) v = ScriptValue_Real(0);
  std::string text = Debug_ValueToText(v);
  ScriptValue_Free(&v);
  return text;
}

void Truncate(DebugWindow& w, int32_t lists, size_t count) {
  bool changed = false;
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

bool DebugList_Truncate(DebugList* list, size_t count) {
  if (list->lines.size() <= count) return false;
  list->lines.resize(count);
  return true;
}

std::string Debug_ValueToText(const ScriptValue& v) {
  const uint32_t kind = ScriptValue_Kind(v);
  if (kind == VALUE_STRING) return ScriptValue_Text(v);
  if (kind != VALUE_REAL) return "";
  const double x = v.real;
  char text[320];
  const double n = std::nearbyint(x);
  auto exact = [x](double scale) { return std::fabs(x * scale - std::nearbyint(x * scale)) < 1e-12; };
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

void DebugForm_Create() {
  DebugFormState& f = F();
  const DebugFormHooks hooks = f.hooks;
  f = DebugFormState{};
  f.hooks = hooks;
  f.exists = true;
  f.windows[DEBUG_WINDOW_GLOBALS].section = "GlobalsWindow";
  f.windows[DEBUG_WINDOW_GLOBALS].title = "Globals";
  f.windows[DEBUG_WINDOW_INSTANCES].section = "InstancesWindow";
  f.windows[DEBUG_WINDOW_INSTANCES].title = "Instances";
  f.windows[DEBUG_WINDOW_MESSAGES].section = "MessagesWindow";
  f.windows[DEBUG_WINDOW_MESSAGES].title = "Messages";
  for (int32_t w = DEBUG_WINDOW_FIRST_LOCALS; w < DEBUG_WINDOW_COUNT; ++w) {
    f.windows[w].section = "LocalsWindow" + std::to_string(w);
    f.windows[w].title = "Locals";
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

void DebugForm_EvaluateWatches() {
  for (DebugWatch& w : F().watches) {
    ScriptValue result = ScriptValue_Real(0);
    const bool ok = F().hooks.evaluate && F().hooks.evaluate(w.expression.c_str(), &result);
    w.value = ok ? Debug_ValueToText(result) : "Unable to evaluate";
    ScriptValue_Free(&result);
  }
}

void DebugForm_FillGlobals() {
  DebugWindow& w = F().windows[DEBUG_WINDOW_GLOBALS];
  const size_t before = w.lists[0].lines.size();
  int32_t line = 0;
  for (const char* name : kDebugGlobalNames) {
    DebugList_SetLine(&w.lists[0], line, name);
    DebugList_SetLine(&w.lists[1], line, BuiltinText(0, name));
    ++line;
  }
  FillVariables(F().hooks.globals ? F().hooks.globals() : nullptr, &w.lists[0], &w.lists[1], &line);
  Truncate(w, 2, static_cast<size_t>(line));
  if (before != w.lists[0].lines.size()) w.dirty = true;
}

void DebugForm_FillInstances() {
  DebugWindow& w = F().windows[DEBUG_WINDOW_INSTANCES];
  std::vector<std::pair<int32_t, std::pair<std::string, std::string>>> rows;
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

void DebugForm_FillLocals(int32_t window) {
  DebugWindow& w = F().windows[window];
  const CVariableList* store = nullptr;
  const bool live = w.instanceId >= 0 && F().hooks.instanceVariables &&
                    F().hooks.instanceVariables(w.instanceId, &store);
  const size_t before = w.lists[0].lines.size();
  int32_t line = 0;
  if (live) {
    for (const char* name : kDebugLocalNames) {
      DebugList_SetLine(&w.lists[0], line, name);
      DebugList_SetLine(&w.lists[1], line, BuiltinText(w.instanceId, name));
      ++line;
    }
    FillVariables(store, &w.lists[0], &w.lists[1], &line);
  }
  Truncate(w, 2, static_cast<size_t>(line));
  if (before != w.lists[0].lines.size()) w.dirty = true;
}

void DebugForm_Update() {
  DebugFormState& f = F();
  if (!f.exists) return;
  DebugForm_EvaluateWatches();
  if (f.windows[DEBUG_WINDOW_GLOBALS].visible) DebugForm_FillGlobals();
  if (f.windows[DEBUG_WINDOW_INSTANCES].visible) DebugForm_FillInstances();
  for (int32_t w = DEBUG_WINDOW_FIRST_LOCALS; w < DEBUG_WINDOW_COUNT; ++w)
    if (f.windows[w].visible) DebugForm_FillLocals(w);
}

void DebugForm_AddMessage(const char* text) {
  DebugFormState& f = F();
  if (!f.exists || text == nullptr) return;
  DebugList& list = f.windows[DEBUG_WINDOW_MESSAGES].lists[0];
  list.lines.insert(list.lines.begin(), text);
  ++list.writes;
  f.windows[DEBUG_WINDOW_MESSAGES].dirty = true;
}

void DebugForm_CopyMessages(const std::vector<int32_t>& selected) {
  const DebugList& list = F().windows[DEBUG_WINDOW_MESSAGES].lists[0];
  std::string text;
  auto add = [&](size_t i) {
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

int32_t DebugForm_GetLocalsWindow(int32_t instanceId) {
  DebugFormState& f = F();
  for (int32_t w = DEBUG_WINDOW_FIRST_LOCALS; w < DEBUG_WINDOW_COUNT; ++w)
    if (f.windows[w].visible && f.windows[w].instanceId == instanceId) return w;
  for (int32_t w = DEBUG_WINDOW_FIRST_LOCALS; w < DEBUG_WINDOW_COUNT; ++w)
    if (!f.windows[w].visible) return w;
  return DEBUG_WINDOW_COUNT - 1;
}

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
  const int32_t w = window >= DEBUG_WINDOW_FIRST_LOCALS && window < DEBUG_WINDOW_COUNT
                        ? window
                        : DebugForm_GetLocalsWindow(found);
  DebugWindow& win = F().windows[w];
  win.instanceId = found;
  win.title = "Instance Var: " + objectName + " (" + std::to_string(found) + ")";
  DebugForm_FillLocals(w);
  win.visible = true;
  return true;
}

std::vector<std::pair<std::string, std::pair<std::string, std::string>>> DebugForm_Settings() {
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> out;
  auto put = [&](const std::string& section, const std::string& key, const std::string& value) {
    out.push_back({section, {key, value}});
  };
  const DebugFormState& f = F();
  put("DebugForm", "FPSVisible", f.fpsVisible ? "true" : "false");
  int32_t n = 0;
  for (const DebugWatch& w : f.watches) {
    if (w.expression.empty()) continue;
    put("DebugForm", "Watch" + std::to_string(n++), w.expression);
  }
  put("DebugForm", "NumWatches", std::to_string(n));
  for (const DebugWindow& w : f.windows) {
    put(w.section, "Visible", w.visible ? "true" : "false");
    if (!w.visible) continue;
    put(w.section, "bottom", std::to_string(w.rect[3]));
    put(w.section, "top", std::to_string(w.rect[1]));
    put(w.section, "left", std::to_string(w.rect[0]));
    put(w.section, "right", std::to_string(w.rect[2]));
    put(w.section, "InstanceID", std::to_string(w.instanceId));
  }
  return out;
}
