// CCode: one piece of game code inside the runner (event handler, script, creation code, library
// or extension code, debugger expression), made from source text or from a code index.
#pragma once

#include <cstdint>
#include <vector>

#include "core/script_value.h"
#include "core/variable_list.h"
#include "script/code_node.h"

struct CompiledCodeEntry;
class VMBuffer;

enum CodeKind : int32_t {
  CODE_PROGRAM = 1,
  CODE_EXPRESSION = 2,
  CODE_CONSTANT = 3,
};

class CCode {
 public:
  // From text: not compiled, not on the indexed list. The text is not copied: the creator keeps
  // it alive for the life of the object.
  CCode(const char* text, bool expression);
  // From a code index: ready to run (native entry, bytecode of the game data, or nothing).
  CCode(int32_t codeIndex, bool expression);
  virtual ~CCode();
  // Heap-made forms of the two constructors; the caller deletes the object.
  static CCode* ConstructFromText(const char* text, bool expression) { return new CCode(text, expression); }
  static CCode* ConstructFromIndex(int32_t codeIndex, bool expression) {
    return new CCode(codeIndex, expression);
  }
  CCode(const CCode&) = delete;
  CCode& operator=(const CCode&) = delete;

  // Runs the compiler phases (and the code generator unless "-oldexec"). False with the error
  // recorded; the object then stays uncompiled.
  bool Compile(const char* name);

  CCode* m_pNext = nullptr;
  int32_t m_kind = CODE_PROGRAM;
  bool m_compiled = false;
  const char* m_text = "";
  CodeNode m_root{};
  ScriptValue m_value{};  // the constant of a kind-3 object
  VMBuffer* m_pVM = nullptr;
  VMBuffer* m_pVMDebugInfo = nullptr;
  const char* m_lineText = "";
  const char* m_name = nullptr;
  int32_t m_codeIndex = -1;
  const CompiledCodeEntry* m_pEntry = nullptr;
  bool m_fromText = false;
  // The tree interpreter's remembered instance variables, one per access of the tree.
  std::vector<InstanceSite> m_treeSites;

  // Process-wide list of indexed code objects, newest first (kept in CodeObjectState).
  static CCode* IndexedHead();
  static int32_t IndexedCount();

 private:
  char* ownedName_ = nullptr;      // tracked copy made by Compile
  char* ownedLineText_ = nullptr;  // tracked copy made for bytecode line information
};

// The game data's CODE table, for runners without compiled game code (no compiled-code table
// registered): a code index then binds to its bytecode. Registered by start-up from the
// game-data reader; the bytes stay owned by the loaded data.
struct CodeIndexSource {
  // The name and bytecode of a code index; false outside the table.
  bool (*bytecode)(int32_t index, const char** name, const uint8_t** data, int32_t* length) = nullptr;
  // The debug file's source text of the index (null when none) and its line information
  // (count x 4 bytes; false when none).
  const char* (*sourceText)(int32_t index) = nullptr;
  bool (*lineInfo)(int32_t index, const uint8_t** data, int32_t* length) = nullptr;
  // The game data's string table, which string operands of the bytecode number into.
  const char* const* strings = nullptr;
  int32_t stringCount = 0;
};
// The code objects' state, a part of ScriptState (script/script_state.h).
struct CodeObjectState {
  CodeIndexSource indexSource;
  CCode* indexedHead = nullptr;  // indexed code objects, newest first
  int32_t indexedCount = 0;
  bool bytecodeMode = true;  // false under "-oldexec": code from text runs on the tree interpreter
};

void Code_SetIndexSource(const CodeIndexSource& source);
const CodeIndexSource& Code_IndexSource();
// Native mode: a compiled-code table is registered, and every code index binds to it.
bool Code_NativeMode();
