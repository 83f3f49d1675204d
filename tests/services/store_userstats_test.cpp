// Statistics, achievements and leaderboards against the stand-in library: the statistics wait for
// their answer and are stored once per step until accepted; uploads and downloads wait for their
// board and are sent newest first; downloads end as event 69 with their map.
#include "services/store_callbacks.h"
#include "services/store_test_fixture.h"
#include "services/store_userstats.h"

namespace {

using qvtest::CallBuiltin;
using qvtest::RecordedMaps;
using qvtest::StoreTest;
using qvtest::Val;

// Until the first tick delivers the statistics answer, the ready check, the set and the get all
// return 0. After it the same calls go through to the library.
TEST_F(StoreTest, StatisticsWaitForTheirAnswer) {
  Start("");
  EXPECT_EQ(CallBuiltin("steam_stats_ready").real(), 0);
  EXPECT_EQ(CallBuiltin("steam_set_stat_int", {"hp", 3}).real(), 0);
  EXPECT_EQ(CallBuiltin("steam_get_stat_int", {"hp"}).real(), 0);
  Step();
  // The set refused above was dropped, not queued: once the answer is in, no SetStat follows.
  // CountCalls compares line starts, so this covers the int and float forms alike.
  EXPECT_EQ(CountCalls("SetStat"), 0u);
  EXPECT_EQ(CountCalls("StoreStats"), 0u);  // nothing was dirty
  EXPECT_NE(log_.text.find("Received stats and achievements from Steam\n"), std::string::npos);
  EXPECT_EQ(CallBuiltin("steam_stats_ready").real(), 1);

  // Rounded halves to even; the float and rate pass unrounded.
  EXPECT_EQ(CallBuiltin("steam_set_stat_int", {"hp", 2.5}).real(), 1);
  // Both inputs are ties, which pins the rule down: half-to-even gives 2 and 4, while rounding
  // halves up would give 3 and 4, and cutting off the fraction 2 and 3.
  EXPECT_TRUE(Called("SetStat int hp 2"));
  EXPECT_EQ(CallBuiltin("steam_set_stat_int", {"hp", 3.5}).real(), 1);
  EXPECT_TRUE(Called("SetStat int hp 4"));
  EXPECT_EQ(CallBuiltin("steam_get_stat_int", {"hp"}).real(), 4);
  EXPECT_EQ(CallBuiltin("steam_set_stat_float", {"speed", 1.25}).real(), 1);
  EXPECT_EQ(CallBuiltin("steam_get_stat_float", {"speed"}).real(), 1.25);
  EXPECT_EQ(CallBuiltin("steam_set_achievement", {"WIN"}).real(), 1);
  EXPECT_EQ(CallBuiltin("steam_get_achievement", {"WIN"}).real(), 1);
  EXPECT_EQ(CallBuiltin("steam_get_achievement", {"LOSE"}).real(), 0);
  EXPECT_EQ(CallBuiltin("steam_reset_all_stats").real(), -1);
  EXPECT_TRUE(Called("ResetAllStats 0"));

  // Many changes in one step: one store at the next tick, then its answers.
  Step();
  EXPECT_EQ(CountCalls("StoreStats"), 1u);
  Step(2);
  // An accepted store clears the pending change, so two more steps bring answers but no second
  // call.
  EXPECT_EQ(CountCalls("StoreStats"), 1u);
  EXPECT_EQ(Count(log_.text, "StoreStats called\n"), 1u);
  EXPECT_NE(log_.text.find("StoreStats - success\n"), std::string::npos);
  EXPECT_NE(log_.text.find("achievement store SUCCESS\n"), std::string::npos);
}

TEST_F(StoreTest, StoreIsRetriedEachStepUntilAccepted) {
  // The script refuses the first two stores and accepts the third. The five steps therefore go
  // refused, refused, accepted and two quiet ones, which makes three calls. The result 8 that
  // follows is logged and starts no further store.
  Start("store_results 0 0 1\nstored_result 8\n");
  Step();
  CallBuiltin("steam_clear_achievement", {"WIN"});
  Step(5);
  EXPECT_EQ(CountCalls("StoreStats"), 3u);
  EXPECT_NE(log_.text.find("StoreStats - some failed to validate\n"), std::string::npos);
}

// The full 64-bit game id must equal the application id 731. 4294968027 is 4294967296 + 731, so a
// comparison of the low 32 bits alone would take it for a match. The third case has the right game
// but a failed result, which is logged and still leaves the statistics not ready.
TEST_F(StoreTest, AnswersForAnotherGameAreIgnored) {
  struct Case {
    const char* script;
    const char* log;  // expected, or null when nothing may be logged about statistics
    bool ready;
  } cases[] = {
      {"stats_game 999\n", nullptr, false},
      {"stats_game 4294968027\n", nullptr, false},  // 731 in the low word, something in the high word
      {"stats_result 3\n", "RequestStats - failed: 3\n", false},
  };
  for (const Case& c : cases) {
    // SetUp ran once for the whole test, so each case resets the layer and empties the log itself
    // before it starts with its own script.
    Steam_ResetForTests();
    log_.text.clear();
    Start(c.script);
    Step(2);
    EXPECT_EQ(UserStats_Ready(), c.ready) << c.script;
    if (c.log != nullptr) EXPECT_NE(log_.text.find(c.log), std::string::npos) << log_.text;
    EXPECT_EQ(log_.text.find("Received stats"), std::string::npos) << c.script;
    if (c.log == nullptr) EXPECT_EQ(log_.text.find("RequestStats - failed"), std::string::npos) << c.script;
  }
}

// The first map the event raised, checked to be event 69 of the given request.
const qvtest::RecordedMap& EventFor(const std::vector<std::pair<int32_t, int32_t>>& raised, double id) {
  // Static because the function returns a reference. The map is empty, so a caller's at() on it
  // throws and ends the test after the failure is recorded.
  static const qvtest::RecordedMap none;
  // The map number is the index handed out by the fixture's mapCreate hook, so it indexes
  // RecordedMaps directly. The subtype is tested first, so maps of other events are not asked for
  // an id.
  for (const auto& [subtype, map] : raised)
    if (subtype == 69 && RecordedMaps()[static_cast<size_t>(map)].reals.at("id") == id)
      return RecordedMaps()[static_cast<size_t>(map)];
  ADD_FAILURE() << "no event for request " << id;
  return none;
}

TEST_F(StoreTest, QueuedUploadsAreSentNewestFirstOnceTheBoardIsFound) {
  Start("board Scores 3\n");
  // Each upload returns 1 as soon as it is queued. The three share one find, started by the first,
  // and no score is sent before its answer.
  for (int score : {10, 20, 30}) EXPECT_EQ(CallBuiltin("steam_upload_score", {"Scores", score}).real(), 1);
  EXPECT_EQ(CountCalls("FindLeaderboard"), 1u);
  EXPECT_EQ(CountCalls("UploadLeaderboardScore"), 0u);
  Step();
  std::vector<std::string> uploads;
  for (const std::string& l : Calls())
    if (l.rfind("UploadLeaderboardScore", 0) == 0) uploads.push_back(l);
  const std::vector<std::string> expected = {"UploadLeaderboardScore Scores 1 30", "UploadLeaderboardScore Scores 1 20",
                                             "UploadLeaderboardScore Scores 1 10"};
  EXPECT_EQ(uploads, expected);
  EXPECT_NE(log_.text.find("found leaderboard: Scores\nSending queued LB post: Scores, 30 \n"), std::string::npos);
  Step();
  EXPECT_NE(log_.text.find("uploaded score 30 to lb Scores\n"), std::string::npos);
  // A known board is used at once.
  CallBuiltin("steam_upload_score", {"Scores", 40});
  // No step lies between the call and this check: with the board known, the upload goes out inside
  // the call.
  EXPECT_TRUE(Called("UploadLeaderboardScore Scores 1 40"));
  EXPECT_EQ(CountCalls("FindLeaderboard"), 1u);
}

TEST_F(StoreTest, FailedUploadsAndFindsAreRetried) {
  // The call sends find 1. Steps 1 and 2 deliver the two failures and send finds 2 and 3, step 3
  // finds the board and sends the upload, step 4 delivers its failure and sends it again, and step
  // 5 reports success. A missing retry or an extra one changes the counts.
  Start("board B 1\nfind_io_failures 2\nupload_failures 1\n");
  CallBuiltin("steam_upload_score", {"B", 7});
  Step(3);
  EXPECT_EQ(CountCalls("FindLeaderboard B"), 3u);
  EXPECT_EQ(Count(log_.text, "IO Error finding leaderboard \"B\" - retrying\n"), 2u);
  Step(2);
  EXPECT_EQ(CountCalls("UploadLeaderboardScore B 1 7"), 2u);
  EXPECT_NE(log_.text.find("Failed to upload score 7 to \"B\"\nRetrying upload...\n"), std::string::npos);
  EXPECT_NE(log_.text.find("uploaded score 7 to lb B\n"), std::string::npos);
}

TEST_F(StoreTest, DownloadRaisesEventWithEscapedEntries) {
  std::string script = "board Scores 150\nfriend 1 Quote\" Back\\\\slash\nfriend 2 bell\\x07tab\\tnl\\n\n";
  script += "friend 3 " + std::string(140, 'x') + "\n";
  Start(script);
  const double id = CallBuiltin("steam_download_scores", {"Scores", 1, 150}).real();
  EXPECT_GE(id, 0);
  const double friendsId = CallBuiltin("steam_download_friends_scores", {"Scores"}).real();
  EXPECT_EQ(friendsId, id + 1);
  Step();  // found: both sent
  EXPECT_TRUE(Called("DownloadLeaderboardEntries Scores 0 1 150"));
  EXPECT_TRUE(Called("DownloadLeaderboardEntries Scores 2 0 0"));
  EXPECT_TRUE(raised_.empty());
  Step();
  ASSERT_EQ(raised_.size(), 2u);
  const qvtest::RecordedMap& m = EventFor(raised_, id);
  EXPECT_EQ(m.reals.at("status"), 0);
  // Ranks 1 to 150 were asked for and exist, but one download yields at most 100 entries.
  EXPECT_EQ(m.reals.at("num_entries"), 100);
  EXPECT_EQ(m.texts.at("lb_name"), "Scores");
  const std::string& entries = m.texts.at("entries");
  EXPECT_EQ(entries.rfind("{\n\"entries\": [\n{ \"name\":\"Quote\\\" Back\\\\slash\" , \"score\":1000 , \"rank\":1 },\n"
                          "{ \"name\":\"bell\\u0007tab\\u0009nl\\u000a\" , \"score\":999 , \"rank\":2 },\n",
                          0),
            0u)
      << entries;
  // The name of 140 characters arrives cut to 127. Scores fall by one per rank, so rank 3 has 998.
  EXPECT_NE(entries.find("{ \"name\":\"" + std::string(127, 'x') + "\" , \"score\":998"), std::string::npos);
  EXPECT_EQ(Count(entries, "\"rank\":"), 100u);
  // The last entry has no comma after it, which keeps the text valid JSON.
  EXPECT_EQ(entries.substr(entries.size() - 4), "}\n]}");
  EXPECT_NE(log_.text.find("got scores for lb:Scores 100 entries\n"), std::string::npos);
}

TEST_F(StoreTest, DownloadOfUnknownOrEmptyBoard) {
  Start("board Empty 0\n");
  const double missing = CallBuiltin("steam_download_scores", {"Nope", 1, 10}).real();
  CallBuiltin("steam_upload_score", {"Nope", 5});
  const double empty = CallBuiltin("steam_download_scores_around_user", {"Empty", -2, 2}).real();
  Step(2);
  ASSERT_EQ(raised_.size(), 2u);
  const qvtest::RecordedMap& failed = EventFor(raised_, missing);
  EXPECT_EQ(failed.reals.at("status"), -1);
  // On failure the name and entries are the number 0 instead of texts, so scripts must look at
  // status first. Reading them through reals also proves the kind, since at() throws on a missing
  // key.
  EXPECT_EQ(failed.reals.at("lb_name"), 0);
  EXPECT_EQ(failed.reals.at("num_entries"), 0);
  EXPECT_EQ(failed.reals.at("entries"), 0);
  EXPECT_NE(log_.text.find("Failed to find leaderboard \"Nope\"\n"), std::string::npos);
  EXPECT_EQ(CountCalls("UploadLeaderboardScore"), 0u);  // the queued upload vanished
  const qvtest::RecordedMap& none = EventFor(raised_, empty);
  EXPECT_EQ(none.reals.at("status"), 0);
  EXPECT_EQ(none.texts.at("lb_name"), "Empty");
  EXPECT_EQ(none.reals.at("num_entries"), 0);
  // An empty board is a success: status 0 and a well-formed list without entries.
  EXPECT_EQ(none.texts.at("entries"), "{\n\"entries\": [\n]}");
}

TEST_F(StoreTest, AFullBoardTableRefusesNewNamesWithoutHanging) {
  Start("");
  // No step runs here, so all 31 finds are still unanswered when the next name arrives. The names
  // differ, so each takes a place of its own in the table.
  for (int i = 0; i < 31; ++i) CallBuiltin("steam_create_leaderboard", {("b" + std::to_string(i)).c_str(), 1, 0});
  EXPECT_EQ(CountCalls("FindOrCreateLeaderboard"), 31u);
  EXPECT_EQ(CallBuiltin("steam_upload_score", {"extra", 1}).real(), 0);
  EXPECT_EQ(CallBuiltin("steam_create_leaderboard", {"extra", 1, 0}).real(), 0);
  // Unlike upload and create, which return 0, a refused download still gets an id and reports its
  // failure through the event in the next step.
  const double id = CallBuiltin("steam_download_scores", {"extra", 1, 10}).real();
  EXPECT_EQ(CountCalls("FindLeaderboard extra") + CountCalls("FindOrCreateLeaderboard extra"), 0u);
  Step();
  ASSERT_EQ(raised_.size(), 1u);
  EXPECT_EQ(EventFor(raised_, id).reals.at("status"), -1);
  EXPECT_NE(log_.text.find("Leaderboard table full: request for \"extra\" dropped\n"), std::string::npos);
}

TEST_F(StoreTest, LoggedOffLeaderboardsAnswerTheirFailure) {
  Start("logged_on 0\n");
  EXPECT_EQ(CallBuiltin("steam_create_leaderboard", {"a", 1, 1}).real(), 0);
  EXPECT_EQ(CallBuiltin("steam_upload_score", {"a", 1}).real(), 0);
  // The failure value is -1 here because 0 can be a valid request id.
  EXPECT_EQ(CallBuiltin("steam_download_scores", {"a", 1, 2}).real(), -1);
  // Comparing everything from the first message to the end of the log also proves that nothing
  // else was logged.
  EXPECT_EQ(log_.text.substr(log_.text.find("Create")),
            "Create leaderboard failed: must be logged on\nUpload score failed: must be logged on\n"
            "Download scores failed: must be logged on\n");
}

TEST_F(StoreTest, ShutdownWithRequestsOutstandingRunsNoHandler) {
  Start("board S 5\n");
  const double id = CallBuiltin("steam_download_scores", {"S", 1, 5}).real();
  CallBuiltin("steam_upload_score", {"S", 9});
  Step();  // found; download and upload sent, their answers not yet run
  CallBuiltin("steam_upload_score", {"T", 1});  // a find for another board under way
  log_.text.clear();
  Steam_Shutdown();
  Step(2);
  // The log was emptied just before the shutdown, so an exact match shows that neither the
  // outstanding answers nor a retry ran in the two steps after it.
  EXPECT_EQ(log_.text, "Steam_Shutdown\n");
  EXPECT_TRUE(raised_.empty());
  ASSERT_NE(Steam_FindDownloadRequest(static_cast<int32_t>(id)), nullptr);  // freed with the request list
}

}  // namespace
