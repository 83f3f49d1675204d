/*
 * Builds a JSON object of the run's state and writes it to a file. Small helpers turn texts,
 * reals, values and maps into JSON; CaptureMembers joins them for the rooms, the run's globals and
 * the outside sources, and WriteDump adds the exit code and global variables. The end's write uses
 * a capture kept in the world state, while the running game's writes take a fresh one. The sources
 * must be set before a capture for their counters and lists to appear in it.
 */
#include "world/state_dump.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "core/run_globals.h"
#include "core/script_value.h"
#include "core/text_helpers.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "platform/file_system.h"
#include "platform/test_seams.h"
#include "script/compiled_code.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_flow.h"
#include "world/room_table.h"
#include "world/run_main.h"
#include "world/run_state.h"
#include "world/world_state.h"

namespace {

StateDumpState& Dump() { return World_State().dump; }

// Any bytes as a JSON string of valid UTF-8: bad sequences become U+FFFD (names and texts come
// from peers and files), control bytes and DEL are escaped.
std::string JsonText(const char* s) {
  std::string out = "\"";
  for (const char c : Text_ValidUTF8(s ? s : "")) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '"' || u == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonReal(double d) {
  // JSON has no NaN or infinity.
  if (!std::isfinite(d)) return "null";
  char buf[40];
  // Whole numbers below 1e15 need no fraction or exponent, so 3.0 gives 3. The rest get 17
  // significant digits, enough to read the same double back: 0.1 gives 0.10000000000000001.
  if (d == std::floor(d) && std::fabs(d) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", d);
  else
    std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// An array is a JSON array of its rows, each a JSON array of its items.
std::string JsonValue(const ScriptValue& v, int depth = 0) {
  switch (ScriptValue_Kind(v)) {
    case VALUE_REAL: return JsonReal(v.real);
    case VALUE_STRING: return JsonText(ScriptValue_Text(v));
    case VALUE_ARRAY: {
      // The depth limit also ends the recursion for an array that contains itself.
      if (!v.arr || depth >= SCRIPT_VALUE_MAX_DEPTH) return "[]";
      std::string s = "[";
      for (int32_t r = 0; r < v.arr->rowCount; ++r) {
        const ScriptArrayRow& row = v.arr->rows[r];
        // Rows (1, 2) and (3) give [[1,2],[3]].
        s += r ? ",[" : "[";
        for (int32_t k = 0; k < row.length; ++k) s += (k ? "," : "") + JsonValue(row.items[k], depth + 1);
        s += "]";
      }
      return s + "]";
    }
    default: return "null";
  }
}

bool IsRealZero(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_REAL && v.real == 0; }

// The values are JSON text already and go in unchanged; only the names are escaped. The map yields
// names in sorted order, so equal contents give equal text.
std::string JsonObject(const std::map<std::string, std::string>& members) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : members) {
    out += (first ? "" : ",") + JsonText(name.c_str()) + ":" + value;
    first = false;
  }
  return out + "}";
}

// A variable without a registered name is skipped; a name already in the map gets the new value.
void AddVariables(const CVariableList* store, std::map<std::string, std::string>* out) {
  if (store)
    for (VariableNode* n = store->AllNodes(); n; n = n->allNext)
      if (const char* name = Code_Variable_NameOf(n->id)) (*out)[name] = JsonValue(n->value);
}

// A slot without a name is keyed by its number, slot 7 as "7".
std::string SlotKey(const char* name, int32_t slot) { return name ? name : std::to_string(slot); }

// The global store and, for compiled code, every global slot (by its registered name).
std::string JsonGlobals() {
  std::map<std::string, std::string> vars;
  AddVariables(Variable_GlobalStore(), &vars);
  // Slots come second, so a slot's value replaces a store variable of the same name.
  for (int32_t k = 0; k < Code_GlobalSlotCount(); ++k)
    vars[SlotKey(Code_GlobalSlotName(k), k)] = JsonValue(*Code_GlobalSlot(k));
  return JsonObject(vars);
}

// Slots that hold the real 0 are left out: a slot nobody wrote reads as 0 anyway.
std::string JsonSlots(const CInstance* i) {
  std::map<std::string, std::string> slots;
  for (int32_t k = 0; k < i->value_slot_count; ++k)
    if (!IsRealZero(i->value_slots[k])) slots[SlotKey(Code_InstanceSlotName(k), k)] = JsonValue(i->value_slots[k]);
  return JsonObject(slots);
}

// An instance with value slots gets a "slots" member, one without them a "vars" member from its
// variable list; a reader has to accept either.
std::string JsonInstance(const CInstance* i) {
  std::string s = "{\"id\":" + std::to_string(i->id) + ",\"object\":" + JsonText(Object_Name(i->object_index)) +
                  ",\"x\":" + JsonReal(i->x) + ",\"y\":" + JsonReal(i->y) + ",\"depth\":" + JsonReal(i->depth);
  if (i->deactivated) s += ",\"deactivated\":true";
  if (!i->value_slots) {  // (a store not made yet holds nothing)
    std::map<std::string, std::string> vars;
    AddVariables(i->variable_list, &vars);
    s += ",\"vars\":" + JsonObject(vars);
  } else {
    s += ",\"slots\":" + JsonSlots(i);
  }
  return s + ",\"sprite\":" + std::to_string(i->sprite_index) + ",\"frame\":" + JsonReal(i->image_index) +
         ",\"xscale\":" + JsonReal(i->image_xscale) + ",\"yscale\":" + JsonReal(i->image_yscale) +
         ",\"colour\":" + std::to_string(i->image_blend) + "}";
}

// Both lists of a room, marked instances left out.
std::string JsonInstances(const CRoom* room) {
  std::string s = "[";
  // Shared by both lists, so that a comma also separates the last active instance from the first
  // deactivated one.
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

std::string JsonCounters() {
  std::vector<StateDumpCounter> counters;
  if (Dump().sources.counters) Dump().sources.counters(&counters);
  std::string s = "{";
  for (size_t k = 0; k < counters.size(); ++k)
    s += (k ? "," : "") + JsonText(counters[k].name) + ":" + std::to_string(counters[k].value);
  return s + "}";
}

// Returns the members without the outer braces, so that WriteDump can append its own. The text is
// never empty, which lets StateDump_Write read an empty capture as none taken.
std::string CaptureMembers() {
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
    // The current room is already written under "instances".
    if (!kept || kept == room) continue;
    s += (first ? "" : ",") + std::string("{\"index\":") + std::to_string(k) + ",\"instances\":" + JsonInstances(kept) + "}";
    first = false;
  }
  s += "]";
  s += ",\"counters\":" + JsonCounters();
  // The source's text goes in as it is, so it must be a complete JSON object.
  s += ",\"ds_lists\":" + (Dump().sources.lists ? Dump().sources.lists() : std::string("{}"));
  return s;
}

bool WriteDump(const std::string& path, const std::string& members) {
  if (path.empty()) return false;
  const std::string out = "{" + members + ",\"exit_code\":" + std::to_string(Run_ExitCode()) +
                          ",\"globals\":" + JsonGlobals() + "}\n";
  return platform::File_WriteWhole(path.c_str(), out.data(), out.size());
}

}  // namespace

void StateDump_SetSources(const StateDumpSources& sources) { Dump().sources = sources; }
const StateDumpSources& StateDump_Sources() { return Dump().sources; }

std::string StateDump_ValueJson(const ScriptValue& value) { return JsonValue(value); }

void StateDump_Capture() { Dump().captured = CaptureMembers(); }

// The capture stays kept after the write: a second call writes the same rooms and instances until
// StateDump_Capture or StateDump_Reset runs.
bool StateDump_Write(const std::string& path) {
  if (Dump().captured.empty()) StateDump_Capture();
  return WriteDump(path, Dump().captured);
}

void StateDump_Frame() {
  const std::string& path = TestSeams_Get().stateDump;
  // The count goes up only with a path set, since || stops at an empty one. At an interval of 10,
  // frames 10 and 20 write and 1 to 9 do not.
  if (path.empty() || ++Dump().frames % kStateDumpInterval != 0) return;
  // This capture is not stored, so the one kept for the end stays as it was.
  WriteDump(path, CaptureMembers());
}

// The sources stay set for the next run.
void StateDump_Reset() {
  Dump().captured.clear();
  Dump().frames = 0;
}
