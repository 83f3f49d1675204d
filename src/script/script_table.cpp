/*
 * Builds the table of scripts from the game image, binds each to something runnable and runs them
 * by index. Script_Load makes the CScript objects, Script_Prepare then compiles them, and
 * Script_Run swaps the arguments into the shared slots before running the code object or compiled
 * entry. Scripts and names sit in two parallel vectors in the shared script state; changes to them
 * or to a script's code raise the change count, which outdates remembered look-ups.
 */
#include "script/script_table.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/compile_error.h"
#include "script/compiled_code.h"

namespace {

ScriptTableState& Table() { return Script_State().scripts; }

// The NUL is stored too, so the vector's data can be handed out as a C string while an empty
// vector still means no error.
void SetRunError(const char* text) { Table().runError.assign(text, text + std::strlen(text) + 1); }

bool ReadU32(const uint8_t* form, size_t size, size_t offset, uint32_t* out) {
  // Subtracting only after the first test keeps the bound from wrapping: with size 10, offset 6
  // reads the last four bytes and offset 7 fails.
  if (offset > size || size - offset < 4) return false;
  std::memcpy(out, form + offset, 4);
  return true;
}

// A string reference: the offset of the characters, preceded by their u32 length and followed by
// a NUL. Returns a tracked copy, or null when the reference does not fit the image.
char* CopyStringRef(const uint8_t* form, size_t size, uint32_t ref) {
  uint32_t length = 0;
  if (ref < 4 || !ReadU32(form, size, ref - 4, &length)) return nullptr;
  // Equality fails too, which leaves room for the NUL: ref 8 with length 3 needs bytes 8 to 11, so
  // a size of at least 12.
  if (ref > size || size - ref <= length) return nullptr;
  if (form[ref + length] != 0) return nullptr;
  char* copy = static_cast<char*>(QV_ALLOC(static_cast<size_t>(length) + 1));
  std::memcpy(copy, form + ref, length);
  copy[length] = 0;
  return copy;
}

char* CopyText(const char* text) {
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(QV_ALLOC(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

CScript::~CScript() {
  delete m_pCode;
  QV_FREE(m_pSource);
  QV_FREE(m_pName);
  Script_NoteChange();
}

bool CScript::LoadFromChunk(const uint8_t* form, size_t formSize, size_t recordOffset,
                            bool codeIsIndex) {
  uint32_t nameRef = 0, code = 0;
  if (!ReadU32(form, formSize, recordOffset, &nameRef) ||
      !ReadU32(form, formSize, recordOffset + 4, &code))
    return false;
  char* name = CopyStringRef(form, formSize, nameRef);
  if (!name) return false;
  char* source = nullptr;
  if (!codeIsIndex) {
    source = CopyStringRef(form, formSize, code);
    if (!source) {
      QV_FREE(name);
      return false;
    }
  }
  // Both strings are copied by now, so a bad record has returned above with the old contents
  // untouched.
  delete m_pCode;
  m_pCode = nullptr;
  QV_FREE(m_pName);
  QV_FREE(m_pSource);
  m_pName = name;
  m_pSource = source;
  m_codeIndex = codeIsIndex ? static_cast<int32_t>(code) : -1;
  Script_NoteChange();
  return true;
}

bool CScript::Compile() {
  // The lambda gathers the returns so that the change count goes up on failure too: the old code
  // object may be gone either way.
  const bool bound = [this] {
    // A null source marks index mode; an empty source text is still a non-null copy.
    if (!m_pSource) {
      if (Code_NativeMode()) {
        // The compiled entry of the code index (a fatal report when outside the table).
        m_pEntry = Code_CompiledEntry(m_codeIndex);
        return m_pEntry != nullptr;
      }
      // The bytecode of the code index in the game data; an index naming no entry would run
      // nothing, so it is refused here, at load.
      delete m_pCode;
      m_pCode = new CCode(m_codeIndex, false);
      // A negative index passes without bytecode; any other must have come out with some.
      if (m_codeIndex < 0 || m_pCode->m_pVM != nullptr) return true;
      Compiler_ClearError();
      Compiler_Error(m_pCode, 0, "Its code index names no code entry.");
      return false;
    }
    delete m_pCode;  // compiling again replaces the code
    m_pCode = new CCode(m_pSource, false);
    char name[300];
    std::snprintf(name, sizeof(name), "Script.%.255s", m_pName ? m_pName : "");
    return m_pCode->Compile(name);
  }();
  Script_NoteChange();
  return bound;
}

void Script_Init() { Script_ReleaseAll(); }

bool Script_Load(const uint8_t* form, size_t formSize, size_t bodyOffset, size_t bodySize,
                 bool codeIsIndex) {
  // Released before any check, so that each failure below leaves the table empty.
  Script_ReleaseAll();
  if (bodyOffset > formSize || formSize - bodyOffset < bodySize) return false;
  uint32_t count = 0;
  if (!ReadU32(form, formSize, bodyOffset, &count)) return false;
  // Dividing avoids an overflowing product: a 12-byte body holds the count and at most (12 - 4) /
  // 4 = 2 offsets. This bound is also why the loop can ignore ReadU32's result.
  if (bodySize < 4 || count > (bodySize - 4) / 4) return false;
  std::vector<CScript*> scripts(count, nullptr);
  std::vector<char*> names(count, nullptr);
  bool ok = true;
  for (uint32_t i = 0; i < count && ok; ++i) {
    uint32_t record = 0;
    ReadU32(form, formSize, bodyOffset + 4 + 4 * static_cast<size_t>(i), &record);
    // A zero offset is a hole: its place stays null so that later scripts keep their indices.
    if (record == 0) continue;
    auto* s = new CScript();
    if (!s->LoadFromChunk(form, formSize, record, codeIsIndex)) {
      delete s;
      ok = false;
      break;
    }
    scripts[i] = s;
    names[i] = CopyText(s->m_pName);
  }
  // Until the moves below, the local vectors own what was made so far, so a failure has to free it
  // here.
  if (!ok) {
    for (CScript* s : scripts) delete s;
    for (char* n : names) QV_FREE(n);
    return false;
  }
  Table().scripts = std::move(scripts);
  Table().names = std::move(names);
  Script_NoteChange();
  return true;
}

bool Script_Prepare() {
  for (size_t i = 0; i < Table().scripts.size(); ++i) {
    CScript* s = Table().scripts[i];
    if (!s || s->Compile()) continue;
    const char* last = Error_LastCompile();
    // The fixed text, the newline and the NUL take 31 bytes, within the 64 added.
    size_t n = std::strlen(s->m_pName) + (last ? std::strlen(last) : 0) + 64;
    std::vector<char> text(n);
    std::snprintf(text.data(), n, "COMPILATION ERROR in Script: %s\n%s", s->m_pName, last ? last : "");
    Error_Display(text.data(), true);
    return false;
  }
  return true;
}

void Script_ReleaseAll() {
  for (CScript* s : Table().scripts) delete s;
  for (char* n : Table().names) QV_FREE(n);
  Table().scripts.clear();
  Table().names.clear();
  Script_NoteChange();
}

void Script_Shutdown() {
  Script_ReleaseAll();
  // Clearing keeps the vectors' room and the state is never destroyed, so the room is given up
  // here.
  Table().scripts.shrink_to_fit();
  Table().names.shrink_to_fit();
}

int32_t Script_Count() { return static_cast<int32_t>(Table().scripts.size()); }

bool Script_Exists(int32_t index) {
  return index >= 0 && index < Script_Count() && Table().scripts[index] != nullptr;
}

const char* Script_Name(int32_t index) {
  return Script_Exists(index) && Table().names[index] ? Table().names[index] : "<undefined>";
}

int32_t Script_Find(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < Table().names.size(); ++i)
    if (Table().names[i] && std::strcmp(Table().names[i], name) == 0) return static_cast<int32_t>(i);
  return -1;
}

CScript* Script_Data(int32_t index) {
  return index >= 0 && index < Script_Count() ? Table().scripts[index] : nullptr;
}

bool Script_Run(int32_t index, CInstance* self, CInstance* other, int32_t argc, ScriptValue* result,
                const ScriptArgs& args) {
  if (!Script_Exists(index)) return false;
  CScript* script = Table().scripts[index];
  // A call asking for 20 arguments with a block of 3 comes down to 16, then to 3.
  if (argc < 0) argc = 0;
  if (argc > SCRIPT_ARGUMENT_COUNT) argc = SCRIPT_ARGUMENT_COUNT;
  if (argc > args.count) argc = args.count > 0 ? args.count : 0;
  if (!args.values) argc = 0;

  // The new values are copied before the old ones are released: a caller may pass the shared
  // argument values themselves (a script handing on its own arguments).
  ScriptValue incoming[SCRIPT_ARGUMENT_COUNT] = {};
  for (int32_t i = 0; i < argc; ++i) ScriptValue_Copy(&incoming[i], &args.values[i]);
  ScriptValue saved[SCRIPT_ARGUMENT_COUNT] = {};
  for (int32_t i = 0; i < SCRIPT_ARGUMENT_COUNT; ++i) ScriptValue_Copy(&saved[i], &Core_ScriptArguments()[i]);
  // Plain assignment hands ownership to the shared slots, so incoming is not freed afterwards.
  // Slots from argc on get its initial value, which hides the caller's own arguments from the
  // script.
  for (int32_t i = 0; i < SCRIPT_ARGUMENT_COUNT; ++i) {
    ScriptValue_Free(&Core_ScriptArguments()[i]);
    Core_ScriptArguments()[i] = incoming[i];
  }

  bool ok = true;
  // A code object takes precedence over an entry; with neither, nothing runs and the call still
  // succeeds.
  if (script->m_pCode) {
    ok = Code_RunOrErrorString(self, other, script->m_pCode, result);
    if (!ok) Script_NoteRunFailure(index);
  } else if (script->m_pEntry && script->m_pEntry->script) {
    // All 16 pointers are filled, whatever argc is.
    ScriptValue* pointers[SCRIPT_ARGUMENT_COUNT];
    for (int32_t i = 0; i < SCRIPT_ARGUMENT_COUNT; ++i) pointers[i] = &Core_ScriptArguments()[i];
    // Compiled scripts write their result without releasing what was there: hand them a real.
    ScriptValue scratch{};
    ScriptValue* out = result ? result : &scratch;
    ScriptValue_Free(out);
    *out = ScriptValue_Real(0);
    script->m_pEntry->script(self, other, out, argc, pointers);
    // Written to only when the caller passed no result.
    ScriptValue_Free(&scratch);
  } else if (script->m_pEntry && script->m_pEntry->event) {
    // An event entry takes neither arguments nor result, so the caller's result stays as it was.
    script->m_pEntry->event(self, other);
  }

  // Reached after a failed run too: what the script left in the slots is freed, and the saved
  // values move back without another copy.
  for (int32_t i = 0; i < SCRIPT_ARGUMENT_COUNT; ++i) {
    ScriptValue_Free(&Core_ScriptArguments()[i]);
    Core_ScriptArguments()[i] = saved[i];
  }
  return ok;
}

void Script_NoteRunFailure(int32_t index) {
  const char* previous = Error_LastCompile();
  char text[1024];
  std::snprintf(text, sizeof(text), "In script %s:\n%s", Script_Name(index), previous ? previous : "");
  SetRunError(text);
}

// The pointer holds until the next recorded failure rewrites the text.
const char* Script_LastRunError() { return Table().runError.empty() ? "" : Table().runError.data(); }

