/*
 * Checks UTF-8 reading and writing, the in-place rewriting of '#', the string helpers that reuse
 * or release a block, and the conversion of text for the platform. The tests do not depend on one
 * another: they pass literal bytes and compare with written-out results. Much of the input is cut
 * short or malformed, to pin down where reading stops and that a result never outgrows its buffer.
 */
#include "core/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory_manager.h"

namespace {

TEST(Utf8, ReadsAndWritesTheThreeForms) {
  // The points sit at the edges of the encoded lengths: 0x7FF is the last that fits two bytes,
  // 0x800 the first that needs three, and 0xFFFF the largest a uint16_t holds.
  const uint16_t points[] = {0x41, 0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFF};
  for (uint16_t cp : points) {
    char buf[4] = {};
    char* w = buf;
    UTF8_WriteChar(&w, cp);
    EXPECT_EQ(w - buf, UTF8_CharLength(cp));
    const char* r = buf;
    EXPECT_EQ(UTF8_ReadChar(&r), cp);
    EXPECT_EQ(r, w);
  }
  EXPECT_EQ(UTF8_CountChars("\xC3\xA9"), 1);
  // The literal is split because a hex escape takes every hex digit that follows, and 'b' is one.
  EXPECT_EQ(UTF8_CountChars("a\xE2\x82\xAC" "b"), 3);
  EXPECT_EQ(UTF8_CountChars(nullptr), 0);
}

TEST(Utf8, TruncatedSequencesStopAtTheTerminator) {
  const char text[] = "a\xE2\x82";  // three-byte lead with one continuation, then the end
  const char* r = text + 1;
  UTF8_ReadChar(&r);
  EXPECT_EQ(r, text + 3);
  EXPECT_EQ(*r, '\0');
  EXPECT_EQ(UTF8_CountChars(text), 2);
  EXPECT_EQ(UTF8_CountChars("\xC3"), 1);
}

TEST(Utf8, ComparesAtMostNCharacters) {
  EXPECT_EQ(UTF8_CompareChars("abc", "abd", 2), 0);
  EXPECT_EQ(UTF8_CompareChars("abc", "abd", 3), -1);
  // The end of the shorter text takes part as 0, so the third character gives 0 - 'c'.
  EXPECT_EQ(UTF8_CompareChars("ab", "abc", 3), -'c');
  EXPECT_EQ(UTF8_CompareChars("x", "y", 0), 0);
  // Decoded characters are compared, not bytes: 0xE9 - 'e' is 132, while the lead byte 0xC3 would
  // give 94.
  EXPECT_EQ(UTF8_CompareChars("\xC3\xA9", "e", 1), 0xE9 - 'e');
}

TEST(HashToNewline, RewritesHashesInPlace) {
  struct Case {
    const char* in;
    const char* out;
    int32_t count;
  } cases[] = {
      {"a#b", "a\rb", 3},
      {"a\\#b", "a#b", 3},
      {"\\##", "#\r", 2},
      {"\xC3\xA9#", "\xC3\xA9\r", 2},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    std::string buf = c.in;
    // The count is of characters left after the rewrite, so a two-byte letter and its '#' give 2,
    // not 3.
    EXPECT_EQ(String_HashToNewline(buf.data()), c.count) << c.in;
    EXPECT_STREQ(buf.c_str(), c.out) << c.in;
  }
}

// A sequence cut short at the end must not be re-encoded longer than it was read.
TEST(HashToNewline, NeverWritesPastATruncatedEnding) {
  const char* endings[] = {"ab\xC3", "ab\xE2\x82", "#\xE2", "\xC0\x80z"};
  for (const char* e : endings) {
    size_t n = std::strlen(e);
    char* exact = static_cast<char*>(std::malloc(n + 1));  // no slack for an overrun
    std::memcpy(exact, e, n + 1);
    String_HashToNewline(exact);
    EXPECT_LE(std::strlen(exact), n);
    std::free(exact);
  }
}

TEST(StringHelpers, AssignTrimmedStripsOnlyControlBytesAndSpaces) {
  char* holder = nullptr;
  String_AssignTrimmed(&holder, "  ab  ");
  EXPECT_STREQ(holder, "ab");
  String_AssignTrimmed(&holder, " \t\r\n\x01 ");
  EXPECT_STREQ(holder, "");
  // Bytes from 0x80 up are negative where char is signed, so a plain "not above space" test would
  // strip these letters.
  String_AssignTrimmed(&holder, "\xC3\xA9t\xC3\xA9");  // letters at both ends stay
  EXPECT_STREQ(holder, "\xC3\xA9t\xC3\xA9");
  String_AssignTrimmed(&holder, nullptr);
  EXPECT_EQ(holder, nullptr);
}

TEST(StringHelpers, JoinManyReusesItsBlock) {
  // A null among the parts is skipped and does not end the list.
  char* block = String_JoinMany(nullptr, "ab", nullptr, "", "cd");
  EXPECT_STREQ(block, "abcd");
  char* again = String_JoinMany(block, "x", "y");
  EXPECT_EQ(again, block);  // large enough: reused
  EXPECT_STREQ(again, "xy");
  // The parts lie in the block being written, so they must not be overwritten before they are
  // read.
  char* self = String_JoinMany(again, again, "-", again);  // a text inside the block itself
  EXPECT_STREQ(self, "xy-xy");
  int64_t blocks = MemoryManager::BlockCount();
  // Joining nothing yields null and releases the block passed in, hence one block fewer.
  EXPECT_EQ(String_JoinMany(self, "", nullptr), nullptr);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks - 1);
}

TEST(StringHelpers, WidenSignExtendsAndNarrowKeepsLowBytes) {
  uint16_t* wide = String_WidenAscii("A\xE9");
  EXPECT_EQ(wide[0], 0x41);
  // As a signed char 0xE9 is -23, which widens to 0xFFE9; narrowing keeps the low byte.
  EXPECT_EQ(wide[1], 0xFFE9);
  EXPECT_EQ(WideStringLength(wide), 2);
  char* narrow = String_NarrowWide(wide);
  EXPECT_STREQ(narrow, "A\xE9");
  QV_FREE(wide);
  QV_FREE(narrow);
  EXPECT_EQ(Math_FloorFloat(-1.5f), -2.0f);
}

TEST(TextForThePlatform, InvalidUTF8BecomesReplacementCharacters) {
  // One replacement stands for each rejected byte, not for each sequence: the four bytes past
  // U+10FFFF give four.
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + kReplacement + "b"},
      {"\xC0\xAF", kReplacement + kReplacement},         // overlong '/'
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // a lone surrogate
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},  // past U+10FFFF
      {"cut \xE2\x82", "cut " + kReplacement + kReplacement},
  };
  for (const Case& c : cases) EXPECT_EQ(Text_ValidUTF8(c.in), c.out) << c.in;
  EXPECT_EQ(Text_ValidUTF8(nullptr), "");
}

TEST(TextForThePlatform, ControlBytesAreEscaped) {
  EXPECT_EQ(Text_EscapeControls("a\nb\tc\x7F\xC3\xA9"), "a\\x0Ab\\x09c\\x7F\xC3\xA9");
  EXPECT_EQ(Text_EscapeControls(nullptr), "");
}

}  // namespace
