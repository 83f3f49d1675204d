// The store layer's start, per-step callbacks and shutdown against the stand-in library, the
// built-ins' presets and argument checks, and the Windows 8 stubs.
#include <cerrno>

#include "platform/file_system.h"
#include "services/store_test_fixture.h"

namespace {

using qvtest::CallBuiltin;
using qvtest::StoreTest;
using qvtest::Val;

std::string ReadFile(const qvtest::fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Step and Steam_Shutdown are also called here, to show that both stay silent when nothing was
// started.
TEST_F(StoreTest, ApplicationIdZeroLoadsLogsAndWritesNothing) {
  Start("", 0);
  EXPECT_EQ(log_.text, "");
  EXPECT_FALSE(qvtest::fs::exists(folder_ / "steam_appid.txt"));
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(CallBuiltin("steam_initialised").real(), 0);
  Step();
  Steam_Shutdown();
  EXPECT_EQ(log_.text, "");
}

TEST_F(StoreTest, PositiveIdWritesTheFileAndStarts) {
  Start("", 731);
  EXPECT_EQ(ReadFile(folder_ / "steam_appid.txt"), "731");
  const std::string path = (folder_ / "steam_appid.txt").string();
  EXPECT_EQ(log_.text, "steamfile:" + path + "\nSteam_Init\n");
  EXPECT_EQ(CallBuiltin("steam_initialised").real(), 1);
  // Handlers in their order: statistics (and their request), storage, screenshots, overlay.
  const std::vector<std::string> expected = {"SteamAPI_Init 1",      "SetWarningMessageHook", "RegisterCallback 1102",
                                             "RegisterCallback 1103", "RegisterCallback 1101", "RequestCurrentStats",
                                             "RegisterCallback 2302", "HookScreenshots 1",     "RegisterCallback 331"};
  // Compared as a whole list, so an extra, missing or reordered call fails the test.
  EXPECT_EQ(Calls(), expected);

  Steam_Shutdown();
  EXPECT_NE(log_.text.find("Steam_Shutdown\n"), std::string::npos);
  EXPECT_EQ(CallBuiltin("steam_initialised").real(), 0);
  const std::vector<std::string> calls = Calls();
  // Guards the size() - 6 below, which would wrap round on a shorter list.
  ASSERT_GE(calls.size(), 6u);
  // Callbacks unregistered in reverse field order, then the library shut down with none left.
  EXPECT_EQ(calls[calls.size() - 6], "UnregisterCallback 1101");
  // The statistics callbacks were registered as 1102, 1103, 1101 and leave as 1101, 1103, 1102.
  // Two entries remain before the final shutdown line, as many as the other callbacks, 2302 and
  // 331.
  EXPECT_EQ(calls[calls.size() - 5], "UnregisterCallback 1103");
  EXPECT_EQ(calls[calls.size() - 4], "UnregisterCallback 1102");
  EXPECT_EQ(calls.back(), "SteamAPI_Shutdown callbacks=0 results=0");
}

TEST_F(StoreTest, NegativeIdWritesNoFileButStarts) {
  Start("", -731);
  EXPECT_FALSE(qvtest::fs::exists(folder_ / "steam_appid.txt"));
  // Without an id file there is no steamfile line either, so the log begins with the start itself.
  EXPECT_EQ(log_.text, "Steam_Init\n");
  EXPECT_TRUE(Steam_IsInitialised());
}

TEST_F(StoreTest, AnUnwritableIdFileIsLoggedAndTheStartGoesOn) {
  platform::File_InjectFault(1, EACCES);
  Start("", 731);
  // The fault is lifted right after the start, so that later file work is not affected by it.
  platform::File_InjectFault(0, 0);
  const std::string path = (folder_ / "steam_appid.txt").string();
  // The path is logged before the file is opened, so it appears even though the opening fails.
  EXPECT_EQ(log_.text, "steamfile:" + path + "\nFailed to open " + path + "\nSteam_Init\n");
  EXPECT_FALSE(qvtest::fs::exists(folder_ / "steam_appid.txt"));
  EXPECT_TRUE(Steam_IsInitialised());
}

// Covers three points of failure: no library, a library lacking a function, and a library whose
// own init answers 0. Only the last gets as far as calling SteamAPI_Init.
TEST_F(StoreTest, FailedStartsAreFinalAndLogged) {
  struct Case {
    const char* library;  // null: no library beside the program
    const char* script;
    std::string log;
    bool initCalled;
  } cases[] = {
      {nullptr, "", "Steam_Init\nERROR: Failed to load libsteam_api.so error ", false},
      {"store_double_partial.so", "",
       "Steam_Init\nERROR: Failed to find function SteamAPI_UnregisterCallResult error ", false},
      {"store_double.so", "init 0\n", "Steam_Init\nSteamAPI_Init() failed\n", true},
  };
  for (const Case& c : cases) {
    // A failed start is final, so without this reset the second and third cases would only log
    // that Steam is already initialised.
    Steam_ResetForTests();
    log_.text.clear();
    qvtest::fs::remove(folder_ / kSteamLibraryName);
    qvtest::fs::remove(folder_ / "store_double.log");
    if (c.library != nullptr) {
      Start(c.script, -5, c.library);
    } else {
      // Negative, like the id given to Start above, so no steamfile line comes before the expected
      // log.
      Steam_SetApplicationId(-5);
      Steam_Init();
    }
    // A search from position 0 that must answer 0 is a prefix test; the system's own error text
    // after "error " is left uncompared.
    EXPECT_EQ(log_.text.rfind(c.log, 0), 0u) << log_.text;
    EXPECT_EQ(Called("SteamAPI_Init 0"), c.initCalled) << log_.text;
    EXPECT_FALSE(Steam_IsInitialised());
    // Exactly one such line for the partial library: the search for functions ends at the first
    // one missing.
    EXPECT_EQ(Count(log_.text, "ERROR: Failed to find function"), c.library && !c.initCalled ? 1u : 0u);
    if (c.library == nullptr)
      EXPECT_NE(log_.text.find("SteamInit failed: Error loading libsteam_api.so\n"), std::string::npos);
    else if (!c.initCalled)
      EXPECT_NE(log_.text.find("SteamInit failed: Failed to find steam api functions\n"), std::string::npos);
    else
      EXPECT_EQ(log_.text.find("SteamInit failed"), std::string::npos);

    // Failed is final; tick and shutdown do nothing; every built-in answers its preset.
    log_.text.clear();
    Steam_Init();
    Step();
    Steam_Shutdown();
    EXPECT_EQ(log_.text, "Steam already initialised\n");
    // The preset depends on the built-in: -1 for these numeric ones, an empty string for the name,
    // 0 for steam_initialised.
    EXPECT_EQ(CallBuiltin("steam_file_exists", {"a"}).real(), -1);
    EXPECT_EQ(CallBuiltin("steam_get_persona_name").text(), "");
    EXPECT_EQ(CallBuiltin("steam_download_scores", {"b", 1, 10}).real(), -1);
    EXPECT_EQ(CallBuiltin("steam_initialised").real(), 0);
  }
}

// The "%s" must come through untouched, which shows that the library's text is not used as a
// format string.
TEST_F(StoreTest, WarningTextIsLoggedAsItIs) {
  Start("warn 100%s done\\n\n");
  Step();
  EXPECT_NE(log_.text.find("100%s done\n"), std::string::npos) << log_.text;
}

TEST_F(StoreTest, ArgumentKindsAreCheckedWhileRunning) {
  Start("");
  Error_ResetState();
  // The score is the string "12"; it is refused for its kind and not converted to a number.
  EXPECT_EQ(CallBuiltin("steam_upload_score", {"board", "12"}).real(), -1);
  EXPECT_NE(qvtest::LastErrorText().find("Illegal argument type"), std::string::npos);
  Error_ResetState();
  EXPECT_EQ(CallBuiltin("steam_set_stat_int", {"hp"}).real(), -1);
  EXPECT_NE(qvtest::LastErrorText().find("Illegal argument count"), std::string::npos);
  // Neither faulty call got as far as the leaderboard functions of the library.
  EXPECT_EQ(CountCalls("UploadLeaderboardScore") + CountCalls("FindLeaderboard"), 0u);
}

TEST_F(StoreTest, Win8StubsAnswerZeroAndLogOncePerCall) {
  for (const char* name : {"win8_livetile_tile_clear", "win8_search_disable", "win8_livetile_notification_end"}) {
    log_.text.clear();
    Val r = CallBuiltin(name);
    EXPECT_FALSE(r.isString());
    EXPECT_EQ(r.real(), 0) << name;
    // Compared for equality, not searched, so a second line from the same call would fail.
    EXPECT_EQ(log_.text, "Windows8 functionality not supported\n") << name;
  }
  log_.text.clear();
  // Eight arguments still produce a single line.
  CallBuiltin("win8_secondarytile_pin", {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(log_.text, "Windows8 functionality not supported\n");
}

}  // namespace
