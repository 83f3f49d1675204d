// The input script's lines: what each command becomes, and a clear reason with the line number
// for every kind of bad line, nothing kept then.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/window_events.h"
#include "world/input_script.h"

namespace {

using Step = InputScriptStep;

// These two lookups take the place of a loaded game: hall is the only room and probe the only
// object, so any other name in a script below counts as missing.
const InputScriptNames kNames = {[](const char* room) { return std::strcmp(room, "hall") == 0; },
                                 [](const char* object) { return std::strcmp(object, "probe") == 0; }};

// The check here does not stop the test: a failed parse prints its reason and whatever steps exist
// are still returned, so callers must check the size before indexing.
std::vector<Step> Parsed(const std::string& text) {
  std::vector<Step> steps;
  std::string error;
  EXPECT_TRUE(InputScript_Parse(text, &steps, &error, kNames)) << error;
  return steps;
}

TEST(InputScript, EachCommandBecomesItsSteps) {
  // Nine commands give twelve steps, because click alone expands into four (indexes 6 to 9) and
  // the others give one each. The comment line and the blank line give none.
  const std::vector<Step> s = Parsed(
      "# a comment line\n"
      "\n"
      "wait room hall\n"
      "wait global name == \"Ann Lee\"   # text in quotes keeps its blanks\n"
      "wait instance probe#2 ready[3] >= 1\n"
      "wait global Keys[1,8] != 0\n"
      "press shift\n"
      "release vk:65\n"
      "click 10 20 right\n"
      "wheel down\n"
      "quit\n");
  // This has to be an ASSERT, since the indexing below would run past the end of a shorter vector.
  ASSERT_EQ(s.size(), 12u);
  EXPECT_EQ(s[0].kind, Step::Kind::WaitRoom);
  EXPECT_EQ(s[0].line, 3);
  EXPECT_TRUE(s[1].valueIsText);
  EXPECT_EQ(s[1].value, "Ann Lee");
  EXPECT_EQ(s[2].kind, Step::Kind::WaitInstance);
  EXPECT_EQ(s[2].object, "probe");
  EXPECT_EQ(s[2].instance, 2);
  EXPECT_EQ(s[2].name, "ready");
  // A single index such as ready[3] fills the column and leaves row 0; with two, as in Keys[1,8],
  // the row comes first.
  EXPECT_EQ(s[2].row, 0);
  EXPECT_EQ(s[2].column, 3);
  EXPECT_EQ(s[2].compare, Step::Compare::Ge);
  EXPECT_EQ(s[3].row, 1);
  EXPECT_EQ(s[3].column, 8);
  EXPECT_EQ(s[4].kind, Step::Kind::KeyDown);
  EXPECT_EQ(s[4].key, platform::VK_SHIFT);
  // The scan code sits from bit 16 up, as in the lParam of a Windows key message. A plain "shift"
  // carries the scan code of the left key.
  EXPECT_EQ(s[4].keyParam, int64_t{platform::SCAN_LSHIFT} << 16);
  EXPECT_EQ(s[5].kind, Step::Kind::KeyUp);
  EXPECT_EQ(s[5].key, 65);
  // A click: the pointer moves, the button goes down, a frame passes, the button comes up.
  EXPECT_EQ(s[6].kind, Step::Kind::Move);
  EXPECT_EQ(s[6].x, 10);
  EXPECT_EQ(s[6].y, 20);
  EXPECT_EQ(s[7].kind, Step::Kind::KeyDown);
  EXPECT_EQ(s[7].key, 2);
  EXPECT_EQ(s[8].kind, Step::Kind::WaitFrames);
  EXPECT_EQ(s[8].number, 1);
  EXPECT_EQ(s[9].kind, Step::Kind::KeyUp);
  EXPECT_EQ(s[10].kind, Step::Kind::Wheel);
  // The wheel step reuses x for its direction, with -1 for down.
  EXPECT_EQ(s[10].x, -1);
  EXPECT_EQ(s[11].kind, Step::Kind::Quit);
}

TEST(InputScript, ABadLineIsNamedWithItsReasonAndNothingIsKept) {
  struct Case {
    // A std::string, not a char pointer, so that the last row can carry a NUL: its explicit length
    // 10 covers "press A", the NUL, "B" and the newline.
    std::string text;
    // Only the beginning of the expected message; several rows stop before the full list of
    // accepted forms.
    const char* error;
  } cases[] = {
      {"wait frames 1\njump 3\n", "line 2: unknown command jump"},
      {"wait room nowhere\n", "line 1: the game has no room called nowhere"},
      {"wait instance ghost x == 1\n", "line 1: the game has no object called ghost"},
      {"wait instance probe#one x == 1\n", "line 1: expected an object OBJECT or OBJECT#N, not probe#one"},
      {"wait global k ~ 3\n", "line 1: unknown comparison ~"},
      {"wait global k == \"open\n", "line 1: a quote is not closed"},
      {"wait global k == seven\n", "line 1: the value seven is neither a number nor a quoted text"},
      {"wait global k[2 == 1\n", "line 1: expected a variable NAME, NAME[J] or NAME[I,J], not k[2"},
      {"wait global k[1,32000] == 1\n", "line 1: expected a variable"},
      {"wait global k ==\n", "line 1: expected: wait global NAME OP VALUE"},
      {"wait file\n", "line 1: expected: wait file PATH"},
      {"wait frames -1\n", "line 1: expected: wait frames N"},
      {"wait forever\n", "line 1: expected: wait room, wait global"},
      {"press banana\n", "line 1: expected: press KEY"},
      {"release vk:256\n", "line 1: expected: release KEY"},
      {"click 10\n", "line 1: expected: click X Y"},
      {"click 10 10 thumb\n", "line 1: unknown mouse button thumb"},
      {"move 70000 1\n", "line 1: expected: move X Y"},
      {"wheel sideways\n", "line 1: expected: wheel up|down"},
      {"quit now\n", "line 1: expected: quit"},
      {"screenshot\n", "line 1: expected: screenshot FILE"},
      {std::string("press A\0B\n", 10), "line 1: a NUL byte"},
  };
  for (const Case& c : cases) {
    // One step is put in beforehand, so that both clearing the vector and appending to it would
    // change the size checked below.
    std::vector<Step> steps(1);
    std::string error;
    EXPECT_FALSE(InputScript_Parse(c.text, &steps, &error, kNames)) << c.text;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    EXPECT_EQ(steps.size(), 1u) << "the steps given are left as they were";
  }
}

}  // namespace
