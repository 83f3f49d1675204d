// Operator instructions of the virtual machine: binary arithmetic and bitwise operators,
// comparisons, neg and not, and conv. Each reads raw slots of the types its word names, checks
// everything that can fail before it touches the stack, and writes its result in place.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/script_value.h"
#include "script/bytecode.h"

struct VMState;

// Slot access. Slots are 8-byte aligned; memcpy keeps the compiler honest about aliasing.
template <typename T>
inline T VM_Read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void VM_Write(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Each returns the new stack pointer, or null after reporting an error through VM_Error (the
// stack is then as it was before the instruction).
uint8_t* VM_DoBinary(VMState* state, uint32_t word, uint8_t* sp);
uint8_t* VM_DoUnary(VMState* state, uint32_t word, uint8_t* sp);
uint8_t* VM_DoConv(VMState* state, uint32_t word, uint8_t* sp);

// Releases whatever a slot of the type owns (a text or a value).
void VM_ReleaseSlot(uint8_t type, uint8_t* slot);

// The epsilon of the machine's comparisons (1e-16 at start; math_set_epsilon changes it).
void VM_SetCompareEpsilon(double epsilon);
extern double g_VMCompareEpsilon;
inline double VM_CompareEpsilon() { return g_VMCompareEpsilon; }

// Whether comparison `op` (slt .. sgt) holds of two numbers whose difference is h, within the
// epsilon.
inline bool VM_CompareHolds(uint8_t op, double h) {
  const double e = VM_CompareEpsilon();
  switch (op) {
    case OP_SLT: return h < -e;
    case OP_SLE: return h <= e;
    case OP_SEQ: return -e < h && h < e;
    case OP_SNE: return h < -e || h > e;
    case OP_SGE: return h >= -e;
    default: return h > e;
  }
}
