#include "world/run_main.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "core/clock.h"
#include "core/console.h"
#include "core/run_globals.h"
#include "core/script_value.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "world/game_save.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/motion_planning.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_flow.h"
#include "world/room_table.h"
#include "world/run_state.h"
#include "world/run_step.h"
#include "world/timeline.h"
#include "world/world_hooks.h"

namespace {

struct RunMainState {
  bool gameStarted = false;
  bool finished = false;
  std::string capturedState;  // JSON members of the last capture
};

RunMainState& Main() {
  static RunMainState state;
  return state;
}

std::string JsonText(const char* s) {
  std::string out = "\"";
  for (const char* p = s ? s : ""; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonReal(double d) {
  if (!std::isfinite(d)) return "null";
  char buf[40];
  if (d == std::floor(d) && std::fabs(d) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", d);
  else
    std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

std::string JsonValue(const ScriptValue& v) {
  switch (ScriptValue_Kind(v)) {
    case VALUE_REAL: return JsonReal(v.real);
    case VALUE_STRING: return JsonText(ScriptValue_Text(v));
    default: return "\"<array>\"";
  }
}

}  // namespace

void Run_EarlyInit() {
  InstanceList_Clear(&ObjectChangeList);
  InstanceList_Clear(&DepthChangeList);
  InstanceList_Clear(&ActivationChangeList);
  g_RunState = RunState{};
  Main() = RunMainState{};
  World_RegisterCoreInterface();
  World_SetTimelineNameLookup(TimeLine_Name);
}

void Run_Start() {
  if (!g_RunGlobals.running) {
    g_RunGlobals.running = true;
    Main().gameStarted = true;
    StartGame();
  }
  g_RunGlobals.running = true;
  g_RunGlobals.debugPaused = false;
  // The main loop's timing starts here.
  Clock_Init();
  Run_ResetFrameTiming();
  if (g_GeneralLog) {
    g_GeneralLog->Output("**********************************.\n");
    g_GeneralLog->Output("Entering main loop.\n");
    g_GeneralLog->Output("**********************************.\n");
  }
}

void Run_MainLoop(int32_t stopAfterFrames) {
  const WorldHooks& hooks = World_Hooks();
  for (int32_t frames = 0; g_RunGlobals.running; ++frames) {
    if (stopAfterFrames >= 0 && frames >= stopAfterFrames) {
      g_RunGlobals.running = false;  // as a quit: the game ends normally
      break;
    }
    Run_Frame();
    if (hooks.pumpMessages) hooks.pumpMessages();
    if (g_RunState.quit_requested) g_RunGlobals.running = false;
  }
}

void Run_Finish() {
  if (Main().finished) return;
  Main().finished = true;
  g_RunGlobals.running = false;
  if (Main().gameStarted) Run_EndGame();
}

void Run_DebugStep() {
  if (g_RunGlobals.running && g_RunGlobals.debugPaused) Run_FrameUntimed();
}

int Run_ExitCode() { return g_RunState.fatal_ended ? 1 : 0; }

void World_FreeAll() {
  Game_ClearQueuedLoad();
  RoomFlow_Free();
  InstanceHash::Clear(1);
  InstanceList_Free(&ObjectChangeList);
  InstanceList_Free(&DepthChangeList);
  InstanceList_Free(&ActivationChangeList);
  ObjectLists_Free();
  Room_Free();
  Object_Free();
  TimeLine_Free();
  MotionGrid_FreeAll();
}

namespace {

// A variable store as one JSON object sorted by name.
std::string JsonVariables(const CVariableList* store) {
  std::map<std::string, std::string> vars;
  if (store)
    for (VariableNode* n = store->AllNodes(); n; n = n->allNext)
      if (const char* name = Code_Variable_NameOf(n->id)) vars[name] = JsonValue(n->value);
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : vars) {
    out += (first ? "" : ",") + JsonText(name.c_str()) + ":" + value;
    first = false;
  }
  return out + "}";
}

std::string JsonInstance(const CInstance* i) {
  std::string s = "{\"id\":" + std::to_string(i->id) + ",\"object\":" + JsonText(Object_Name(i->object_index)) +
                  ",\"x\":" + JsonReal(i->x) + ",\"y\":" + JsonReal(i->y) + ",\"depth\":" + JsonReal(i->depth);
  if (i->deactivated) s += ",\"deactivated\":true";
  if (i->variable_list) {
    s += ",\"vars\":" + JsonVariables(i->variable_list);
  } else {
    s += ",\"slots\":[";
    for (int32_t k = 0; k < i->value_slot_count; ++k) s += (k ? "," : "") + JsonValue(i->value_slots[k]);
    s += "]";
  }
  return s + "}";
}

// Both lists of a room, marked instances left out.
std::string JsonInstances(const CRoom* room) {
  std::string s = "[";
  bool first = true;
  for (const RoomInstanceList* list : {&room->active, &room->deactivated}) {
    for (const CInstance* i = list->first; i; i = i->next) {
      if (i->IsMarkedDestroyed()) continue;
      s += (first ? "" : ",") + JsonInstance(i);
      first = false;
    }
  }
  return s + "]";
}

}  // namespace

void StateDump_Capture() {
  std::string s;
  const CRoom* room = Room_Current();
  s += "\"room\":" + std::to_string(room ? g_RunState.current_room_index : -1);
  s += ",\"room_name\":" + JsonText(room ? Room_Name(g_RunState.current_room_index) : "");
  s += ",\"step\":" + std::to_string(g_RunState.step_counter);
  s += ",\"instances\":" + (room ? JsonInstances(room) : std::string("[]"));
  const RunGlobals& g = g_RunGlobals;
  s += ",\"run\":{\"score\":" + std::to_string(g.score) + ",\"lives\":" + std::to_string(g.lives) +
       ",\"health\":" + JsonReal(g.health) + ",\"show_score\":" + std::to_string(g.showScore) +
       ",\"show_lives\":" + std::to_string(g.showLives) + ",\"show_health\":" + std::to_string(g.showHealth) +
       ",\"caption_score\":" + (g.captionScore ? JsonText(g.captionScore) : "null") +
       ",\"caption_lives\":" + (g.captionLives ? JsonText(g.captionLives) : "null") +
       ",\"caption_health\":" + (g.captionHealth ? JsonText(g.captionHealth) : "null") +
       ",\"transition_kind\":" + std::to_string(g.transitionKind) +
       ",\"cursor_sprite\":" + std::to_string(g.cursorSprite) +
       ",\"draw_enabled\":" + std::to_string(g.automaticDraw) + "}";
  // The other kept rooms (persistent rooms visited earlier), by index.
  s += ",\"kept_rooms\":[";
  bool first = true;
  for (int32_t k = 0; k < RoomFlow_KeptSlots(); ++k) {
    const CRoom* kept = Room_Kept(k);
    if (!kept || kept == room) continue;
    s += (first ? "" : ",") + std::string("{\"index\":") + std::to_string(k) + ",\"instances\":" + JsonInstances(kept) + "}";
    first = false;
  }
  s += "]";
  Main().capturedState = s;
}

bool StateDump_Write(const std::string& path) {
  if (path.empty()) return false;
  if (Main().capturedState.empty()) StateDump_Capture();
  std::string out = "{" + Main().capturedState + ",\"exit_code\":" + std::to_string(Run_ExitCode()) +
                    ",\"globals\":" + JsonVariables(Variable_GlobalStore()) + "}\n";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}
