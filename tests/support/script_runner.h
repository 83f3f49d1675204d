// Compiles a script text as a program or an expression and runs it through Code_Run, in tree
// mode ("-oldexec") or bytecode mode, capturing what it prints. Shared by the compiler, tree
// interpreter and virtual-machine suites (the differential tests run both modes).
#pragma once

#include <cstdint>
#include <string>

#include "core/script_value.h"

class CInstance;

namespace qvtest {

enum class ScriptMode { Tree, Bytecode };

struct ScriptRun {
  bool compiled = false;  // every compiler phase (and the code generator) succeeded
  bool ran = false;       // Code_Run returned true
  uint32_t kind = VALUE_REAL;  // kind of the result value
  double real = 0;             // the result when it is a real
  std::string text;            // the result when it is a string
  std::string output;          // lines printed by show_debug_message, each ending in "\n"
  std::string error;           // the last compile error text ("" when none)
  int32_t codeKind = 0;        // kind of the code object after compiling (1, 2 or 3)
  bool bytecode = false;       // the code object held bytecode (bytecode mode only)
};

struct ScriptOptions {
  ScriptMode mode = ScriptMode::Tree;
  bool expression = false;          // compile as an expression instead of a program
  CInstance* self = nullptr;        // null: the runner's own instance
  CInstance* other = nullptr;       // null: same as self
  const char* name = "test_code";
};

// Registers the test built-ins once (show_debug_message, which appends to the captured output)
// and runs the text. The runner's own instance comes from the fake world.
// Bytecode mode puts the machine's code generator in place for the run when none is registered
// (and takes it away again), and fails the calling test when code that has statements to run
// compiles to no bytecode: such code would otherwise do nothing and pass for a success.
ScriptRun RunScript(const std::string& text, const ScriptOptions& options = {});

// Shorthands.
inline ScriptRun RunProgram(const std::string& text, ScriptMode mode = ScriptMode::Tree) {
  ScriptOptions o;
  o.mode = mode;
  return RunScript(text, o);
}
inline ScriptRun RunExpression(const std::string& text, ScriptMode mode = ScriptMode::Tree) {
  ScriptOptions o;
  o.mode = mode;
  o.expression = true;
  return RunScript(text, o);
}

// Registers the test built-ins (RunScript does it too); for tests that compile code themselves.
void RegisterTestBuiltins();

// The text captured since the last clear (also filled by RunScript).
std::string& CapturedOutput();

}  // namespace qvtest
