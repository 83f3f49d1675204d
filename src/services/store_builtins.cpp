/*
 * Connects the script functions steam_* and win8_* to the store layer. Except for
 * F_SteamInitialised, each steam routine first calls Begin, which stores a default answer and says
 * whether the real work may run; the result is then overwritten by what the overlay, cloud,
 * statistics or leaderboard function returns. Routines that differ only in the function they call
 * share a template, and the tables tie script names to routines and argument counts.
 * InitSteamFunctions starts the layer before it registers its table, while InitWin8Functions
 * points all its names at one stub.
 */
#include "services/store_builtins.h"

#include <initializer_list>
#include <string>

#include "core/builtin_args.h"
#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/console.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "core/script_value.h"
#include "data/game_data.h"
#include "services/store_binding.h"
#include "services/store_remote_storage.h"
#include "services/store_userstats.h"

namespace {

// Short names for the kind lists given to Begin, one entry per argument in script order: {S, R, R}
// means a text followed by two numbers.
constexpr uint32_t R = VALUE_REAL;
constexpr uint32_t S = VALUE_STRING;

// The common start of every steam_* routine: the preset result (-1, or "" for the two text
// built-ins), the argument check, and the layer being up. False keeps the preset.
bool Begin(ScriptValue& result, int argc, const ScriptValue* args, std::initializer_list<uint32_t> kinds,
           bool textResult = false) {
  // The preset comes before both tests, so a routine that stops after a false return has already
  // answered. The arguments are checked even while the layer is off, because that test stands
  // first.
  if (textResult)
    SetText(result, "");
  else
    SetReal(result, -1);
  return CheckArgumentKinds(argc, args, kinds) && Steam_IsInitialised();
}

// Turns a null string pointer into "", so the store functions get a real C string. Neither helper
// looks at the value's kind; they rely on Begin having checked it.
const char* Text(const ScriptValue& v) { return v.str != nullptr ? v.str : ""; }
int32_t Rounded(const ScriptValue& v) { return qv::RoundToInt32(v.real); }

// Gives each routine the one signature that the table entries need. The two instance parameters
// stay unnamed because no steam routine uses them. Placed under a template line, it declares a
// function template.
#define STEAM_BUILTIN(name) void name(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args)

// Routines whose whole work is one call with no arguments.
template <int32_t (*Op)()>
STEAM_BUILTIN(F_NoArgs) {
  // Op is fixed at compile time, so each table row gets its own plain function without a
  // handwritten body.
  if (Begin(result, argc, args, {})) SetReal(result, Op());
}
// A function pointer given as a template argument must match in its return type, so functions that
// return double need this twin of F_NoArgs.
template <double (*Op)()>
STEAM_BUILTIN(F_NoArgsReal) {
  if (Begin(result, argc, args, {})) SetReal(result, Op());
}
// Routines of one name argument.
template <int32_t (*Op)(const char*)>
STEAM_BUILTIN(F_Name) {
  if (Begin(result, argc, args, {S})) SetReal(result, Op(Text(args[0])));
}
// The double twin of F_Name, needed for the same reason as F_NoArgsReal.
template <double (*Op)(const char*)>
STEAM_BUILTIN(F_NameReal) {
  if (Begin(result, argc, args, {S})) SetReal(result, Op(Text(args[0])));
}

// Uses the truncating conversion, unlike the other integer arguments in these routines, which go
// through Rounded.
STEAM_BUILTIN(F_SteamActivateOverlay) {
  if (Begin(result, argc, args, {R})) SetReal(result, Overlay_Activate(qv::TruncToInt32(args[0].real)));
}

STEAM_BUILTIN(F_SteamGetPersonaName) {
  // The final true selects the text preset, so a script that expects a name gets "" and not -1
  // while the layer is down.
  if (Begin(result, argc, args, {}, true)) SetText(result, User_PersonaName().c_str());
}

// Leaves Begin out on purpose of its answer: a layer that is down must give 0 here, where Begin
// would leave -1.
STEAM_BUILTIN(F_SteamInitialised) { SetReal(result, Steam_IsInitialised() ? 1 : 0); }

STEAM_BUILTIN(F_SteamFileWrite) {
  if (Begin(result, argc, args, {S, S, R}))
    SetReal(result, Cloud_WriteText(Text(args[0]), Text(args[1]), Rounded(args[2])));
}

STEAM_BUILTIN(F_SteamFileWriteFile) {
  if (Begin(result, argc, args, {S, S})) SetReal(result, Cloud_WriteLocalFile(Text(args[0]), Text(args[1])));
}

STEAM_BUILTIN(F_SteamFileRead) {
  if (!Begin(result, argc, args, {S}, true)) return;
  std::string content;
  // A failed read keeps the "" preset, so a script can't tell it from an empty file. The content
  // is passed as a bare pointer without its length, so it counts as a C string that ends at its
  // first NUL.
  if (Steam_FileRead(Text(args[0]), &content)) SetText(result, content.c_str());
}

STEAM_BUILTIN(F_SteamPublishWorkshopFile) {
  if (Begin(result, argc, args, {S, S, S, S}))
    SetReal(result, Workshop_Publish(Text(args[0]), Text(args[1]), Text(args[2]), Text(args[3])));
}

STEAM_BUILTIN(F_SteamSendScreenshot) {
  if (Begin(result, argc, args, {S, R, R}))
    SetReal(result, Screenshot_Send(Text(args[0]), Rounded(args[1]), Rounded(args[2])));
}

STEAM_BUILTIN(F_SteamSetStatInt) {
  if (Begin(result, argc, args, {S, R})) SetReal(result, UserStats_SetStatInt(Text(args[0]), Rounded(args[1])));
}

STEAM_BUILTIN(F_SteamSetStatFloat) {
  // The number goes on as the full double; only the integer statistic above is rounded.
  if (Begin(result, argc, args, {S, R})) SetReal(result, UserStats_SetStatFloat(Text(args[0]), args[1].real));
}

STEAM_BUILTIN(F_SteamSetStatAvgRate) {
  if (Begin(result, argc, args, {S, R, R}))
    SetReal(result, UserStats_SetStatAvgRate(Text(args[0]), args[1].real, args[2].real));
}

// The resets run when allowed but always answer the preset.
template <bool AchievementsToo>
STEAM_BUILTIN(F_SteamResetAllStats) {
  // The flag comes from the table row and not from the script, so one body serves both reset
  // functions.
  if (Begin(result, argc, args, {})) UserStats_ResetAll(AchievementsToo);
}

STEAM_BUILTIN(F_SteamStatsReady) {
  // A script can see three answers: 1 for ready, 0 for not ready yet, and -1 when the layer is
  // down or the arguments do not fit.
  if (Begin(result, argc, args, {})) SetReal(result, UserStats_Ready() ? 1 : 0);
}

STEAM_BUILTIN(F_SteamCreateLeaderboard) {
  if (Begin(result, argc, args, {S, R, R}))
    SetReal(result, Leaderboard_Create(Text(args[0]), Rounded(args[1]), Rounded(args[2])));
}

STEAM_BUILTIN(F_SteamUploadScore) {
  if (Begin(result, argc, args, {S, R})) SetReal(result, Leaderboard_UploadScore(Text(args[0]), Rounded(args[1])));
}

// Kind is bound in the table, which lets the around-user and global downloads share this body. The
// two numbers are passed on in script order, without a check of their range here.
template <LeaderboardRequestKind Kind>
STEAM_BUILTIN(F_SteamDownloadRange) {
  if (Begin(result, argc, args, {S, R, R}))
    SetReal(result, Leaderboard_Download(Text(args[0]), Kind, Rounded(args[1]), Rounded(args[2])));
}

STEAM_BUILTIN(F_SteamDownloadFriendsScores) {
  // The script gives no range for this kind, so both numbers are passed as 0.
  if (Begin(result, argc, args, {S})) SetReal(result, Leaderboard_Download(Text(args[0]), kFriends, 0, 0));
}

// Each row holds the script name, the routine and its argument count. The count has to agree with
// the kind list the routine gives to Begin: steam_file_write has 3 and checks {S, S, R}. The two
// getters steam_get_stat_float and steam_get_stat_avg_rate share one function.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kSteamFunctions[] = {
    {"steam_activate_overlay", F_SteamActivateOverlay, 1},
    {"steam_is_overlay_enabled", F_NoArgs<Overlay_IsEnabled>, 0},
    {"steam_is_overlay_activated", F_NoArgs<Overlay_IsActive>, 0},
    {"steam_get_persona_name", F_SteamGetPersonaName, 0},
    {"steam_initialised", F_SteamInitialised, 0},
    {"steam_is_cloud_enabled_for_app", F_NoArgs<Cloud_IsEnabledForApp>, 0},
    {"steam_is_cloud_enabled_for_account", F_NoArgs<Cloud_IsEnabledForAccount>, 0},
    {"steam_file_persisted", F_Name<Cloud_FilePersisted>, 1},
    {"steam_get_quota_total", F_NoArgsReal<Cloud_QuotaTotal>, 0},
    {"steam_get_quota_free", F_NoArgsReal<Cloud_QuotaFree>, 0},
    {"steam_file_write", F_SteamFileWrite, 3},
    {"steam_file_write_file", F_SteamFileWriteFile, 2},
    {"steam_file_read", F_SteamFileRead, 1},
    {"steam_file_delete", F_Name<Cloud_FileDelete>, 1},
    {"steam_file_exists", F_Name<Cloud_FileExists>, 1},
    {"steam_file_size", F_Name<Cloud_FileSize>, 1},
    {"steam_file_share", F_Name<Cloud_FileShare>, 1},
    {"steam_publish_workshop_file", F_SteamPublishWorkshopFile, 4},
    {"steam_is_screenshot_requested", F_NoArgs<Screenshot_TakeRequest>, 0},
    {"steam_send_screenshot", F_SteamSendScreenshot, 3},
    {"steam_is_user_logged_on", F_NoArgs<User_IsLoggedOn>, 0},
    {"steam_get_user_steam_id", F_NoArgsReal<User_SteamId>, 0},
    {"steam_set_achievement", F_Name<UserStats_SetAchievement>, 1},
    {"steam_get_achievement", F_Name<UserStats_GetAchievement>, 1},
    {"steam_clear_achievement", F_Name<UserStats_ClearAchievement>, 1},
    {"steam_set_stat_int", F_SteamSetStatInt, 2},
    {"steam_set_stat_float", F_SteamSetStatFloat, 2},
    {"steam_set_stat_avg_rate", F_SteamSetStatAvgRate, 3},
    {"steam_get_stat_int", F_NameReal<UserStats_GetStatInt>, 1},
    {"steam_get_stat_float", F_NameReal<UserStats_GetStatFloat>, 1},
    {"steam_get_stat_avg_rate", F_NameReal<UserStats_GetStatFloat>, 1},
    {"steam_reset_all_stats", F_SteamResetAllStats<false>, 0},
    {"steam_reset_all_stats_achievements", F_SteamResetAllStats<true>, 0},
    {"steam_stats_ready", F_SteamStatsReady, 0},
    {"steam_create_leaderboard", F_SteamCreateLeaderboard, 3},
    {"steam_upload_score", F_SteamUploadScore, 2},
    {"steam_download_scores_around_user", F_SteamDownloadRange<kAroundUser>, 3},
    {"steam_download_scores", F_SteamDownloadRange<kGlobalRange>, 3},
    {"steam_download_friends_scores", F_SteamDownloadFriendsScores, 1},
};

