// Whole files, folders, searches, file names, programs, the command line and the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "lib/file_fixture.h"

namespace {

using qvtest::CaptureConsole;
namespace fs = std::filesystem;

TEST_F(FileBuiltins, ExistsDeleteAndRenameChangeOnlyTheSaveArea) {
  Put(game_ / "shipped.txt", "s");
  Put(save_ / "mine.txt", "m");
  EXPECT_EQ(Call("file_exists", {"shipped.txt"}).real(), 1);
  EXPECT_EQ(Call("file_exists", {"mine.txt"}).real(), 1);
  EXPECT_EQ(Call("file_exists", {"none.txt"}).real(), 0);

  // Names resolve to the save area for changes, so a file that exists only beside the game counts
  // as not deleted and gives 0, although file_exists finds it.
  EXPECT_EQ(Call("file_delete", {"shipped.txt"}).real(), 0);
  EXPECT_TRUE(Exists(game_ / "shipped.txt"));
  EXPECT_EQ(Call("file_rename", {"shipped.txt", "moved.txt"}).real(), 0);
  EXPECT_TRUE(Exists(game_ / "shipped.txt"));

  EXPECT_EQ(Call("file_rename", {"mine.txt", "renamed.txt"}).real(), 1);
  EXPECT_EQ(Get(save_ / "renamed.txt"), "m");
  // An existing target is never replaced.
  Put(save_ / "other.txt", "o");
  EXPECT_EQ(Call("file_rename", {"other.txt", "renamed.txt"}).real(), 0);
  EXPECT_EQ(Get(save_ / "renamed.txt"), "m");
  EXPECT_EQ(Call("file_delete", {"renamed.txt"}).real(), 1);
  EXPECT_FALSE(Exists(save_ / "renamed.txt"));
}

TEST_F(FileBuiltins, CopyTakesTheSaveAreaOrShippedFileAndWritesWhole) {
  Put(game_ / "level.dat", std::string(10000, 'L'));
  // file_copy answers 0 for success and -1 for failure, the reverse of the 1 and 0 that
  // file_delete and file_rename use.
  EXPECT_EQ(Call("file_copy", {"level.dat", "copy.dat"}).real(), 0);
  EXPECT_EQ(Get(save_ / "copy.dat"), std::string(10000, 'L'));
  // Over an existing copy, and from the save area's own file.
  Put(save_ / "level.dat", "mine");
  // The new content is far shorter than the 10000 bytes it replaces, so a copy that did not cut
  // the old file would show.
  EXPECT_EQ(Call("file_copy", {"level.dat", "copy.dat"}).real(), 0);
  EXPECT_EQ(Get(save_ / "copy.dat"), "mine");

  CaptureConsole log(&Core_GeneralLog());
  EXPECT_EQ(Call("file_copy", {"missing.dat", "x.dat"}).real(), -1);
  EXPECT_NE(log.text.find("Unable to open source file missing.dat\n"), std::string::npos);
  // The destination's folder is not created, and nothing is left behind.
  EXPECT_EQ(Call("file_copy", {"level.dat", "nofolder/x.dat"}).real(), -1);
  EXPECT_NE(log.text.find("Unable to open destination file nofolder/x.dat\n"), std::string::npos);
  // The name part ".qvtmp" marks an unfinished copy. The iterator looks only at the top level of
  // the save area, where such a file would lie for these names.
  for (const auto& e : fs::directory_iterator(save_)) EXPECT_EQ(e.path().string().find(".qvtmp"), std::string::npos);
}

TEST_F(FileBuiltins, FoldersAreCreatedInTheSaveAreaAndFoundInEither) {
  fs::create_directories(game_ / "shipped_dir");
  EXPECT_EQ(Call("directory_exists", {"shipped_dir"}).real(), 1);
  // Checked before the call as well, so the later 1 can only come from directory_create, which
  // also makes the missing parent.
  EXPECT_EQ(Call("directory_exists", {"made/deep"}).real(), 0);
  Call("directory_create", {"made/deep"});
  EXPECT_TRUE(fs::is_directory(save_ / "made" / "deep"));
  EXPECT_EQ(Call("directory_exists", {"made/deep"}).real(), 1);
}

// Runs a whole search and gathers the names in the order they come. An empty name ends the loop,
// and the search is left open, so the next file_find_first has to replace it.
std::vector<std::string> FindAll(const char* mask, double attributes) {
  std::vector<std::string> names;
  for (std::string n = qvtest::CallBuiltin("file_find_first", {mask, attributes}).text(); !n.empty();
       n = qvtest::CallBuiltin("file_find_next").text())
    names.push_back(n);
  return names;
}

TEST_F(FileBuiltins, SearchesListBothPlacesOnceAndFilterByAttributes) {
  Put(save_ / "b.txt", "");
  Put(save_ / "both.txt", "");
  Put(game_ / "a.txt", "");
  Put(game_ / "both.txt", "");
  Put(game_ / "other.dat", "");
  Put(game_ / "locked.txt", "");
  // A folder whose name fits the mask shows that the attributes, not the name, keep it out.
  fs::create_directories(game_ / "dir.txt");
  chmod((game_ / "locked.txt").c_str(), 0444);

  using V = std::vector<std::string>;
  // The save area's names come first, then the game folder's, each sorted; both.txt appears once,
  // with the first group.
  EXPECT_EQ(FindAll("*.txt", 0), (V{"b.txt", "both.txt", "a.txt", "locked.txt"}));
  EXPECT_EQ(FindAll("*.txt", 16), (V{"b.txt", "both.txt", "a.txt", "dir.txt", "locked.txt"}));
  // The two attributes work differently: 16 adds folders to the ordinary files, while 1 keeps only
  // read-only ones.
  EXPECT_EQ(FindAll("*.txt", 1), (V{"locked.txt"}));
  // Four text files and other.dat make five; the folder is left out.
  EXPECT_EQ(FindAll("*.*", 0).size(), 5u);
  EXPECT_EQ(FindAll("nomatch*", 0), V{});

  // After the last name the search keeps answering "" until it is closed.
  Call("file_find_first", {"a.txt", 0});
  EXPECT_EQ(Call("file_find_next").text(), "");
  EXPECT_EQ(Call("file_find_next").text(), "");
  Call("file_find_close");
  EXPECT_EQ(Call("file_find_next").text(), "");
  chmod((game_ / "locked.txt").c_str(), 0644);
}

TEST_F(FileBuiltins, FileNamesSplitWindowsAndPlainPaths) {
  // Both kinds of slash separate. A dot in a folder name starts no extension, only the last dot of
  // a file name does, and a run of backslashes before the name is dropped as a whole.
  struct Case {
    const char* routine;
    const char* path;
    const char* expected;
  } cases[] = {
      {"filename_name", "C:\\a\\b.txt", "b.txt"},
      {"filename_path", "C:\\a\\b.txt", "C:\\a"},
      {"filename_dir", "C:\\a\\b.txt", "C:\\a"},
      {"filename_drive", "C:\\a\\b.txt", "C:"},
      {"filename_ext", "C:\\a\\b.txt", ".txt"},
      {"filename_name", "dir/file", "file"},
      {"filename_name", "plain", "plain"},
      {"filename_path", "plain", ""},
      {"filename_path", "\\top", ""},
      {"filename_dir", "a\\\\b", "a"},
      {"filename_drive", "dir/file", ""},
      {"filename_ext", "my.dir/file", ""},
      {"filename_ext", "archive.tar.gz", ".gz"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.routine, {c.path}).text(), c.expected) << c.routine << " " << c.path;

  // An extension given without its dot gets one, and a dot in the folder part is left alone.
  struct Change {
    const char* path;
    const char* ext;
    const char* expected;
  } changes[] = {
      {"a.txt", ".png", "a.png"},
      {"a", ".png", "a.png"},
      {"a", "png", "a.png"},
      {"my.dir\\save", ".bak", "my.dir\\save.bak"},
  };
  for (const Change& c : changes) EXPECT_EQ(Call("filename_change_ext", {c.path, c.ext}).text(), c.expected);
  // An extension that is not a string gives an empty result, not the unchanged name.
  EXPECT_EQ(Call("filename_change_ext", {"a.txt", 3}).text(), "");
}

TEST_F(FileBuiltins, ProgramsStartWithoutAShell) {
  // The blank in the name tests the quoting: unless the quoted text stays one argument, touch
  // would make two files with other names.
  std::string marker = (fs::current_path() / "ran marker").string();
  EXPECT_EQ(Call("execute_program", {"touch", ("\"" + marker + "\"").c_str(), 1}).real(), 0);
  // The file is looked for right after the call, so with 1 as its last argument execute_program
  // must return only once the program has ended.
  EXPECT_TRUE(Exists(marker));
  // Shell syntax is an argument like any other, never run.
  std::string never = (fs::current_path() / "never").string();
  EXPECT_EQ(Call("execute_program", {"echo", ("x; touch " + never).c_str(), 1}).real(), 0);
  EXPECT_FALSE(Exists(never));

  CaptureConsole log(&Core_GeneralLog());
  EXPECT_EQ(Call("execute_program", {"/no/such/program", "", 1}).real(), -1);
  EXPECT_NE(log.text.find("Cannot execute /no/such/program\n"), std::string::npos);
  // An address with this scheme is refused with the same result and log text as a program that
  // cannot be started.
  EXPECT_EQ(Call("execute_shell", {"ftp://example.invalid/", ""}).real(), -1);
  EXPECT_NE(log.text.find("Cannot execute ftp://example.invalid/\n"), std::string::npos);
}

TEST_F(FileBuiltins, CommandLineAndEnvironmentAreTheProcesssOwn) {
  EXPECT_GE(Call("parameter_count").real(), 1);
  // Index 0 is the program itself, so this check depends on the name of the test executable and
  // must change along with it.
  EXPECT_NE(Call("parameter_string", {0}).text().find("test_lib_file_system_builtins"), std::string::npos);
  EXPECT_EQ(Call("parameter_string", {-1}).text(), "");
  // Numbers before the first or far past the last argument give an empty string.
  EXPECT_EQ(Call("parameter_string", {1e6}).text(), "");
  setenv("QV_FILE_TEST_VALUE", "v=1", 1);
  // The value holds an equals sign of its own, so it must not be cut there.
  EXPECT_EQ(Call("environment_get_variable", {"QV_FILE_TEST_VALUE"}).text(), "v=1");
  EXPECT_EQ(Call("environment_get_variable", {"QV_FILE_TEST_UNSET"}).text(), "");
}

}  // namespace
