// The sandbox resolvers, whole-file routines, folders and the in-memory read file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/memory_manager.h"
#include "data/file_sandbox.h"
#include "data/file_system.h"
#include "data/memory_file.h"

namespace fs = std::filesystem;

namespace {

std::string Cwd() { return fs::current_path().string(); }

// Creates the parent folders first; a bare name such as ten.txt has none, so that step is skipped.
// The stream is a temporary, so the file is flushed and closed before the function returns.
void WriteText(const fs::path& p, const std::string& text) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Gives each test the current folder as game folder and "Game" as save folder name. XDG_DATA_HOME
// must be set, since its value goes straight into a std::string. save_ has no trailing slash, so
// the tests add their own.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadSave_ResetPlaces();
    LoadSave_SetGameDataPath((Cwd() + "/data.win").c_str());
    LoadSave_SetGameName("Game", false);
    save_ = std::string(std::getenv("XDG_DATA_HOME")) + "/Game";
  }
  void TearDown() override { LoadSave_ResetPlaces(); }

  // Drops the success flag: a refused name shows up as an empty string, which is what the tests
  // compare with. Write does the same for the save area.
  std::string Read(const std::string& name) {
    char out[2048];
    LoadSave_ResolveBundlePath(out, sizeof out, name.c_str());
    return out;
  }
  std::string Write(const std::string& name) {
    char out[2048];
    LoadSave_ResolveSavePath(out, sizeof out, name.c_str());
    return out;
  }
  std::string save_;
};

TEST_F(SandboxTest, ResolvesNamesIntoTheGameFolderAndTheSaveArea) {
  const std::string cwd = Cwd();
  // Empty text means refused. An absolute name inside the game folder keeps its path for reading
  // but is moved to the save area for writing; one already inside the save area can be written but
  // not read through the bundle resolver. Backslashes count as separators, and "." and ".." are
  // folded first, so sub/./../b.txt becomes b.txt.
  struct Case {
    std::string name, read, write;
  } cases[] = {
      {"scores.txt", cwd + "/scores.txt", save_ + "/scores.txt"},
      {"sub\\a.txt", cwd + "/sub/a.txt", save_ + "/sub/a.txt"},
      {"sub/./../b.txt", cwd + "/b.txt", save_ + "/b.txt"},
      {"..\\x.txt", "", ""},
      {"../../../../../../../../etc/passwd", "", ""},
      {cwd + "/abs.txt", cwd + "/abs.txt", save_ + "/abs.txt"},
      {"/etc/passwd", "", ""},
      {cwd + "2/a", "", ""},                 // a sibling whose name extends the current folder's
      {save_ + "/keep.txt", "", save_ + "/keep.txt"},
      {save_ + "2/x.txt", "", ""},           // a sibling of the save area
      {save_ + "/../Other/x.txt", "", ""},   // climbs out of the save area
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.name), c.read) << c.name;
    EXPECT_EQ(Write(c.name), c.write) << c.name;
  }
}

TEST_F(SandboxTest, ASymbolicLinkCannotLeadOutside) {
  fs::path outside = fs::path(std::getenv("XDG_CONFIG_HOME"));
  fs::create_directory_symlink(outside, "out");
  EXPECT_EQ(Read("out/x.txt"), "");
  // The link itself is refused too, not only names below it.
  EXPECT_EQ(Read("out"), "");
  fs::create_directories(save_);
  fs::create_directory_symlink(outside, save_ + "/esc");
  EXPECT_EQ(Write("esc/x.txt"), "");
  // The whole-file routine must refuse the same name as the resolver, and the check on the outside
  // folder shows that nothing was written through the link.
  EXPECT_FALSE(LoadSave_WriteFile("esc/x.txt", "a", 1));
  EXPECT_FALSE(fs::exists(outside / "x.txt"));
  // A link that stays inside is fine.
  fs::create_directories("real");
  fs::create_directory_symlink(fs::absolute("real"), "inner");
  // The answer keeps the link's own name; it is not replaced by the folder it points to.
  EXPECT_EQ(Read("inner/y.txt"), Cwd() + "/inner/y.txt");
}

// Each list opens one direction only: a picked file can be read but not written, a saved one the
// reverse. The ".bak" name shows that an entry is not treated as a prefix. Neither file has to
// exist.
TEST_F(SandboxTest, AllowListsMatchExactlyAndOnlyTheirOwnDirection) {
  const std::string chosen = std::string(std::getenv("XDG_CONFIG_HOME")) + "/picked.txt";
  LoadSave_AddToOpenList(chosen.c_str());
  EXPECT_EQ(Read(chosen), chosen);
  EXPECT_EQ(Write(chosen), "");
  EXPECT_EQ(Read(chosen + ".bak"), "");
  const std::string saved = std::string(std::getenv("XDG_CONFIG_HOME")) + "/saved.txt";
  LoadSave_AddToSaveList(saved.c_str());
  EXPECT_EQ(Write(saved), saved);
  EXPECT_EQ(Read(saved), "");
}

