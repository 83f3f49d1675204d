// External library calls: a test library of our own is copied into the game folder and its
// functions are defined and called through the script built-ins and the table beneath them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/dll_table.h"
#include "data/file_sandbox.h"
#include "lib/external_builtins.h"
#include "lib/lib_fixture.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Val;

// The path comes from the build tree, so the fixture library must be built before these tests run.
// If it is absent, the copy in SetUp throws.
const fs::path kFixture = fs::path(QV_BINARY_DIR) / "tests/fixtures/ext_fixture.so";

// Each test gets a game folder holding ext.so and a separate save area, then defines functions by
// library name and calls them by the id that comes back. Entries and loaded libraries are
// process-wide, so TearDown has to drop them or ids and handles would carry over into the next
// test.
class ExternalCalls : public LibBuiltins {
 protected:
  static void SetUpTestSuite() {
    // A negative id means the name is not registered yet. The check keeps a second suite in the
    // same process from registering the family twice.
    if (Id("external_define") < 0) InitExternalFunctions();
  }
  void SetUp() override {
    LibBuiltins::SetUp();
    game_ = fs::current_path() / "game";
    save_ = fs::path(std::getenv("XDG_DATA_HOME")) / "ExtTest";
    fs::create_directories(game_);
    fs::create_directories(save_);
    // skip_existing accepts a copy that is already there; without it copy_file would throw on the
    // existing target.
    fs::copy_file(kFixture, game_ / "ext.so", fs::copy_options::skip_existing);
    LoadSave_ResetPlaces();
    LoadSave_SetGameDataPath((game_ / "data.win").c_str());
    LoadSave_SetGameName("ExtTest", false);
  }
  void TearDown() override {
    DLL_Free("ext.so");
    DLL_ReleaseAll();
    // Calls are switched on again here too, because a test that ends early while they are disabled
    // would otherwise silence the tests after it.
    DLL_SetCallsDisabled(false);
    LoadSave_ResetPlaces();
    LibBuiltins::TearDown();
  }
  // external_define(dll, name, cdecl, restype, count, types...)
  static double Define(const char* dll, const char* name, int restype, std::vector<int> types) {
    // The count is taken from the list of types, so the two cannot disagree. Tests of a wrong
    // count therefore build their arguments by hand.
    std::vector<Val> args = {dll, name, 0, restype, static_cast<int>(types.size())};
    for (int t : types) args.push_back(t);
    return Call("external_define", args).real();
  }
  static bool Reported(const std::string& message) {
    // The newlines on both sides make the message match as a whole line, not as a piece of a
    // longer one.
    return LastError().find("\n" + message + "\n") != std::string::npos;
  }
  static double Calls(double counter) { return Call("external_call", {counter}).real(); }

  fs::path game_, save_;
};

