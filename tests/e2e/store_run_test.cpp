// The runner with the store platform's stand-in library beside it (the runner is copied into a
// folder of the test's own, since the library is taken only from beside the executable and the
// application id file is written there): the application id decides whether anything starts,
// failed starts leave the game running, and a leaderboard round trip reaches the game as event 69.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRunner = fs::path(QV_BINARY_DIR) / "src/main/quorvex";
const fs::path kFixtures = fs::path(QV_BINARY_DIR) / "tests/fixtures";

// Appends one entry with a single code action to the list for that event type. The type is used
// directly as an index into events, so it must be within that container's range. A second call
// with the same type adds an entry and replaces nothing.
void AddEvent(qvpack::Object* o, int type, int subtype, const char* code) {
  qvpack::Action a;
  a.codeText = code;
  o->events[static_cast<size_t>(type)].push_back({static_cast<uint32_t>(subtype), {a}});
}

// The room's creation code runs first; the object's step event waits for the answers; event 69
// prints each download's map and reads the entries back through json_decode.
constexpr char kCreation[] =
    "show_debug_message(\"initialised=\" + string(steam_initialised()));"
    "show_debug_message(\"exists=\" + string(steam_file_exists(\"a\")));"
    "show_debug_message(\"persona=[\" + steam_get_persona_name() + \"]\");"
    "steam_upload_score(\"Scores\", 10); steam_upload_score(\"Scores\", 20); steam_upload_score(\"Scores\", 30);"
    "global.dl = steam_download_scores(\"Scores\", 1, 150);"
    "global.bad = steam_download_scores(\"Nope\", 1, 5);"
    "show_debug_message(\"download id=\" + string(global.dl) + \" bad id=\" + string(global.bad));";

// Runs once per answered download. The entries are read only for status 0, so the refused board
// prints its id and status and stops there. Entries 0 and 1 are both read, so a successful
// download must deliver at least two.
constexpr char kSteamEvent[] =
    "m = async_load;"
    "s = ds_map_find_value(m, \"status\");"
    "show_debug_message(\"event id=\" + string(ds_map_find_value(m, \"id\")) + \" status=\" + string(s));"
    "if (s == 0) {"
    "  j = json_decode(ds_map_find_value(m, \"entries\"));"
    "  l = ds_map_find_value(j, \"entries\");"
    "  show_debug_message(\"decoded=\" + string(ds_list_size(l)) + \" num=\" + string(ds_map_find_value(m, \"num_entries\")));"
    "  show_debug_message(\"first=[\" + ds_map_find_value(ds_list_find_value(l, 0), \"name\") + \"]\");"
    "  show_debug_message(\"second=[\" + ds_map_find_value(ds_list_find_value(l, 1), \"name\") + \"]\");"
    "  ds_map_destroy(j);"
    "}";

void WriteGame(const fs::path& path, int32_t appId) {
  qvpack::GameData g;
  g.header.gameName = "StoreRun";
  g.header.steamAppId = appId;
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "obj_store";
  AddEvent(&g.objects[0], 7, 69, kSteamEvent);
  g.rooms.resize(1);
  g.rooms[0].name = "room_store";
  qvpack::RoomInstance inst;
  inst.object = 0;
  inst.id = 100001;
  // The code hangs on the one placed instance, so its uploads and downloads are issued once, when
  // that instance is created.
  inst.creationCodeText = kCreation;
  g.rooms[0].instances.push_back(inst);
  qvtest::WriteGameFile(g, path);
}

class StoreRun : public ::testing::Test {
 protected:
  // A folder holding a copy of the runner, the chosen library (or none) and the game.
  qvtest::RunResult Run(int32_t appId, const char* library, const std::string& script = "") {
    // += joins the text without a separator, giving for example store_run_LeaderboardRoundTrip,
    // one folder per test. The path is absolute because it reappears in the output that
    // LeaderboardRoundTrip compares.
    folder_ = fs::absolute(fs::path("store_run_") += ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first keeps an id file or log of an earlier run from deciding the existence checks.
    // It also lets one test call Run twice, since copy_file fails when its target already exists.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(kRunner, folder_ / "quorvex");
    // Whichever library is chosen takes the same file name beside the runner; nullptr leaves the
    // folder without one.
    if (library != nullptr) fs::copy_file(kFixtures / library, folder_ / "libsteam_api.so");
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before the runner starts. An empty script still creates the file.
    std::ofstream(folder_ / "store_double.txt") << script;
    WriteGame(folder_ / "store.win", appId);
    // The game has no code that ends it, so the runner gets a frame limit through the inherited
    // environment. It is unset afterwards so that later tests in this process don't inherit it.
    setenv("QV_STOP_AFTER_FRAMES", "8", 1);
    qvtest::RunResult r = qvtest::RunProgram({(folder_ / "quorvex").string(), "-game", (folder_ / "store.win").string()});
    unsetenv("QV_STOP_AFTER_FRAMES");
    return r;
  }

  // A missing file reads as an empty string, so comparing with the expected text fails as it
  // should.
  std::string ReadFile(const char* name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Each line is searched for from where the previous one was found, and other output may lie
  // between them. A failed ASSERT returns from this helper only; the calling test goes on.
  static void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
      at = text.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << " missing (or out of order) in\n" << text;
    }
  }