TEST_F(SandboxTest, RelativeNamesFollowTheGameFolderAndWorkingDirectory) {
  fs::create_directories("elsewhere");
  const std::string game = Cwd() + "/elsewhere";
  LoadSave_SetGameDataPath((game + "/data.win").c_str());
  LoadSave_SetWorkingDirectory("/opt/qvgame/");
  EXPECT_EQ(Read("a.txt"), game + "/a.txt");
  EXPECT_EQ(Read("/opt/qvgame/levels/1.txt"), game + "/levels/1.txt");
  EXPECT_EQ(Write("/opt/qvgame/s.txt"), save_ + "/s.txt");
}

TEST_F(SandboxTest, ARefusedOrTooLongResultIsEmpty) {
  // Eight bytes cannot hold even "scores.txt" with its terminator. The buffer starts with junk to
  // show that a refusal clears it instead of leaving old text behind.
  char small[8] = "junk";
  EXPECT_FALSE(LoadSave_ResolveBundlePath(small, sizeof small, "scores.txt"));
  EXPECT_STREQ(small, "");
  char out[64] = "junk";
  EXPECT_FALSE(LoadSave_ResolveSavePath(out, sizeof out, nullptr));
  EXPECT_STREQ(out, "");
}

// Separators turn into underscores while dots stay, so "../up" gives ".._up". A bare ".." would
// still climb a folder, so it gets a leading underscore, and an empty name becomes "_" so that the
// folder always has a name.
TEST(SaveAreaName, TheGameNameBecomesOnePlainFolder) {
  EXPECT_EQ(LoadSave_FolderNameFor("My Game"), "My Game");
  EXPECT_EQ(LoadSave_FolderNameFor("../up"), ".._up");
  EXPECT_EQ(LoadSave_FolderNameFor("a\\b/c"), "a_b_c");
  EXPECT_EQ(LoadSave_FolderNameFor(".."), "_..");
  EXPECT_EQ(LoadSave_FolderNameFor(""), "_");
  LoadSave_ResetPlaces();
  // Passing true puts the save folder under XDG_CONFIG_HOME instead of XDG_DATA_HOME. This test
  // has no fixture, so it resets the places itself before and after.
  LoadSave_SetGameName("..", true);
  EXPECT_EQ(std::string(LoadSave_SaveDirectory()), std::string(std::getenv("XDG_CONFIG_HOME")) + "/_../");
  LoadSave_ResetPlaces();
}

