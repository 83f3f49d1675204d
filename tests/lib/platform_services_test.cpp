// The platform-service built-ins: their registration order, fixed answers, digests, the
// achievements cache file, the pause event, virtual keys, URLs, the locale table and the
// release-mode, analytics and tile built-ins.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "data/file_sandbox.h"
#include "gfx/graphics_device.h"
#include "lib/ds_builtins.h"
#include "lib/ds_tables.h"
#include "lib/platform_constants.h"
#include "lib/platform_layer.h"
#include "lib/platform_services.h"
#include "platform/file_system.h"
#include "support/builtin_call.h"
#include "support/capture_console.h"

namespace {

namespace fs = std::filesystem;
using qvtest::CallBuiltin;
using qvtest::Val;

// One expected row of the table; args is -1 where any number of arguments is accepted.
struct NameCount {
  const char* name;
  int32_t args;
};

// The whole family in registration order with the registered argument counts.
constexpr NameCount kRegistrationOrder[] = {
    {"Nimbic_AddVirtualKey", 5}, {"Nimbic_DeleteVirtualKey", 1}, {"Nimbic_ShowVirtualKey", 1},
    {"Nimbic_HideVirtualKey", 1}, {"virtual_key_add", 5}, {"virtual_key_delete", 1},
    {"virtual_key_show", 1}, {"virtual_key_hide", 1}, {"Nimbic_LoginAchievements", 0},
    {"Nimbic_LogoutAchievements", 0}, {"Nimbic_PostAchievement", 2}, {"Nimbic_PostScore", 2},
    {"Nimbic_AchievementsAvailable", 0}, {"achievement_available", 0}, {"achievement_post_score", 2},
    {"achievement_post", 2}, {"achievement_increment", 2}, {"achievement_event", 1},
    {"achievement_login", 0}, {"achievement_logout", 0}, {"achievement_reset", 0},
    {"achievement_show_achievements", 0}, {"achievement_show", 2},
    {"achievement_show_leaderboards", 0}, {"achievement_load_friends", 0},
    {"achievement_load_leaderboard", 4}, {"achievement_get_pic", 1}, {"achievement_get_info", 1},
    {"achievement_load_progress", 0}, {"achievement_send_challenge", 5},
    {"achievement_get_challenges", 0}, {"achievement_show_challenge_notifications", 3},
    {"cloud_file_save", 2}, {"cloud_string_save", 2}, {"cloud_synchronise", 0}, {"Nimbic_OpenURL", 1},
    {"Nimbic_OpenURL_ext", 2}, {"Nimbic_OpenURL_full", 3}, {"url_open", 1}, {"url_open_ext", 2},
    {"url_open_full", 3}, {"url_get_domain", 1}, {"Nimbic_EnableAds", 5}, {"Nimbic_DisableAds", 0},
    {"Nimbic_LeaveRating", 4}, {"ads_enable", 3}, {"ads_disable", 1}, {"ads_event", 1},
    {"ads_event_preload", 1}, {"ads_get_display_width", 1}, {"ads_get_display_height", 1},
    {"ads_move", 3}, {"ads_interstitial_available", 0}, {"ads_interstitial_display", 0},
    {"ads_engagement_available", 1}, {"ads_engagement_launch", 1}, {"ads_engagement_active", 1},
    {"ads_setup", 2}, {"ads_set_reward_callback", 1}, {"playhaven_add_notification_badge", 5},
    {"playhaven_hide_notification_badge", 0}, {"playhaven_update_notification_badge", 0},
    {"playhaven_position_notification_badge", 4}, {"pocketchange_display_reward", 0},
    {"pocketchange_display_shop", 0}, {"clickable_add", 6}, {"clickable_add_ext", 8},
    {"clickable_change", 4}, {"clickable_change_ext", 5}, {"clickable_delete", 1},
    {"clickable_exists", 1}, {"shop_leave_rating", 4}, {"Nimbic_GetTimer", 0},
    {"Nimbic_GetPlatform", 0}, {"Nimbic_GetDevice", 0}, {"Nimbic_GetCPUDetails", 0},
    {"Nimbic_GetConfig", 0}, {"get_timer", 0}, {"os_get_config", 0}, {"os_get_info", 0},
    {"os_get_language", 0}, {"os_get_region", 0}, {"display_get_dpi_x", 0}, {"display_get_dpi_y", 0},
    {"display_set_gui_size", 2}, {"display_get_gui_width", 0}, {"display_get_gui_height", 0},
    {"code_is_compiled", 0}, {"Nimbic_SelectPicture", 0}, {"Nimbic_GetPictureSprite", 0},
    {"device_ios_get_imagename", 0}, {"device_ios_get_image", 0}, {"Nimbic_OF_StartDashboard", 0},
    {"Nimbic_OF_AddAchievement", 2}, {"Nimbic_OF_AddLeaderboard", 3}, {"Nimbic_OF_SendChallenge", 3},
    {"Nimbic_OF_SendInvite", 1}, {"Nimbic_OF_SendSocial", 3}, {"Nimbic_OF_SetURL", 1},
    {"Nimbic_OF_AcceptChallenge", 0}, {"Nimbic_OF_IsOnline", 0}, {"Nimbic_OF_SendChallengeResult", 2},
    {"openfeint_start", 0}, {"achievement_map_achievement", 2}, {"achievement_map_leaderboard", 3},
    {"openfeint_send_challenge", 3}, {"openfeint_send_invite", 1}, {"openfeint_send_social", 3},
    {"openfeint_set_url", 1}, {"openfeint_accept_challenge", 0}, {"achievement_login_status", 0},
    {"openfeint_send_result", 2}, {"Nimbic_MouseCheckButton", 2},
    {"Nimbic_MouseCheckButtonPressed", 2}, {"Nimbic_MouseCheckButtonReleased", 2},
    {"Nimbic_MouseX", 1}, {"Nimbic_MouseY", 1}, {"Nimbic_MouseXRaw", 1}, {"Nimbic_MouseYRaw", 1},
    {"Nimbic_GetTiltX", 0}, {"Nimbic_GetTiltY", 0}, {"Nimbic_GetTiltZ", 0}, {"Nimbic_IsKeypadOpen", 0},
    {"device_mouse_check_button", 2}, {"device_mouse_check_button_pressed", 2},
    {"device_mouse_check_button_released", 2}, {"device_mouse_x", 1}, {"device_mouse_y", 1},
    {"device_mouse_raw_x", 1}, {"device_mouse_raw_y", 1}, {"device_get_tilt_x", 0},
    {"device_get_tilt_y", 0}, {"device_get_tilt_z", 0}, {"device_is_keypad_open", 0},
    {"facebook_init", 0}, {"facebook_login", 1}, {"facebook_status", 0}, {"facebook_graph_request", 4},
    {"facebook_dialog", 3}, {"facebook_logout", 0}, {"facebook_user_id", 0},
    {"facebook_accesstoken", 0}, {"facebook_launch_offerwall", 1}, {"facebook_post_message", 7},
    {"facebook_send_invite", 5}, {"Nimbic_OSPauseEvent", 0}, {"os_is_paused", 0},
    {"window_has_focus", 0}, {"base64_encode", 1}, {"base64_decode", 1}, {"md5_string_unicode", 1},
    {"md5_string_utf8", 1}, {"md5_file", 1}, {"sha1_string_unicode", 1}, {"sha1_string_utf8", 1},
    {"sha1_file", 1}, {"os_is_network_connected", 0}, {"os_powersave_enable", 1},
    {"os_lock_orientation", 1}, {"analytics_event", 1}, {"analytics_event_ext", -1},
    {"winphone_tile_title", 1}, {"winphone_tile_count", 1}, {"winphone_tile_back_title", 1},
    {"winphone_tile_back_content", 1}, {"winphone_tile_back_content_wide", 1},
    {"winphone_tile_front_image", 1}, {"winphone_tile_front_image_small", 1},
    {"winphone_tile_front_image_wide", 1}, {"winphone_tile_back_image", 1},
    {"winphone_tile_back_image_wide", 1}, {"winphone_tile_background_color", 1},
    {"winphone_tile_icon_image", 1}, {"winphone_tile_small_icon_image", 1},
    {"winphone_tile_wide_content", 2}, {"winphone_tile_cycle_images", -1},
    {"winphone_tile_small_background_image", 1}, {"vexmoorLogin", 2}, {"vexmoorSave", 2},
    {"vexmoorLoad", 1}, {"vexmoorIsLoggedIn", 0}, {"vexmoorIsLoaded", 0}, {"immersion_play_effect", 1},
    {"immersion_stop", 0}, {"qvs_release_mode", 1},
};

// Stands behind the mouse names, of which these tests check place and argument count but not
// behaviour.
void DummyRoutine(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) {}

// The world's device-mouse built-ins, as the runner registers them at their place.
void RegisterDeviceMouse(bool aliases) {
  static const char* const kPlain[] = {"device_mouse_check_button", "device_mouse_check_button_pressed",
                                       "device_mouse_check_button_released", "device_mouse_x", "device_mouse_y"};
  static const char* const kAliases[] = {"Nimbic_MouseCheckButton", "Nimbic_MouseCheckButtonPressed",
                                         "Nimbic_MouseCheckButtonReleased", "Nimbic_MouseX", "Nimbic_MouseY"};
  static const int32_t kArgs[] = {2, 2, 2, 1, 1};
  // The five names of one group go in at the moment the family asks for them. The raw-coordinate
  // and tilt names follow directly, so registering more, fewer or at another time would shift the
  // ids after them.
  for (int i = 0; i < 5; ++i) Code_Function_Register(aliases ? kAliases[i] : kPlain[i], DummyRoutine, kArgs[i]);
}

// A table of four virtual-key slots standing in for the input layer's.
struct FakeKey {
  bool active = false, visible = false;
  int32_t x = 0, y = 0, w = 0, h = 0, key = 0;
};
// Shared with the hooks, which capture nothing; each test starts with all four slots cleared.
FakeKey g_keys[4];

std::vector<std::string> g_opened;
bool g_releaseMode = false;
// Counts the calls as well as keeping the mode, so a call that must not reach the hook is noticed
// even if the mode would have stayed the same.
int g_releaseCalls = 0;

// Installs the hooks once for the suite and swaps shellOpen in for the length of each test. Around
// each test the save folder, the service state and the error state start afresh, while the
// registered built-ins stay in the table.
class PlatformServices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PlatformServiceHooks h;
    h.registerDeviceMouse = RegisterDeviceMouse;
    h.virtualKeySlots = [] { return int32_t{4}; };
    // Gives the lowest free slot, or -1 when all four are taken.
    h.virtualKeyFindFree = [] {
      for (int32_t i = 0; i < 4; ++i)
        if (!g_keys[i].active) return i;
      return int32_t{-1};
    };
    h.virtualKeySet = [](int32_t s, int32_t x, int32_t y, int32_t w, int32_t hh, int32_t key) {
      // A new key is active but hidden until it is shown.
      g_keys[s] = FakeKey{true, false, x, y, w, hh, key};
    };
    h.virtualKeyDelete = [](int32_t s) { g_keys[s] = FakeKey{}; };
    h.virtualKeyShow = [](int32_t s, bool v) { g_keys[s].visible = v; };
    h.mousePointer = [](int32_t device, int32_t* x, int32_t* y) {
      // Only device 0 has a pointer; for others the outputs are left as they are and the caller
      // has to cope with false.
      if (device != 0) return false;
      *x = 123, *y = 45;
      return true;
    };
    h.setReleaseMode = [](bool release) {
      g_releaseMode = release;
      ++g_releaseCalls;
    };
    // Must come before the family is registered, because registration uses registerDeviceMouse to
    // fill in the mouse names at their place.
    PlatformServices_SetHooks(h);
    UseSaveArea();
    // Registered before firstId_ is taken, so that the container built-ins do not fall into the
    // range counted for this family.
    if (qvtest::BuiltinId("ds_map_find_value") < 0) InitDsFunctions();
    firstId_ = Code_Function_Count();
    InitNimbicFunctions();
  }

  // Makes "game" under the working directory the game folder and PlatformTest the name of the save
  // folder. The old places are dropped first; SetUp repeats this, so a test cannot inherit changed
  // places.
  static void UseSaveArea() {
    LoadSave_ResetPlaces();
    LoadSave_SetGameDataPath((fs::current_path() / "game" / "data.win").c_str());
    LoadSave_SetGameName("PlatformTest", false);
  }

  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    UseSaveArea();
    // XDG_DATA_HOME has to be set, since a path cannot be built from the null that getenv would
    // give. It should point at a scratch folder: the next line deletes PlatformTest in it with all
    // its contents before each test.
    save_ = fs::path(std::getenv("XDG_DATA_HOME")) / "PlatformTest";
    fs::remove_all(save_);
    PlatformServices_Reset();
    // Reads the hooks back and changes one entry, so the ones installed for the suite stay in
    // force.
    PlatformServiceHooks services = PlatformServices_Hooks();
    services.shellOpen = [](const char* file, const char*, const char*) {
      g_opened.push_back(file);
      return true;
    };
    PlatformServices_SetHooks(services);
    g_opened.clear();
    for (FakeKey& k : g_keys) k = FakeKey{};
  }
  void TearDown() override {
    PlatformServiceHooks services = PlatformServices_Hooks();
    // Taken out again, so g_opened is filled only while a test of this fixture runs.
    services.shellOpen = nullptr;
    PlatformServices_SetHooks(services);
    Error_ResetState();
  }

  static Val Call(const char* name, std::vector<Val> args = {}) { return CallBuiltin(name, std::move(args)); }
  static std::string LastError() { return qvtest::LastErrorText(); }
  // The text of the last report without the run-time report's frame ("" for none).
  static std::string Reported() {
    const std::string text = LastError();
    const size_t end = text.rfind("\n#");
    const size_t start = text.rfind("\n\n", end);
    return start == std::string::npos || end == std::string::npos ? text : text.substr(start + 2, end - start - 2);
  }
  fs::path CacheFile() const { return save_ / "playerachievementcache.dat"; }

  static std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteBytes(const fs::path& p, const std::string& bytes) {
    // SetUp has removed the save folder, so the way to the file has to be made first.
    fs::create_directories(p.parent_path());
    // The stream is a temporary and closes at the end of the statement; the file is complete when
    // the function returns.
    std::ofstream(p, std::ios::binary) << bytes;
  }

  // Static because the suite's set-up stores it before any test object exists.
  static int32_t firstId_;
  fs::path save_;
};
int32_t PlatformServices::firstId_ = 0;

