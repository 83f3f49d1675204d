// Second phase of the run-time compiler: names become function ids, constant values or variable
// ids; number and string literals become values. One resolved token per lexer token.
#pragma once

#include <cstdint>
#include <vector>

#include "core/script_value.h"
#include "script/lexer.h"

class CCode;

struct ResolvedToken {
  int32_t kind;  // TOKEN_VALUE, TOKEN_FUNCTION, TOKEN_VARIABLE, -1 (unknown function) or the lexer kind
  int32_t id;    // function id or variable id
  ScriptValue value;  // owned; meaningful for TOKEN_VALUE
  int32_t position;
};

class ResolvedTokenList {
 public:
  ResolvedTokenList() = default;
  ~ResolvedTokenList() { Clear(); }
  ResolvedTokenList(const ResolvedTokenList&) = delete;
  ResolvedTokenList& operator=(const ResolvedTokenList&) = delete;

  void Clear();
  std::vector<ResolvedToken> tokens;
};

// False as soon as an error is recorded ("Unknown function or script: " + name).
bool Compiler_ResolveTokens(CCode* code, const LexTokenList& lexed, ResolvedTokenList* out);

// The value of a number token's text ($ hexadecimal, one optional point).
double Compiler_NumberValue(const char* text);
