// The state dump of the QV_STATE_DUMP test seam: what a process test reads of a run, as one JSON
// object (docs/world.md lists its members). It is written every few frames while the game runs,
// so a test can follow a run that is still going, and once more at the end; every write replaces
// the whole file at once, so a reader never sees half of one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Frames between two writes of the running game's dump.
constexpr int32_t kStateDumpInterval = 10;

struct ScriptValue;

// A count of live objects of an area beside the world (sockets, surfaces, containers...).
struct StateDumpCounter {
  const char* name;
  int64_t value;
};
// What the areas beside the world add; the composition root fills it. A member without a
// source is empty.
struct StateDumpSources {
  // "counters": live objects by kind.
  void (*counters)(std::vector<StateDumpCounter>* out) = nullptr;
  // "ds_lists": every live ds list, as the JSON object text {"id": [items], ...}; variables
  // hold a list only as its id.
  std::string (*lists)() = nullptr;
};
void StateDump_SetSources(const StateDumpSources& sources);
const StateDumpSources& StateDump_Sources();
// A value as the dump writes it (arrays as rows of items), for the sources.
std::string StateDump_ValueJson(const ScriptValue& value);

// Room, step counter, instances and counters as they stand now, kept for the end's write.
void StateDump_Capture();
// Writes the kept capture (a fresh one when none was taken) with the exit code and the globals
// as they stand when written.
bool StateDump_Write(const std::string& path);
// Once per frame of the main loop: every kStateDumpInterval frames the seam's file is written
// from a fresh capture. Nothing happens without the seam.
void StateDump_Frame();
// Forgets the kept capture and the frame count (a new run).
void StateDump_Reset();
