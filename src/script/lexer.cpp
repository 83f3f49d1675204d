/*
 * Turns script text into a flat token list in one pass from left to right. ScanInto gives a
 * Scanner a copy of the text and asks it for one token after another until the end or a character
 * that fits no rule; both entry points share that loop. The Scanner's position ties the steps
 * together: blanks and comments are skipped first, then the next character decides between
 * identifier, number, string and operator. Compiler_Tokenize also resets and sets the
 * compile-error state, while Lexer_Scan just returns the position.
 */
#include "script/lexer.h"

#include <cstring>

#include "script/code_object.h"
#include "script/compile_error.h"

namespace {

struct Keyword {
  const char* word;
  int32_t kind;
};

// Words match with their case, so If is an identifier. Read looks here only for words of 2 to 9
// characters, the span from "if" to "globalvar"; a keyword outside it needs those bounds changed
// too.
constexpr Keyword kKeywords[] = {
    {"var", TOKEN_VAR},         {"if", TOKEN_IF},           {"end", TOKEN_END_BLOCK},
    {"else", TOKEN_ELSE},       {"while", TOKEN_WHILE},     {"do", TOKEN_DO},
    {"for", TOKEN_FOR},         {"begin", TOKEN_BEGIN},     {"then", TOKEN_THEN},
    {"with", TOKEN_WITH},       {"until", TOKEN_UNTIL},     {"repeat", TOKEN_REPEAT},
    {"exit", TOKEN_EXIT},       {"return", TOKEN_RETURN},   {"break", TOKEN_BREAK},
    {"continue", TOKEN_CONTINUE}, {"switch", TOKEN_SWITCH}, {"case", TOKEN_CASE},
    {"default", TOKEN_DEFAULT}, {"and", TOKEN_AND},         {"or", TOKEN_OR},
    {"not", TOKEN_NOT},         {"div", TOKEN_DIV},         {"mod", TOKEN_MOD},
    {"xor", TOKEN_XOR},         {"globalvar", TOKEN_GLOBALVAR},
};

struct Operator2 {
  char first, second;
  int32_t kind;
};

// No pair occurs twice, so the order of rows is free. The whole table must be searched before
// kOperators1, or <= would come out as < and =.
constexpr Operator2 kOperators2[] = {
    {':', '=', TOKEN_ASSIGN},        {'+', '=', TOKEN_ASSIGN_PLUS},  {'-', '=', TOKEN_ASSIGN_MINUS},
    {'*', '=', TOKEN_ASSIGN_TIMES},  {'/', '=', TOKEN_ASSIGN_DIVIDE}, {'&', '&', TOKEN_AND},
    {'&', '=', TOKEN_ASSIGN_AND},    {'|', '|', TOKEN_OR},           {'|', '=', TOKEN_ASSIGN_OR},
    {'<', '=', TOKEN_LESS_EQUAL},    {'<', '>', TOKEN_NOT_EQUAL},    {'<', '<', TOKEN_SHIFT_LEFT},
    {'=', '=', TOKEN_EQUAL},         {'!', '=', TOKEN_NOT_EQUAL},    {'>', '=', TOKEN_GREATER_EQUAL},
    {'>', '>', TOKEN_SHIFT_RIGHT},   {'^', '=', TOKEN_ASSIGN_XOR},   {'^', '^', TOKEN_XOR},
};

struct Operator1 {
  char ch;
  int32_t kind;
};

constexpr Operator1 kOperators1[] = {
    {'!', TOKEN_NOT},       {'%', TOKEN_MOD},         {'&', TOKEN_BIT_AND},   {'(', TOKEN_OPEN},
    {')', TOKEN_CLOSE},     {'*', TOKEN_TIMES},       {'+', TOKEN_PLUS},      {',', TOKEN_COMMA},
    {'-', TOKEN_MINUS},     {'.', TOKEN_DOT},         {'/', TOKEN_DIVIDE},    {':', TOKEN_COLON},
    {';', TOKEN_SEMICOLON}, {'<', TOKEN_LESS},        {'=', TOKEN_ASSIGN},    {'>', TOKEN_GREATER},
    {'[', TOKEN_OPEN_INDEX}, {']', TOKEN_CLOSE_INDEX}, {'^', TOKEN_BIT_XOR},  {'{', TOKEN_BEGIN},
    {'|', TOKEN_BIT_OR},    {'}', TOKEN_END_BLOCK},   {'~', TOKEN_BIT_NOT},
};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The scan buffer is kept between compilations and only grows.
struct Scanner {
  std::string buffer;
  int32_t length = 0;  // text length + 3
  int32_t pos = 0;

  void Start(const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    // Positions are 32-bit; a longer text is cut (it could not be addressed by error reports).
    if (n > 0x7FFFFF00u) n = 0x7FFFFF00u;
    buffer.assign(text ? text : "", n);
    buffer.append("   ");
    // The cut above keeps this sum within int32_t. The blanks count as scanned text: "x=1" gives a
    // length of 6.
    length = static_cast<int32_t>(n) + 3;
    pos = 0;
  }
  // Past the end this answers a blank, so looking one character ahead needs no check at the call.
  char At(int32_t i) const { return i < length ? buffer[i] : ' '; }

