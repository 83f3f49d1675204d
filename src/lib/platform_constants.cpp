#include "lib/platform_constants.h"

#include "core/constants.h"
#include "core/registration_table.h"
#include "core/variables.h"
#include "lib/platform_layer.h"

namespace {

struct NamedValue {
  const char* name;
  double value;
};

// This system stands in for the desktop platform: os_type answers os_windows, os_device -1 and
// os_browser browser_not_a_browser.
QV_REGISTRATION_TABLE constexpr NamedValue kConstants[] = {
    // operating systems; each llvm form is 65536 plus the plain one
    {"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1}, {"os_psp", 2}, {"os_ios", 3},
    {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6}, {"os_winphone", 7}, {"os_tizen", 8},
    {"os_win8native", 9}, {"os_llvm_win32", 65536}, {"os_llvm_macosx", 65537}, {"os_llvm_psp", 65538},
    {"os_llvm_ios", 65539}, {"os_llvm_android", 65540}, {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542},
    {"os_llvm_winphone", 65543},
    // devices
    {"device_ios_unknown", -1}, {"device_ios_iphone", 0}, {"device_ios_iphone_retina", 1}, {"device_ios_ipad", 2},
    {"device_ios_ipad_retina", 3}, {"device_ios_iphone5", 4}, {"device_emulator", 256}, {"device_tablet", 2},
    // browsers
    {"browser_not_a_browser", -1}, {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2},
    {"browser_chrome", 3}, {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6},
    {"browser_android_default", 7}, {"browser_windows_store", 8}, {"browser_tizen", 9}, {"browser_ie_mobile", 10},
    // challenge results, leaderboard types
    {"of_challenge_win", 0}, {"of_challenge_lose", 1}, {"of_challenge_tie", 2},
    {"leaderboard_type_number", 0}, {"leaderboard_type_time_mins_secs", 1},
    // achievement events, filters, types
    {"achievement_our_info", 1002}, {"achievement_friends_info", 1003}, {"achievement_leaderboard_info", 1004},
    {"achievement_achievement_info", 1005}, {"achievement_pic_loaded", 1006},
    {"achievement_challenge_completed", 1007}, {"achievement_challenge_completed_by_remote", 1008},
    {"achievement_challenge_received", 1009}, {"achievement_challenge_list_received", 1010},
    {"achievement_challenge_launched", 1011}, {"achievement_filter_all_players", 0},
    {"achievement_filter_friends_only", 1}, {"achievement_type_achievement_challenge", 0},
    {"achievement_type_achievement_score", 1},
    // asset kinds
    {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1}, {"asset_sound", 2}, {"asset_room", 3},
    {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6}, {"asset_font", 7}, {"asset_timeline", 8},
    // ds types
    {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3}, {"ds_type_queue", 4},
};

bool Put(ScriptValue* out, double value) {
  *out = ScriptValue_Real(value);
  return true;
}

bool GetOsType(CInstance*, int32_t, ScriptValue* out) { return Put(out, 0); }
bool GetOsDevice(CInstance*, int32_t, ScriptValue* out) { return Put(out, -1); }
bool GetOsVersion(CInstance*, int32_t, ScriptValue* out) { return Put(out, Platform_GetOSVersion()); }
bool GetOsBrowser(CInstance*, int32_t, ScriptValue* out) { return Put(out, -1); }
bool GetBrowserWidth(CInstance*, int32_t, ScriptValue* out) { return Put(out, Platform_GetClientWidth()); }
bool GetBrowserHeight(CInstance*, int32_t, ScriptValue* out) { return Put(out, Platform_GetClientHeight()); }

}  // namespace

void InitNimbicConstants() {
  for (const NamedValue& c : kConstants) Code_Constant_DefineReal(c.name, c.value);
}

void InitNimbicVariables() {
  Variable_RegisterBuiltIn("os_type", GetOsType, nullptr);
  Variable_RegisterBuiltIn("os_device", GetOsDevice, nullptr);
  Variable_RegisterBuiltIn("os_version", GetOsVersion, nullptr);
  Variable_RegisterBuiltIn("os_browser", GetOsBrowser, nullptr);
  Variable_RegisterBuiltIn("browser_width", GetBrowserWidth, nullptr);
  Variable_RegisterBuiltIn("browser_height", GetBrowserHeight, nullptr);
}