TEST_F(PlatformServices, RegistersTheFamilyInOrderWithItsArgumentCounts) {
  // An ASSERT: with a row too many or missing, the comparisons below would only repeat the same
  // fault many times.
  ASSERT_EQ(std::size(kRegistrationOrder), 185u);
  for (size_t i = 0; i < std::size(kRegistrationOrder); ++i) {
    const BuiltinFunction* f = Code_Function_Get(firstId_ + static_cast<int32_t>(i));
    ASSERT_NE(f, nullptr) << i;
    EXPECT_STREQ(f->name, kRegistrationOrder[i].name) << "position " << i;
    EXPECT_EQ(f->argCount, kRegistrationOrder[i].args) << f->name;
  }
  // Nothing may follow the last row, or families registered later would get other ids.
  EXPECT_EQ(Code_Function_Count(), firstId_ + 185);
}

TEST_F(PlatformServices, AliasesShareTheirRoutine) {
  const std::pair<const char*, const char*> kAliases[] = {
      {"virtual_key_add", "Nimbic_AddVirtualKey"}, {"achievement_available", "Nimbic_AchievementsAvailable"},
      {"url_open", "Nimbic_OpenURL"},              {"url_open_full", "Nimbic_OpenURL_full"},
      {"ads_disable", "Nimbic_DisableAds"},        {"shop_leave_rating", "Nimbic_LeaveRating"},
      {"get_timer", "Nimbic_GetTimer"},            {"os_get_config", "Nimbic_GetConfig"},
      {"os_is_paused", "Nimbic_OSPauseEvent"},     {"openfeint_accept_challenge", "Nimbic_OF_AcceptChallenge"},
      {"device_mouse_raw_x", "Nimbic_MouseXRaw"},  {"device_ios_get_image", "Nimbic_GetPictureSprite"},
  };
  for (const auto& [name, alias] : kAliases)
    EXPECT_EQ(Code_Function_Get(qvtest::BuiltinId(name))->routine, Code_Function_Get(qvtest::BuiltinId(alias))->routine)
        << name;
}

