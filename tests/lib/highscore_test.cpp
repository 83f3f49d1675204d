// The highscore table: placing of new scores, "hiscore.dat" to the byte, loads of short, long
// or foreign files, saving only after an addition, and draw_highscore's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/dialog_builtins.h"
#include "lib/file_fixture.h"
#include "lib/highscore.h"

// Drives the score table through the script routines, by way of Call, and through the Score_
// functions that reset, load and write it. SetUp gives each test a table whose rows read
// "<nobody>" and 0 with the changed flag off, so what Score_Changed or Score_End does later
// follows from that test's own calls. Table reads positions 1 to 10 into indices 0 to 9, and S32
// appends little-endian integers, 257 as 01 01 00 00, from which the damaged files are built.
class Highscores : public FileBuiltins {
 protected:
  static void SetUpTestSuite() {
    FileBuiltins::SetUpTestSuite();
    if (Id("highscore_add") < 0) InitInteractionDialogFunctions();
  }
  void SetUp() override {
    FileBuiltins::SetUp();
    Call("highscore_set_strings", {"", "<nobody>", ""});
    Score_Init();
    Score_LoadFrom(nullptr, 0);  // clears the changed flag
  }
  std::vector<std::pair<std::string, double>> Table() {
    std::vector<std::pair<std::string, double>> t;
    for (int p = 1; p <= 10; ++p) t.emplace_back(Call("highscore_name", {p}).text(), Call("highscore_value", {p}).real());
    return t;
  }
  static std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
  static void S32(std::string* s, int32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
  }
};

TEST_F(Highscores, AddingPlacesAfterEqualScoresAndPushesTheLastOut) {
  EXPECT_EQ(Table()[0], std::make_pair(std::string("<nobody>"), 0.0));
  Call("highscore_add", {"zero", 0});
  EXPECT_FALSE(Score_Changed()) << "0 is not better than 0";
  Call("highscore_add", {"a", 100});
  Call("highscore_add", {"b", 50});
  Call("highscore_add", {"c", 100});
  Call("highscore_add", {5, 70});  // not a string: no name
  auto t = Table();
  EXPECT_EQ(t[0], std::make_pair(std::string("a"), 100.0));
  EXPECT_EQ(t[1], std::make_pair(std::string("c"), 100.0));
  EXPECT_EQ(t[2], std::make_pair(std::string(""), 70.0));
  EXPECT_EQ(t[3], std::make_pair(std::string("b"), 50.0));
  // The first "late" takes index 3 and moves b to 4; the seventh pushes b from 9 out of the table.
  // The last three tie with the 60 at index 9, so they would rank eleventh and are dropped.
  for (int i = 0; i < 10; ++i) Call("highscore_add", {"late", 60});
  t = Table();
  EXPECT_EQ(t[9], std::make_pair(std::string("late"), 60.0));
  EXPECT_EQ(t[3].first, "late");  // b fell out below the ten
  EXPECT_EQ(Call("highscore_value", {0}).real(), 0);
  EXPECT_EQ(Call("highscore_name", {11}).text(), "");
}

// The size is 4 for the tag, 4 for the stored length and ten rows of 16: a 4-byte name length, the
// 8 characters of "<nobody>" and a 4-byte score.
TEST_F(Highscores, FreshTableFileIs168Bytes) {
  const std::string bytes = Bytes(Score_Serialise());
  ASSERT_EQ(bytes.size(), 168u);
  EXPECT_EQ(bytes.substr(0, 4), "HISC");
  int32_t stored;
  std::memcpy(&stored, bytes.data() + 4, 4);
  EXPECT_EQ(stored, 168);
  // The explicit 12 keeps the zero bytes; without it the string would end after \x08.
  EXPECT_EQ(bytes.substr(8, 12), std::string("\x08\0\0\0<nobody>", 12));
}

