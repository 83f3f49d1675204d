// Operator instructions of the virtual machine: binary arithmetic and bitwise operators,
// comparisons, neg and not, and conv. Each reads raw slots of the types its word names, checks
// everything that can fail before it touches the stack, and writes its result in place.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/real_convert.h"
#include "core/script_value.h"
#include "script/bytecode.h"
#include "script/script_state.h"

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
inline double VM_CompareEpsilon() { return Script_State().vm.compareEpsilon; }

// Whether comparison kOp (slt .. sgt) holds of two numbers whose difference is h, within the
// epsilon e: for a loop that keeps the epsilon and knows its comparison.
template <uint8_t kOp>
__attribute__((always_inline)) inline bool VM_Holds(double h, double e) {
  if constexpr (kOp == OP_SLT) return h < -e;
  if constexpr (kOp == OP_SLE) return h <= e;
  if constexpr (kOp == OP_SEQ) return -e < h && h < e;
  if constexpr (kOp == OP_SNE) return h < -e || h > e;
  if constexpr (kOp == OP_SGE) return h >= -e;
  return h > e;
}

// The same for comparison `op`, within the machine's epsilon.
inline bool VM_CompareHolds(uint8_t op, double h) {
  const double e = VM_CompareEpsilon();
  switch (op) {
    case OP_SLT: return VM_Holds<OP_SLT>(h, e);
    case OP_SLE: return VM_Holds<OP_SLE>(h, e);
    case OP_SEQ: return VM_Holds<OP_SEQ>(h, e);
    case OP_SNE: return VM_Holds<OP_SNE>(h, e);
    case OP_SGE: return VM_Holds<OP_SGE>(h, e);
    default: return VM_Holds<OP_SGT>(h, e);
  }
}

// ---- arithmetic shared by the general handler, the fast path and fused runs ----

// Integer division and remainder that wrap instead of trapping (b is never 0 here).
inline int64_t VM_WrapDiv(int64_t a, int64_t b) {
  return b == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(a)) : a / b;
}
inline int64_t VM_WrapRem(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// fmod(s, f), bit for bit, for a divisor f that is not zero. Both whole and below 2^53, the
// integer remainder is the same exact value: both truncate the quotient and take the sign of s,
// which a zero result gets back from copysign too (fmod(-4, 2) is -0), without a branch on the
// remainder.
inline double VM_RealMod(double s, double f) {
  // Within 32 bits, as loop counters and divisors mostly are, one 32-bit division does (-1
  // could trap on INT32_MIN and goes below).
  int32_t a32, b32;
  if (qv::WholeInt32(s, &a32) && qv::WholeInt32(f, &b32) && b32 != 0 && b32 != -1) {
    return std::copysign(static_cast<double>(a32 % b32), s);
  }
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (std::fabs(s) < kExact && std::fabs(f) < kExact) {
    const int64_t a = static_cast<int64_t>(s), b = static_cast<int64_t>(f);
    if (static_cast<double>(a) == s && static_cast<double>(b) == f && b != 0) {
      // |a| < 2^53: no overflow, even for b == -1.
      return std::copysign(static_cast<double>(a % b), s);
    }
  }
  return std::fmod(s, f);
}

// A binary operator other than a comparison over two numbers, one of them real (s below, f on
// top), as the general handler computes it. False, with *r untouched, for a divisor the general
// handler reports and for operators it does not take.
__attribute__((always_inline)) inline bool VM_RealBinary(uint8_t op, double s, double f, double* r) {
  switch (op) {
    case OP_ADD: *r = s + f; return true;
    case OP_SUB: *r = s - f; return true;
    case OP_MUL: *r = s * f; return true;
    case OP_DIV:
      if (std::fabs(f) < 1e-10) return false;
      *r = s / f;
      return true;
    case OP_MOD:
      if (std::fabs(f) < 1e-10) return false;
      *r = VM_RealMod(s, f);
      return true;
    case OP_REM: {
      const int64_t a = qv::TruncToInt64(s), b = qv::TruncToInt64(f);
      if (b == 0) return false;
      *r = static_cast<double>(VM_WrapDiv(a, b));
      return true;
    }
    case OP_AND: case OP_OR: case OP_XOR: {
      const int64_t a = qv::TruncToInt64(s), b = qv::TruncToInt64(f);
      *r = static_cast<double>(op == OP_AND ? (a & b) : op == OP_OR ? (a | b) : (a ^ b));
      return true;
    }
    case OP_SHL: case OP_SHR: {
      const int64_t a = qv::TruncToInt64(s);
      const int c = static_cast<int>(qv::TruncToInt64(f) & 63);
      *r = static_cast<double>(op == OP_SHL ? static_cast<int64_t>(static_cast<uint64_t>(a) << c) : (a >> c));
      return true;
    }
    default: return false;
  }
}

// The same over two 32-bit integers, wrapping as the general handler does.
__attribute__((always_inline)) inline bool VM_IntBinary(uint8_t op, int32_t s, int32_t f, int32_t* r) {
  const uint32_t us = static_cast<uint32_t>(s), uf = static_cast<uint32_t>(f);
  switch (op) {
    case OP_ADD: *r = static_cast<int32_t>(us + uf); return true;
    case OP_SUB: *r = static_cast<int32_t>(us - uf); return true;
    case OP_MUL: *r = static_cast<int32_t>(us * uf); return true;
    case OP_DIV: case OP_REM:  // both divide whole numbers as whole numbers
      if (f == 0) return false;
      *r = static_cast<int32_t>(VM_WrapDiv(s, f));
      return true;
    case OP_MOD:
      if (f == 0) return false;
      *r = static_cast<int32_t>(VM_WrapRem(s, f));
      return true;
    case OP_AND: *r = s & f; return true;
    case OP_OR: *r = s | f; return true;
    case OP_XOR: *r = s ^ f; return true;
    case OP_SHL: *r = static_cast<int32_t>(us << (f & 31)); return true;
    case OP_SHR: *r = s >> (f & 31); return true;
    default: return false;
  }
}

// neg and not of a number, for each stack type, as the operators compute them.
inline int32_t VM_IntNeg(int32_t x) { return static_cast<int32_t>(0u - static_cast<uint32_t>(x)); }
inline int32_t VM_IntNot(int32_t x) { return ~x; }
inline int32_t VM_BoolNot(int32_t x) { return !x; }
inline double VM_RealNot(double x) { return static_cast<double>(~qv::TruncToInt64(x)); }

// The truth value conv makes of a number: a value's real by its size, a .d's by its sign too
// (-1 is false), an integer's unless it is 0.
inline bool VM_ValueTruth(double x) { return std::fabs(x) > 0.5; }
inline bool VM_DoubleTruth(double x) { return x > 0.5; }
