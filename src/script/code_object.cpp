/*
 * Makes code objects and takes text through the compiler. An object made from an index is ready at
 * once: it binds to a native entry or wraps bytecode that lies elsewhere, and joins the list of
 * indexed objects in the script state. An object made from text must pass through Compile, which
 * runs tokens, name resolution, parsing and folding in that order on m_root and then, in bytecode
 * mode, generates m_pVM from the folded tree. The destructor undoes either form.
 */
#include "script/code_object.h"

#include <cctype>
#include <cstring>

#include "core/memory_manager.h"
#include "script/bytecode.h"
#include "script/codegen.h"
#include "script/code_run.h"
#include "script/compile_error.h"
#include "script/compiled_code.h"
#include "script/constant_fold.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/script_state.h"
#include "script/token_resolve.h"

namespace {
CodeObjectState& State() { return Script_State().code; }
}  // namespace

void Code_SetIndexSource(const CodeIndexSource& source) { State().indexSource = source; }
const CodeIndexSource& Code_IndexSource() { return State().indexSource; }
bool Code_NativeMode() { return Code_CompiledCount() > 0; }

CCode* CCode::IndexedHead() { return State().indexedHead; }
int32_t CCode::IndexedCount() { return State().indexedCount; }

CCode::CCode(const char* text, bool expression) {
  m_kind = expression ? CODE_EXPRESSION : CODE_PROGRAM;
  m_text = text;
  m_lineText = nullptr;
  m_fromText = true;
}

CCode::CCode(int32_t codeIndex, bool expression) {
  m_codeIndex = codeIndex;
  m_text = "";
  const char* name = nullptr;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (Code_NativeMode()) {
    // Every code index binds to the compiled-code table. An index outside the table gets no
    // entry (after a fatal report) and runs as nothing.
    m_pEntry = codeIndex >= 0 ? Code_CompiledEntry(codeIndex) : nullptr;
    m_name = m_pEntry ? m_pEntry->name : nullptr;
  } else if (State().indexSource.bytecode && State().indexSource.bytecode(codeIndex, &name, &data, &length)) {
    // The buffer only wraps the bytes, and the string table is shared by the indexed objects, so
    // neither is copied here.
    m_pVM = new VMBuffer(const_cast<uint8_t*>(data), length);
    m_pVM->strings = State().indexSource.strings;
    m_pVM->stringCount = State().indexSource.stringCount;
    m_name = name;
    const char* source = State().indexSource.sourceText ? State().indexSource.sourceText(codeIndex) : nullptr;
    if (source) m_text = source;
    const uint8_t* lines = nullptr;
    int32_t lineBytes = 0;
    if (State().indexSource.lineInfo && State().indexSource.lineInfo(codeIndex, &lines, &lineBytes))
      m_pVMDebugInfo = new VMBuffer(const_cast<uint8_t*>(lines), lineBytes);
  }
  m_lineText = m_text;
  m_compiled = true;
  m_kind = expression ? CODE_EXPRESSION : CODE_PROGRAM;
  // An object with a negative index stays off the list; the destructor's search then finds nothing
  // and leaves the count alone.
  if (codeIndex >= 0) {
    m_pNext = State().indexedHead;
    State().indexedHead = this;
    ++State().indexedCount;
  }
}

CCode::~CCode() {
  if (!m_fromText) {
    // Walks the links rather than the objects, so the head is unlinked in the same way as a later
    // entry.
    for (CCode** p = &State().indexedHead; *p; p = &(*p)->m_pNext) {
      if (*p == this) {
        *p = m_pNext;
        --State().indexedCount;
        break;
      }
    }
  }
  CodeNode_FreeTree(&m_root);
  ScriptValue_Free(&m_value);
  // The holders are ours; an indexed code object's holders do not own their bytes, which lie in
  // the loaded game data.
  delete m_pVM;
  delete m_pVMDebugInfo;
  QV_FREE(ownedName_);
  QV_FREE(ownedLineText_);
}

bool CCode::Compile(const char* name) {
  size_t n = name ? std::strlen(name) : 0;
  // An earlier name's block is used again when it has room for the text and its terminator. A null
  // name becomes an empty string.
  if (MemoryManager::BlockSize(ownedName_) < n + 1) {
    QV_FREE(ownedName_);
    ownedName_ = static_cast<char*>(QV_ALLOC(n + 1));
  }
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    // White space becomes an underscore, so "my code" is stored as "my_code".
    ownedName_[i] = (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') ? '_' : c;
  }
  ownedName_[n] = 0;
  m_name = ownedName_;

  if (m_compiled) {
    Compiler_ClearError();
    Compiler_Error(this, 0, "Internal Error: Recompiling compiled code.");
    return false;
  }

  LexTokenList lexed;
  ResolvedTokenList resolved;
  if (!Compiler_Tokenize(this, &lexed)) return false;
  if (!Compiler_ResolveTokens(this, lexed, &resolved)) return false;
  bool parsed = m_kind == CODE_PROGRAM ? Compiler_ParseProgram(this, resolved, &m_root)
                                       : Compiler_ParseExpression(this, resolved, &m_root);
  // A failed phase leaves m_compiled false, and whatever was built in m_root stays there until the
  // destructor frees it.
  if (!parsed) return false;
  if (!Compiler_FoldConstants(this, &m_root)) return false;

  // An expression folded down to one constant needs no code: the value is copied out of the tree,
  // and the new kind makes the generator step below pass it by.
  if (m_kind == CODE_EXPRESSION && m_root.kind == NODE_CONSTANT) {
    ScriptValue_Copy(&m_value, &m_root.constant);
    m_kind = CODE_CONSTANT;
  }
  m_compiled = true;

  if (Code_BytecodeMode()) {
    const char* text = m_text ? m_text : "";
    QV_FREE(ownedLineText_);
    ownedLineText_ = static_cast<char*>(QV_ALLOC(std::strlen(text) + 1));
    std::memcpy(ownedLineText_, text, std::strlen(text) + 1);
    m_lineText = ownedLineText_;
    if (m_kind != CODE_CONSTANT) {
      char error[256] = {0};
      m_pVM = CodeGen_Compile(&m_root, m_kind == CODE_EXPRESSION, error, sizeof(error));
      // A null buffer with no message means that there was nothing to generate, which counts as
      // success; only a message marks a fault.
      if (!m_pVM && error[0]) {
        // A code-generator fault: the code cannot run on the machine.
        m_compiled = false;
        Compiler_ClearError();
        Compiler_Error(this, 0, error);
        return false;
      }
      if (m_pVM && m_pVM->length == 0) {
        delete m_pVM;
        m_pVM = nullptr;
      }
      // Text code carries line information only while the debugger asks for it.
      if (VMBuffer* lines = CodeGen_TakeLineInfo()) {
        if (m_pVM && m_codeIndex < 0) {
          delete m_pVMDebugInfo;
          m_pVMDebugInfo = lines;
        } else {
          delete lines;
        }
      }
    }
  }
  return true;
}
