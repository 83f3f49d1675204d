// First phase of the run-time compiler: script text to a flat list of tokens. Identifiers are
// only compared with the keyword table here; names are resolved by token_resolve.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CCode;

// Token kinds. The kinds 101..116 and 201..222 are also the operator codes of the parse tree and
// of the value operators; the statement keywords are also the kinds of their statement nodes.
enum TokenKind : int32_t {
  TOKEN_END = -2,
  TOKEN_ERROR = -1,
  TOKEN_IDENTIFIER = 0,
  TOKEN_NUMBER = 1,
  TOKEN_STRING = 2,
  // Kinds given by token resolution.
  TOKEN_VALUE = 5,
  TOKEN_FUNCTION = 6,
  TOKEN_VARIABLE = 7,
  // Keywords and block symbols.
  TOKEN_BEGIN = 11,  // { begin
  TOKEN_END_BLOCK = 12,  // } end
  TOKEN_IF = 13,
  TOKEN_THEN = 14,
  TOKEN_ELSE = 15,
  TOKEN_WHILE = 16,
  TOKEN_DO = 17,
  TOKEN_FOR = 18,
  TOKEN_UNTIL = 19,
  TOKEN_REPEAT = 20,
  TOKEN_EXIT = 21,
  TOKEN_BREAK = 22,
  TOKEN_CONTINUE = 23,
  TOKEN_WITH = 24,
  TOKEN_RETURN = 25,
  TOKEN_SWITCH = 26,
  TOKEN_CASE = 27,
  TOKEN_DEFAULT = 28,
  TOKEN_VAR = 29,
  TOKEN_GLOBALVAR = 30,
  // Assignment operators and punctuation.
  TOKEN_ASSIGN = 101,  // = := (also equality inside expressions)
  TOKEN_ASSIGN_PLUS = 102,
  TOKEN_ASSIGN_MINUS = 103,
  TOKEN_ASSIGN_TIMES = 104,
  TOKEN_ASSIGN_DIVIDE = 105,
  TOKEN_OPEN = 106,
  TOKEN_CLOSE = 107,
  TOKEN_SEMICOLON = 108,
  TOKEN_COMMA = 109,
  TOKEN_OPEN_INDEX = 110,
  TOKEN_CLOSE_INDEX = 111,
  TOKEN_DOT = 112,
  TOKEN_COLON = 113,
  TOKEN_ASSIGN_OR = 114,
  TOKEN_ASSIGN_AND = 115,
  TOKEN_ASSIGN_XOR = 116,
  // Expression operators.
  TOKEN_AND = 201,  // && and
  TOKEN_OR = 202,  // || or
  TOKEN_NOT = 203,  // ! not
  TOKEN_LESS = 204,
  TOKEN_LESS_EQUAL = 205,
  TOKEN_EQUAL = 206,
  TOKEN_NOT_EQUAL = 207,  // != <>
  TOKEN_GREATER_EQUAL = 208,
  TOKEN_GREATER = 209,
  TOKEN_PLUS = 210,
  TOKEN_MINUS = 211,
  TOKEN_TIMES = 212,
  TOKEN_DIVIDE = 213,
  TOKEN_DIV = 214,
  TOKEN_MOD = 215,  // mod %
  TOKEN_XOR = 216,  // ^^ xor (logical)
  TOKEN_BIT_OR = 217,
  TOKEN_BIT_AND = 218,
  TOKEN_BIT_XOR = 219,
  TOKEN_BIT_NOT = 220,
  TOKEN_SHIFT_LEFT = 221,
  TOKEN_SHIFT_RIGHT = 222,
};

// The scanner's room for one identifier; longer identifiers are an error.
constexpr int32_t LEX_MAX_IDENTIFIER = 511;

struct LexToken {
  int32_t kind = TOKEN_END;
  std::string text;  // the token's characters (empty for the end and error tokens)
  int32_t position = 0;  // byte offset into the code text
};

using LexTokenList = std::vector<LexToken>;

// Empties the list, clears the compile-error state and scans the code object's text (a null text
// counts as empty). False after an error ("Unexpected symbol."); the list keeps the tokens read.
bool Compiler_Tokenize(CCode* code, LexTokenList* list);

// Scans a plain text without a code object and without reporting; for tools and tests. Returns
// the position of the offending character on an error, else -1.
int32_t Lexer_Scan(const char* text, LexTokenList* list);
