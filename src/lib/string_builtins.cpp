#include "lib/string_builtins.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "core/text_block.h"
#include "core/text_helpers.h"
#include "lib/ds_value.h"

namespace {

locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Formatting in this scope uses the C numeric conventions ("." as the decimal point).
class CLocaleScope {
 public:
  CLocaleScope() : old_(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(old_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t old_;
};

const ScriptValue& Arg(int argc, const ScriptValue* args, int i) {
  static const ScriptValue kZero{};
  return i < argc ? args[i] : kZero;
}
// A string argument with a text; anything else counts as absent.
const char* Text(int argc, const ScriptValue* args, int i) {
  const ScriptValue& v = Arg(argc, args, i);
  return v.kind == VALUE_STRING ? v.str : nullptr;
}
bool Empty(const char* s) { return s == nullptr || *s == '\0'; }
int32_t Rounded(int argc, const ScriptValue* args, int i) { return qv::RoundToInt32(Arg(argc, args, i).real); }

// The result becomes `text`, a text whose reference it takes over.
void TakeString(ScriptValue& result, char* text) {
  Ds_Release(&result);
  result = ScriptValue{};
  result.kind = VALUE_STRING;
  result.str = text;
}

// A text of `length` bytes (its first NUL ends it, as a script string does), taken before the
// result is released, which may hold it: the same text when it is all of one, a static one for
// one byte or none, else a new one.
char* TextOf(const char* text, size_t length) {
  const size_t n = length == 1 ? text[0] != '\0' : strnlen(text, length);
  if (n <= 1) return Text_OfByte(n ? static_cast<unsigned char>(text[0]) : 0);
  if (const TextBlock* block = Text_BlockOf(text); block && block->length == n) return Text_Share(text);
  return Text_Make(text, n);
}
void SetString(ScriptValue& result, const char* text, size_t length) { TakeString(result, TextOf(text, length)); }
void SetString(ScriptValue& result, const std::string& text) { SetString(result, text.data(), text.size()); }
void SetString(ScriptValue& result, const char* text) { SetString(result, text ? text : "", Text_Length(text)); }

// One character forward; a one-byte character, most of every text, without the decoder.
inline void NextChar(const char** p) {
  if (static_cast<unsigned char>(**p) < 0x80) ++*p;
  else UTF8_ReadChar(p);
}

// Byte offset of the character at 0-based index `index` (the end when the text is shorter).
size_t CharOffset(const char* s, int64_t index) {
  if (index <= 0) return 0;
  const size_t run = String_OneByteRun(s, static_cast<size_t>(index));
  if (run >= static_cast<size_t>(index)) return static_cast<size_t>(index);
  const char* p = s + run;
  for (int64_t i = static_cast<int64_t>(run); i < index && *p; ++i) NextChar(&p);
  return static_cast<size_t>(p - s);
}

// The characters of s before `at`, a position inside it.
int32_t CharsBefore(const char* s, const char* at) {
  const size_t before = static_cast<size_t>(at - s);
  const size_t run = String_OneByteRun(s, before);
  if (run >= before) return static_cast<int32_t>(before);
  int32_t n = static_cast<int32_t>(run);
  for (const char* p = s + run; p < at && *p; ++n) NextChar(&p);
  return n;
}

int32_t CharCount(const char* s) {
  if (!s) return 0;
  const size_t run = String_OneByteRun(s, SIZE_MAX);
  int32_t n = static_cast<int32_t>(run);
  for (const char* p = s + run; *p; ++n) NextChar(&p);
  return n;
}

void EncodeChar(std::string* out, uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | ((code >> 12) & 0x0F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

#define STRING_ROUTINE(name) \
  void name(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args)

STRING_ROUTINE(F_Real) {
  const ScriptValue& v = Arg(argc, args, 0);
  if (v.kind == VALUE_REAL) return SetReal(result, v.real);
  SetReal(result, v.kind == VALUE_STRING ? String_ToReal(v.str) : 0.0);
}

STRING_ROUTINE(F_String) {
  const ScriptValue& v = Arg(argc, args, 0);
  char digits[12];
  const int32_t length = v.kind == VALUE_REAL ? ScriptValue_WholeRealText(v.real, digits) : -1;
  if (length >= 0) return SetString(result, digits, static_cast<size_t>(length));
  if (v.kind == VALUE_STRING) return SetString(result, v.str);  // the same text
  SetString(result, String_OfValue(v));
}

STRING_ROUTINE(F_StringFormat) {
  const ScriptValue& v = Arg(argc, args, 0);
  if (v.kind == VALUE_STRING) return SetString(result, v.str);
  SetString(result, String_FormatReal(v.real, Arg(argc, args, 1).real, Arg(argc, args, 2).real));
}

STRING_ROUTINE(F_Chr) {
  int64_t code = qv::TruncToInt64(Arg(argc, args, 0).real);
  std::string out;
  if (code < 128) {
    if ((code & 0x7F) != 0) out.push_back(static_cast<char>(code & 0x7F));
  } else if (code <= 0x7FF) {
    EncodeChar(&out, static_cast<uint32_t>(code));
  } else {
    // Three bytes of the low 16 bits, whatever they are.
    uint32_t c = static_cast<uint32_t>(code) & 0xFFFF;
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  SetString(result, out);
}

STRING_ROUTINE(F_AnsiChar) {
  char byte = static_cast<char>(Rounded(argc, args, 0) & 0xFF);
  SetString(result, &byte, byte ? 1 : 0);
}

double OrdOf(const char* s) {
  if (Empty(s)) return 0;
  const unsigned char lead = static_cast<unsigned char>(*s);
  return lead < 0x80 ? lead : UTF8_ReadChar(&s);
}

STRING_ROUTINE(F_Ord) { SetReal(result, OrdOf(Text(argc, args, 0))); }

STRING_ROUTINE(F_StringLength) { SetReal(result, CharCount(Text(argc, args, 0))); }

STRING_ROUTINE(F_StringByteLength) {
  const char* s = Text(argc, args, 0);
  SetReal(result, static_cast<double>(Text_Length(s)));
}

double PosOf(const char* sub, const char* s) {
  if (Empty(sub) || Empty(s)) return 0;
  const char* at = std::strstr(s, sub);
  return at ? CharsBefore(s, at) + 1 : 0;
}

STRING_ROUTINE(F_StringPos) { SetReal(result, PosOf(Text(argc, args, 0), Text(argc, args, 1))); }

// The part of s string_copy(s, index, count) gives: [*from, *to) in bytes; false when its start
// lies past the text's end (out of bounds).
bool CopySpan(const char* s, double index, double count, size_t* from, size_t* to) {
  const int64_t start = std::max<int64_t>(qv::RoundToInt32(index), 1) - 1;
  const int64_t n = std::max<int64_t>(qv::RoundToInt32(count), 0);
  // Positions from the text's start (whose run its block may know). Only a start at the end
  // asks for the length: a start past it is out of bounds.
  *from = CharOffset(s, start);
  if (s[*from] == '\0' && start > CharCount(s)) return false;
  *to = CharOffset(s, start + n);
  return true;
}

// The character of s at 1-based position `pos` (from its first byte, `n` bytes; an empty span
// past the end).
const char* CharAtSpan(const char* s, double pos, size_t* n) {
  const int64_t i = std::max<int64_t>(static_cast<int64_t>(qv::RoundToInt32(pos)) - 1, 0);
  const char* at = s + CharOffset(s, i);
  const char* end = at;
  if (*end) NextChar(&end);
  *n = static_cast<size_t>(end - at);
  return at;
}

STRING_ROUTINE(F_StringCopy) {
  if (argc != 3 || args[0].kind != VALUE_STRING || args[1].kind != VALUE_REAL || args[2].kind != VALUE_REAL ||
      args[0].str == nullptr) {
    return SetString(result, "");
  }
  const char* s = args[0].str;
  const int64_t index = qv::RoundToInt32(args[1].real);
  const int64_t count = qv::RoundToInt32(args[2].real);
  size_t from, to;
  if (!CopySpan(s, args[1].real, args[2].real, &from, &to)) {
    SetString(result, "");
    char message[64];
    std::snprintf(message, sizeof message, ", %d, %d): Index is out of bounds", static_cast<int>(index),
                  static_cast<int>(count));
    std::string text = std::string("string_copy(") + s + message;
    Error_ReportRuntime(text.c_str(), false);
    return;
  }
  SetString(result, s + from, to - from);
}

STRING_ROUTINE(F_StringCharAt) {
  if (argc < 2 || args[0].kind != VALUE_STRING || args[1].kind != VALUE_REAL || Empty(args[0].str))
    return SetString(result, "");
  // A text without the character gives the empty text (`at` is then its end).
  size_t n;
  const char* at = CharAtSpan(args[0].str, args[1].real, &n);
  const unsigned char lead = static_cast<unsigned char>(*at);
  if (lead < 0x80) return TakeString(result, String_Shared(lead));  // one byte, or the end
  SetString(result, at, n);
}

STRING_ROUTINE(F_StringByteAt) {
  SetReal(result, 0);
  if (argc < 2 || args[0].kind != VALUE_STRING || args[1].kind != VALUE_REAL || Empty(args[0].str)) return;
  const char* s = args[0].str;
  int64_t len = static_cast<int64_t>(Text_Length(s));
  int64_t i = std::clamp<int64_t>(static_cast<int64_t>(qv::RoundToInt32(args[1].real)) - 1, 0, len - 1);
  SetReal(result, static_cast<int8_t>(s[i]));
}

STRING_ROUTINE(F_StringSetByteAt) {
  const char* s = Text(argc, args, 0);
  std::string out = s ? s : "";
  if (argc >= 3 && args[0].kind == VALUE_STRING && args[1].kind == VALUE_REAL && args[2].kind == VALUE_REAL) {
    int64_t i = static_cast<int64_t>(qv::RoundToInt32(args[1].real)) - 1;
    if (i >= 0 && i < static_cast<int64_t>(out.size())) {
      out[static_cast<size_t>(i)] = static_cast<char>(qv::TruncToInt64(args[2].real) & 0xFF);
    } else {
      Error_ReportRuntime("string_set_byte_at : index beyond end of string", false);
    }
  }
  // A byte set to 0 ends the text there, as the stored string is NUL-terminated.
  SetString(result, out.c_str());
}

STRING_ROUTINE(F_StringDelete) {
  const char* s = Text(argc, args, 0);
  std::string out = s ? s : "";
  int64_t index = Rounded(argc, args, 1), count = Rounded(argc, args, 2);
  int64_t len = CharCount(out.c_str());
  if (index >= 1 && index <= len && count > 0) {
    size_t from = CharOffset(out.c_str(), index - 1);
    size_t to = from + CharOffset(out.c_str() + from, count);
    out.erase(from, to - from);
  }
  SetString(result, out);
}

STRING_ROUTINE(F_StringInsert) {
  const char* sub = Text(argc, args, 0);
  const char* s = Text(argc, args, 1);
  if (sub == nullptr || s == nullptr) return SetString(result, "");
  std::string out = s;
  int64_t index = Rounded(argc, args, 2);
  size_t at = index < 1 ? 0 : CharOffset(s, index - 1);
  out.insert(at, sub);
  SetString(result, out);
}

template <typename Map>
void MapBytes(ScriptValue& result, int argc, ScriptValue* args, Map&& map) {
  const char* s = Text(argc, args, 0);
  const size_t n = Text_Length(s);
  char* out = Text_Reserve(n);
  for (size_t i = 0; i < n; ++i) out[i] = map(s[i]);
  TakeString(result, Text_Seal(out, n));
}

STRING_ROUTINE(F_StringLower) {
  MapBytes(result, argc, args, [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
}
STRING_ROUTINE(F_StringUpper) {
  MapBytes(result, argc, args, [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
}

STRING_ROUTINE(F_StringRepeat) {
  const char* s = Text(argc, args, 0);
  int64_t count = Rounded(argc, args, 1);
  if (Empty(s) || count < 1) return SetString(result, "");
  size_t len = Text_Length(s);
  // Beyond the allocator's 2 GiB block limit the result cannot exist.
  if (static_cast<uint64_t>(count) * len >= (uint64_t(1) << 31)) {
    Error_ReportRuntime("string_repeat: the result is too long", false);
    return SetString(result, "");
  }
  std::string out;
  out.reserve(len * static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) out.append(s, len);
  SetString(result, out);
}

template <typename Keep>
void Filter(ScriptValue& result, int argc, ScriptValue* args, Keep&& keep) {
  const char* s = Text(argc, args, 0);
  std::string out;
  for (const char* p = s ? s : ""; *p; ++p)
    if (keep(*p)) out.push_back(*p);
  SetString(result, out);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

STRING_ROUTINE(F_StringLetters) { Filter(result, argc, args, IsLetter); }
STRING_ROUTINE(F_StringDigits) { Filter(result, argc, args, IsDigit); }
STRING_ROUTINE(F_StringLettersDigits) {
  Filter(result, argc, args, [](char c) { return IsLetter(c) || IsDigit(c); });
}

void Replace(ScriptValue& result, int argc, ScriptValue* args, bool all) {
  const char* s = Text(argc, args, 0);
  const char* sub = Text(argc, args, 1);
  const char* with = Text(argc, args, 2);
  if (s == nullptr) return SetString(result, "");
  if (Empty(sub)) return SetString(result, s);
  size_t subLen = std::strlen(sub);
  std::string out;
  const char* rest = s;
  while (*rest) {
    const char* at = std::strstr(rest, sub);
    if (!at) break;
    out.append(rest, static_cast<size_t>(at - rest));
    out.append(with ? with : "");
    rest = at + subLen;
    if (!all) break;
  }
  out.append(rest);
  SetString(result, out);
}

STRING_ROUTINE(F_StringReplace) { Replace(result, argc, args, false); }
STRING_ROUTINE(F_StringReplaceAll) { Replace(result, argc, args, true); }

STRING_ROUTINE(F_StringCount) {
  const char* sub = Text(argc, args, 0);
  const char* s = Text(argc, args, 1);
  if (Empty(sub) || Empty(s)) return SetReal(result, 0);
  int64_t n = 0;
  for (const char* at = std::strstr(s, sub); at; at = std::strstr(at + 1, sub)) ++n;
  SetReal(result, static_cast<double>(n));
}

}  // namespace

std::string String_OfValue(const ScriptValue& v) {
  if (v.kind == VALUE_REAL) {  // whole numbers, the common case, need no buffer and no locale
    char digits[12];
    const int32_t length = ScriptValue_WholeRealText(v.real, digits);
    if (length >= 0) return std::string(digits, static_cast<size_t>(length));
  }
  CLocaleScope scope;
  int32_t capacity = 256;
  char* buffer = static_cast<char*>(QV_ALLOC(static_cast<size_t>(capacity)));
  char* cursor = buffer;
  ScriptValue_AppendText(&cursor, &buffer, &capacity, &v);
  std::string text(buffer, static_cast<size_t>(cursor - buffer));
  QV_FREE(buffer);
  return text;
}

double String_ToReal(const char* text) {
  if (Empty(text)) return 0;
  std::string kept;
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) < 128) kept.push_back(*p);
  size_t begin = 0, end = kept.size();
  while (begin < end && static_cast<unsigned char>(kept[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(kept[end - 1]) <= 32) --end;
  // Only the plain decimal form is read (sign, digits, point, exponent): the C reader would also
  // take hexadecimal, "inf" and "nan", which scripts never meant as numbers.
  const char* p = kept.c_str() + begin;
  const char* q = p;
  auto digits = [&q]() {
    const char* from = q;
    while (*q >= '0' && *q <= '9') ++q;
    return q != from;
  };
  if (*q == '+' || *q == '-') ++q;
  bool mantissa = digits();
  if (*q == '.') {
    ++q;
    mantissa = digits() || mantissa;
  }
  if (!mantissa) return 0;
  const char* beforeExponent = q;
  if (*q == 'e' || *q == 'E') {
    ++q;
    if (*q == '+' || *q == '-') ++q;
    if (!digits()) q = beforeExponent;
  }
  std::string number(p, static_cast<size_t>(q - p));
  return strtod_l(number.c_str(), nullptr, CLocale());
}

std::string String_FormatReal(double x, double tot, double dec) {
  // Bounds keep the C formatter within its int arguments and the text within reason.
  constexpr int64_t kMaxWidth = 1 << 20;
  constexpr int64_t kMaxDecimals = 1 << 20;
  // Negative decimals count as none.
  int64_t d = std::clamp<int64_t>(qv::TruncToInt64(dec), 0, kMaxDecimals);
  int64_t w = std::clamp<int64_t>(qv::TruncToInt64(tot), -(int64_t(1) << 40), int64_t(1) << 40);
  int64_t width = std::clamp<int64_t>(w - d, -kMaxWidth, kMaxWidth);
  CLocaleScope scope;
  int n = std::snprintf(nullptr, 0, "%*.*f", static_cast<int>(width), static_cast<int>(d), x);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%*.*f", static_cast<int>(width), static_cast<int>(d), x);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Text calls (BuiltinTextCall) of the routines above that make short values, for callers that
// scan texts a character at a time. Each gives what its routine gives, or declines where the
// routine reports an error.

// A text of `length` bytes given as SetString gives it (its first NUL ends it): in the caller's
// room when it is of a few bytes, else as a text (a static one for one byte or none).
void TextOut(BuiltinTextValue* out, const char* text, size_t length) {
  const size_t n = length == 1 ? text[0] != '\0' : strnlen(text, length);
  if (n <= 1 || n >= kBuiltinTextRoom) {
    out->text = TextOf(text, n);
    return;
  }
  std::memcpy(out->room, text, n);
  out->room[n] = '\0';
  out->text = out->room;
}
bool RealOut(BuiltinTextValue* out, double v) {
  out->text = nullptr;
  out->real = v;
  return true;
}

bool T_Ord(const double*, const char* const* texts, int32_t argc, BuiltinTextValue* out) {
  return RealOut(out, OrdOf(argc > 0 ? texts[0] : nullptr));
}
bool T_StringLength(const double*, const char* const* texts, int32_t argc, BuiltinTextValue* out) {
  return RealOut(out, CharCount(argc > 0 ? texts[0] : nullptr));
}
bool T_StringPos(const double*, const char* const* texts, int32_t argc, BuiltinTextValue* out) {
  return RealOut(out, PosOf(argc > 0 ? texts[0] : nullptr, argc > 1 ? texts[1] : nullptr));
}
bool T_StringCharAt(const double* reals, const char* const* texts, int32_t argc, BuiltinTextValue* out) {
  size_t n = 0;
  const char* at = "";
  if (argc >= 2 && !Empty(texts[0]) && !texts[1]) at = CharAtSpan(texts[0], reals[1], &n);
  TextOut(out, at, n);
  return true;
}
bool T_StringCopy(const double* reals, const char* const* texts, int32_t argc, BuiltinTextValue* out) {
  size_t from = 0, to = 0;
  if (argc != 3 || !texts[0] || texts[1] || texts[2]) {
    TextOut(out, "", 0);
    return true;
  }
  if (!CopySpan(texts[0], reals[1], reals[2], &from, &to)) return false;  // the routine reports it
  TextOut(out, texts[0] + from, to - from);
  return true;
}

void InitStringFunctions() {
  QV_REGISTRATION_TABLE static const BuiltinEntry kEntries[] = {
      {"real", F_Real, 1},
      {"string", F_String, 1},
      {"string_format", F_StringFormat, 3},
      {"chr", F_Chr, 1},
      {"ansi_char", F_AnsiChar, 1},
      {"ord", F_Ord, 1},
      {"string_length", F_StringLength, 1},
      {"string_pos", F_StringPos, 2},
      {"string_copy", F_StringCopy, 3},
      {"string_char_at", F_StringCharAt, 2},
      {"string_byte_length", F_StringByteLength, 1},
      {"string_byte_at", F_StringByteAt, 2},
      {"string_set_byte_at", F_StringSetByteAt, 3},
      {"string_delete", F_StringDelete, 3},
      {"string_insert", F_StringInsert, 3},
      {"string_lower", F_StringLower, 1},
      {"string_upper", F_StringUpper, 1},
      {"string_repeat", F_StringRepeat, 2},
      {"string_letters", F_StringLetters, 1},
      {"string_digits", F_StringDigits, 1},
      {"string_lettersdigits", F_StringLettersDigits, 1},
      {"string_replace", F_StringReplace, 3},
      {"string_replace_all", F_StringReplaceAll, 3},
      {"string_count", F_StringCount, 2},
  };
  // Every routine here only reads its arguments and only computes.
  for (const BuiltinEntry& e : kEntries)
    Code_Function_Register(e.name, e.routine, e.argCount, BUILTIN_BORROWS_ARGUMENTS | BUILTIN_RUNS_NO_CODE);
  QV_REGISTRATION_TABLE static const struct {
    const char* name;
    BuiltinTextCall call;
  } kTextCalls[] = {
      {"ord", T_Ord},
      {"string_length", T_StringLength},
      {"string_pos", T_StringPos},
      {"string_copy", T_StringCopy},
      {"string_char_at", T_StringCharAt},
  };
  for (const auto& e : kTextCalls) Code_Function_SetTextCall(e.name, e.call);
}