TEST_F(ExternalCalls, DefineChecksInOrderWithTheirMessages) {
  // The first row has no count, and the second announces two types but gives one. The last two are
  // well formed and fail only when the function or the library is looked up.
  struct Case {
    std::vector<Val> args;
    const char* message;
  } cases[] = {
      {{"ext.so", "ext_add2", 0, 0}, "Wrong number of arguments to external_define()"},
      {{"ext.so", "ext_add2", 0, 0, 2, 0}, "Wrong number of arguments to external_define()"},
      {{"ext.so", "ext_add2", 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "DLL functions can have at most 16 arguments"},
      {{"ext.so", "ext_weigh16", 0, 0, 5, 0, 0, 0, 1, 0},
       "DLL functions with more than 4 arguments cannot have string arguments"},
      {{"ext.so", "no_such_function", 0, 0, 0}, "Error defining an external function."},
      {{"missing.so", "ext_add2", 0, 0, 2, 0, 0}, "Error defining an external function."},
  };
  for (const Case& c : cases) {
    // Without the reset, the message of an earlier row could satisfy a later one that expects the
    // same text.
    Error_ResetState();
    Val r = Call("external_define", c.args);
    EXPECT_TRUE(Reported(c.message)) << c.args.size() << " " << LastError();
    // The cast to std::string compares characters; two plain pointers would compare addresses.
    if (std::string(c.message) == "Error defining an external function.") {
      EXPECT_EQ(r.real(), -1);
    }
  }
  // Four strings are allowed, and a type of 2 counts as a real among more than four.
  Error_ResetState();
  EXPECT_GE(Define("ext.so", "ext_mix4", 1, {1, 1, 1, 1}), 0);
  // Sixteen types are the limit itself, one fewer than the row refused above.
  EXPECT_GE(Define("ext.so", "ext_weigh16", 0, {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}), 0);
  EXPECT_EQ(LastError(), "");
}

TEST_F(ExternalCalls, ArgumentShapesReachTheLibrary) {
  double add = Define("ext.so", "ext_add2", 0, {0, 0});
  EXPECT_EQ(Call("external_call", {add, 1.5, 2.25}).real(), 3.75);
  EXPECT_EQ(Call("external_call2", {add, 10, -4}).real(), 6);

  double concat = Define("ext.so", "ext_concat", 1, {1, 1});
  Val s = Call("external_call", {concat, "ab", "cd"});
  EXPECT_TRUE(s.isString());
  EXPECT_EQ(s.text(), "abcd");

  // The fixed-count forms take neither a calling convention nor a count, and the result type comes
  // last: 0, 1, 0, 1 declare real, text, real, text, and the final 1 makes the result a text.
  double mix = Call("external_define4", {"ext.so", "ext_mix4", 0, 1, 0, 1, 1}).real();
  EXPECT_EQ(Call("external_call4", {mix, 1.5, "x", -2, "yz"}).text(), "1.5|x|-2|yz");

  std::vector<Val> args = {Define("ext.so", "ext_weigh16", 0, std::vector<int>(16, 0))};
  double expected = 0;
  for (int i = 1; i <= 16; ++i) {
    args.push_back(i * 0.5);
    // Each argument is weighted by its position, so swapped arguments change the sum. The total is
    // 0.5 * (1 + 4 + ... + 256) = 748, and halves are exact in a double, so plain equality holds.
    expected += i * (i * 0.5);
  }
  EXPECT_EQ(Call("external_call", args).real(), expected);
}

TEST_F(ExternalCalls, ResultAndArgumentEdges) {
  // A null text result is an empty string.
  double nul = Call("external_define0", {"ext.so", "ext_null", 1}).real();
  Val r = Call("external_call0", {nul});
  EXPECT_TRUE(r.isString());
  EXPECT_EQ(r.text(), "");
  // A real where a text is declared arrives as "", not as a null pointer.
  double len = Call("external_define1", {"ext.so", "ext_length", 1, 0}).real();
  EXPECT_EQ(Call("external_call1", {len, 12345}).real(), 0);
  EXPECT_EQ(Call("external_call1", {len, "four"}).real(), 4);
  // The retry name of a stdcall export counts 8 bytes a real and 4 a text.
  const bool realRealText[] = {false, false, true};
  // Two reals and a text give 8 + 8 + 4 = 20.
  EXPECT_EQ(DLL_DecoratedName("f", 3, realRealText), "_f@20");
  EXPECT_EQ(DLL_DecoratedName("g", 0, nullptr), "_g@0");
}

TEST_F(ExternalCalls, CallsThatCannotBeMadeYieldZeroWithoutCalling) {
  double counter = Call("external_define0", {"ext.so", "ext_calls", 0}).real();
  double add = Define("ext.so", "ext_add2", 0, {0, 0});
  // Two readings are compared for equality below, so reading the counter must not itself raise it.
  const double before = Calls(counter);
  EXPECT_EQ(Call("external_call", {add, 1}).real(), 0);        // one argument too few
  EXPECT_EQ(Call("external_call", {add, 1, 2, 3}).real(), 0);  // one too many
  EXPECT_EQ(Call("external_call", {99, 1, 2}).real(), 0);      // no such id
  EXPECT_EQ(Calls(counter), before);

  double concat = Define("ext.so", "ext_concat", 1, {1, 1});
  DLL_SetCallsDisabled(true);
  Val off = Call("external_call", {concat, "a", "b"});
  // The function is declared to return a text, yet a call that is switched off gives the real 0,
  // not an empty string.
  EXPECT_FALSE(off.isString());
  EXPECT_EQ(off.real(), 0);
  // Calls must be on again before the counter is read, since that reading is an external call as
  // well.
  DLL_SetCallsDisabled(false);
  EXPECT_EQ(Calls(counter), before);
}

TEST_F(ExternalCalls, OneLoadPerLibraryAndFreeKillsEveryEntry) {
  double add = Define("ext.so", "ext_add2", 0, {0, 0});
  double counter = Call("external_define0", {"ext.so", "ext_calls", 0}).real();
  // Two null handles would compare equal on the next line, so null is ruled out first.
  ASSERT_NE(DLL_EntryLibrary(static_cast<int32_t>(add)), nullptr);
  EXPECT_EQ(DLL_EntryLibrary(static_cast<int32_t>(add)), DLL_EntryLibrary(static_cast<int32_t>(counter)));

  Call("external_free", {"ext.so"});
  EXPECT_EQ(Call("external_call", {add, 1, 2}).real(), 0);
  EXPECT_EQ(Call("external_call0", {counter}).real(), 0);
  double again = Define("ext.so", "ext_add2", 0, {0, 0});
  // Ids are not reused after a free. A script that still holds the old id gets 0, as the last line
  // checks, and does not reach the new entry.
  EXPECT_GT(again, counter);
  EXPECT_EQ(Call("external_call", {again, 1, 2}).real(), 3);
  EXPECT_EQ(Call("external_call", {add, 1, 2}).real(), 0);
}

TEST_F(ExternalCalls, LibrariesAreNeverLoadedFromTheSaveArea) {
  // These copies have no skip_existing, so the save area must not hold the names yet.
  fs::copy_file(kFixture, save_ / "saved.so");
  fs::copy_file(kFixture, save_ / "ext.so");
  const std::string inSave = (save_ / "saved.so").string();
  // Both the bare name and the full path into the save area are tried, since either could lead to
  // the file.
  for (const char* name : {"saved.so", inSave.c_str()}) {
    Error_ResetState();
    EXPECT_EQ(Define(name, "ext_add2", 0, {0, 0}), -1) << name;
    EXPECT_TRUE(Reported("Error defining an external function."));
  }
  // The game folder's copy wins over the save area's copy of the same name.
  double add = Define("ext.so", "ext_add2", 0, {0, 0});
  ASSERT_GE(add, 0);
  EXPECT_EQ(Call("external_call", {add, 2, 2}).real(), 4);
}

TEST_F(ExternalCalls, DllNameFallsBackToTheSharedObject) {
  // Only ext.so lies in the game folder, so this definition can succeed only through the fallback.
  double add = Define("ext.dll", "ext_add2", 0, {0, 0});
  ASSERT_GE(add, 0);
  EXPECT_EQ(Call("external_call", {add, 5, 6}).real(), 11);
}

}  // namespace
