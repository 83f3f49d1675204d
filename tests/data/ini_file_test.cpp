// INI parsing, editing and the saved text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/memory_manager.h"
#include "data/file_sandbox.h"
#include "data/ini_file.h"

namespace fs = std::filesystem;

namespace {

// Checks INI parsing, editing and saving, first on text in memory and then on files found through
// the sandbox. Save hands back a text that the caller must release with QV_FREE; this helper
// copies it first, so the tests can compare plain strings. The disk tests place the game data in
// the current folder and the save area under XDG_DATA_HOME, which shows which of the two a read or
// write used.
std::string SavedText(IniFile& ini) {
  char* text = ini.Save();
  std::string s = text;
  QV_FREE(text);
  return s;
}

TEST(IniFile, ParsesKeyLinesAsWritten) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    const char* expected;  // null: the key does not exist
  } cases[] = {
      {"a=1\n[s]\nb=2\n", "s", "a", nullptr},  // keys before the first section are ignored
      {"[s]\r\nk=1\r\nk=2\r\n", "s", "k", "2"},
      {"[s]\nkey = hello world ; note\n", "s", "key", "hello world"},
      {"[s]\nq=' a b '\n", "s", "q", " a b"},
      {"[s]\nq=\"x;y\" trailing\nz=3\n", "s", "q", "x;y"},
      {"[s]\nk =\nnext=1\n", "s", "k", nullptr},
      {"[s]\nk = ; only a comment\n", "s", "k", nullptr},
      {"[s]\ne=\"\"\n", "s", "e", ""},
      {"[s]\nlast = ", "s", "last", ""},  // the text ends where the value would begin
      {"\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
      {"# comment\n[s] ; c\n; c2\nk\t=\tv\t\n", "s", "k", "v"},
      {"[s]\n# bare LF comment\nk=v\n", "s", "k", "v"},
      {"[s]\r\n; CR LF comment\r\nk=v\r\n", "s", "k", "v"},
      {"[s]\nk=1\n[t\nk=2\n", "s", "k", "1"},  // an unclosed header ends parsing
      {"[ sp ]\nk=1\n", " sp ", "k", "1"},
      {"[s]\nK=1\n", "s", "k", nullptr},  // case-sensitive
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.LoadFromString(c.text);
    // A null result means that the key was not stored, which the table keeps apart from a key with
    // an empty value.
    IniKey* k = ini.FindKey(c.section, c.key);
    if (c.expected == nullptr) {
      EXPECT_EQ(k, nullptr) << c.text;
    } else {
      ASSERT_NE(k, nullptr) << c.text;
      EXPECT_STREQ(k->value, c.expected) << c.text;
    }
  }
}

TEST(IniFile, SavesNewestFirstWithCrLf) {
  IniFile ini;
  ini.LoadFromString("[a]\nx=1\n[b]\ny=2\n");
  // Sections are saved in the reverse of the order in which they were read, so b comes before a.
  EXPECT_EQ(SavedText(ini), "[b]\r\ny=2\r\n[a]\r\nx=1\r\n");
  EXPECT_TRUE(ini.WriteString("c", "k", "v"));
  EXPECT_TRUE(ini.WriteString("a", "z", "9"));
  EXPECT_TRUE(ini.WriteString("a", "x", "one"));
  EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
  EXPECT_FALSE(ini.WriteString("a", nullptr, "v"));
  EXPECT_TRUE(ini.DeleteKey("b", "y"));
  EXPECT_FALSE(ini.DeleteKey("b", "y"));
  // The new section c and the new key z go to the front, while x keeps its place and only changes
  // its value. Section b has lost its only key but its header stays.
  EXPECT_EQ(SavedText(ini), "[c]\r\nk=v\r\n[b]\r\n[a]\r\nz=9\r\nx=one\r\n");
  EXPECT_TRUE(ini.DeleteSection("b"));
  EXPECT_FALSE(ini.DeleteSection("b"));
  EXPECT_EQ(ini.ReadInt("a", "z", -1), 9);
  EXPECT_EQ(ini.ReadInt("a", "missing", -1), -1);
  EXPECT_STREQ(ini.ReadString("nope", "x", "def"), "def");
}

class IniFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadSave_ResetPlaces();
    LoadSave_SetGameDataPath((fs::current_path() / "data.win").c_str());
    LoadSave_SetGameName("IniGame", false);
    save_ = fs::path(std::getenv("XDG_DATA_HOME")) / "IniGame";
  }
  void TearDown() override { LoadSave_ResetPlaces(); }
  // Opened in binary so that the line ends are compared as they are on disk.
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path save_;
};

TEST_F(IniFileOnDisk, ReadsTheSaveAreaFirstAndWritesOnlyThere) {
  std::ofstream("opts.ini", std::ios::binary) << "[g]\nk=shipped\n";
  {
    IniFile ini("opts.ini", true);
    EXPECT_STREQ(ini.ReadString("g", "k", ""), "shipped");
    QV_FREE(ini.Save());  // clean: nothing written
    EXPECT_FALSE(fs::exists(save_ / "opts.ini"));
    // A changed value marks the file as needing a write, so the next Save creates the copy in the
    // save area.
    ini.WriteString("g", "k", "mine");
    QV_FREE(ini.Save());
  }
  EXPECT_EQ(Slurp(save_ / "opts.ini"), "[g]\r\nk=mine\r\n");
  EXPECT_EQ(Slurp("opts.ini"), "[g]\nk=shipped\n");
  // A new object reads from disk again and must now prefer the saved copy to the shipped one.
  IniFile again("opts.ini", true);
  EXPECT_STREQ(again.ReadString("g", "k", ""), "mine");
}

TEST_F(IniFileOnDisk, FlushCommandSavesAtOnce) {
  IniFile ini("flush.ini", true);
  EXPECT_EQ(ini.FindSection("x"), nullptr);
  // This section, key and value form a command that saves at once; they are not stored as data.
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
  EXPECT_EQ(Slurp(save_ / "flush.ini"), "");
  EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
  // Another key in the command section is accepted too, yet it leaves no section behind.
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "other", "x"));
  EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
}

}  // namespace
