// The game's scripts by index (function ids 100000 + index) and Script_Run, the one entry by
// which the runner calls a script by index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/script_value.h"
#include "script/script_state.h"

class CCode;
class CInstance;
struct CompiledCodeEntry;

class CScript {
 public:
  CScript() = default;
  virtual ~CScript();
  CScript(const CScript&) = delete;
  CScript& operator=(const CScript&) = delete;

  // codeIsIndex: the code word is a code index (native or bytecode mode); otherwise it is a
  // reference to the source text. False when a reference lies outside the data.
  bool LoadFromChunk(const uint8_t* form, size_t formSize, size_t recordOffset, bool codeIsIndex);
  // Binds the native entry, or compiles the source text under "Script.<name>".
  bool Compile();
  // The source text (an empty text when there is none).
  const char* GetSourceText() const { return m_pSource ? m_pSource : ""; }

  CCode* m_pCode = nullptr;
  const CompiledCodeEntry* m_pEntry = nullptr;
  int32_t m_codeIndex = -1;
  char* m_pSource = nullptr;  // owned copy of the source text (text mode)
  char* m_pName = nullptr;    // owned copy of the name
};

// Counts a change (the table's own, and one made to a script's code by other means).
inline void Script_NoteChange() { ++Script_State().scripts.changes; }

// Argument block of Script_Run.
struct ScriptArgs {
  int32_t count;
  ScriptValue* values;
};

void Script_Init();
// The SCPT chunk body at bodyOffset of the FORM image (offsets inside are from the FORM start).
// Every count and reference is checked against the image; bad data returns false and leaves the
// table empty.
bool Script_Load(const uint8_t* form, size_t formSize, size_t bodyOffset, size_t bodySize,
                 bool codeIsIndex);
// Compiles every script; the first failure shows "COMPILATION ERROR in Script: ..." as fatal.
bool Script_Prepare();
void Script_ReleaseAll();
void Script_Shutdown();

int32_t Script_Count();
bool Script_Exists(int32_t index);
const char* Script_Name(int32_t index);  // "<undefined>" for a bad index or a hole
int32_t Script_Find(const char* name);   // first exact match, or -1
CScript* Script_Data(int32_t index);     // null outside the table

// Runs script `index` with n (at most 16) arguments from the block; saves and restores the 16
// shared argument values around the call. False for a bad index, a hole, or a failed run (the
// pending error is then "In script <name>:\n..." and the result the string "ERROR").
bool Script_Run(int32_t index, CInstance* self, CInstance* other, int32_t argc, ScriptValue* result,
                const ScriptArgs& args);

// Records a failed run of script `index` as Script_Run does (the pending error under "In script
// <name>:"); for a caller that runs the script's code itself.
void Script_NoteRunFailure(int32_t index);

// The text of the last failed run by index ("In script <name>:\n<error>").
const char* Script_LastRunError();

