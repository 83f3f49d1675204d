// The texts of string values: shared on copy, a change makes a new one, their length and one-byte
// note, their release at the last reference, and telling a text from any other pointer.
#include "core/text_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/script_value.h"
#include "platform/qv_assert.h"

namespace {

int32_t Count(const char* text) { return Text_BlockOf(text)->count; }

ScriptValue Str(const char* text) { return ScriptValue_String(text); }

TEST(TextBlock, ACopySharesTheTextAndTheLastReleaseFreesIt) {
  const int64_t blocks = MemoryManager::BlockCount();
  ScriptValue a = Str("a text of some length");
  ASSERT_TRUE(Text_IsBlock(a.str));
  EXPECT_EQ(MemoryManager::BlockCount(), blocks + 1);
  ScriptValue b{}, c{};
  ScriptValue_Copy(&b, &a);
  ScriptValue_Copy(&c, &b);
  EXPECT_EQ(b.str, a.str);
  EXPECT_EQ(c.str, a.str);
  EXPECT_EQ(Count(a.str), 3);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks + 1);  // no copy made
  ScriptValue_Copy(&c, &a);                            // onto itself: unchanged
  EXPECT_EQ(Count(a.str), 3);
  ScriptValue_Free(&a);
  ScriptValue_Free(&c);
  EXPECT_EQ(Count(b.str), 1);
  EXPECT_STREQ(b.str, "a text of some length");
  ScriptValue_Free(&b);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

TEST(TextBlock, LengthAndOneByteNote) {
  struct Case {
    const char* text;
    uint32_t length;
    uint32_t run;
    bool oneByte;
  };
  const Case cases[] = {
      {"plain ascii text", 16, 16, true},
      {"caf\xC3\xA9 au lait", 13, 3, false},
      {"\xE2\x82\xAC", 3, 0, false},
      {"", 0, 0, true},
      {"x", 1, 1, true},
      {"\x7F\x01", 2, 2, true},
  };
  for (const Case& c : cases) {
    char* text = Text_Make(c.text, std::strlen(c.text));
    TextBlock* block = Text_BlockOf(text);
    ASSERT_NE(block, nullptr) << c.text;
    EXPECT_EQ(block->length, c.length) << c.text;
    EXPECT_EQ(Text_OneByteRunOf(block), c.run) << c.text;
    EXPECT_EQ(Text_IsOneByte(block), c.oneByte) << c.text;
    EXPECT_EQ(Text_Length(text), c.length) << c.text;
    EXPECT_STREQ(text, c.text);
    Text_Drop(text);
  }
}

TEST(TextBlock, AppendWritesInPlaceOnlyForItsOnlyHolder) {
  const int64_t blocks = MemoryManager::BlockCount();
  // From no text, over many growths, with a null and an empty tail on the way.
  char* text = Text_Append(nullptr, "ab");
  std::string expected = "ab";
  text = Text_Append(text, nullptr);
  text = Text_Append(text, "");
  for (int i = 0; i < 200; ++i) {
    text = Text_Append(text, "xyz");
    expected += "xyz";
  }
  EXPECT_STREQ(text, expected.c_str());
  // Room is kept ahead: short appends leave the text where it is while it has room.
  const TextBlock* block = Text_BlockOf(text);
  ASSERT_GT(block->room, block->length + 1);
  char* same = text;
  while (Text_BlockOf(text)->length + 1 < Text_BlockOf(text)->room) text = Text_Append(text, "q");
  EXPECT_EQ(text, same);
  EXPECT_TRUE(Text_IsOneByte(Text_BlockOf(text)));

  // Held twice: the append makes a new text and the other holder keeps what it had.
  ScriptValue held{};
  held.kind = VALUE_STRING;
  held.str = Text_Share(text);
  const std::string before = held.str;
  char* changed = Text_Append(text, "\xC3\xA9");
  EXPECT_NE(changed, held.str);
  EXPECT_EQ(std::string(held.str), before);
  EXPECT_EQ(Count(held.str), 1);
  EXPECT_EQ(std::string(changed), before + "\xC3\xA9");
  EXPECT_EQ(Text_OneByteRunOf(Text_BlockOf(changed)), before.size());
  EXPECT_FALSE(Text_IsOneByte(Text_BlockOf(changed)));
  // Appending a text to itself.
  changed = Text_Append(changed, changed);
  EXPECT_EQ(std::string(changed), before + "\xC3\xA9" + before + "\xC3\xA9");
  Text_Drop(changed);
  ScriptValue_Free(&held);

  // A tail from elsewhere (a buffer on the stack, at a text's offset from a boundary) is read as
  // bytes.
  alignas(16) char stack[32] = "........outside";
  char* moved = Text_Append(Text_OfByte('<'), stack + 8);
  EXPECT_STREQ(moved, "<outside");
  EXPECT_TRUE(Text_IsBlock(moved));
  Text_Drop(moved);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

TEST(TextBlock, OneByteTextsAreStaticAndNeverCounted) {
  const int64_t blocks = MemoryManager::BlockCount();
  char* y = Text_Make("y", 1);
  EXPECT_EQ(y, Text_OfByte('y'));
  EXPECT_EQ(Text_Make("", 0), Text_OfByte(0));
  EXPECT_STREQ(Text_OfByte(0), "");
  EXPECT_EQ(Count(y), kTextStatic);
  ScriptValue v = Str("y");
  ScriptValue w{};
  ScriptValue_Copy(&w, &v);
  EXPECT_EQ(w.str, y);
  ScriptValue_Free(&v);
  ScriptValue_Free(&w);
  EXPECT_EQ(Count(y), kTextStatic);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
  EXPECT_FALSE(Text_IsOneByte(Text_BlockOf(Text_OfByte(0xE9))));
  // Appending moves it into a text of its own; the static one is unchanged.
  char* yes = Text_Append(y, "es");
  EXPECT_STREQ(yes, "yes");
  EXPECT_STREQ(Text_OfByte('y'), "y");
  Text_Drop(yes);
}

// Only the bytes of a text are taken for one, whatever lies in front of other pointers: a block
// whose bytes imitate a text's header, an untracked buffer, a plain tracked block.
TEST(TextBlock, NoOtherPointerPassesForAText) {
  // A plain block that starts with a copy of a text's header: its bytes after it lie where a
  // text's bytes would.
  auto* forged = static_cast<char*>(QV_ALLOC(64));
  char* real = Text_Make("genuine text", 12);
  std::memcpy(forged, Text_BlockOf(real), sizeof(TextBlock));
  std::memcpy(forged + sizeof(TextBlock), "fake", 5);
  char* inside = forged + sizeof(TextBlock);
  EXPECT_EQ(Text_BlockOf(inside), nullptr);
  EXPECT_EQ(Text_Length(inside), 4u);
  char* copy = Text_Share(inside);
  EXPECT_NE(copy, inside);
  EXPECT_STREQ(copy, "fake");
  Text_Drop(copy);
  EXPECT_EQ(Text_BlockOf(forged), nullptr);
  alignas(16) char stack[48] = "........stack text";
  EXPECT_EQ(Text_BlockOf(stack + 8), nullptr);
  EXPECT_EQ(Text_BlockOf(nullptr), nullptr);
  Text_Drop(real);
  QV_FREE(forged);

  // Freeing a text's bytes as a plain block (code that predates texts) drops one reference.
  char* twice = Text_Make("held twice", 10);
  Text_Share(twice);
  QV_FREE(twice);
  EXPECT_EQ(Count(twice), 1);
  EXPECT_STREQ(twice, "held twice");
  QV_FREE(twice);

  // Any pointer becomes a value's text through ScriptValue_String, which copies what is no
  // text: a forged header, a buffer's bytes at a text's offset, a plain block.
  const int64_t blocks = MemoryManager::BlockCount();
  char* plain = String_Duplicate("plain block");
  forged = static_cast<char*>(QV_ALLOC(64));
  std::memcpy(forged, Text_BlockOf(twice = Text_Make("genuine text", 12)), sizeof(TextBlock));
  std::memcpy(forged + sizeof(TextBlock), "fake", 5);
  for (char* from : {plain, forged + sizeof(TextBlock), stack + 8}) {
    ScriptValue v = ScriptValue_String(from);
    EXPECT_NE(v.str, from);
    EXPECT_STREQ(v.str, from);
    EXPECT_TRUE(Text_IsBlock(v.str));
    ScriptValue shared{};
    ScriptValue_Copy(&shared, &v);
    EXPECT_EQ(shared.str, v.str);
    ScriptValue_Free(&v);
    ScriptValue_Free(&shared);
  }
  Text_Drop(twice);
  QV_FREE(forged);
  QV_FREE(plain);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

// A text inside arrays: cloning an array (a write through a second holder) shares its texts, and
// the last array that goes releases them.
TEST(TextBlock, ArraysShareTheirTexts) {
  const int64_t blocks = MemoryManager::BlockCount();
  ScriptValue text = Str("held by arrays");
  ScriptValue a{}, b{};
  ScriptValue_SetElement(&a, &text, 3);
  EXPECT_EQ(Count(text.str), 2);
  ScriptValue_Copy(&b, &a);  // b shares a's block
  ScriptValue one = ScriptValue_Real(1);
  ScriptValue_SetElement(&b, &one, 0);  // b writes: its own clone, the text shared by both
  EXPECT_NE(a.arr, b.arr);
  EXPECT_EQ(Count(text.str), 3);
  ScriptValue deep{};
  ScriptValue_DeepCopy(&deep, &a);
  EXPECT_EQ(Count(text.str), 4);
  ScriptValue_Free(&a);
  ScriptValue_Free(&deep);
  EXPECT_EQ(Count(text.str), 2);
  ScriptValue_Free(&b);
  EXPECT_EQ(Count(text.str), 1);
  ScriptValue_Free(&text);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

TEST(TextBlock, JoinAndSeal) {
  char* joined = Text_Join("caf\xC3\xA9", " noir");
  EXPECT_STREQ(joined, "caf\xC3\xA9 noir");
  EXPECT_EQ(Text_OneByteRunOf(Text_BlockOf(joined)), 3u);
  char* ab = Text_Join(Text_OfByte('a'), joined);
  EXPECT_EQ(Text_OneByteRunOf(Text_BlockOf(ab)), 4u);
  EXPECT_EQ(Text_Join(nullptr, nullptr), nullptr);
  EXPECT_EQ(Text_Join("", nullptr), Text_OfByte(0));
  char* made = Text_Reserve(10);
  std::memcpy(made, "abc", 3);
  Text_Seal(made, 3);
  EXPECT_EQ(Text_Length(made), 3u);
  EXPECT_TRUE(Text_IsOneByte(Text_BlockOf(made)));
  Text_Drop(made);
  Text_Drop(ab);
  Text_Drop(joined);
}

#if QV_ASSERTS_ON
TEST(TextBlockDeathTest, BrokenInvariantsStop) {
  EXPECT_DEATH(
      {
        ScriptValue v = Str("released too often");
        Text_BlockOf(v.str)->count = 0;
        ScriptValue w{};
        ScriptValue_Copy(&w, &v);
      },
      "a text is used only while something holds it");
  // A value's text is a text block's bytes or a static text: anything else stops at its first
  // share or drop (one at a text block's offset, before any byte in front of it is read as a
  // header, where the allocator is asked).
  alignas(16) static char outside[32] = "........not a text";
  std::vector<char*> notTexts = {outside + 16, outside + 1, String_Duplicate("plain")};
  if (QV_DEEP_CHECKS) notTexts.push_back(outside + 8);
  for (char* text : notTexts) {
    EXPECT_DEATH(
        {
          ScriptValue v{};
          v.kind = VALUE_STRING;
          v.str = text;
          ScriptValue w{};
          ScriptValue_Copy(&w, &v);
        },
        "a value's text is");
    EXPECT_DEATH(
        {
          ScriptValue v{};
          v.kind = VALUE_STRING;
          v.str = text;
          ScriptValue_Free(&v);
        },
        "a value's text is");
  }
  QV_FREE(notTexts[2]);
}
#endif

#if QV_DEEP_CHECKS
TEST(TextBlockDeathTest, ALengthGoneWrongStops) {
  EXPECT_DEATH(
      {
        ScriptValue v = Str("a length gone wrong");
        Text_BlockOf(v.str)->length = 4;
        ScriptValue_Free(&v);
      },
      "a text's length ends at its NUL");
}
#endif

}  // namespace
