// Random bytes as bytecode: the verifier must refuse or accept without faults, and code it
// accepts must disassemble, and have its fused runs built, within the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "script/bytecode.h"
#include "script/vm_fused.h"

namespace {
struct NullConsole : tagIConsole {
  void Output(const char*, ...) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks how many strings the table holds (some null).
  const char* pool[4] = {"a", nullptr, "text", ""};
  const int32_t strings = size ? data[0] % 5 : 0;
  std::vector<uint8_t> bytes(data + (size ? 1 : 0), data + size);
  VMBuffer code(bytes.data(), static_cast<int32_t>(bytes.size()));
  code.strings = pool;
  code.stringCount = strings;
  VMVerifyLimits limits;
  limits.builtinVariableCount = 64;
  limits.userVariableCount = 64;
  limits.builtinFunctionCount = 4;  // so that calls reach the run builder
  limits.scriptCount = 0;
  char error[256];
  if (VM_VerifyWithLimits(&code, limits, error, sizeof error)) {
    NullConsole console;
    VM_Disassemble(&code, &console);
    // Every run's successors are runs of the table, and its steps lie in the step table.
    const VMFusedOp* runs = VM_FuseCode(&code);
    const size_t count = code.verified->fused.size();
    const std::vector<VMFusedStep>& steps = code.verified->fusedSteps;
    for (size_t i = 0; i < count; ++i) {
      const VMFusedOp& f = runs[i];
      if (f.kind == VM_FUSED_NONE || f.kind == VM_FUSED_END) continue;
      for (const VMFusedOp* to : {f.nextOp, f.targetOp, f.next2Op})
        if (to < runs || to >= runs + count) __builtin_trap();
      // (Register runs and switches hold their operations or their table where others hold steps.)
      if (f.kind == VM_FUSED_REGISTERS || f.kind == VM_FUSED_REGISTER_LOOP || f.kind == VM_FUSED_SWITCH) continue;
      if (f.steps < steps.data() || f.steps + f.stepCount > steps.data() + steps.size()) __builtin_trap();
    }
  }
  return 0;
}
