// The open INI document (reading, writing, saving into the save area on close or on the next
// open, documents made from text) and the in-memory registry.
#include <gtest/gtest.h>

#include <string>

#include "lib/file_fixture.h"

namespace {

// Exercises the one INI document that can be open at a time and the registry, both held in
// File_State, through script calls. A document is opened from a file or from text, changed in
// memory, and turned back into text by ini_close, which also returns it. Files are looked at
// directly in game_ and save_ to tell where a write ended up. Tests of errors read LastError,
// which has to be reset between cases.
TEST_F(FileBuiltins, IniWritesAreSavedIntoTheSaveAreaAndReadFromThere) {
  Put(game_ / "settings.ini", "[s]\r\nk=shipped\r\n");
  Call("ini_open", {"settings.ini"});
  EXPECT_EQ(Call("ini_read_string", {"s", "k", "d"}).text(), "shipped");
  Call("ini_write_real", {"s", "k", 2});
  std::string text = Call("ini_close").text();
  EXPECT_NE(text.find("[s]\r\nk=2.000000\r\n"), std::string::npos) << text;
  EXPECT_EQ(Get(save_ / "settings.ini"), text);
  // The shipped copy stays as it was; the change exists in the save area alone.
  EXPECT_EQ(Get(game_ / "settings.ini"), "[s]\r\nk=shipped\r\n");

  Call("ini_open", {"settings.ini"});
  // Had the shipped file been opened again, its "shipped" would not read as 2, so this shows that
  // the saved copy wins.
  EXPECT_EQ(Call("ini_read_real", {"s", "k", 0}).real(), 2);
  EXPECT_EQ(Call("ini_read_string", {"s", "missing", "def"}).text(), "def");
  EXPECT_EQ(Call("ini_read_real", {"s", "missing", 7.5}).real(), 7.5);
  EXPECT_EQ(Call("ini_key_exists", {"s", "k"}).real(), 1);
  EXPECT_EQ(Call("ini_section_exists", {"t"}).real(), 0);
}

TEST_F(FileBuiltins, OpeningAnotherIniSavesTheChangedOneFirst) {
  Call("ini_open", {"first.ini"});
  Call("ini_write_string", {"a", "b", "c"});
  // No ini_close comes before this, so the open itself has to write first.ini.
  Call("ini_open", {"second.ini"});
  EXPECT_EQ(Get(save_ / "first.ini"), "[a]\r\nb=c\r\n");
  // An unchanged document writes no file.
  Call("ini_close");
  EXPECT_FALSE(Exists(save_ / "second.ini"));
  // Nothing open: "" and no report.
  EXPECT_EQ(Call("ini_close").text(), "");
  EXPECT_EQ(LastError(), "");
}

TEST_F(FileBuiltins, IniFromTextIsEditedInMemoryOnly) {
  Call("ini_open_from_string", {"[x]\ny=1\n[z]\nw=2\n"});
  Call("ini_write_string", {"x", "y", "changed"});
  Call("ini_key_delete", {"z", "w"});
  Call("ini_section_delete", {"z"});
  // This write leaves no section behind: the text returned below holds [x] alone.
  Call("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
  // Lines that came in with \n go out with \r\n.
  EXPECT_EQ(Call("ini_close").text(), "[x]\r\ny=changed\r\n");
  // The save directory may not have been made yet, and is_empty would throw on a missing path, so
  // existence is tested first.
  EXPECT_TRUE(!Exists(save_) || std::filesystem::is_empty(save_));
}

TEST_F(FileBuiltins, IniErrorsNameTheirCause) {
  struct Case {
    const char* routine;
    std::vector<Val> args;
    const char* message;
  } withoutIni[] = {
      {"ini_read_string", {"s", "k", "d"}, "Trying to read from undefined INI file"},
      {"ini_read_real", {"s", "k", 1}, "Trying to read from undefined INI file"},
      {"ini_write_string", {"s", "k", "v"}, "Trying to read from undefined INI file"},
      {"ini_write_real", {"s", "k", 1}, "Trying to read from undefined INI file"},
      {"ini_key_exists", {"s", "k"}, "Trying to read from undefined INI file"},
      {"ini_section_exists", {"s"}, "Trying to read from undefined INI file"},
      {"ini_key_delete", {"s", "k"}, "Trying to change undefined INI file"},
      {"ini_section_delete", {"s"}, "Trying to change undefined INI file"},
  };
  for (const Case& c : withoutIni) {
    // Without the reset, the report of an earlier row could satisfy the check of a later one, as
    // many rows share a message.
    Error_ResetState();
    Call(c.routine, c.args);
    EXPECT_NE(LastError().find(c.message), std::string::npos) << c.routine;
  }
  EXPECT_EQ(Call("ini_read_real", {"s", "k", 4}).real(), 4);  // the default after the report

  Call("ini_open_from_string", {"[s]\nk=v\n"});
  // Each row has one argument of the wrong type: the default, the key or the value. Numbers are
  // not turned into text here, nor text into numbers.
  Case wrongTypes[] = {
      {"ini_read_string", {"s", "k", 1}, "ini_read_string wrong type of arguments"},
      {"ini_read_real", {"s", "k", "1"}, "ini_read_real wrong type of arguments"},
      {"ini_write_string", {"s", 1, "v"}, "Wrong argument types for ini_write_string"},
      {"ini_write_real", {"s", "k", "1"}, "Wrong argument types for ini_write_real"},
  };
  for (const Case& c : wrongTypes) {
    Error_ResetState();
    Val r = Call(c.routine, c.args);
    EXPECT_NE(LastError().find(c.message), std::string::npos) << c.routine;
  }
  Error_ResetState();
  EXPECT_EQ(Call("ini_read_real", {"s", "k", "x"}).real(), 0);
  // The key exists and holds "v", yet a default of the wrong type makes the call give "" instead.
  EXPECT_EQ(Call("ini_read_string", {"s", "k", 2}).text(), "");
  // A value with no number reads as 0.
  EXPECT_EQ(Call("ini_read_real", {"s", "k", 9}).real(), 0);
}

TEST_F(FileBuiltins, IniOpenWithoutANameIsFatal) {
  Call("ini_open", {5});
  EXPECT_NE(LastError().find("invalid parameter"), std::string::npos);
  // The failed open leaves no document behind.
  EXPECT_EQ(File_State().ini, nullptr);
}

TEST_F(FileBuiltins, RegistryNamesIgnoreCase) {
  Call("registry_write_string", {"Player Name", "Ann"});
  EXPECT_EQ(Call("registry_read_string", {"PLAYER NAME"}).text(), "Ann");
  EXPECT_EQ(Call("registry_exists", {"player name"}).real(), 1);
  Call("registry_write_string", {"PLAYER name", "Bo"});
  EXPECT_EQ(Call("registry_read_string", {"Player Name"}).text(), "Bo");
  // One entry after two writes means the second replaced the first. The exact count also needs a
  // registry that is empty when the test starts.
  EXPECT_EQ(File_State().registry.size(), 1u);

  Call("registry_write_real", {"score", 1.5});
  // Reals are kept as text with six decimals.
  EXPECT_EQ(Call("registry_read_string", {"SCORE"}).text(), "1.500000");
  Call("registry_write_string", {"mixed", "42abc"});
  // Reading a real takes the leading number and ignores the rest.
  EXPECT_EQ(Call("registry_read_real", {"mixed"}).real(), 42);
  EXPECT_EQ(Call("registry_read_real", {"none"}).real(), 0);
  EXPECT_EQ(Call("registry_read_string", {"none"}).text(), "");
  EXPECT_EQ(Call("registry_exists", {"none"}).real(), 0);

  // The root-key forms reach nothing.
  Call("registry_write_string_ext", {"key", "name", "v"});
  EXPECT_EQ(Call("registry_read_string_ext", {"key", "name"}).text(), "");
  EXPECT_EQ(Call("registry_exists_ext", {"key", "name"}).real(), 0);
  // The _ext write must not land under the plain name either.
  EXPECT_EQ(Call("registry_exists", {"name"}).real(), 0);
}

}  // namespace