// Stands in for every win8_* name, whatever its argument count, so it reads none of its arguments.
void F_Win8LivetileTileNotification(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) {
  SetReal(result, 0);
  Core_GeneralLog()->Output("Windows8 functionality not supported\n");
}

// Only the names and counts are used. The function column is null because InitWin8Functions
// supplies the shared stub itself, so this table must not go to Builtin_RegisterAll as it is.
constexpr BuiltinEntry kWin8Functions[] = {
    {"win8_livetile_tile_notification", nullptr, 4},
    {"win8_livetile_tile_clear", nullptr, 0},
    {"win8_livetile_badge_notification", nullptr, 1},
    {"win8_livetile_badge_clear", nullptr, 0},
    {"win8_livetile_queue_enable", nullptr, 1},
    {"win8_appbar_enable", nullptr, 1},
    {"win8_appbar_add_element", nullptr, 6},
    {"win8_appbar_remove_element", nullptr, 1},
    {"win8_share_image", nullptr, 3},
    {"win8_share_screenshot", nullptr, 2},
    {"win8_share_file", nullptr, 3},
    {"win8_share_url", nullptr, 3},
    {"win8_share_text", nullptr, 3},
    {"win8_settingscharm_add_entry", nullptr, 2},
    {"win8_settingscharm_add_html_entry", nullptr, 3},
    {"win8_settingscharm_add_xaml_entry", nullptr, 4},
    {"win8_settingscharm_set_xaml_property", nullptr, 4},
    {"win8_settingscharm_get_xaml_property", nullptr, 3},
    {"win8_settingscharm_remove_entry", nullptr, 1},
    {"win8_search_enable", nullptr, 1},
    {"win8_search_disable", nullptr, 0},
    {"win8_search_add_suggestions", nullptr, 1},
    {"win8_device_touchscreen_available", nullptr, 0},
    {"win8_secondarytile_pin", nullptr, 8},
    {"win8_secondarytile_delete", nullptr, 1},
    {"win8_secondarytile_badge_notification", nullptr, 2},
    {"win8_livetile_notification_begin", nullptr, 1},
    {"win8_livetile_notification_secondary_begin", nullptr, 2},
    {"win8_livetile_notification_expiry", nullptr, 1},
    {"win8_livetile_notification_tag", nullptr, 1},
    {"win8_livetile_notification_text_add", nullptr, 1},
    {"win8_livetile_notification_image_add", nullptr, 1},
    {"win8_livetile_notification_end", nullptr, 0},
};

}  // namespace

void InitSteamFunctions() {
  // The id has to be set first, since Steam_Init reads it and returns at once when it is 0. The
  // outcome of the start is not looked at: the table is registered either way, and Begin then
  // keeps the presets while the layer is down.
  Steam_SetApplicationId(GameData_Header().steamAppId);
  Steam_Init();
  Builtin_RegisterAll(kSteamFunctions);
}

void InitWin8Functions() {
  // Registers row by row to put the stub in place of the null function pointer.
  for (const BuiltinEntry& e : kWin8Functions) Code_Function_Register(e.name, F_Win8LivetileTileNotification, e.argCount);
}
