/*
 * Applies unary and binary operators to script values, writing the result over the only or left
 * operand. Code_OperatorBinary chooses by operator first: comparisons go to Compare, + and * also
 * have text forms, and the rest need two reals. The arithmetic on those is left to
 * Code_RealBinary, whose refusal by then can only mean a zero divisor. Errors pass through Fail,
 * whose false the operators hand straight back.
 */
#include "script/value_operators.h"

#include <cmath>
#include <cstring>

#include "core/builtin_result.h"
#include "core/memory_manager.h"
#include "core/real_convert.h"
#include "core/text_block.h"
#include "script/compile_error.h"
#include "script/lexer.h"

namespace {

bool Fail(CCode* code, int32_t position, const char* message) {
  Compiler_Error(code, position, message);
  return false;
}

bool IsReal(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_REAL; }
bool IsString(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_STRING; }

// Takes over a reference to a text (null or empty becomes the missing text).
void SetOwnedString(ScriptValue* v, char* text) {
  // The old value goes first, so `text` must be a reference of its own, not the one v holds.
  ScriptValue_Free(v);
  *v = ScriptValue{};
  v->kind = VALUE_STRING;
  if (text && !*text) {
    Text_Drop(text);
    text = nullptr;
  }
  v->str = text;
}

int CompareText(const ScriptValue& a, const ScriptValue& b) {
  // A missing text is null and compares equal to an empty one.
  const char* x = a.str ? a.str : "";
  const char* y = b.str ? b.str : "";
  int c = std::strcmp(x, y);  // strcmp compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Ties an operator that takes only reals to its type error. One without a row is reported as
// unknown, even if Code_RealBinary can compute it.
struct BinaryMessages {
  int32_t op;
  const char* wrongType;
};

// The message for operators that take two reals.
constexpr BinaryMessages kRealOnly[] = {
    {TOKEN_AND, "Wrong type of arguments for &&."},  {TOKEN_OR, "Wrong type of arguments for ||."},
    {TOKEN_MINUS, "Wrong type of arguments to -."},  {TOKEN_DIVIDE, "Wrong type of arguments to /."},
    {TOKEN_DIV, "Wrong type of arguments to div."},  {TOKEN_MOD, "Wrong type of arguments to mod."},
    {TOKEN_XOR, "Wrong type of arguments for ^^."},  {TOKEN_BIT_OR, "Wrong type of arguments for |."},
    {TOKEN_BIT_AND, "Wrong type of arguments for &."}, {TOKEN_BIT_XOR, "Wrong type of arguments for ^."},
    {TOKEN_SHIFT_LEFT, "Wrong type of arguments for <<."},
    {TOKEN_SHIFT_RIGHT, "Wrong type of arguments for >>."},
};

bool Compare(CCode* code, int32_t position, int32_t op, ScriptValue* l, const ScriptValue* r) {
  // Mixed kinds are an error even for == and !=, not simply unequal.
  if (ScriptValue_Kind(*l) != ScriptValue_Kind(*r) || !(IsReal(*l) || IsString(*l)))
    return Fail(code, position, "Cannot compare arguments.");
  double holds = 0;
  // For "a" < "b", CompareText gives -1, and -1 - 0 < 0 yields 1.
  if (IsReal(*l)) {
    Code_RealBinary(op, l->real, r->real, &holds);
  } else {
    // The text order stands in for the difference of two reals.
    Code_RealBinary(op, CompareText(*l, *r), 0, &holds);
  }
  SetReal(l, holds);
  return true;
}

bool Repeat(CCode* code, int32_t position, ScriptValue* l, const ScriptValue* r) {
  int64_t count = qv::RoundToInt64(l->real);
  size_t unit = Text_Length(r->str);
  // This also keeps a zero unit out of the division below.
  if (count <= 0 || unit == 0) {
    SetOwnedString(l, nullptr);
    return true;
  }
  // Dividing the limit avoids overflow in count * unit: a 3-byte text may repeat 22369621 times,
  // no more.
  if (static_cast<uint64_t>(count) > static_cast<uint64_t>(STRING_RESULT_MAX_BYTES) / unit)
    return Fail(code, position, "String repetition result is too long.");
  size_t total = unit * static_cast<size_t>(count);
  char* text = Text_Reserve(total);
  for (int64_t i = 0; i < count; ++i) std::memcpy(text + i * unit, r->str, unit);
  SetOwnedString(l, Text_Seal(text, total));
  return true;
}

}  // namespace

bool Code_OperatorUnary(CCode* code, int32_t position, int32_t op, ScriptValue* value) {
  if (!IsReal(*value)) return Fail(code, position, "Wrong type of arguments to unary operator.");
  double x = value->real;
  switch (op) {
    case TOKEN_NOT: value->real = x < 0.5 ? 1 : 0; return true;
    case TOKEN_PLUS: return true;
    case TOKEN_MINUS: value->real = -x; return true;
    // The operand is rounded to 32 bits first, so 5 gives -6.
    case TOKEN_BIT_NOT: value->real = ~qv::RoundToInt32(x); return true;
  }
  return Fail(code, position, "Internal error: unknown unary operator.");
}

bool Code_OperatorBinary(CCode* code, int32_t position, int32_t op, ScriptValue* left,
                         const ScriptValue* right) {
  switch (op) {
    // Inside an expression, the assignment token compares like ==.
    case TOKEN_ASSIGN:
    case TOKEN_EQUAL:
    case TOKEN_NOT_EQUAL:
    case TOKEN_LESS:
    case TOKEN_LESS_EQUAL:
    case TOKEN_GREATER_EQUAL:
    case TOKEN_GREATER:
      return Compare(code, position, op, left, right);
    case TOKEN_PLUS:
      if (IsReal(*left) && IsReal(*right)) {
        left->real += right->real;
        return true;
      }
      if (IsString(*left) && IsString(*right)) {
        size_t total = Text_Length(left->str) + Text_Length(right->str);
        if (total > static_cast<size_t>(STRING_RESULT_MAX_BYTES))
          return Fail(code, position, "String concatenation result is too long.");
        // The join is made before SetOwnedString releases left's text, which it reads.
        SetOwnedString(left, Text_Join(left->str ? left->str : "", right->str ? right->str : ""));
        return true;
      }
      return Fail(code, position, "Wrong type of arguments to +.");
    case TOKEN_TIMES:
      if (IsReal(*left) && IsReal(*right)) {
        left->real *= right->real;
        return true;
      }
      // The count must be on the left: 3 * "ab" gives "ababab", while "ab" * 3 is an error.
      if (IsReal(*left) && IsString(*right)) return Repeat(code, position, left, right);
      return Fail(code, position, "Wrong type of arguments to *.");
    default:
      break;
  }
  const char* wrongType = nullptr;
  for (const BinaryMessages& m : kRealOnly)
    if (m.op == op) wrongType = m.wrongType;
  if (!wrongType) return Fail(code, position, "Internal error: unknown binary operator.");
  if (!IsReal(*left) || !IsReal(*right)) return Fail(code, position, wrongType);

  double result = 0;
  // div truncates its divisor, so 1 div 0.5 fails here though 1 / 0.5 is 2.
  if (!Code_RealBinary(op, left->real, right->real, &result))
    return Fail(code, position, op == TOKEN_MOD ? "Modulo by 0." : "Division by 0.");
  left->real = result;
  return true;
}