  // Set by Run, so ReadFile and the file checks make sense only after it.
  fs::path folder_;
};

TEST_F(StoreRun, ApplicationIdZeroTouchesNothing) {
  qvtest::RunResult r = Run(0, "store_double.so");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("initialised=0\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("exists=-1\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("download id=-1 bad id=-1\n"), std::string::npos) << r.output;
  // The library does lie beside the runner here, so the silence comes from the id alone.
  for (const char* text : {"steamfile", "Steam_Init", "Steam_Shutdown", "SteamInit"})
    EXPECT_EQ(r.output.find(text), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(folder_ / "steam_appid.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "store_double.log"));  // never loaded, never called
}

TEST_F(StoreRun, LeaderboardRoundTrip) {
  // The names carry escapes on purpose: the script file holds \"hi\", C:\\dir, \t and \x01 as
  // text, and the game must print a quote, one backslash, a real tab and the byte 1 after
  // json_decode. The \n between entries are real line ends.
  const std::string script =
      "board Scores 150\nfriend 1 Say \\\"hi\\\" C:\\\\dir\nfriend 2 tab\\there\\x01\npersona Ann\n";
  qvtest::RunResult r = Run(731, "store_double.so", script);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile("steam_appid.txt"), "731");
  ExpectInOrder(r.output, {"InitQVSFunctions", "steamfile:" + (folder_ / "steam_appid.txt").string() + "\n",
                           "Steam_Init\n", "initialised=1\n", "persona=[Ann]\n"});
  // Both finds answer in the first step; the bad board's event comes at once, the download's later.
  ExpectInOrder(r.output, {"found leaderboard: Scores\n", "Failed to find leaderboard \"Nope\"\n", "status=-1\n"});
  // The ids are read from the game's own output, so the test does not depend on how the runner
  // numbers its requests.
  const size_t ids = r.output.find("download id=");
  ASSERT_NE(ids, std::string::npos) << r.output;
  int dl = -1, bad = -1;
  ASSERT_EQ(std::sscanf(r.output.c_str() + ids, "download id=%d bad id=%d", &dl, &bad), 2);
  // The refused request is answered before the good one although it was made second. The board has
  // 150 entries and the game asks for 1 to 150, but 100 are expected, both in the decoded list and
  // in num_entries.
  ExpectInOrder(r.output, {"event id=" + std::to_string(bad) + " status=-1\n",
                           "event id=" + std::to_string(dl) + " status=0\n", "decoded=100 num=100\n",
                           "first=[Say \"hi\" C:\\dir]\n", "second=[tab\there\x01]\n", "Steam_Shutdown\n"});
  std::vector<std::string> uploads;
  std::ifstream log(folder_ / "store_double.log");
  for (std::string line; std::getline(log, line);)
    if (line.rfind("UploadLeaderboardScore", 0) == 0) uploads.push_back(line);
  // The game uploads 10, 20, 30 and the library sees them in reverse. Comparing whole vectors also
  // fixes the number of calls at three.
  const std::vector<std::string> expected = {"UploadLeaderboardScore Scores 1 30", "UploadLeaderboardScore Scores 1 20",
                                             "UploadLeaderboardScore Scores 1 10"};
  EXPECT_EQ(uploads, expected);
}

// Same number as the round trip with its sign turned: the store still starts and shuts down, but
// no id file is written or announced.
TEST_F(StoreRun, NegativeIdStartsWithoutTheFile) {
  qvtest::RunResult r = Run(-731, "store_double.so");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fs::exists(folder_ / "steam_appid.txt"));
  ExpectInOrder(r.output, {"Steam_Init\n", "initialised=1\n", "Steam_Shutdown\n"});
  EXPECT_EQ(r.output.find("steamfile"), std::string::npos);
}

// One case has no library at all, the other a library lacking a needed function. Expected lines
// that end in "error " leave the detail after it unchecked.
TEST_F(StoreRun, FailedStartsLeaveTheGameRunning) {
  struct Case {
    const char* library;
    std::vector<std::string> lines;
  } cases[] = {
      {nullptr, {"Steam_Init\n", "ERROR: Failed to load libsteam_api.so error ",
                 "SteamInit failed: Error loading libsteam_api.so\n"}},
      {"store_double_partial.so",
       {"Steam_Init\n", "ERROR: Failed to find function SteamAPI_UnregisterCallResult error ",
        "SteamInit failed: Failed to find steam api functions\n"}},
  };
  for (const Case& c : cases) {
    qvtest::RunResult r = Run(731, c.library);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The case's own lines come first because the start is tried before the game's code runs; the
    // shared answers of a store that is not running follow.
    std::vector<std::string> lines = c.lines;
    for (const char* l : {"initialised=0\n", "exists=-1\n", "persona=[]\n", "download id=-1 bad id=-1\n"})
      lines.emplace_back(l);
    ExpectInOrder(r.output, lines);
    // A start that failed must not be paired with a shutdown, yet the id file has already been
    // written by then.
    EXPECT_EQ(r.output.find("Steam_Shutdown"), std::string::npos);
    EXPECT_EQ(ReadFile("steam_appid.txt"), "731");
  }
}

}  // namespace
