#include "script/code_run.h"

#include "core/error_report.h"
#include "script/code_object.h"
#include "script/compile_error.h"
#include "script/compiled_code.h"
#include "script/script_state.h"
#include "script/tree_interpreter.h"
#include "script/vm.h"

namespace {
bool& BytecodeMode() { return Script_State().code.bytecodeMode; }

// Native code has no tree: it runs the same way in both modes.
void RunNative(CInstance* self, CInstance* other, const CompiledCodeEntry* entry) {
  if (entry->event) {
    entry->event(self, other);
  } else if (entry->script) {
    ScriptValue scratch{};
    entry->script(self, other, &scratch, 0, nullptr);
    ScriptValue_Free(&scratch);
  }
}
}  // namespace

void Code_SetBytecodeMode(bool on) { BytecodeMode() = on; }
bool Code_BytecodeMode() { return BytecodeMode(); }

namespace {

// Everything but bytecode that runs in either mode: kept out of line, off the common path.
[[gnu::noinline]] bool RunOther(CInstance* self, CInstance* other, CCode* code, ScriptValue* result) {
  bool runnable = code->m_kind == CODE_PROGRAM || code->m_kind == CODE_EXPRESSION;
  if (runnable && code->m_pEntry) {
    RunNative(self, other, code->m_pEntry);
    return true;
  }
  // Indexed code has no tree: its bytecode runs in both modes, and an index outside the tables
  // runs as nothing.
  if (!code->m_fromText) return true;
  if (!BytecodeMode()) return Tree_Run(self, other, code, result);
  if (code->m_kind == CODE_CONSTANT && result) ScriptValue_Copy(result, &code->m_value);
  return true;
}

// Inlined into each entry below, so that an event's run makes one call before the machine's.
[[gnu::always_inline]] inline bool Run(CInstance* self, CInstance* other, CCode* code,
                                       ScriptValue* result) {
  Compiler_ClearError();
  if (!code) return true;
  // The common case first: bytecode, which runs in both modes unless the code came from text
  // and "-oldexec" asked for its tree.
  if (code->m_pVM && !code->m_pEntry &&
      (code->m_kind == CODE_PROGRAM || code->m_kind == CODE_EXPRESSION) &&
      (!code->m_fromText || BytecodeMode())) {
    VM_Execute(code->m_name, self, other, code->m_pVM, result, code->m_pVMDebugInfo,
               code->m_lineText);
    return true;
  }
  return RunOther(self, other, code, result);
}

[[gnu::noinline, gnu::cold]] void ReportFailure() {
  Error_ReportRuntime(Error_LastCompile(), false);
  Compiler_ClearError();
}

}  // namespace

bool Code_Run(CInstance* self, CInstance* other, CCode* code, ScriptValue* result) {
  return Run(self, other, code, result);
}

bool Code_RunsNothing(const CCode* code) {
  if (!code) return true;
  if (code->m_kind != CODE_PROGRAM && code->m_kind != CODE_EXPRESSION) return false;
  if (code->m_pEntry || code->m_pVM) return false;
  return !code->m_fromText || BytecodeMode();
}

bool Code_RunOrReport(CInstance* self, CInstance* other, CCode* code, ScriptValue* result) {
  bool ok = Run(self, other, code, result);
  if (!ok) ReportFailure();
  return ok;
}

bool Code_RunOrErrorString(CInstance* self, CInstance* other, CCode* code, ScriptValue* result) {
  bool ok = Run(self, other, code, result);
  if (!ok && result) {
    ScriptValue_Free(result);
    *result = ScriptValue_String("ERROR");
  }
  return ok;
}
