// Unary and binary operators on script values, used by constant folding and the tree
// interpreter. Operator codes are token kinds (lexer.h). Errors are recorded against the code
// object at the given position and the operator returns false (the left value is then left in
// an unspecified but valid state).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/real_convert.h"
#include "core/script_value.h"
#include "script/lexer.h"

class CCode;

// Longest text that string repetition or concatenation may produce; longer is an error instead of
// an allocation the process cannot survive (constant folding would otherwise let a short text
// ask for gigabytes at compile time).
constexpr int64_t STRING_RESULT_MAX_BYTES = 64 * 1024 * 1024;

bool Code_OperatorUnary(CCode* code, int32_t position, int32_t op, ScriptValue* value);
// The result replaces left; right is left unchanged.
bool Code_OperatorBinary(CCode* code, int32_t position, int32_t op, ScriptValue* left,
                         const ScriptValue* right);

// A binary operator on two reals, as Code_OperatorBinary computes it (inline: the tree
// interpreter's plain-number path calls it on every operation). False for a zero divisor, which
// the general form reports, and for an operator that does not take two reals.
[[gnu::always_inline]] inline bool Code_RealBinary(int32_t op, double l, double r, double* out) {
  switch (op) {
    case TOKEN_PLUS: *out = l + r; return true;
    case TOKEN_MINUS: *out = l - r; return true;
    case TOKEN_TIMES: *out = l * r; return true;
    case TOKEN_DIVIDE:
      if (r == 0) return false;
      *out = l / r;
      return true;
    case TOKEN_MOD:
      if (r == 0) return false;
      *out = l - r * std::trunc(l / r);
      return true;
    case TOKEN_DIV: {
      // 64-bit quotient so that the smallest integer divided by -1 stays defined.
      int64_t b = qv::TruncToInt32(r);
      if (r == 0 || b == 0) return false;
      *out = static_cast<double>(static_cast<int64_t>(qv::TruncToInt32(l)) / b);
      return true;
    }
    // Comparisons look at the difference, so that infinities and NaN compare as it does.
    case TOKEN_ASSIGN:
    case TOKEN_EQUAL: *out = l - r == 0 ? 1 : 0; return true;
    case TOKEN_NOT_EQUAL: *out = l - r != 0 ? 1 : 0; return true;
    case TOKEN_LESS: *out = l - r < 0 ? 1 : 0; return true;
    case TOKEN_LESS_EQUAL: *out = l - r <= 0 ? 1 : 0; return true;
    case TOKEN_GREATER_EQUAL: *out = l - r >= 0 ? 1 : 0; return true;
    case TOKEN_GREATER: *out = l - r > 0 ? 1 : 0; return true;
    // Truth is 0.5 or more.
    case TOKEN_AND: *out = (l >= 0.5) && (r >= 0.5); return true;
    case TOKEN_OR: *out = (l >= 0.5) || (r >= 0.5); return true;
    case TOKEN_XOR: *out = (l >= 0.5) != (r >= 0.5); return true;
    case TOKEN_BIT_OR: *out = qv::RoundToInt32(l) | qv::RoundToInt32(r); return true;
    case TOKEN_BIT_AND: *out = qv::RoundToInt32(l) & qv::RoundToInt32(r); return true;
    case TOKEN_BIT_XOR: *out = qv::RoundToInt32(l) ^ qv::RoundToInt32(r); return true;
    case TOKEN_SHIFT_LEFT:
    case TOKEN_SHIFT_RIGHT: {
      // The count is taken modulo 32 (negative counts too); shifting works on the bit pattern.
      uint32_t count = static_cast<uint32_t>(qv::RoundToInt32(r)) & 31u;
      int32_t value = qv::RoundToInt32(l);
      if (op == TOKEN_SHIFT_LEFT)
        *out = static_cast<int32_t>(static_cast<uint32_t>(value) << count);
      else
        *out = value >> count;
      return true;
    }
    default: return false;
  }
}
