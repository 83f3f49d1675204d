/*
 * Gives the lexer's tokens their meaning for the parser, stopping at the first unknown function.
 * An identifier before an opening parenthesis is looked up as a function; otherwise constants are
 * tried before variables. Literals become values that the output list owns and frees in Clear.
 */
#include "script/token_resolve.h"

#include <string>

#include "core/builtin_table.h"
#include "core/constants.h"
#include "core/variables.h"
#include "script/compile_error.h"

void ResolvedTokenList::Clear() {
  for (ResolvedToken& t : tokens) ScriptValue_Free(&t.value);
  tokens.clear();
}

// Works digit by digit: "$1F" gives 1 * 16 + 15 = 31, and "2.5" gives 2 + 5 * 0.1. Empty text
// gives 0.
double Compiler_NumberValue(const char* text) {
  double value = 0;
  double place = 1;
  bool hex = false, fraction = false;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c == '$') {
      hex = true;
    } else if (c == '.') {
      fraction = true;
      place = 1;
    } else {
      int digit = (c >= '0' && c <= '9') ? c - '0'
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                           : 0;
      if (hex) {
        value = value * 16 + digit;
      } else if (fraction) {
        place /= 10;
        value += digit * place;
      } else {
        value = value * 10 + digit;
      }
    }
  }
  return value;
}

bool Compiler_ResolveTokens(CCode* code, const LexTokenList& lexed, ResolvedTokenList* out) {
  Compiler_ClearError();
  out->Clear();
  out->tokens.reserve(lexed.size());
  for (size_t i = 0; i < lexed.size(); ++i) {
    const LexToken& t = lexed[i];
    ResolvedToken r{t.kind, 0, ScriptValue{}, t.position};
    if (t.kind == TOKEN_IDENTIFIER) {
      bool call = i + 1 < lexed.size() && lexed[i + 1].kind == TOKEN_OPEN;
      if (call) {
        int32_t id = -1;
        if (Code_Function_Lookup(t.text.c_str(), &id)) {
          r.kind = TOKEN_FUNCTION;
          r.id = id;
        } else {
          r.kind = -1;
          // The failing token is kept, so the list ends at the name the error is about.
          out->tokens.push_back(r);
          std::string message = "Unknown function or script: " + t.text;
          Compiler_Error(code, t.position, message.c_str());
          return false;
        }
      } else if (Code_Constant_ResolveName(t.text.c_str(), &r.value)) {
        r.kind = TOKEN_VALUE;
      } else {
        r.kind = TOKEN_VARIABLE;
        r.id = Code_Variable_Resolve(t.text.c_str());
      }
    } else if (t.kind == TOKEN_NUMBER) {
      r.kind = TOKEN_VALUE;
      r.value = ScriptValue_Real(Compiler_NumberValue(t.text.c_str()));
    } else if (t.kind == TOKEN_STRING) {
      r.kind = TOKEN_VALUE;
      r.value = ScriptValue_String(t.text.c_str());
    }
    // The list takes over the value in r, which is why r is not freed here.
    out->tokens.push_back(r);
  }
  return true;
}