TEST_F(PlatformServices, FixedAnswers) {
  // The two GUI size rows answer the client size, because no GUI size has been set since the
  // reset.
  g_Graphics.clientWidth = 800;
  g_Graphics.clientHeight = 600;
  struct Case {
    const char* name;
    std::vector<Val> args;
    const char* text;  // null: a real answer
    double real;
  };
  // The kind of the answer matters as much as its value: some services that are not there answer
  // the real 0 or -1, others an empty text, and vexmoorIsLoggedIn is one of the latter. Raw mouse
  // row 0 gives the hook's 123, while device 3 has no pointer and gives 0.
  const std::vector<Case> cases = {
      {"achievement_available", {}, nullptr, 0},     {"achievement_login_status", {}, nullptr, 0},
      {"Nimbic_GetDevice", {}, nullptr, -1},          {"Nimbic_GetPlatform", {}, nullptr, 0},
      {"Nimbic_GetCPUDetails", {}, nullptr, 0},       {"os_get_info", {}, nullptr, -1},
      {"device_ios_get_image", {}, nullptr, -1},      {"device_ios_get_imagename", {}, nullptr, -1},
      {"device_get_tilt_x", {}, nullptr, 0},          {"device_is_keypad_open", {}, nullptr, 0},
      {"window_has_focus", {}, nullptr, 1},           {"code_is_compiled", {}, nullptr, 1},
      {"display_get_dpi_x", {}, nullptr, 96},         {"display_get_dpi_y", {}, nullptr, 96},
      {"ads_get_display_width", {0}, nullptr, 0},     {"ads_interstitial_available", {}, nullptr, 0},
      {"facebook_status", {}, "IDLE", 0},             {"facebook_user_id", {}, "", 0},
      {"facebook_accesstoken", {}, "", 0},            {"openfeint_accept_challenge", {}, "", 0},
      {"url_get_domain", {"http://a.b/"}, "localhost", 0}, {"vexmoorLoad", {1}, "", 0},
      {"vexmoorIsLoggedIn", {}, "", 0},               {"analytics_event", {"start"}, "", 0},
      {"device_mouse_raw_x", {0}, nullptr, 123},      {"device_mouse_raw_y", {0}, nullptr, 45},
      {"device_mouse_raw_x", {3}, nullptr, 0},        {"display_get_gui_width", {}, nullptr, 800},
      {"display_get_gui_height", {}, nullptr, 600},   {"immersion_stop", {}, nullptr, 0},
  };
  for (const Case& c : cases) {
    // The report is checked after each row, so it has to start empty for each row.
    Error_ResetState();
    Val r = Call(c.name, c.args);
    // text decides which check applies: null means a real is expected, while "" is an expected
    // empty text.
    if (c.text != nullptr) {
      EXPECT_TRUE(r.isString()) << c.name;
      EXPECT_EQ(r.text(), c.text) << c.name;
    } else {
      EXPECT_FALSE(r.isString()) << c.name;
      EXPECT_EQ(r.real(), c.real) << c.name;
    }
    EXPECT_EQ(Reported(), "") << c.name;
  }
}