  void SkipSpace() {
    while (pos < length) {
      char c = buffer[pos];
      // As a signed char, a byte from 0x80 up is negative, so outside strings and comments it is
      // skipped like a space: 0xC3 becomes -61.
      if (static_cast<signed char>(c) <= 0x20) {
        ++pos;
      } else if (c == '/' && At(pos + 1) == '/') {
        while (pos < length && buffer[pos] != '\r' && buffer[pos] != '\n') ++pos;
        // Steps over one line-end character; after \r\n the \n goes as a blank in the next round.
        if (pos < length) ++pos;
      } else if (c == '/' && At(pos + 1) == '*') {
        // The search for the closing pair starts at the opening '/', so "/*/" closes itself.
        int32_t p = pos;
        while (p + 1 < length && !(buffer[p] == '*' && buffer[p + 1] == '/')) ++p;
        pos = (p + 1 < length) ? p + 2 : length;
      } else {
        return;
      }
    }
  }

  // Reads one token; false when it is an error token.
  bool Read(LexToken* t) {
    SkipSpace();
    t->text.clear();
    if (pos >= length) {
      t->kind = TOKEN_END;
      // With the appended blanks this lies three past the end of the text, so clamp it before
      // indexing the text with it.
      t->position = length;
      return true;
    }
    const int32_t start = pos;
    const char c = buffer[pos];
    t->position = start;
    if (IsLetter(c)) {
      while (pos < length && (IsLetter(buffer[pos]) || IsDigit(buffer[pos]))) ++pos;
      // The whole word is consumed and then measured: 511 characters pass, 512 give an error token
      // at the word's start.
      if (pos - start > LEX_MAX_IDENTIFIER) {
        t->kind = TOKEN_ERROR;
        return false;
      }
      t->text.assign(buffer, start, pos - start);
      t->kind = TOKEN_IDENTIFIER;
      if (t->text.size() >= 2 && t->text.size() <= 9) {
        for (const Keyword& k : kKeywords) {
          if (t->text == k.word) {
            t->kind = k.kind;
            break;
          }
        }
      }
      return true;
    }
    if (IsDigit(c) || (c == '.' && IsDigit(At(pos + 1)))) {
      bool point = false;
      // A second point ends the number: 1.2.3 gives 1.2 and then .3. There are no exponents: 1e5
      // gives 1 and the identifier e5.
      while (pos < length && (IsDigit(buffer[pos]) || (buffer[pos] == '.' && !point))) {
        if (buffer[pos] == '.') point = true;
        ++pos;
      }
      t->text.assign(buffer, start, pos - start);
      t->kind = TOKEN_NUMBER;
      return true;
    }
    if (c == '$') {
      ++pos;
      while (pos < length && IsHexDigit(buffer[pos])) ++pos;
      // The $ stays in the text and marks the number as hexadecimal; a $ without digits is still a
      // number token.
      t->text.assign(buffer, start, pos - start);
      t->kind = TOKEN_NUMBER;
      return true;
    }
    if (c == '"' || c == '\'') {
      // No escapes; an unclosed string runs into the first two appended blanks.
      ++pos;
      t->position = pos;
      while (pos < length - 1 && buffer[pos] != c) ++pos;
      // With the three characters "ab as the whole text, length is 6 and the loop stops at 5: the
      // token is ab plus two blanks, and the step below reaches the end.
      t->text.assign(buffer, start + 1, pos - start - 1);
      ++pos;
      t->kind = TOKEN_STRING;
      return true;
    }
    const char next = At(pos + 1);
    for (const Operator2& op : kOperators2) {
      if (op.first == c && op.second == next) {
        t->kind = op.kind;
        t->text.assign(buffer, start, 2);
        pos += 2;
        return true;
      }
    }
    for (const Operator1& op : kOperators1) {
      if (op.ch == c) {
        t->kind = op.kind;
        t->text.assign(1, c);
        ++pos;
        return true;
      }
    }
    t->kind = TOKEN_ERROR;
    ++pos;
    return false;
  }
};

int32_t ScanInto(const char* text, LexTokenList* list) {
  list->clear();
  Scanner scanner;
  scanner.Start(text);
  for (;;) {
    LexToken t;
    bool ok = scanner.Read(&t);
    // Copied out because t is moved into the list before these are tested.
    int32_t kind = t.kind;
    int32_t position = t.position;
    list->push_back(std::move(t));
    // The error token is already in the list, which then has no end token.
    if (!ok) return position;
    if (kind == TOKEN_END) return -1;
  }
}

}  // namespace

int32_t Lexer_Scan(const char* text, LexTokenList* list) { return ScanInto(text, list); }

bool Compiler_Tokenize(CCode* code, LexTokenList* list) {
  Compiler_ClearError();
  int32_t errorAt = ScanInto(code ? code->m_text : nullptr, list);
  // Position 0 is an error at the very first character, so the test must include it; -1 means
  // success.
  if (errorAt >= 0) {
    Compiler_Error(code, errorAt, "Unexpected symbol.");
    return false;
  }
  return true;
}
