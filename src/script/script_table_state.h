// The script table's state, a part of ScriptState (script/script_state.h).
#pragma once

#include <cstdint>
#include <vector>

class CScript;

// The table's state, written by the table alone (and by Script_NoteChange); here so that the
// machine's look-up by index can test `changes` inline.
struct ScriptTableState {
  std::vector<CScript*> scripts;  // null for a hole
  std::vector<char*> names;
  std::vector<char> runError;  // Script_LastRunError's text, with its NUL; empty for none
  // Counts changes to the table and to its scripts' code: what a look-up by index found holds
  // while the count stays the same.
  uint64_t changes = 1;
};