TEST_F(PlatformServices, ArgumentErrorsReportAndLeaveTheDefault) {
  struct Case {
    const char* name;
    std::vector<Val> args;
    const char* error;
  };
  // ads_move takes the slot as its third argument, so the 7 is what it objects to. A text given to
  // qvs_release_mode is reported in the same words as a missing argument. After a report the
  // answer stays at the default 0.
  const std::vector<Case> cases = {
      {"ads_disable", {5}, "Illegal advertising slot number"},
      {"ads_disable", {-1}, "Illegal advertising slot number"},
      {"ads_move", {0, 0, 7}, "Illegal advertising slot number"},
      {"Nimbic_DisableAds", {}, "Illegal argument count"},
      {"achievement_post", {1, 2}, "Illegal argument type"},
      {"get_timer", {1}, "Illegal argument count"},
      {"url_open_ext", {}, "Illegal argument count"},
      {"facebook_login", {}, "Illegal argument count"},
      {"achievement_map_leaderboard", {1}, "Illegal argument count"},
      {"qvs_release_mode", {"yes"}, "Too few arguments to qvs_release_mode()"},
      {"immersion_play_effect", {}, "Too few arguments to immersion_play()"},
  };
  for (const Case& c : cases) {
    Error_ResetState();
    Val r = Call(c.name, c.args);
    EXPECT_EQ(Reported(), c.error) << c.name;
    EXPECT_EQ(r.real(), 0) << c.name;
  }
  // Wrong arguments to the digests give the empty text and no report.
  for (const char* name : {"base64_encode", "md5_string_utf8", "sha1_file"}) {
    Error_ResetState();
    Val r = Call(name, {12});
    EXPECT_TRUE(r.isString());
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(Reported(), "") << name;
  }
}

