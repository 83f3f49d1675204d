// Unary and binary operators on script values, used by constant folding and the tree
// interpreter. Operator codes are token kinds (lexer.h). Errors are recorded against the code
// object at the given position and the operator returns false (the left value is then left in
// an unspecified but valid state).
#pragma once

#include <cstdint>

#include "core/script_value.h"

class CCode;

// Longest text that string repetition or concatenation may produce; longer is an error instead of
// an allocation the process cannot survive (constant folding would otherwise let a short text
// ask for gigabytes at compile time).
constexpr int64_t STRING_RESULT_MAX_BYTES = 64 * 1024 * 1024;

bool Code_OperatorUnary(CCode* code, int32_t position, int32_t op, ScriptValue* value);
// The result replaces left; right is left unchanged.
bool Code_OperatorBinary(CCode* code, int32_t position, int32_t op, ScriptValue* left,
                         const ScriptValue* right);
