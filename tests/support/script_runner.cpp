#include "support/script_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/codegen.h"
#include "support/fake_world.h"

namespace qvtest {

namespace {

// Prints reals with up to 15 significant digits and strings as they are, one line per call.
void ShowDebugMessage(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (argc < 1) return;
  const ScriptValue& v = args[0];
  if (ScriptValue_Kind(v) == VALUE_STRING) {
    CapturedOutput() += ScriptValue_Text(v);
  } else if (ScriptValue_Kind(v) == VALUE_REAL) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.15g", v.real);
    CapturedOutput() += text;
  } else {
    CapturedOutput() += "<array>";
  }
  CapturedOutput() += "\n";
}

struct ModeScope {
  bool saved = Code_BytecodeMode();
  explicit ModeScope(ScriptMode mode) { Code_SetBytecodeMode(mode == ScriptMode::Bytecode); }
  ~ModeScope() { Code_SetBytecodeMode(saved); }
};

// Whether a folded tree has something for the machine to do: statements that generate no code
// (declarations, empty statements, break or continue outside a loop, stray labels) do not count.
bool HasCode(const CodeNode& node, bool expression) {
  if (expression) return true;
  switch (node.kind) {
    case NODE_EMPTY_PROGRAM:
    case NODE_EMPTY:
    case NODE_VAR:
    case NODE_GLOBALVAR:
    case NODE_BREAK:
    case NODE_CONTINUE:
    case NODE_CASE:
    case NODE_CASE_CONSTANT:
    case NODE_DEFAULT:
      return false;
    case NODE_BLOCK:
      for (int32_t i = 0; i < node.childCount; ++i)
        if (HasCode(node.children[i], false)) return true;
      return false;
    default:
      return true;
  }
}

}  // namespace

void RegisterTestBuiltins() {
  int32_t id = -1;
  if (Code_Function_Lookup("show_debug_message", &id) && id < FUNCTION_ID_SCRIPT_BASE)
    Code_Function_SetRoutine("show_debug_message", ShowDebugMessage);
  else
    Code_Function_Register("show_debug_message", ShowDebugMessage, 1);
}

std::string& CapturedOutput() {
  static std::string output;
  return output;
}

ScriptRun RunScript(const std::string& text, const ScriptOptions& options) {
  RegisterTestBuiltins();
  ModeScope mode(options.mode);
  CapturedOutput().clear();

  // Without a given instance the run gets a world of its own with one instance that keeps its
  // variables in a store.
  std::unique_ptr<FakeWorld> world;
  CInstance* self = options.self;
  if (!self) {
    world = std::make_unique<FakeWorld>();
    self = FakeWorld::ToInstance(world->Add(100000, 0));
  }
  CInstance* other = options.other ? options.other : self;

  ScriptRun run;
  CCode code(text.c_str(), options.expression);
  run.compiled = code.Compile(options.name);
  run.codeKind = code.m_kind;
  run.bytecode = code.m_pVM != nullptr;
  if (options.mode == ScriptMode::Bytecode && run.compiled && code.m_kind != CODE_CONSTANT &&
      !run.bytecode && HasCode(code.m_root, options.expression)) {
    ADD_FAILURE() << "bytecode mode compiled no bytecode for: " << text;
  }
  if (run.compiled) {
    ScriptValue result{};
    run.ran = Code_Run(self, other, &code, &result);
    run.kind = ScriptValue_Kind(result);
    if (run.kind == VALUE_REAL) run.real = result.real;
    if (run.kind == VALUE_STRING) run.text = ScriptValue_Text(result);
    ScriptValue_Free(&result);
  }
  if (!run.compiled || !run.ran) {
    const char* error = Error_LastCompile();
    run.error = error ? error : "";
  }
  run.output = CapturedOutput();
  return run;
}

}  // namespace qvtest