TEST_F(PlatformServices, DigestsAndBase64) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
  };
  // The _unicode forms hash 16-bit units and the _utf8 forms hash the bytes as they are, so the
  // same text has a different digest in each. In Base64, 13 input bytes make four full groups and
  // one byte over: 5 * 4 = 20 characters, the last two of them padding.
  const Case cases[] = {
      {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 16-bit little-endian units: "a\0b\0c\0".
      {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
      {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
      // A two-byte character is one unit (e9 00), not two.
      {"md5_string_unicode", "\xc3\xa9", "ed71e8ffd3d8c47c1a2e22c53cd384aa"},
      {"sha1_string_unicode", "\xc3\xa9", "29cb44b6fba6968e58a7088a126fedc445f76645"},
      {"md5_string_utf8", "\xc3\xa9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
      {"base64_encode", "Hello, world!", "SGVsbG8sIHdvcmxkIQ=="},
      {"base64_decode", "SGVsbG8sIHdvcmxkIQ==", "Hello, world!"},
      {"base64_encode", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.name, {c.input}).text(), c.expected) << c.name << " " << c.input;
  // Carries bytes above 127, which must survive both directions unchanged.
  const std::string text = "round trip \xc3\xa9 of any length!";
  EXPECT_EQ(Call("base64_decode", {Call("base64_encode", {text.c_str()}).text().c_str()}).text(), text);
}

TEST_F(PlatformServices, FileDigestsReadTheSaveAreaThenTheGameFolder) {
  // Each file lies in one of the two folders, with the same contents as in the digest test, so the
  // expected values carry over. Which folder wins for a name present in both is not settled here.
  WriteBytes(save_ / "a.txt", "abc");
  WriteBytes(fs::current_path() / "game" / "b.txt", "abc");
  EXPECT_EQ(Call("md5_file", {"a.txt"}).text(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Call("sha1_file", {"b.txt"}).text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Call("md5_file", {"missing.txt"}).text(), "");
  // A path that climbs out of the folders gets the same empty text as a missing file.
  EXPECT_EQ(Call("sha1_file", {"../../etc/passwd"}).text(), "");
}

// Two records: kind 1 with id "a" (10 bytes) and kind 2 with id "bc" and the float 1.5 (11 bytes).
std::string TwoRecordCache() {
  std::string bytes;
  // Appends the four bytes in the machine's own byte order, which is how the file holds its
  // numbers.
  auto u32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  u32(1);
  // The length is given because building a string from the bare literal would stop at the zero,
  // and the zero is what ends the id in the file. The record is then 4 + 2 + 4 = 10 bytes.
  bytes += std::string("a\0", 2);
  u32(7);
  u32(2);
  bytes += std::string("bc\0", 3);
  float f = 1.5f;
  uint32_t bits;
  // Copies the bits of the float; converting 1.5 to an integer would store 1.
  std::memcpy(&bits, &f, 4);
  u32(bits);
  return bytes;
}

TEST_F(PlatformServices, CacheFileLoadsInOrderAndIsWrittenBackIdentical) {
  const std::string bytes = TwoRecordCache();
  ASSERT_EQ(bytes.size(), 21u);
  WriteBytes(CacheFile(), bytes);
  Nimbic_LoadAchievementCache();
  EXPECT_EQ(Nimbic_CachedAchievementCount(), 2);
  // Ending the service writes the cache. Equal bytes mean that the order, the ids and the float's
  // bits all came through the load unharmed.
  Nimbic_End();
  EXPECT_EQ(ReadBytes(CacheFile()), bytes);
}

TEST_F(PlatformServices, CacheFileTruncatedRecordIsDropped) {
  const std::string bytes = TwoRecordCache();
  // The cuts fall on an empty file, inside the first kind, exactly behind the first record, inside
  // the second kind and one byte before the end. From 10 bytes on the first record is whole and
  // counts; the broken one after it is dropped without losing the first.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{10}, size_t{13}, size_t{20}}) {
    // Empties the cache, so records from the previous cut are not counted again.
    PlatformServices_Reset();
    WriteBytes(CacheFile(), bytes.substr(0, cut));
    Nimbic_LoadAchievementCache();
    EXPECT_EQ(Nimbic_CachedAchievementCount(), cut >= 10 ? 1 : 0) << cut;
  }
}

TEST_F(PlatformServices, EmptySaveAreaGivesAnEmptyCacheFileAtTheEnd) {
  Nimbic_LoadAchievementCache();
  EXPECT_EQ(Nimbic_CachedAchievementCount(), 0);
  EXPECT_FALSE(fs::exists(CacheFile()));
  // The file is written even with nothing in the cache, and in a save folder that SetUp has
  // removed, so the write has to make the folder as well.
  Nimbic_End();
  ASSERT_TRUE(fs::exists(CacheFile()));
  EXPECT_EQ(fs::file_size(CacheFile()), 0u);
}

TEST_F(PlatformServices, LoadingDoesNotRewriteTheFileItRead) {
  WriteBytes(CacheFile(), TwoRecordCache());
  // Called with zeros, this arms no fault and starts the operation count afresh; the same call at
  // the end returns how many file operations ran in between.
  platform::File_InjectFault(0, 0);
  Nimbic_LoadAchievementCache();
  EXPECT_EQ(Nimbic_CachedAchievementCount(), 2);
  // Opening the file to read counts as one operation; a rewrite would count several more.
  EXPECT_LE(platform::File_InjectFault(0, 0), 1);
}

TEST_F(PlatformServices, AFailedCacheWriteIsReportedAndKeepsTheOldFile) {
  const std::string old = TwoRecordCache();
  WriteBytes(CacheFile(), old);
  Nimbic_LoadAchievementCache();
  Nimbic_AddCachedAchievement(4, "new", 9);  // writes once: count how many operations that takes
  platform::File_InjectFault(0, 0);
  // A run without faults, whose operation count becomes the number of places where the loop below
  // can make the write fail.
  ASSERT_TRUE(Nimbic_SaveAchievementCache());
  const int operations = platform::File_InjectFault(0, 0);
  ASSERT_GT(operations, 0);
  const std::string saved = ReadBytes(CacheFile());
  // Puts the old contents back so that they differ from what is in memory; otherwise a file that
  // was overwritten could not be told from one that was kept.
  WriteBytes(CacheFile(), old);
  // Fails the first operation, then the second, and so on to the last. Whichever step breaks, the
  // save has to answer false, log the failure and leave the old file byte for byte.
  for (int n = 1; n <= operations; ++n) {
    qvtest::CaptureConsole log(&Core_GeneralLog());
    platform::File_InjectFault(n, EIO);
    EXPECT_FALSE(Nimbic_SaveAchievementCache()) << n;
    // Disarmed before the checks, so that the fault cannot reach a later file operation.
    platform::File_InjectFault(0, 0);
    EXPECT_NE(log.text.find("Failed to write the achievements cache playerachievementcache.dat"), std::string::npos);
    EXPECT_EQ(ReadBytes(CacheFile()), old) << "fault at operation " << n;
  }
  // The failures must not have cost the record in memory: once the fault is gone, the same cache
  // gives the same bytes as the first clean save.
  EXPECT_TRUE(Nimbic_SaveAchievementCache());
  EXPECT_EQ(ReadBytes(CacheFile()), saved);
}

TEST_F(PlatformServices, AchievementsAreNeverPostedHere) {
  // Achievements are not enabled in this test, so a post is dropped quietly: it is neither kept in
  // the cache for later nor reported.
  Call("achievement_post", {"first_blood", 1});
  Call("achievement_post_score", {"board", 100});
  EXPECT_EQ(Nimbic_CachedAchievementCount(), 0);
  EXPECT_EQ(Reported(), "");
}

TEST_F(PlatformServices, CachePostingBacksOffFor601StepsAfterAFailure) {
  // The two records are followed through the test: "a" goes out and fails, which leaves the order
  // "b", "a"; after the pause "b" goes out and succeeds, and "a" remains as the one record counted
  // at the end.
  Nimbic_AddCachedAchievement(1, "a", 1);
  Nimbic_AddCachedAchievement(1, "b", 2);
  PlatformServices_SetAchievementsEnabled(true);
  Nimbic_Tick();  // the oldest record goes out
  // Supplies the outcome of the post under way; the following step acts on it.
  PlatformServices_SetPostAnswer(false);
  Nimbic_Tick();  // failed: it moves to the tail and the back-off starts
  int steps = 0;
  // The bound keeps the test from hanging if the back-off should never end.
  while (steps < 1000) {
    Nimbic_Tick();
    ++steps;
    // The state reads 4 for as long as the back-off lasts; the step that leaves it is counted too,
    // which gives 601.
    if (PlatformServices_PostState() != 4) break;
  }
  EXPECT_EQ(steps, 601);
  Nimbic_Tick();  // "b" goes out now
  PlatformServices_SetPostAnswer(true);
  Nimbic_Tick();
  EXPECT_EQ(Nimbic_CachedAchievementCount(), 1);
  // Switched off again because other tests here rely on achievements being disabled.
  PlatformServices_SetAchievementsEnabled(false);
}

TEST_F(PlatformServices, PausedForExactlyOneStep) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  EXPECT_EQ(Call("os_is_paused").real(), 0);
  Nimbic_RaisePauseEvent();
  Nimbic_RaisePauseEvent();  // two before one step still give one paused step
  // The event takes effect in the next step and not when it is raised; the step after that clears
  // it.
  Nimbic_Tick();
  EXPECT_EQ(Call("os_is_paused").real(), 1);
  Nimbic_Tick();
  EXPECT_EQ(Call("os_is_paused").real(), 0);
  // Raising is logged each time, but taking up the pause is logged once for the step, so two
  // raises give four lines and not six.
  EXPECT_EQ(log.text,
            "OS has raised a pause event\nOS has raised a pause event\n"
            "Pause event has been registered for this frame\nPause event has been unregistered\n");
}

TEST_F(PlatformServices, VirtualKeys) {
  // A handle is the slot number plus one: slot 0 answers 1. That leaves 0 free to mean failure,
  // which is why showing handle 0 is reported below.
  EXPECT_EQ(Call("virtual_key_add", {0, 0, 10, 10, 65}).real(), 1);
  EXPECT_TRUE(g_keys[0].active);
  EXPECT_FALSE(g_keys[0].visible);
  EXPECT_EQ(g_keys[0].key, 65);
  Call("virtual_key_show", {0});
  EXPECT_EQ(Reported(), "Illegal virtual key handle");
  EXPECT_FALSE(g_keys[0].visible);
  // Without this, the report just checked would still be there for the checks further down.
  Error_ResetState();
  Call("virtual_key_show", {1});
  EXPECT_TRUE(g_keys[0].visible);
  Call("virtual_key_hide", {1});
  EXPECT_FALSE(g_keys[0].visible);
  // A handle given as a text is refused and not converted, and the key stays until the real 1
  // deletes it.
  Call("virtual_key_delete", {"1"});
  EXPECT_EQ(Reported(), "Illegal argument");
  Error_ResetState();
  Call("Nimbic_DeleteVirtualKey", {1});
  EXPECT_FALSE(g_keys[0].active);
  // Deleting freed slot 0, so all four slots are filled again from the lowest and answer 1 to 4.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Call("virtual_key_add", {0, 0, 1, 1, 65}).real(), i + 1);
  EXPECT_EQ(Call("virtual_key_add", {0, 0, 1, 1, 65}).real(), 0);  // the table is full
  EXPECT_EQ(Reported(), "");
}

TEST_F(PlatformServices, UrlOpenHandsOverOnlyWebAndMailAddresses) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  // Other schemes, a plain path and an empty text must not reach the shell, however the scheme is
  // written: "FILE:" is refused like "file:".
  for (const char* refused : {"FILE:/x", "file:", "/bin/true", "javascript:alert(1)", "ftp://a/", ""})
    Call("url_open", {refused});
  EXPECT_TRUE(g_opened.empty());
  EXPECT_NE(log.text.find("url_open: refused \"/bin/true\""), std::string::npos);
  Call("url_open", {"https://example.com/a?b=c"});
  Call("url_open_full", {"mailto:someone@example.com", "_blank", "post=data"});
  Call("Nimbic_OpenURL_ext", {"HTTP://example.com/", "_self"});
  EXPECT_EQ(g_opened, (std::vector<std::string>{"https://example.com/a?b=c", "mailto:someone@example.com",
                                                "HTTP://example.com/"}));
  // The answer is 0 for an address that was opened too, so a script cannot tell from it whether
  // anything happened.
  EXPECT_EQ(Call("url_open", {"https://example.com/"}).real(), 0);
}

TEST_F(PlatformServices, GuiSizeFollowsTheClientSizeWhereUnset) {
  g_Graphics.clientWidth = 640;
  g_Graphics.clientHeight = 480;
  // -1 marks the width as not set: the getter then answers the client width of 640, while the
  // height stays at the 300 given.
  Call("display_set_gui_size", {-1, 300});
  EXPECT_EQ(Call("display_get_gui_width").real(), 640);
  EXPECT_EQ(Call("display_get_gui_height").real(), 300);
  int32_t w = 0, h = 0;
  // Gives the stored pair and not the resolved one, so the -1 shows through; a caller has to put
  // in the client size itself.
  PlatformServices_GuiSize(&w, &h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, 300);
}

TEST_F(PlatformServices, CloudCallsAnswerTheNextRequestId) {
  // Asking does not use the id up: the three calls answer the same number.
  const double next = Call("cloud_synchronise").real();
  EXPECT_EQ(Call("cloud_string_save", {"data", "desc"}).real(), next);
  WriteBytes(save_ / "slot.sav", "x");
  EXPECT_EQ(Call("cloud_file_save", {"slot.sav", "desc"}).real(), next);
  qvtest::CaptureConsole log(&Core_GeneralLog());
  // A file that cannot be opened gets 0 in place of a request id, and the reason goes to the log.
  EXPECT_EQ(Call("cloud_file_save", {"none.sav", "desc"}).real(), 0);
  EXPECT_NE(log.text.find("ERROR!!! :: Failed to open file: none.sav\n"), std::string::npos) << log.text;
}

TEST_F(PlatformServices, ReleaseModeSwitch) {
  g_releaseCalls = 0;
  Call("qvs_release_mode", {1});
  EXPECT_TRUE(g_releaseMode);
  // The argument has to be above 0.5 to mean release, so 0.5 itself switches it off.
  Call("qvs_release_mode", {0.5});
  EXPECT_FALSE(g_releaseMode);
  Call("qvs_release_mode", {});
  // The call without arguments must not reach the hook, so two of the three calls are counted.
  EXPECT_EQ(g_releaseCalls, 2);
}

TEST_F(PlatformServices, AnalyticsPairs) {
  Call("analytics_event_ext", {"level", "score", 10, "extra"});  // the odd last argument is ignored
  EXPECT_EQ(Reported(), "");
  // Behind the event name the arguments are taken in pairs of a text and a number; the pair 1, 2
  // has a real where its name should be and is reported.
  Val r = Call("analytics_event_ext", {"level", 1, 2});
  EXPECT_EQ(Reported(), "malformed analytics parameter must be string, number pair");
  EXPECT_EQ(r.text(), "");
  Error_ResetState();
  Call("analytics_event_ext", {5});  // not a name: nothing, unreported
  EXPECT_EQ(Reported(), "");
}

TEST_F(PlatformServices, TileLogLines) {
  struct Case {
    const char* name;
    std::vector<Val> args;
    const char* line;
    const char* error;
  };
  const char* kUnsupported = "Windows Phone functionality not supported on this platform\n";
  // Each row gives the exact log line and the error report. A wrong argument to
  // winphone_tile_count is only logged, while winphone_tile_wide_content logs it and reports it
  // too. The file names for winphone_tile_cycle_images are not checked for their kind, only for
  // being there.
  const std::vector<Case> cases = {
      {"winphone_tile_title", {"t"}, kUnsupported, ""},
      {"winphone_tile_count", {"3"}, "incorrect arguments to winphone_tile_count( count )\n", ""},
      {"winphone_tile_count", {3}, kUnsupported, ""},
      {"winphone_tile_background_color", {"red"},
       "incorrect arguments to winphone_tile_background_color( color )\n", ""},
      {"winphone_tile_front_image", {1}, "incorrect arguments to winphone_tile_front_image( filename )\n", ""},
      {"winphone_tile_wide_content", {"c", 1}, kUnsupported, ""},
      {"winphone_tile_wide_content", {"c"}, "incorrect arguments to winphone_tile_wide_content( content, index )\n",
       "Illegal argument count"},
      {"winphone_tile_wide_content", {1, 1}, "incorrect arguments to winphone_tile_wide_content( content, index )\n",
       "Illegal argument type"},
      {"winphone_tile_cycle_images", {"a", 2, "b"}, kUnsupported, ""},
      {"winphone_tile_cycle_images", {},
       "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n",
       "Illegal argument count"},
      {"winphone_tile_small_background_image", {"x"}, kUnsupported, ""},
  };
  for (const Case& c : cases) {
    Error_ResetState();
    // Made anew for each row, so the text compared below belongs to one call.
    qvtest::CaptureConsole log(&Core_GeneralLog());
    EXPECT_EQ(Call(c.name, c.args).real(), 0);
    EXPECT_EQ(log.text, c.line) << c.name;
    EXPECT_EQ(Reported(), c.error) << c.name;
  }
}

TEST_F(PlatformServices, CloudCompletionMapHoldsItsFiveEntries) {
  struct Case {
    int32_t status;
    const char* error;        // null: the entry holds the real 0
    const char* result;
    const char* description;
  };
  // Two texts with a zero between them, passed as 4 + 1 + 3 = 8 bytes without the literal's own
  // final zero: the reader has to go by the size.
  const char data[] = "desc\0res";
  // The status decides how the texts are used. With 0 the first is the description and the second
  // the result; with 1 the first is the result; below zero it is the error text. The entries not
  // filled hold the real 0, so a script can read any of the five keys.
  for (const Case& c : {Case{0, nullptr, "res", "desc"}, Case{1, nullptr, "desc", nullptr},
                        Case{-1, "desc", nullptr, nullptr}}) {
    int32_t map = -1;
    // The same number comes back for each status; the map itself is handed over through the second
    // argument.
    EXPECT_EQ(Cloud_RequestDone(CloudRequestRecord{7, c.status, reinterpret_cast<const uint8_t*>(data), 8}, &map), 67);
    auto entry = [&](const char* key) { return Call("ds_map_find_value", {map, key}); };
    EXPECT_EQ(entry("id").real(), 7);
    EXPECT_EQ(entry("status").real(), c.status);
    for (const auto& [key, text] : {std::pair{"errorString", c.error}, std::pair{"resultString", c.result},
                                    std::pair{"description", c.description}}) {
      Val v = entry(key);
      if (text != nullptr) EXPECT_EQ(v.text(), text) << key << " " << c.status;
      else EXPECT_TRUE(!v.isString() && v.real() == 0) << key << " " << c.status;
    }
    // The map belongs to whoever receives the event, and this fixture does not free containers, so
    // the test does it.
    Call("ds_map_destroy", {map});
  }
}

TEST_F(PlatformServices, QueuedCallbacksDropWhatIsNotAScript) {
  Nimbic_RunScriptCallbacks();  // no queue: nothing
  const double queue = Call("ds_queue_create").real();
  // Neither a text nor a negative number names a script. Both entries have to leave the queue
  // without running anything and without a report, or they would be met again at each later call.
  Call("ds_queue_enqueue", {queue, "not a script"});
  Call("ds_queue_enqueue", {queue, -3});
  PlatformServices_SetCallbackQueue(static_cast<int32_t>(queue));
  Nimbic_RunScriptCallbacks();
  EXPECT_EQ(Call("ds_queue_size", {queue}).real(), 0);
  EXPECT_EQ(Reported(), "");
  // Detached before the queue is destroyed, so the services do not keep the id of a queue that is
  // gone.
  PlatformServices_SetCallbackQueue(-1);
  Call("ds_queue_destroy", {queue});
}

TEST(PlatformLayer, LanguageTableFirstMatchWins) {
  struct Case {
    const char* locale;
    const char* language;
    const char* region;
  };
  // The language comes from a table searched in order, and the code it gives can differ from the
  // locale's own: "sr" gives "hr", "hsb" gives "dsb" and "km" gives "kh". The region is the part
  // between '_' and a '.' or '@', and it is found even where the language is unknown and answers
  // "--". Without a '_' it is empty.
  const Case cases[] = {
      {"de_DE.UTF-8", "de", "DE"}, {"da_DK", "da", "DK"},     {"sr_RS@latin", "hr", "RS"},
      {"hsb_DE", "dsb", "DE"},     {"km_KH", "kh", "KH"},     {"en", "en", ""},
      {"xx_YY.UTF-8", "--", "YY"}, {"C.UTF-8", "--", ""},     {"", "--", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform_LanguageForLocale(c.locale), c.language) << c.locale;
    EXPECT_EQ(Platform_RegionForLocale(c.locale), c.region) << c.locale;
  }
  EXPECT_STREQ(Platform_LanguageCodeForId(46), "dsb");
  EXPECT_STREQ(Platform_LanguageCodeForId(3), "ca");
  // Not all numbers have a language; one without gives null, which a caller has to check before
  // using the text.
  EXPECT_EQ(Platform_LanguageCodeForId(41), nullptr);
}

TEST_F(PlatformServices, LanguageAndRegionFollowTheEnvironment) {
  const char* saved = std::getenv("LC_ALL");
  // Copied because setenv below may change or free the text that getenv's pointer refers to. After
  // that, saved is only compared with null.
  const std::string keep = saved != nullptr ? saved : "";
  struct Case {
    const char* lcAll;
    const char* language;
    const char* region;
  };
  for (const Case& c : {Case{"de_DE.UTF-8", "de", "DE"}, Case{"da_DK.UTF-8", "da", "DK"}, Case{"zz_QQ", "--", "QQ"}}) {
    // Changed between the calls: the answers have to follow the environment as it is now, not as
    // it was at the first call.
    setenv("LC_ALL", c.lcAll, 1);
    EXPECT_EQ(Call("os_get_language").text(), c.language);
    EXPECT_EQ(Call("os_get_region").text(), c.region);
  }
  // A variable that was not set is removed again, since an empty LC_ALL is not the same as none.
  if (saved != nullptr) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
}

TEST(PlatformConstants, ValuesAndReadOnlyVariables) {
  const int32_t before = Code_Constant_Count();
  InitNimbicConstants();
  // Counted as a difference, because other families may have registered constants in this process
  // before.
  EXPECT_EQ(Code_Constant_Count() - before, 73);
  struct Case {
    const char* name;
    double value;
  };
  for (const Case& c : {Case{"os_windows", 0}, Case{"os_win32", 0}, Case{"os_llvm_linux", 65542},
                        Case{"browser_not_a_browser", -1}, Case{"device_tablet", 2}, Case{"ds_type_queue", 4},
                        Case{"achievement_challenge_launched", 1011}, Case{"asset_timeline", 8}}) {
    const ScriptValue* v = Code_Constant_LookupIgnoreCase(c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->real, c.value) << c.name;
  }

  const int32_t first = Variable_BuiltInCount();
  InitNimbicVariables();
  const char* const kNames[] = {"os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height"};
  // Set after registration: the variable reads the window's size when it is asked and does not
  // keep an earlier one.
  g_Graphics.clientWidth = 1024;
  // In the order of kNames. The height is whatever the graphics state holds now, since earlier
  // tests in the process may have set it.
  const double expected[] = {0, -1, Platform_GetOSVersion(), -1, 1024, static_cast<double>(g_Graphics.clientHeight)};
  for (int i = 0; i < 6; ++i) {
    const BuiltinVariable* v = Variable_BuiltIn(first + i);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->name, kNames[i]);
    // Having no setter is what makes a variable read-only.
    EXPECT_EQ(v->setter, nullptr) << kNames[i];
    ScriptValue out{};
    EXPECT_TRUE(v->getter(nullptr, 0, &out));
    EXPECT_EQ(out.real, expected[i]) << kNames[i];
  }
  EXPECT_GT(Platform_GetOSVersion(), 65536);  // a kernel of version 1 or later
}

}  // namespace
