// Random bytes as bytecode, run: code the verifier accepts runs twice, once with its fused runs
// and once instruction by instruction (as while breakpoints are set), and both runs must end
// alike: the same result, the same error state and the same number of branches. Every run is
// cut short after a few thousand branches, so loops that never end do not stall the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error_report.h"
#include "core/script_value.h"
#include "core/variables.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/script_hooks.h"
#include "script/vm.h"

namespace {

int g_pumps = 0;
// At its second pump (8192 branches) the running code is asked to break, and the pause stops
// it, at the same place whichever way it runs.
void BreakAfterTwoPumps() {
  if (++g_pumps == 2) VM_RequestBreak();
}
void StopAtBreak(VMState* state) { VM_Error(state, "budget"); }
void NoExit(int) {}

struct Ending {
  std::string value;
  bool error = false;
  uint64_t branches = 0;
  bool operator==(const Ending&) const = default;
};

Ending Run(VMBuffer* code, bool oneByOne) {
  g_pumps = 0;
  Core_ErrorState().pending = false;
  VM_SetBranchCount(0);  // both runs meet the pump at the same places
  const uint64_t before = VM_BranchCount();
  VM_Break().breakpointsSet = oneByOne;
  ScriptValue result{};
  VM_Execute("fuzz", nullptr, nullptr, code, &result, nullptr, nullptr);
  VM_Break().breakpointsSet = false;
  Ending e;
  e.error = Core_ErrorState().pending;
  e.branches = VM_BranchCount() - before;
  char text[64];
  if (result.kind == VALUE_REAL) {
    std::memcpy(text, &result.real, sizeof result.real);  // bits, so NaN equals itself
    e.value.assign(text, sizeof result.real);
  } else if (result.kind == VALUE_STRING) {
    e.value = std::string("s:") + (result.str ? result.str : "");
  } else {
    e.value = "array";
  }
  ScriptValue_Free(&result);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    Variable_CreateGlobals();
    VM_Init();
    VM_SetCaptureErrors(true);
    Script_SetHook(&ScriptHooks::fatalExit, NoExit);
    Script_SetHook(&ScriptHooks::pumpMessages, BreakAfterTwoPumps);
    Script_SetHook(&ScriptHooks::pauseLoop, StopAtBreak);
    return true;
  }();
  (void)ready;
  const char* pool[2] = {"a", "text"};
  std::vector<uint8_t> bytes(data, data + size);
  VMBuffer code(bytes.data(), static_cast<int32_t>(bytes.size()));
  code.strings = pool;
  code.stringCount = 2;
  // Locals and globals only: no instance to read, no built-ins, scripts or built-in variables.
  VMVerifyLimits limits;
  limits.builtinVariableCount = 0;
  limits.userVariableCount = 16;
  limits.builtinFunctionCount = 0;
  limits.scriptCount = 0;
  char error[256];
  if (!VM_VerifyWithLimits(&code, limits, error, sizeof error)) return 0;
  const Ending fused = Run(&code, false);
  const Ending oneByOne = Run(&code, true);
  if (!(fused == oneByOne)) {
    std::fprintf(stderr, "fused: error %d branches %llu | one by one: error %d branches %llu | values %s\n",
                 fused.error, static_cast<unsigned long long>(fused.branches), oneByOne.error,
                 static_cast<unsigned long long>(oneByOne.branches),
                 fused.value == oneByOne.value ? "equal" : "differ");
    std::abort();
  }
  return 0;
}
