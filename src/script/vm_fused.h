// Runs of plain instructions the machine carries out as one step: arithmetic on locals and
// constants stored to a local, a comparison feeding a conditional branch, and the plain branch.
// A run only ever stands for exactly what its instructions do; when an operand is not a plain
// real at run time the machine runs the instructions one by one instead.
#pragma once

#include "script/bytecode.h"

// The fused runs of verified code by word (len / 4 + 1 entries), built on first use.
const VMFusedOp* VM_FuseCode(VMBuffer* code);

inline const VMFusedOp* VM_FusedOps(VMBuffer* code) {
  const std::vector<VMFusedOp>& f = code->verified->fused;
  return f.empty() ? VM_FuseCode(code) : f.data();
}
