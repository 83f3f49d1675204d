/*
 * Checks how file names with "@" between their parts are turned back into folders. The split is
 * tested alone on a table of names, then the unpacking is run on a real temporary folder and
 * judged by its counts and by what lies on disk afterwards. A file can end up moved, refused and
 * reported, or passed over without a report, and the tests keep these three outcomes apart.
 */
#include "platform/flattened_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// An empty parts list stands for two expectations at once: the split returns false and leaves its
// output empty.
struct SplitCase {
  const char* name;
  std::vector<std::string> parts;  // empty: refused
};

TEST(FlattenedFiles, SplitsOnlyNamesThatStayInside) {
  const SplitCase cases[] = {
      {"a@b@c.txt", {"a", "b", "c.txt"}},
      {"dir@file", {"dir", "file"}},
      {"plain.txt", {}},
      {"@c.txt", {}},
      {"a@@c.txt", {}},
      {"a@", {}},
      {"a@..@c.txt", {}},
      {"..@c.txt", {}},
      {"a@.@c.txt", {}},
      {"a\\b@c", {}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> parts;
    EXPECT_EQ(platform::Flattened_Split(c.name, &parts), !c.parts.empty()) << c.name;
    EXPECT_EQ(parts, c.parts) << c.name;
  }
}

// The game folder sits one level below the temporary root, so a file that escaped it would land
// where the test can look for it and TearDown still removes it.
class FlattenedUnpack : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/qv_flat_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    game_ = root_ / "game";
    fs::create_directory(game_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_, game_;
};

TEST_F(FlattenedUnpack, MovesIntoTheFoldersTheNameSpells) {
  Write(game_ / "levels@one@map.txt", "map");
  Write(game_ / "plain.txt", "plain");
  platform::UnpackResult r = platform::Flattened_Unpack(game_.string());
  // plain.txt has no "@", so it counts neither as moved nor as refused.
  EXPECT_EQ(r.moved, 1);
  EXPECT_TRUE(r.refused.empty());
  EXPECT_EQ(Read(game_ / "levels" / "one" / "map.txt"), "map");
  EXPECT_FALSE(fs::exists(game_ / "levels@one@map.txt"));
  EXPECT_TRUE(fs::exists(game_ / "plain.txt"));
}

TEST_F(FlattenedUnpack, NeverOverwritesNorLeavesTheFolder) {
  fs::create_directory(game_ / "keep");
  Write(game_ / "keep" / "save.dat", "old");
  Write(game_ / "keep@save.dat", "new");
  // Joined as a path this would be game/x/../../escape.txt, which is escape.txt in the root; hence
  // the check there below.
  Write(game_ / "x@..@..@escape.txt", "x");
  fs::create_directory(root_ / "outside");
  fs::create_directory_symlink(root_ / "outside", game_ / "link");
  Write(game_ / "link@planted.txt", "x");
  Write(game_ / "file@child.txt", "x");
  Write(game_ / "file", "a file, not a folder");

  platform::UnpackResult r = platform::Flattened_Unpack(game_.string());
  EXPECT_EQ(r.moved, 0);
  EXPECT_EQ(r.refused.size(), 4u);
  EXPECT_EQ(Read(game_ / "keep" / "save.dat"), "old");
  EXPECT_EQ(Read(game_ / "keep@save.dat"), "new");
  EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
  EXPECT_FALSE(fs::exists(root_ / "outside" / "planted.txt"));
  EXPECT_TRUE(fs::exists(game_ / "link@planted.txt"));
}

TEST_F(FlattenedUnpack, HiddenReadOnlyLinksAndFoldersStay) {
  Write(game_ / ".hidden@a.txt", "h");
  Write(game_ / "ro@a.txt", "r");
  fs::permissions(game_ / "ro@a.txt", fs::perms::owner_read);
  fs::create_directory(game_ / "dir@a");
  Write(root_ / "target.txt", "t");
  fs::create_symlink(root_ / "target.txt", game_ / "sym@a.txt");
  platform::UnpackResult r = platform::Flattened_Unpack(game_.string());
  EXPECT_EQ(r.moved, 0);
  EXPECT_TRUE(r.refused.empty());
  // symlink_status looks at the link itself; a status that followed it would report on target.txt
  // instead.
  for (const char* n : {".hidden@a.txt", "ro@a.txt", "dir@a", "sym@a.txt"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(game_ / n))) << n;
  // Files that are passed over must not leave empty folders behind either.
  EXPECT_FALSE(fs::exists(game_ / "ro"));
  EXPECT_FALSE(fs::exists(game_ / "sym"));
}

}  // namespace