TEST_F(SandboxTest, WholeFilesRoundTripThroughTheSaveArea) {
  // The middle byte is zero, so the length must travel with the data; reading 2 back at index 2
  // shows that the zero did not end the content. The missing folders deep/er are created on the
  // way.
  ASSERT_TRUE(LoadSave_WriteFile("deep/er/f.bin", "\x01\x00\x02", 3));
  EXPECT_TRUE(fs::exists(save_ + "/deep/er/f.bin"));
  EXPECT_TRUE(LoadSave_SaveFileExists("deep/er/f.bin"));
  EXPECT_FALSE(LoadSave_BundleFileExists("deep/er/f.bin"));
  int32_t size = -1;
  uint8_t* data = LoadSave_ReadSaveFile("deep/er/f.bin", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(data[2], 2);
  QV_FREE(data);

  WriteText("empty.txt", "");
  data = LoadSave_ReadBundleFile("empty.txt", &size);
  ASSERT_NE(data, nullptr);  // an empty file is present: a one-byte zero block
  EXPECT_EQ(size, 0);
  EXPECT_EQ(data[0], 0);
  QV_FREE(data);
  EXPECT_EQ(LoadSave_ReadBundleFile(".", &size), nullptr);  // a folder is not a file
}

TEST_F(SandboxTest, MemoryFileReadsClampsAndSkipsTheByteOrderMark) {
  WriteText("ten.txt", "0123456789");
  MemoryFile* f = MemoryFile_Open("ten.txt", "rb");
  ASSERT_NE(f, nullptr);
  // Origin 2 counts back from the end, so 3 gives 10 - 3 = 7, unlike fseek, where a positive
  // offset would go past the end.
  EXPECT_EQ(MemoryFile_Seek(f, 3, 2), 0);
  EXPECT_EQ(MemoryFile_Tell(f), 7);
  // Seeks are clamped to the content: 7 - 50 stops at 0, and 1000 stops at the size, 10.
  MemoryFile_Seek(f, -50, 1);
  EXPECT_EQ(MemoryFile_Tell(f), 0);
  MemoryFile_Seek(f, 1000, 0);
  EXPECT_EQ(MemoryFile_Tell(f), 10);
  EXPECT_TRUE(MemoryFile_Eof(f));
  // Reading at the end gives 0xFF and still moves the position on, to 11. A later read must cope
  // with a position beyond the size and return 0.
  EXPECT_EQ(MemoryFile_GetChar(f), 0xFF);
  EXPECT_EQ(MemoryFile_Tell(f), 11);
  char buf[8];
  EXPECT_EQ(MemoryFile_Read(buf, 1, 8, f), 0);
  MemoryFile_Seek(f, 6, 0);
  // Eight bytes are asked for and four remain after position 6. The result counts bytes, not whole
  // elements as fread would.
  EXPECT_EQ(MemoryFile_Read(buf, 2, 4, f), 4);
  MemoryFile_Close(f);

  WriteText("bom.txt", "\xEF\xBB\xBF  -12.5e1 x\r\n");
  f = MemoryFile_Open("bom.txt", "rt");
  // Text mode starts after the three-byte mark; binary mode below starts at 0 and keeps it.
  EXPECT_EQ(MemoryFile_Tell(f), 3);
  double v = 0;
  // The count covers the seven characters of "-12.5e1" and leaves out the two leading spaces. The
  // next text, "x", is no number, so the second call returns 0 and sets the value to 0.
  EXPECT_EQ(MemoryFile_ReadReal(f, &v), 7);
  EXPECT_EQ(v, -125.0);
  EXPECT_EQ(MemoryFile_ReadReal(f, &v), 0);
  EXPECT_EQ(v, 0.0);
  MemoryFile_Close(f);
  f = MemoryFile_Open("bom.txt", "rb");
  EXPECT_EQ(MemoryFile_Tell(f), 0);
  MemoryFile_Close(f);
  EXPECT_EQ(MemoryFile_Open("missing.txt", "r"), nullptr);
}

TEST(FileSystem, FoldersAreCreatedAndDeletedWithoutFollowingLinks) {
  const std::string base = fs::current_path().string() + "/tree";
  ASSERT_TRUE(File_CreateDirectoryPath((base + "/a/b/").c_str()));
  EXPECT_TRUE(File_DirectoryExists((base + "/a/b").c_str()));
  fs::create_directories("keep");
  WriteText("keep/precious.txt", "x");
  WriteText(base + "/a/file.txt", "y");
  fs::create_directory_symlink(fs::absolute("keep"), base + "/a/link");
  // The inner folder loses its write permission, and the tree must still be deleted. The link
  // inside it must go as a link, leaving the contents of keep untouched.
  fs::permissions(base + "/a/b", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(File_DeleteDirectoryTree(base.c_str()));
  EXPECT_FALSE(fs::exists(base));
  EXPECT_TRUE(fs::exists("keep/precious.txt"));
  EXPECT_FALSE(File_CreateDirectoryPath(""));
}

// The extension is taken from the last dot of the name alone, so the dot in "dir.d" does not
// count. A piece that is absent comes back as an empty string, not null, and the caller frees each
// one.
TEST(FileSystem, PathPieces) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\game\\a.txt", "C:\\game", "a.txt", ".txt"},
      {"/x/y/z.tar.gz", "/x/y", "z.tar.gz", ".gz"},
      {"plain", "", "plain", ""},
      {"dir.d/noext", "dir.d", "noext", ""},
  };
  for (const Case& c : cases) {
    char* d = File_GetDirectory(c.path);
    char* n = File_GetName(c.path);
    char* e = File_GetExtension(c.path);
    EXPECT_STREQ(d, c.dir) << c.path;
    EXPECT_STREQ(n, c.name) << c.path;
    EXPECT_STREQ(e, c.ext) << c.path;
    QV_FREE(d);
    QV_FREE(n);
    QV_FREE(e);
  }
}

TEST(FileSystem, TemporaryFolderIsUniqueAndRemovedWithItsContents) {
  ASSERT_TRUE(File_CreateTempDirectory());
  // The returned text belongs to the caller: it is still used after the folder is deleted, and
  // freed at the end.
  char* dir = File_GetTempDirectory();
  ASSERT_NE(dir, nullptr);
  EXPECT_NE(std::string(dir).find("/qv_ttt_"), std::string::npos);
  WriteText(std::string(dir) + "/sub/f.txt", "z");
  File_DeleteTempDirectory();
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(File_GetTempDirectory(), nullptr);
  QV_FREE(dir);
}

TEST(FileSystem, ProgramsRunWithoutAShell) {
  // The argument text is split into arguments, never handed to a shell: ";" stays literal.
  ASSERT_TRUE(File_RunProgram("/bin/sh", "-c \"echo $0 > out.txt\" \"a;b\"", nullptr, true));
  std::ifstream in("out.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "a;b");
  EXPECT_FALSE(File_RunProgram("/no/such/program", "", nullptr, true));
  EXPECT_FALSE(File_ShellOpen("notes.txt", nullptr, nullptr));
}

TEST(FileSystem, ProgramsStartedWithoutWaitingAreCollectedWhenTheyEnd) {
  ASSERT_TRUE(File_RunProgram("/bin/true", "", nullptr, false));
  ASSERT_TRUE(File_RunProgram("/bin/true", "", nullptr, false));
  // Returns how many programs are still running. The loop polls every 10 ms and gives up after 500
  // rounds, about five seconds.
  int32_t running = File_ReapPrograms();
  for (int i = 0; i < 500 && running > 0; ++i) {
    usleep(10000);
    running = File_ReapPrograms();
  }
  EXPECT_EQ(running, 0);
  // waitpid would return 0 if a child were still running; -1 means that the process has no
  // children left.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left to collect: none is a zombie
}

}  // namespace
