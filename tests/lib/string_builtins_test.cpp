// The string built-ins through the built-in call interface: UTF-8 character positions, the
// value-to-text rule, number reading and formatting in any process locale, and the edge cases of
// copy, delete, insert and replace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "lib/lib_fixture.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/text_block.h"
#include "core/text_helpers.h"
#include "lib/ds_builtins.h"
#include "lib/maths_builtins.h"
#include "lib/string_builtins.h"

namespace {

class Strings : public LibBuiltins {
 protected:
  // The text of a string result; "<real n>" for a real result, so a wrong kind shows.
  static std::string S(const char* name, std::vector<Val> args) {
    Val r = Call(name, std::move(args));
    if (r.v.kind != VALUE_STRING) return "<real " + std::to_string(r.v.real) + ">";
    return ScriptValue_Text(r.v);
  }
  static double R(const char* name, std::vector<Val> args) {
    Val r = Call(name, std::move(args));
    EXPECT_EQ(r.v.kind, VALUE_REAL) << name;
    return r.v.real;
  }
};

const char kHello[] = "h\xC3\xA9llo";  // héllo: 5 characters, 6 bytes

TEST_F(Strings, CharacterAndBytePositions) {
  EXPECT_EQ(R("string_length", {kHello}), 5);
  EXPECT_EQ(R("string_byte_length", {kHello}), 6);
  EXPECT_EQ(S("string_char_at", {kHello, 2}), "\xC3\xA9");
  EXPECT_EQ(S("string_char_at", {kHello, 0}), "h");
  EXPECT_EQ(S("string_char_at", {kHello, 6}), "");
  EXPECT_EQ(S("string_char_at", {5, 1}), "");
  EXPECT_EQ(R("string_byte_at", {"\xC3\xA9", 1}), -61);
  EXPECT_EQ(R("string_byte_at", {"abc", 99}), 'c');
  EXPECT_EQ(R("string_byte_at", {"", 1}), 0);
  EXPECT_EQ(R("string_pos", {"lo", kHello}), 4);
  EXPECT_EQ(R("string_pos", {"", "hello"}), 0);
  EXPECT_EQ(R("string_pos", {"z", "hello"}), 0);
  EXPECT_EQ(R("ord", {"\xC3\xA9"}), 233);
  EXPECT_EQ(R("ord", {""}), 0);
  EXPECT_EQ(S("chr", {233}), "\xC3\xA9");
  EXPECT_EQ(S("chr", {65}), "A");
  EXPECT_EQ(S("chr", {0}), "");
  EXPECT_EQ(S("chr", {-191}), "A");  // below 128: the low 7 bits
  EXPECT_EQ(S("chr", {0x20AC}), "\xE2\x82\xAC");
  EXPECT_EQ(S("ansi_char", {321}), "A");
  EXPECT_EQ(S("ansi_char", {256}), "");
}

// Characters of a text as the decoder reads them, one text each.
std::vector<std::string> Characters(const char* text) {
  std::vector<std::string> out;
  for (const char* p = text; *p;) {
    const char* from = p;
    UTF8_ReadChar(&p);
    out.emplace_back(from, p);
  }
  return out;
}

// Positions are characters wherever the one-byte runs and the longer characters lie: runs
// shorter and longer than a word and than sixteen bytes, a character of two or three bytes at
// either end or across a sixteen-byte boundary, a stray continuation byte and a sequence cut
// short by the end.
TEST_F(Strings, PositionsAcrossRunsAndLongCharacters) {
  const char* const texts[] = {
      "abcdefghijklmnopqrstuvwxyz012345",
      "abcdefghijklmno\xC3\xA9pqrstuvwxyz0123456789",
      "abcdefghijklmnop\xE2\x82\xACqrstuvwxyz0123456789ABCDEFG",
      "abcdefghijklmnopqrstuvwxyz0123456\xC3\xA9" "789",
      "abcdefghijklmnopqrstuvwxyz01234567890\xE2\x82\xAC",
      "abcdefghijklmnopqrstu",
      "abcdefghij\xC3\xA9klmnopqrs\xE2\x82\xACtuv",
      "\xC3\xA9" "abcdefghijklmnop",
      "abcdefgh\xE2\x82\xAC",
      "abcdefg\x80hijklmnopq\xC3\xA9\xC3\xA9xyz",
      "abcdefghijkl\xE2\x82",
      "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
  };
  for (const char* text : texts) {
    const std::vector<std::string> chars = Characters(text);
    const int n = static_cast<int>(chars.size());
    EXPECT_EQ(R("string_length", {text}), n) << text;
    for (int i = 0; i <= n + 1; ++i) {
      const std::string at = i >= 1 && i <= n ? chars[i - 1] : (i == 0 ? chars[0] : "");
      EXPECT_EQ(S("string_char_at", {text, i}), at) << text << " at " << i;
      std::string tail;
      for (int k = std::max(i, 1); k <= n && k < std::max(i, 1) + 3; ++k) tail += chars[k - 1];
      if (i <= n) EXPECT_EQ(S("string_copy", {text, i, 3}), tail) << text << " from " << i;
    }
    for (int i = 1; i <= n; ++i) {
      std::string sub = chars[i - 1];
      if (sub[0] == '\x80') continue;  // a stray byte is found inside the character before it too
      int first = 1;
      while (chars[first - 1] != sub) ++first;
      EXPECT_EQ(R("string_pos", {sub.c_str(), text}), first) << text << " finding " << i;
    }
  }
}

// A text knows its run of one-byte characters; the answers stay right when a value's text is
// appended to in place (its run grows, or stops at a wider character), shared, or replaced.
TEST_F(Strings, PositionsStayRightAsATextChanges) {
  int32_t id = -1;
  ASSERT_TRUE(Code_Function_Lookup("string_char_at", &id));
  const BuiltinFunction* charAt = Code_Function_Get(id);
  auto at = [&](const ScriptValue& text, int i) {
    ScriptValue args[2] = {text, ScriptValue_Real(i)};
    ScriptValue r{};
    charAt->routine(r, nullptr, nullptr, 2, args);
    std::string out = ScriptValue_Text(r);
    ScriptValue_Free(&r);
    return out;
  };
  const std::string plain(40, 'a');
  const std::string wide = "\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(30, 'b');  // shorter in characters

  ScriptValue v = ScriptValue_String(plain.c_str());
  EXPECT_EQ(at(v, 30), "a");
  ScriptValue w = ScriptValue_String(wide.c_str());
  ScriptValue_Copy(&v, &w);  // now the same text as w
  EXPECT_EQ(v.str, w.str);
  EXPECT_EQ(at(v, 2), "\xC3\xA9");
  EXPECT_EQ(at(v, 30), "b");
  EXPECT_EQ(at(v, 34), "");

  // Appended to in place (the first append leaves room): the run goes on past the old end, then
  // stops at the wide character.
  ScriptValue q = ScriptValue_String(plain.c_str());
  q.str = String_Append(q.str, "a");
  EXPECT_EQ(at(q, 41), "a");
  const char* grown = q.str;
  q.str = String_Append(q.str, "\xE2\x82\xAC!");
  ASSERT_EQ(q.str, grown);
  EXPECT_EQ(at(q, 41), "a");
  EXPECT_EQ(at(q, 42), "\xE2\x82\xAC");
  EXPECT_EQ(at(q, 43), "!");
  // Shared, then appended to: the other holder's answers are unchanged.
  ScriptValue r{};
  ScriptValue_Copy(&r, &q);
  q.str = String_Append(q.str, "z");
  EXPECT_NE(q.str, r.str);
  EXPECT_EQ(at(r, 44), "");
  EXPECT_EQ(at(q, 44), "z");
  for (ScriptValue* x : {&v, &w, &q, &r}) ScriptValue_Free(x);
}

// A result of one byte is a shared text: it reads, copies, joins and stores like any other, and
// releasing it frees nothing.
TEST_F(Strings, OneByteResultsAreSharedAndBehaveAsTexts) {
  Val a = Call("string_char_at", {"xyz", 2});
  Val b = Call("chr", {65});
  Val e = Call("string_copy", {"xyz", 4, 0});
  ASSERT_EQ(a.v.kind, VALUE_STRING);
  EXPECT_EQ(a.v.str, String_Shared('y'));
  EXPECT_EQ(b.v.str, String_Shared('A'));
  EXPECT_STREQ(ScriptValue_Text(e.v), "");
  const int64_t blocks = MemoryManager::BlockCount();
  ScriptValue copy{};
  ScriptValue_Copy(&copy, &a.v);
  EXPECT_STREQ(copy.str, "y");
  copy.str = String_Append(copy.str, "es");
  EXPECT_STREQ(copy.str, "yes");
  EXPECT_STREQ(String_Shared('y'), "y");  // the shared text is unchanged
  ScriptValue_Free(&copy);
  ScriptValue_Free(&a.v);
  ScriptValue_Free(&b.v);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
  Val map = Call("ds_map_create");
  Val key = Call("string_char_at", {"k", 1});
  Call("ds_map_add", {map, key, Call("string_char_at", {"v", 1})});
  EXPECT_EQ(S("ds_map_find_value", {map, "k"}), "v");
  EXPECT_EQ(S("string_upper", {Call("string_char_at", {"q", 1})}), "Q");
  Call("ds_map_destroy", {map});
}

// The text calls, which callers holding values unboxed use: each gives what its routine gives
// for the same arguments (reals, texts, none past the count), or declines where the routine
// reports an error; a short text comes in the caller's room, a long one in a block.
TEST_F(Strings, TextCallsGiveWhatTheirRoutinesGive) {
  const char kLong[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  struct Case {
    const char* name;
    std::vector<Val> args;
  };
  const Case cases[] = {
      {"ord", {kHello}}, {"ord", {""}}, {"ord", {"\xE2\x82\xAC"}}, {"ord", {7}}, {"ord", {}},
      {"string_length", {kHello}}, {"string_length", {3}}, {"string_length", {kLong}},
      {"string_pos", {"lo", kHello}}, {"string_pos", {"", "a"}}, {"string_pos", {1, "a1"}},
      {"string_pos", {"9", kLong}},
      {"string_char_at", {kHello, 2}}, {"string_char_at", {kHello, 0}}, {"string_char_at", {kHello, -3}},
      {"string_char_at", {kHello, 6}}, {"string_char_at", {kHello, 2.5}}, {"string_char_at", {kHello, 1.5}},
      {"string_char_at", {5, 1}}, {"string_char_at", {"", 1}}, {"string_char_at", {kHello, "2"}},
      {"string_char_at", {kHello}}, {"string_char_at", {kLong, 30}}, {"string_char_at", {"a\xE2\x82\xAC", 2}},
      {"string_copy", {kHello, 2, 3}}, {"string_copy", {kHello, 0, 2}}, {"string_copy", {kHello, 6, 1}},
      {"string_copy", {kHello, 7, 1}}, {"string_copy", {"", 2, 1}}, {"string_copy", {"", 1, 1}},
      {"string_copy", {kLong, 2, 30}}, {"string_copy", {kLong, 2, 15}}, {"string_copy", {kLong, 3, -1}},
      {"string_copy", {5, 1, 1}}, {"string_copy", {kHello, "1", 1}}, {"string_copy", {kHello, 1}},
  };
  for (const Case& c : cases) {
    std::string what = c.name;
    for (const Val& a : c.args) what += " " + (a.isString() ? "'" + a.text() + "'" : std::to_string(a.real()));
    const BuiltinFunction* f = Code_Function_Get(qvtest::BuiltinId(c.name));
    ASSERT_TRUE(f && f->textCall) << what;
    double reals[4] = {};
    const char* texts[4] = {};
    for (size_t i = 0; i < c.args.size(); ++i) {
      reals[i] = c.args[i].isString() ? 0 : c.args[i].real();
      texts[i] = c.args[i].isString() ? c.args[i].v.str : nullptr;
    }
    char room[kBuiltinTextRoom];
    BuiltinTextValue out{.real = -1, .text = nullptr, .room = room};
    const bool took = f->textCall(reals, texts, static_cast<int32_t>(c.args.size()), &out);
    Error_ResetState();
    Val expected = Call(c.name, c.args);
    const bool reported = Error_LastText() != nullptr;
    EXPECT_EQ(took, !reported) << what;
    if (!took) continue;
    ASSERT_EQ(out.text != nullptr, expected.isString()) << what;
    if (!out.text) {
      EXPECT_EQ(out.real, expected.real()) << what;
      continue;
    }
    EXPECT_EQ(std::string(out.text), expected.text()) << what;
    const size_t n = std::strlen(out.text);
    if (n <= 1) EXPECT_EQ(out.text, String_Shared(static_cast<unsigned char>(out.text[0]))) << what;
    EXPECT_EQ(out.text == room, n > 1 && n < kBuiltinTextRoom) << what;
    if (n >= kBuiltinTextRoom) Text_Drop(out.text);
  }
}

TEST_F(Strings, CopyDeleteInsert) {
  struct Case {
    const char* name;
    std::vector<Val> args;
    const char* out;
  };
  const Case cases[] = {
      {"string_copy", {"abc", 2, 5}, "bc"},
      {"string_copy", {"abc", 4, 1}, ""},
      {"string_copy", {"abc", -3, 2}, "ab"},
      {"string_copy", {kHello, 2, 2}, "\xC3\xA9l"},
      {"string_copy", {"abc", "1", 2}, ""},
      {"string_delete", {"abcdef", 3, 2}, "abef"},
      {"string_delete", {"abcdef", 3, 0}, "abcdef"},
      {"string_delete", {"abcdef", 5, 10}, "abcd"},
      {"string_delete", {"abcdef", 0, 2}, "abcdef"},
      {"string_delete", {kHello, 2, 1}, "hllo"},
      {"string_insert", {"XY", "abc", 2}, "aXYbc"},
      {"string_insert", {"XY", "abc", 0}, "XYabc"},
      {"string_insert", {"XY", "abc", 10}, "abcXY"},
      {"string_insert", {"", "abc", 2}, "abc"},
      {"string_insert", {1, "abc", 2}, ""},
      {"string_insert", {"!", kHello, 3}, "h\xC3\xA9!llo"},
      {"string_set_byte_at", {"abc", 2, 66}, "aBc"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(c.name, c.args), c.out) << c.name;
  EXPECT_TRUE(LastError().empty());
  EXPECT_EQ(S("string_copy", {"abc", 5, 1}), "");
  EXPECT_NE(LastError().find("string_copy(abc, 5, 1): Index is out of bounds"), std::string::npos);
  EXPECT_EQ(S("string_set_byte_at", {"abc", 4, 66}), "abc");
  EXPECT_NE(LastError().find("string_set_byte_at : index beyond end of string"), std::string::npos);
}

TEST_F(Strings, CaseFiltersRepeatReplaceCount) {
  struct Case {
    const char* name;
    std::vector<Val> args;
    const char* out;
  };
  const Case cases[] = {
      {"string_lower", {"AbC\xC3\x89"}, "abc\xC3\x89"},
      {"string_upper", {"abc1"}, "ABC1"},
      {"string_repeat", {"ab", 3}, "ababab"},
      {"string_repeat", {"ab", 0}, ""},
      {"string_letters", {"a1-B2\xC3\xA9"}, "aB"},
      {"string_digits", {"a1-B2"}, "12"},
      {"string_lettersdigits", {"a1-B2"}, "a1B2"},
      {"string_replace", {"aaa", "a", "b"}, "baa"},
      {"string_replace_all", {"aaa", "a", "aa"}, "aaaaaa"},
      {"string_replace_all", {"abcabc", "bc", ""}, "aa"},
      {"string_replace_all", {"abc", "", "x"}, "abc"},
      {"string_replace_all", {"abc", "z", "x"}, "abc"},
      {"string_replace", {1, "a", "b"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(S(c.name, c.args), c.out) << c.name;
  EXPECT_EQ(R("string_count", {"aa", "aaaa"}), 3);
  EXPECT_EQ(R("string_count", {"", "aaaa"}), 0);
  EXPECT_EQ(S("string_repeat", {"abcd", 1e9}), "");  // would pass the 2 GiB block limit
  EXPECT_FALSE(LastError().empty());
}

TEST_F(Strings, ValueTextAndNumberReading) {
  struct TextCase {
    Val in;
    const char* out;
  };
  const TextCase texts[] = {
      {3.0, "3"}, {2.5, "2.50"}, {1.0 / 3, "0.33"}, {3000000000.0, "3000000000.00"}, {-0.0, "0"},
      {NAN, "NaN"}, {"s", "s"}, {-7.0, "-7"}, {0.0, "0"}, {2147483647.0, "2147483647"},
      {-2147483648.0, "-2147483648"}, {2147483648.0, "2147483648.00"}, {-2147483649.0, "-2147483649.00"},
      {1e-300, "0.00"},
  };
  for (const TextCase& c : texts) EXPECT_EQ(S("string", {c.in}), c.out);
  Val array, cell(7.0), half(0.5);
  ScriptValue_SetElement(&array.v, &cell.v, 0);
  ScriptValue_SetElement(&array.v, &half.v, 1);
  EXPECT_EQ(S("string", {array}), "{ 7,0.50 }");
  struct RealCase {
    Val in;
    double out;
  };
  const RealCase reals[] = {
      {" 12.5abc ", 12.5}, {"abc", 0}, {"1e3", 1000}, {"", 0}, {7.0, 7}, {"\xC3\xA9" "42", 42}, {"-3", -3},
      // only the plain decimal form: no hexadecimal, infinity or not-a-number words
      {"0x10", 0}, {"inf", 0}, {"nan", 0}, {"-.5e1x", -5}, {"1e", 1}, {"1.5e+2", 150}, {".", 0}, {"+", 0},
  };
  for (const RealCase& c : reals) EXPECT_EQ(R("real", {c.in}), c.out);
}

TEST_F(Strings, FormatWidthsAndDecimals) {
  struct Case {
    Val x;
    double tot, dec;
    const char* out;
  };
  const Case cases[] = {
      {3.14159, 5, 2, "3.14"},
      {1.0, 6, 2, "1.00"},
      {12.5, 8, 3, "12.500"},
      {7.0, 10, 1, "      7.0"},
      {7.0, -4, 0, "7   "},  // a negative width left-justifies
      {2.75, 3, -4, "  3"},  // negative decimals count as none
      {"text", 9, 2, "text"},
  };
  for (const Case& c : cases) EXPECT_EQ(S("string_format", {c.x, c.tot, c.dec}), c.out) << c.tot << "," << c.dec;
  EXPECT_EQ(S("string_format", {1.0, 1e18, 1e18}).size(), String_FormatReal(1.0, 1e18, 1e18).size());
  EXPECT_LE(String_FormatReal(1.0, 1e18, 0).size(), size_t(1) << 20);
  EXPECT_LE(String_FormatReal(1.0, -1e300, 0).size(), size_t(1) << 20);
  // Long texts are fine: every asked decimal is written.
  EXPECT_EQ(S("string_format", {0.5, 0, 2000}).size(), 2002u);
}

TEST_F(Strings, NumbersIgnoreTheProcessLocale) {
  const char* names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"};
  const char* set = nullptr;
  for (const char* n : names)
    if ((set = std::setlocale(LC_NUMERIC, n)) != nullptr && std::string(n) != "C.UTF-8") break;
  EXPECT_EQ(S("string", {2.5}), "2.50");
  EXPECT_EQ(S("string_format", {2.5, 5, 1}), " 2.5");
  EXPECT_EQ(R("real", {"2.5"}), 2.5);
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
