// Cloud files, workshop publishing, screenshots, the overlay and the user against the stand-in
// library.
#include "data/file_sandbox.h"
#include "services/store_test_fixture.h"

namespace {

using qvtest::CallBuiltin;
using qvtest::StoreTest;
using qvtest::Val;

TEST_F(StoreTest, OverlayIndexIsTruncatedAndBounded) {
  Start("tick 1 overlay 1\ntick 2 overlay 0\n");
  struct Case {
    double index;
    double result;
    const char* dialog;  // null: nothing called
  } cases[] = {{2.9, 1, "Players"}, {5.9, 1, "Achievements"}, {-0.5, 1, "Friends"}, {-1, 0, nullptr}, {6, 0, nullptr}};
  for (const Case& c : cases) {
    const size_t before = CountCalls("ActivateGameOverlay");
    EXPECT_EQ(CallBuiltin("steam_activate_overlay", {c.index}).real(), c.result) << c.index;
    if (c.dialog != nullptr)
      EXPECT_EQ(Calls().back(), std::string("ActivateGameOverlay ") + c.dialog) << c.index;
    else
      EXPECT_EQ(CountCalls("ActivateGameOverlay"), before) << c.index;
  }
  EXPECT_EQ(CallBuiltin("steam_is_overlay_activated").real(), 0);
  Step();
  EXPECT_EQ(CallBuiltin("steam_is_overlay_activated").real(), 1);
  Step();
  EXPECT_EQ(CallBuiltin("steam_is_overlay_activated").real(), 0);
  EXPECT_NE(log_.text.find("Steam overlay now active\nSteam overlay now inactive\n"), std::string::npos);
  EXPECT_EQ(CallBuiltin("steam_is_overlay_enabled").real(), 1);
}

TEST_F(StoreTest, UserAnswers) {
  // The id is 2^53 + 1, the first whole number a double cannot hold. It lies midway between two
  // doubles and goes to the even one, ...992, so neighbouring ids can become equal in a script.
  Start("persona Ann\nsteam_id 9007199254740993\n");
  EXPECT_EQ(CallBuiltin("steam_get_persona_name").text(), "Ann");
  EXPECT_EQ(CallBuiltin("steam_is_user_logged_on").real(), 1);
  // Beyond 2^53 the id is the nearest real.
  EXPECT_EQ(CallBuiltin("steam_get_user_steam_id").real(), 9007199254740992.0);
}

TEST_F(StoreTest, ScreenshotsFromTheSaveAreaOnly) {
  // The game name comes first because it belongs to the save area in which the next line creates
  // the file.
  LoadSave_SetGameName("StoreShots", false);
  ASSERT_TRUE(LoadSave_WriteFile("shot.png", "png", 3));
  Start("tick 1 screenshot\n");
  EXPECT_EQ(CallBuiltin("steam_is_screenshot_requested").real(), 0);
  Step();
  EXPECT_EQ(CallBuiltin("steam_is_screenshot_requested").real(), 1);
  // Asking clears the request: one screenshot event is reported once, and a second question in the
  // same step gets 0.
  EXPECT_EQ(CallBuiltin("steam_is_screenshot_requested").real(), 0);

  char path[1024];
  ASSERT_TRUE(LoadSave_ResolveSavePath(path, sizeof path, "shot.png"));
  // Sizes are rounded to the nearest whole number with halves going to the even one: 640.5 becomes
  // 640, while 481.5 becomes 482.
  EXPECT_EQ(CallBuiltin("steam_send_screenshot", {"shot.png", 640.5, 481.5}).real(), 1);
  EXPECT_EQ(Calls().back(), std::string("AddScreenshotToLibrary ") + path + " 640 482");
  // One name is absent, one climbs out with "..", and one is absolute. /etc/passwd exists on Unix
  // systems, so mere existence is not enough; all three give -1 and the same message.
  for (const char* name : {"missing.png", "../../etc/passwd", "/etc/passwd"}) {
    log_.text.clear();
    EXPECT_EQ(CallBuiltin("steam_send_screenshot", {name, 1, 1}).real(), -1) << name;
    // (The file sandbox may say where it looked first.)
    EXPECT_NE(log_.text.find(std::string("steam_send_screenshot: failed to find file ") + name + "\n"),
              std::string::npos) << log_.text;
  }
  // Only the valid file was handed to the library; the three refused names added no call.
  EXPECT_EQ(CountCalls("AddScreenshotToLibrary"), 1u);
}

TEST_F(StoreTest, CloudFilesWriteReadAndRefuseEscapingNames) {
  LoadSave_SetGameName("StoreCloud", false);
  ASSERT_TRUE(LoadSave_WriteFile("local.txt", "from disk", 9));
  // Puts an empty file into the cloud, needed below to tell an empty file from a missing one.
  Start("cloud empty.txt \n");
  // Only the text's bytes are written, whatever the size asks for.
  EXPECT_EQ(CallBuiltin("steam_file_write", {"a.txt", "hello", 99}).real(), 1);
  EXPECT_TRUE(Called("FileForget a.txt"));
  // The requested 99 is cut to the 5 bytes of "hello", so nothing past the end of the text is
  // read.
  EXPECT_TRUE(Called("FileWrite a.txt 5"));
  // 4294967295 is 2^32 - 1, a mask with all 32 bits set.
  EXPECT_TRUE(Called("SetSyncPlatforms a.txt 4294967295"));
  // A size of 2.5 becomes 2, so reading the file back gives "he".
  EXPECT_EQ(CallBuiltin("steam_file_write", {"b.txt", "hello", 2.5}).real(), 1);
  EXPECT_EQ(CallBuiltin("steam_file_read", {"b.txt"}).text(), "he");
  // A negative size is raised to 0: the write still happens and succeeds, with no content.
  EXPECT_EQ(CallBuiltin("steam_file_write", {"c.txt", "hello", -3}).real(), 1);
  EXPECT_TRUE(Called("FileWrite c.txt 0"));
  EXPECT_EQ(CallBuiltin("steam_file_read", {"a.txt"}).text(), "hello");
  EXPECT_EQ(CallBuiltin("steam_file_size", {"a.txt"}).real(), 5);
  EXPECT_EQ(CallBuiltin("steam_file_exists", {"a.txt"}).real(), 1);
  EXPECT_EQ(CallBuiltin("steam_file_persisted", {"a.txt"}).real(), 1);

  // The cloud name comes first and the local name second; the local file is the one written to the
  // save area above.
  EXPECT_EQ(CallBuiltin("steam_file_write_file", {"d.txt", "local.txt"}).real(), 1);
  EXPECT_EQ(CallBuiltin("steam_file_read", {"d.txt"}).text(), "from disk");
  log_.text.clear();
  EXPECT_EQ(CallBuiltin("steam_file_write_file", {"e.txt", "nowhere.txt"}).real(), 0);
  EXPECT_NE(log_.text.find("Failed to find local file nowhere.txt\n"), std::string::npos) << log_.text;

  // Missing: a message and ""; empty: "" without one.
  log_.text.clear();
  // The value is kept so that its kind can be checked: a failed read still answers with a string,
  // never with a number.
  Val missing = CallBuiltin("steam_file_read", {"none.txt"});
  EXPECT_TRUE(missing.isString());
  EXPECT_EQ(missing.text(), "");
  EXPECT_EQ(log_.text, "File read failed: file does not exist\n");
  log_.text.clear();
  EXPECT_EQ(CallBuiltin("steam_file_read", {"empty.txt"}).text(), "");
  EXPECT_EQ(log_.text, "");

  EXPECT_EQ(CallBuiltin("steam_file_delete", {"a.txt"}).real(), 1);
  EXPECT_EQ(CallBuiltin("steam_file_exists", {"a.txt"}).real(), 0);

  // "dir/../../y.txt" begins inside but ends one level above: dir is +1, the two ".." bring it to
  // -1. The last name does the same with backslashes, so these count as separators too.
  for (const char* name : {"../x.txt", "/abs.txt", "dir/../../y.txt", "a\\..\\..\\z"}) {
    log_.text.clear();
    EXPECT_EQ(CallBuiltin("steam_file_write", {name, "x", 1}).real(), 0) << name;
    // Checked before the read below, since the comparison is with the whole log and must see the
    // write's message alone.
    EXPECT_EQ(log_.text, std::string("Cloud file name refused: ") + name + "\n");
    EXPECT_EQ(CallBuiltin("steam_file_read", {name}).text(), "") << name;
  }
  // The refusal happens before the library is reached, so no write with such a name is on record.
  EXPECT_EQ(CountCalls("FileWrite ../") + CountCalls("FileWrite /"), 0u);
  EXPECT_EQ(CallBuiltin("steam_get_quota_total").real(), 1000000);
  EXPECT_EQ(CallBuiltin("steam_get_quota_free").real(), 999000);
}

TEST_F(StoreTest, FileShareNeedsLogOnAndAnExistingFile) {
  Start("cloud s.txt data\nshare_fail bad.txt\ncloud bad.txt x\n");
  // A missing file is refused at once with 0, without waiting for a step.
  EXPECT_EQ(CallBuiltin("steam_file_share", {"none.txt"}).real(), 0);
  EXPECT_NE(log_.text.find("File share failed: \"none.txt\" does not exist, must write first\n"), std::string::npos);
  EXPECT_EQ(CallBuiltin("steam_file_share", {"s.txt"}).real(), 1);
  // Also answers 1, although the script makes this share fail: the answer only says that the
  // request was accepted. The error shows up in the log after Step.
  EXPECT_EQ(CallBuiltin("steam_file_share", {"bad.txt"}).real(), 1);
  Step();
  EXPECT_NE(log_.text.find("Uploading s.txt to cloud...\n"), std::string::npos);
  EXPECT_NE(log_.text.find("File share success\n"), std::string::npos);
  EXPECT_NE(log_.text.find("File share failed with error: 2\n"), std::string::npos);
}

TEST_F(StoreTest, WorkshopPublishSharesThenPublishes) {
  Start("cloud f.dat data\ncloud p.png img\nshare_fail p.png\n");
  // The preview's share fails: nothing is published, and the next publish is accepted.
  EXPECT_EQ(CallBuiltin("steam_publish_workshop_file", {"f.dat", "p.png", "T", "D"}).real(), 1);
  // The first publish is still waiting for its shares, and only one may be under way, so this one
  // is turned away.
  EXPECT_EQ(CallBuiltin("steam_publish_workshop_file", {"f.dat", "", "T", "D"}).real(), 0);
  EXPECT_NE(log_.text.find("Workshop publish already in progress...\n"), std::string::npos);
  Step();
  EXPECT_EQ(CountCalls("PublishWorkshopFile"), 0u);
  EXPECT_NE(log_.text.find("File share failed with error: 2\n"), std::string::npos);

  // An empty preview: one share, then the publish with an empty preview name.
  const size_t sharesBefore = CountCalls("FileShare");
  // Accepted because the failed share ended the earlier publish; had its state stayed busy, this
  // would answer 0.
  EXPECT_EQ(CallBuiltin("steam_publish_workshop_file", {"f.dat", "", "Title", "Desc"}).real(), 1);
  // The share of the main file is requested within the call itself, before any step.
  EXPECT_EQ(CountCalls("FileShare"), sharesBefore + 1);
  // The first step delivers the share result, which triggers the publish call; the second delivers
  // the publish result. One step would not reach the success message.
  Step();
  // The empty place between the first two bars is the preview name.
  EXPECT_TRUE(Called("PublishWorkshopFile f.dat||731|Title|Desc|0|0")) << Calls().back();
  Step();
  EXPECT_NE(log_.text.find("workshop publish success\n"), std::string::npos);
  // This call gets its own message rather than the one about a publish in progress, so the
  // finished publish no longer blocks new ones.
  EXPECT_EQ(CallBuiltin("steam_publish_workshop_file", {"missing", "", "T", "D"}).real(), 0);
  EXPECT_NE(log_.text.find("Write file \"missing\" to remote storage first\n"), std::string::npos);
}

}  // namespace