TEST_F(Highscores, SavedFileLoadsBackAndOnlyAnAdditionSaves) {
  Call("highscore_add", {"ann", 9});
  Score_End();
  const std::string saved = Get(save_ / "hiscore.dat");
  EXPECT_EQ(saved.size(), 168u - 8 + 3);  // "ann" in place of one "<nobody>"
  // Resetting first proves that "ann" comes from the file and not from memory.
  Score_Init();
  Score_Load();
  EXPECT_EQ(Table()[0], std::make_pair(std::string("ann"), 9.0));

  Call("highscore_clear");
  Score_End();
  EXPECT_EQ(Get(save_ / "hiscore.dat"), saved) << "a clear alone does not replace the file";
  EXPECT_FALSE(Exists(save_ / "hiscore.dat.new"));
}

TEST_F(Highscores, DamagedFilesLeaveTheTableAlone) {
  auto load = [&](const std::string& bytes) {
    Score_Init();
    Score_LoadFrom(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    return Table();
  };
  Call("highscore_add", {"x", 3});
  std::string one = Bytes(Score_Serialise());

  std::string longer = one;
  // With the name "x" the file has 161 bytes, so the low length byte becomes 162. It fits one
  // byte, and the other three stay zero.
  longer[4] = static_cast<char>(longer.size() + 1);  // stored length beyond the file
  EXPECT_EQ(load(longer)[0].first, "<nobody>");
  EXPECT_EQ(load("HISX" + one.substr(4))[0].first, "<nobody>");
  EXPECT_EQ(load(one.substr(0, 10))[0].first, "<nobody>");
  // The undamaged bytes do load, so the refusals above come from the damage alone.
  EXPECT_EQ(load(one)[0].first, "x");

  // A name over 256 bytes, or a count running past the end, ends the load at that entry.
  std::string big = "HISC";
  S32(&big, 0);
  S32(&big, 1);
  big += "y";
  S32(&big, 7);
  S32(&big, 257);
  big += std::string(257, 'z');
  // The score completes the entry, leaving the name length of 257 as the reason to stop.
  S32(&big, 1);
  std::string tail = "HISC";
  S32(&tail, 0);
  S32(&tail, 2);
  tail += "ab";
  S32(&tail, 5);
  // The count claims 200 bytes where 5 remain.
  S32(&tail, 200);
  tail += "short";
  for (const std::string* f : {&big, &tail}) {
    auto t = load(*f);
    EXPECT_EQ(t[1], std::make_pair(std::string("<nobody>"), 0.0));
  }
  EXPECT_EQ(load(big)[0], std::make_pair(std::string("y"), 7.0));
  EXPECT_EQ(load(tail)[0], std::make_pair(std::string("ab"), 5.0));
}

namespace {
struct Drawn {
  float x, y;
  std::string text;
};
std::vector<Drawn> g_drawn;
}  // namespace

TEST_F(Highscores, DrawLaysRowsOutAndRightAlignsScores) {
  g_drawn.clear();
  HighscoreTextHooks hooks;
  hooks.draw = [](float x, float y, const char* t) { g_drawn.push_back({x, y, t}); };
  hooks.width = [](const char* t) { return 6.0f * static_cast<float>(std::strlen(t)); };
  Highscore_SetTextHooks(hooks);
  Call("highscore_add", {5, 12});  // no name: only the score is drawn
  Call("draw_highscore", {0, 0, 200, 100});
  // Taken out before the first ASSERT, which would leave the test early and keep the hooks in
  // place for later tests.
  Highscore_SetTextHooks({});
  // Ten scores and nine names, since the first row has an empty name.
  ASSERT_EQ(g_drawn.size(), 19u);
  EXPECT_EQ(g_drawn[0].text, "12");
  EXPECT_EQ(g_drawn[0].x, 200 - 12);
  EXPECT_EQ(g_drawn[1].text, "<nobody>");
  EXPECT_EQ(g_drawn[1].y, 10);
  // Row 2 draws its name, then its score "0", 6 wide: 200 - 6. Rows are 100 / 10 = 10 high, so the
  // tenth starts at 90.
  EXPECT_EQ(g_drawn[2].x, 194);
  EXPECT_EQ(g_drawn[18].y, 90);
}
