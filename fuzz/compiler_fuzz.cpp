// Feeds arbitrary text to the run-time compiler, as a program and as an expression, in tree mode;
// programs that compile are not run (they may loop without end).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/builtin_table.h"
#include "core/constants.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "script/code_object.h"
#include "script/code_run.h"

namespace {
void Nop(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    Code_Constant_RegisterBuiltIns();
    Code_Function_Register("f", Nop, -1);
    Code_Function_Register("g", Nop, 2);
    Code_SetBytecodeMode(false);
    return true;
  }();
  (void)ready;
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (bool expression : {false, true}) {
    Error_ResetState();
    CCode code(text.c_str(), expression);
    code.Compile("fuzz");
  }
  // Compiling adds every new name to the variable table for good; start each input afresh.
  Code_Variable_ReleaseNames();
  return 0;
}
