// The device, system, advert, social, digest, analytics, tile and release-mode built-ins of the
// platform services, and the registration of the whole family in its fixed order.
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/builtin_args.h"
#include "core/builtin_table.h"
#include "core/checksums.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/registration_table.h"
#include "core/text_helpers.h"
#include "data/file_sandbox.h"
#include "data/game_data.h"
#include "lib/platform_builtins_internal.h"
#include "lib/platform_layer.h"

namespace {

// ---- shared shapes --------------------------------------------------------------------------------

// Accepts anything and answers 0 (the platform operation does nothing here).
QV_PLATFORM_BUILTIN(F_Zero) {}

// Exactly N arguments, else "Illegal argument count"; answers 0.
template <int N>
QV_PLATFORM_BUILTIN(F_CountedZero) {
  // The report is the whole effect of a wrong count. The result is not touched in either case, so
  // no early return is needed.
  if (argc != N) Error_ReportRuntime("Illegal argument count", false);
}

QV_PLATFORM_BUILTIN(F_EmptyString) { SetText(result, ""); }

QV_PLATFORM_BUILTIN(F_CountedEmptyString) {
  // A wrong count returns before the text is set, so the result stays as the caller prepared it.
  if (argc != 0) return Error_ReportRuntime("Illegal argument count", false);
  SetText(result, "");
}

// Reports a wrong count and tells the caller, which then normally skips setting its result.
// F_DevicePicture sets its answer first and ignores the return value.
bool CountIs(int argc, int n) {
  if (argc == n) return true;
  Error_ReportRuntime("Illegal argument count", false);
  return false;
}

// Drops the fraction instead of rounding: 1.9 becomes 1 and -0.5 becomes 0. The kind is not
// tested, so v has to hold a real.
int32_t Truncated(const ScriptValue& v) { return static_cast<int32_t>(v.real); }

// ---- adverts, rating ------------------------------------------------------------------------------

constexpr int32_t kAdSlots = 5;

// The range test comes after truncation, so 4.9 counts as slot 4 and passes, while 5 is reported.
// Nothing is done with the slot itself; the callers want the report.
bool AdSlotValid(const ScriptValue& v) {
  const int32_t slot = Truncated(v);
  if (slot >= 0 && slot < kAdSlots) return true;
  Error_ReportRuntime("Illegal advertising slot number", false);
  return false;
}

// The argument check is all that happens. Its return value can be ignored because no step follows
// that would read the arguments.
QV_PLATFORM_BUILTIN(F_AdsEnable) { CheckArgumentKinds(argc, args, {VALUE_REAL, VALUE_REAL, VALUE_REAL}); }

QV_PLATFORM_BUILTIN(F_NimbicEnableAds) {
  CheckArgumentKinds(argc, args, {VALUE_REAL, VALUE_REAL, VALUE_REAL, VALUE_REAL, VALUE_REAL});
}

QV_PLATFORM_BUILTIN(F_AdsMove) {
  // The slot is the third argument. It is read only once the kind check has passed, which ensures
  // that args[2] is there and is a real.
  if (CheckArgumentKinds(argc, args, {VALUE_REAL, VALUE_REAL, VALUE_REAL})) AdSlotValid(args[2]);
}

// ads_disable, ads_get_display_width and ads_get_display_height: a slot 0..4; the display
// sizes are the platform's answer, 0 here.
QV_PLATFORM_BUILTIN(F_AdsSlot) {
  if (CheckArgumentKinds(argc, args, {VALUE_REAL})) AdSlotValid(args[0]);
}

QV_PLATFORM_BUILTIN(F_ShopLeaveRating) {
  CheckArgumentKinds(argc, args, {VALUE_STRING, VALUE_STRING, VALUE_STRING, VALUE_STRING});
}

// ---- device and system ----------------------------------------------------------------------------

QV_PLATFORM_BUILTIN(F_GetTimer) {
  // A double holds whole numbers exactly up to 2^53, which is about 285 years of microseconds, so
  // the conversion loses nothing in practice.
  if (CountIs(argc, 0)) SetReal(result, static_cast<double>(Clock_Microseconds()));
}

QV_PLATFORM_BUILTIN(F_GetDevice) {
  if (CountIs(argc, 0)) SetReal(result, -1);  // no device kind on a desktop
}

// No camera roll: -1, also after a count error.
QV_PLATFORM_BUILTIN(F_DevicePicture) {
  SetReal(result, -1);
  CountIs(argc, 0);
}

QV_PLATFORM_BUILTIN(F_OsGetInfo) { SetReal(result, -1); }

QV_PLATFORM_BUILTIN(F_OsGetConfig) {
  if (CountIs(argc, 0)) SetText(result, GameData_Header().configName.c_str());
}

// Even if the returned string is a temporary, it lives until the end of the full expression, so
// the c_str() pointer stays valid throughout the SetText call. The region built-in below depends
// on the same rule.
QV_PLATFORM_BUILTIN(F_OsGetLanguage) { SetText(result, Platform_GetLanguage().c_str()); }
QV_PLATFORM_BUILTIN(F_OsGetRegion) { SetText(result, Platform_GetRegion().c_str()); }
QV_PLATFORM_BUILTIN(F_OsIsNetworkConnected) { SetReal(result, Platform_IsNetworkConnected() ? 1 : 0); }

QV_PLATFORM_BUILTIN(F_OsIsPaused) {
  if (CountIs(argc, 0)) SetReal(result, PlatformServices_Paused() ? 1 : 0);
}

// Serves window_has_focus, which therefore answers 1 without asking the window.
QV_PLATFORM_BUILTIN(F_One) { SetReal(result, 1); }

// The game's code is compiled to native code.
QV_PLATFORM_BUILTIN(F_CodeIsCompiled) {
  if (CountIs(argc, 0)) SetReal(result, 1);
}

QV_PLATFORM_BUILTIN(F_DisplayGetDpiX) { SetReal(result, Platform_GetDpiX()); }
QV_PLATFORM_BUILTIN(F_DisplayGetDpiY) { SetReal(result, Platform_GetDpiY()); }

QV_PLATFORM_BUILTIN(F_DisplaySetGuiSize) {
  // With fewer than two arguments the size stays as it was and nothing is reported. The test also
  // keeps args[1] from being read when it was not passed.
  if (argc < 2) return;
  PlatformServices_SetGuiSize(Truncated(args[0]), Truncated(args[1]));
}

QV_PLATFORM_BUILTIN(F_DisplayGetGuiWidth) {
  int32_t w, h;
  PlatformServices_GuiSize(&w, &h);
  // A negative stored width means that no GUI width is set, and the client width stands in for it;
  // 0 counts as set. The height built-in tests its own axis in the same way, so one axis can
  // follow the window while the other is fixed.
  SetReal(result, w >= 0 ? w : Platform_GetClientWidth());
}

QV_PLATFORM_BUILTIN(F_DisplayGetGuiHeight) {
  int32_t w, h;
  PlatformServices_GuiSize(&w, &h);
  SetReal(result, h >= 0 ? h : Platform_GetClientHeight());
}

// Shared body of the two raw mouse built-ins. The hook delivers both coordinates at once and wantX
// picks the one to answer.
void MouseRaw(ScriptValue& result, int argc, const ScriptValue* args, bool wantX) {
  int32_t x = 0, y = 0;
  const PlatformServiceHooks& h = PlatformServices_Hooks();
  // The order of the tests matters: argc is checked before args[0] is read, and the hook is
  // checked for null before it is called. A missing argument, an absent hook or a pointer the hook
  // turns down all give 0.
  if (argc >= 1 && h.mousePointer != nullptr && h.mousePointer(Truncated(args[0]), &x, &y))
    SetReal(result, wantX ? x : y);
  else
    SetReal(result, 0);
}
QV_PLATFORM_BUILTIN(F_DeviceMouseRawX) { MouseRaw(result, argc, args, true); }
QV_PLATFORM_BUILTIN(F_DeviceMouseRawY) { MouseRaw(result, argc, args, false); }

// The power-save and orientation switches do nothing here; a bad call is ignored unreported.
QV_PLATFORM_BUILTIN(F_PlatformSwitch) {}

// ---- social ---------------------------------------------------------------------------------------

QV_PLATFORM_BUILTIN(F_FacebookStatus) { SetText(result, "IDLE"); }

QV_PLATFORM_BUILTIN(F_ImmersionPlayEffect) {
  // The effect argument is never read; its absence is the one thing that shows.
  if (argc < 1) Error_Display("Too few arguments to immersion_play()", false);
}

QV_PLATFORM_BUILTIN(F_QvsReleaseMode) {
  // One message serves every bad call, including one with too many arguments or with a value that
  // is not a real.
  if (argc != 1 || ScriptValue_Kind(args[0]) != VALUE_REAL) {
    Error_Display("Too few arguments to qvs_release_mode()", false);
    return;
  }
  const PlatformServiceHooks& h = PlatformServices_Hooks();
  // Values above 0.5 ask for release mode and the rest ask to leave it. Without an installed hook
  // the call has no effect.
  if (h.setReleaseMode != nullptr) h.setReleaseMode(args[0].real > 0.5);
}

// ---- digests and Base64 ---------------------------------------------------------------------------

// The one string argument, or null (the result then stays the empty string, unreported).
const char* TextArgument(ScriptValue& result, int argc, const ScriptValue* args) {
  // The result becomes the empty string before any test, so callers can return at once on null and
  // still leave a valid answer. The returned pointer is borrowed from args[0]; callers must not
  // free it or keep it beyond the call.
  SetText(result, "");
  if (argc != 1 || ScriptValue_Kind(args[0]) != VALUE_STRING || args[0].str == nullptr) return nullptr;
  return args[0].str;
}

// The text as 16-bit little-endian units, one per character.
std::vector<uint8_t> Utf16Units(const char* text) {
  std::vector<uint8_t> units;
  // The loop header has no step because UTF8_ReadChar moves p past the character it reads. The
  // loop stops at the terminating 0, which is not added to the units.
  for (const char* p = text; *p != '\0';) {
    const uint16_t c = UTF8_ReadChar(&p);
    // The low byte goes first by explicit shifts, so the bytes, and with them the digest, do not
    // depend on the machine's byte order. U+20AC is stored as AC 20.
    units.push_back(static_cast<uint8_t>(c & 0xFF));
    units.push_back(static_cast<uint8_t>(c >> 8));
  }
  return units;
}

// The length is passed on as 32 bits, so the input has to be smaller than 4 GiB.
std::string Md5Hex(const void* bytes, size_t length) {
  MD5Context ctx;
  MD5_Init(&ctx);
  MD5_Update(&ctx, bytes, static_cast<uint32_t>(length));
  MD5_Final(&ctx);
  // The 16 digest bytes print as 32 hex digits plus the terminating 0. MD5_Final has to run before
  // the digits are made, because it completes the digest.
  char hex[33];
  MD5_HexDigest(&ctx, hex);
  return hex;
}

std::string Sha1Hex(const void* bytes, size_t length) {
  SHA1Context ctx;
  SHA1_Reset(&ctx);
  SHA1_Input(&ctx, bytes, static_cast<uint32_t>(length));
  // Completes the digest, so it must come before the hex step. If it fails, the empty string is
  // returned and the script sees the same answer as for a bad argument.
  if (!SHA1_Result(&ctx)) return std::string();
  // The 20 digest bytes print as 40 hex digits plus the terminating 0.
  char hex[41];
  SHA1_HexDigest(&ctx, hex);
  return hex;
}

using Digest = std::string (*)(const void* bytes, size_t length);

// Hashes the bytes of the text as they are stored, without the terminating 0. The digest function
// is a parameter, so MD5 and SHA-1 share this argument handling.
void DigestUtf8(ScriptValue& result, int argc, const ScriptValue* args, Digest digest) {
  if (const char* text = TextArgument(result, argc, args))
    SetText(result, digest(text, std::strlen(text)).c_str());
}

void DigestUnicode(ScriptValue& result, int argc, const ScriptValue* args, Digest digest) {
  if (const char* text = TextArgument(result, argc, args)) {
    std::vector<uint8_t> units = Utf16Units(text);
    SetText(result, digest(units.data(), units.size()).c_str());
  }
}

// The save area first, then the game folder; the empty string when neither has a readable file.
void DigestFile(ScriptValue& result, int argc, const ScriptValue* args, Digest digest) {
  const char* name = TextArgument(result, argc, args);
  if (name == nullptr) return;
  int32_t size = 0;
  uint8_t* data = nullptr;
  // Existence decides which place is used. Once a save file of this name exists, the game folder
  // is not tried, even if the path cannot be resolved or the read fails; the result is then the
  // empty string.
  if (LoadSave_SaveFileExists(name)) {
    char path[2048];
    if (LoadSave_ResolveSavePath(path, sizeof path, name)) data = LoadSave_ReadWholeFile(path, &size);
  } else if (LoadSave_BundleFileExists(name)) {
    data = LoadSave_ReadBundleFile(name, &size);
  }
  // Nothing could be read, and TextArgument has already left the empty string as the answer.
  if (data == nullptr) return;
  SetText(result, digest(data, static_cast<size_t>(size)).c_str());
  // The reader's buffer belongs to this function. It is released after the digest has been
  // computed from it.
  QV_FREE(data);
}

// The two text forms hash different bytes, so their digests differ even for plain ASCII: "A" is
// the single byte 41 in the UTF-8 form and 41 00 in the Unicode form. A script that compares
// digests has to use the same form on both sides.
QV_PLATFORM_BUILTIN(F_Md5StringUtf8) { DigestUtf8(result, argc, args, Md5Hex); }
QV_PLATFORM_BUILTIN(F_Md5StringUnicode) { DigestUnicode(result, argc, args, Md5Hex); }
QV_PLATFORM_BUILTIN(F_Md5File) { DigestFile(result, argc, args, Md5Hex); }
QV_PLATFORM_BUILTIN(F_Sha1StringUtf8) { DigestUtf8(result, argc, args, Sha1Hex); }
QV_PLATFORM_BUILTIN(F_Sha1StringUnicode) { DigestUnicode(result, argc, args, Sha1Hex); }
QV_PLATFORM_BUILTIN(F_Sha1File) { DigestFile(result, argc, args, Sha1Hex); }

QV_PLATFORM_BUILTIN(F_Base64Encode) {
  const char* text = TextArgument(result, argc, args);
  if (text == nullptr) return;
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  // SetText reads this buffer as a 0-terminated text, so the size from Base64_EncodedSize has to
  // leave room for the terminator as well as for the encoded characters.
  std::vector<char> out(static_cast<size_t>(Base64_EncodedSize(n)), '\0');
  Base64_Encode(text, n, out.data());
  SetText(result, out.data());
}

QV_PLATFORM_BUILTIN(F_Base64Decode) {
  const char* text = TextArgument(result, argc, args);
  if (text == nullptr) return;
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  // Four characters decode to three bytes, and the extra 4 covers an incomplete last group and
  // leaves a 0 at the end. With n = 8 the buffer has 10 bytes for at most 6 decoded ones; with n =
  // 10 it also has 10, for 7. The zero fill is what terminates the text for SetText.
  std::vector<uint8_t> out(static_cast<size_t>(3 * (n / 4) + 4), 0);
  Base64_Decode(text, static_cast<int32_t>(out.size()), out.data(), true);
  SetText(result, reinterpret_cast<const char*>(out.data()));  // up to the first 0 byte
}

// ---- analytics ------------------------------------------------------------------------------------

QV_PLATFORM_BUILTIN(F_AnalyticsEvent) { SetText(result, ""); }

// A name and (key, value) pairs; a trailing odd argument is ignored. The platform's analytics
// take nothing here, so only a malformed pair shows.
QV_PLATFORM_BUILTIN(F_AnalyticsEventExt) {
  SetText(result, "");
  // A call without a text as the event name ends here with the empty string and no message.
  if (argc < 1 || ScriptValue_Kind(args[0]) != VALUE_STRING) return;
  // Six arguments give (6 - 1) / 2 = 2 pairs: args[1] with args[2], then args[3] with args[4]. The
  // leftover args[5] is never looked at.
  const int pairs = (argc - 1) / 2;
  for (int i = 0; i < pairs; ++i) {
    const ScriptValue& key = args[1 + 2 * i];
    const ScriptValue& value = args[2 + 2 * i];
    if (ScriptValue_Kind(key) != VALUE_STRING || ScriptValue_Kind(value) != VALUE_REAL) {
      // The first bad pair ends the scan, so a call shows at most one message.
      Error_Display("malformed analytics parameter must be string, number pair", false);
      return;
    }
  }
}

// ---- tiles ----------------------------------------------------------------------------------------

enum class TileArgs { Text, Real, TextAndReal, Images };

// One row per tile built-in: its script name, the argument shape TileCall checks, and the log line
// for a call that does not match. Each line carries its own line end, since the output format adds
// none.
struct TileBuiltin {
  const char* name;
  TileArgs args;
  const char* wrongLine;
};

// A row's position is also the template index of its routine, and both the count and the
// registration entries are derived from this table. A new row therefore needs no further code
// unless it brings a new argument shape.
constexpr TileBuiltin kTiles[] = {
    {"winphone_tile_title", TileArgs::Text, "incorrect arguments to winphone_tile_title( title )\n"},
    {"winphone_tile_count", TileArgs::Real, "incorrect arguments to winphone_tile_count( count )\n"},
    {"winphone_tile_back_title", TileArgs::Text, "incorrect arguments to winphone_tile_back_title( title )\n"},
    {"winphone_tile_back_content", TileArgs::Text, "incorrect arguments to winphone_tile_back_content( content )\n"},
    {"winphone_tile_back_content_wide", TileArgs::Text,
     "incorrect arguments to winphone_tile_back_content_wide( content )\n"},
    {"winphone_tile_front_image", TileArgs::Text, "incorrect arguments to winphone_tile_front_image( filename )\n"},
    {"winphone_tile_front_image_small", TileArgs::Text,
     "incorrect arguments to winphone_tile_front_image_small( filename )\n"},
    {"winphone_tile_front_image_wide", TileArgs::Text,
     "incorrect arguments to winphone_tile_front_image_wide( filename )\n"},
    {"winphone_tile_back_image", TileArgs::Text, "incorrect arguments to winphone_tile_back_image( filename )\n"},
    {"winphone_tile_back_image_wide", TileArgs::Text,
     "incorrect arguments to winphone_tile_back_image_wide( filename )\n"},
    {"winphone_tile_background_color", TileArgs::Real,
     "incorrect arguments to winphone_tile_background_color( color )\n"},
    {"winphone_tile_icon_image", TileArgs::Text, "incorrect arguments to winphone_tile_icon_image( filename )\n"},
    {"winphone_tile_small_icon_image", TileArgs::Text,
     "incorrect arguments to winphone_tile_small_icon_image( filename )\n"},
    {"winphone_tile_wide_content", TileArgs::TextAndReal,
     "incorrect arguments to winphone_tile_wide_content( content, index )\n"},
    {"winphone_tile_cycle_images", TileArgs::Images,
     "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n"},
    {"winphone_tile_small_background_image", TileArgs::Text,
     "incorrect arguments to winphone_tile_small_background_image( filename )\n"},
};
constexpr int kTileCount = static_cast<int>(std::size(kTiles));

bool IsKind(const ScriptValue& v, uint32_t kind) { return ScriptValue_Kind(v) == kind; }

// Checks a call against the row's shape and logs one line in either case; no tile is changed and
// no result is set. In each shape argc is tested before args is read, so a short call never
// reaches an argument that was not passed.
void TileCall(const TileBuiltin& tile, int argc, const ScriptValue* args) {
  bool right = false;
  switch (tile.args) {
    case TileArgs::Text: right = argc == 1 && IsKind(args[0], VALUE_STRING); break;
    case TileArgs::Real: right = argc == 1 && IsKind(args[0], VALUE_REAL); break;
    case TileArgs::TextAndReal:
      right = argc == 2 && IsKind(args[0], VALUE_STRING) && IsKind(args[1], VALUE_REAL);
      // This shape and Images raise a runtime report in addition to the log line, while a wrong
      // Text or Real call is only logged. Here the report tells a wrong count from a wrong kind.
      if (!right) Error_ReportRuntime(argc != 2 ? "Illegal argument count" : "Illegal argument type", false);
      break;
    case TileArgs::Images:
      // One to nine arguments are accepted. The kind test covers the first one; the kinds of the
      // others are not looked at.
      right = argc >= 1 && argc <= 9 && IsKind(args[0], VALUE_STRING);
      if (!right) Error_ReportRuntime("Illegal argument count", false);
      break;
  }
  // The row's line is passed as an argument to "%s" and not as the format, so its characters are
  // printed unchanged.
  Core_GeneralLog()->Output("%s", right ? "Windows Phone functionality not supported on this platform\n" : tile.wrongLine);
}

// A registered routine is a plain function pointer and carries no data of its own, so the row it
// serves is fixed as a template argument. Each row gets its own instance.
template <int I>
QV_PLATFORM_BUILTIN(F_Tile) {
  TileCall(kTiles[I], argc, args);
}

// ---- registration ---------------------------------------------------------------------------------

// The world registers its device-mouse built-ins here (aliases first, later the plain names).
void DeviceMousePlace(bool aliases) {
  // The hook is optional: without it no device-mouse name is registered at this place and start-up
  // carries on.
  if (PlatformServices_Hooks().registerDeviceMouse) PlatformServices_Hooks().registerDeviceMouse(aliases);
}

// Expands the index sequence into one entry per row of kTiles, at compile time. Row 0 becomes
// winphone_tile_title with F_Tile<0> and 1 argument. TextAndReal rows register 2 arguments, and
// Images rows register -1 because their count varies, as analytics_event_ext does.
template <int... I>
constexpr auto TileRegistrations(std::integer_sequence<int, I...>) {
  return std::array<BuiltinEntry, sizeof...(I)>{
      BuiltinEntry{kTiles[I].name, F_Tile<I>,
                   kTiles[I].args == TileArgs::TextAndReal ? 2 : kTiles[I].args == TileArgs::Images ? -1 : 1}...};
}

// In registration order up to the device-mouse built-ins; names that share a routine are aliases.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kBeforeDeviceMouse[] = {
    {"Nimbic_AddVirtualKey", F_VirtualKeyAdd, 5},
    {"Nimbic_DeleteVirtualKey", F_VirtualKeyDelete, 1},
    {"Nimbic_ShowVirtualKey", F_VirtualKeyShow, 1},
    {"Nimbic_HideVirtualKey", F_VirtualKeyHide, 1},
    {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"virtual_key_show", F_VirtualKeyShow, 1},
    {"virtual_key_hide", F_VirtualKeyHide, 1},
    {"Nimbic_LoginAchievements", F_CountedZero<0>, 0},
    {"Nimbic_LogoutAchievements", F_CountedZero<0>, 0},
    {"Nimbic_PostAchievement", F_AchievementPost, 2},
    {"Nimbic_PostScore", F_AchievementPost, 2},
    {"Nimbic_AchievementsAvailable", F_AchievementAvailable, 0},
    {"achievement_available", F_AchievementAvailable, 0},
    {"achievement_post_score", F_AchievementPost, 2},
    {"achievement_post", F_AchievementPost, 2},
    {"achievement_increment", F_AchievementPost, 2},
    {"achievement_event", F_AchievementEvent, 1},
    {"achievement_login", F_CountedZero<0>, 0},
    {"achievement_logout", F_CountedZero<0>, 0},
    {"achievement_reset", F_Zero, 0},
    {"achievement_show_achievements", F_Zero, 0},
    {"achievement_show", F_Zero, 2},
    {"achievement_show_leaderboards", F_Zero, 0},
    {"achievement_load_friends", F_Zero, 0},
    {"achievement_load_leaderboard", F_Zero, 4},
    {"achievement_get_pic", F_Zero, 1},
    {"achievement_get_info", F_Zero, 1},
    {"achievement_load_progress", F_Zero, 0},
    {"achievement_send_challenge", F_Zero, 5},
    {"achievement_get_challenges", F_Zero, 0},
    {"achievement_show_challenge_notifications", F_Zero, 3},
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
    {"Nimbic_OpenURL", F_UrlOpen, 1},
    {"Nimbic_OpenURL_ext", F_UrlOpenExt, 2},
    {"Nimbic_OpenURL_full", F_UrlOpenExt, 3},
    {"url_open", F_UrlOpen, 1},
    {"url_open_ext", F_UrlOpenExt, 2},
    {"url_open_full", F_UrlOpenExt, 3},
    {"url_get_domain", F_UrlGetDomain, 1},
    {"Nimbic_EnableAds", F_NimbicEnableAds, 5},
    {"Nimbic_DisableAds", F_AdsSlot, 0},
    {"Nimbic_LeaveRating", F_ShopLeaveRating, 4},
    {"ads_enable", F_AdsEnable, 3},
    {"ads_disable", F_AdsSlot, 1},
    {"ads_event", F_CountedZero<1>, 1},
    {"ads_event_preload", F_CountedZero<1>, 1},
    {"ads_get_display_width", F_AdsSlot, 1},
    {"ads_get_display_height", F_AdsSlot, 1},
    {"ads_move", F_AdsMove, 3},
    {"ads_interstitial_available", F_Zero, 0},
    {"ads_interstitial_display", F_Zero, 0},
    {"ads_engagement_available", F_Zero, 1},
    {"ads_engagement_launch", F_Zero, 1},
    {"ads_engagement_active", F_Zero, 1},
    {"ads_setup", F_Zero, 2},
    {"ads_set_reward_callback", F_Zero, 1},
    {"playhaven_add_notification_badge", F_Zero, 5},
    {"playhaven_hide_notification_badge", F_Zero, 0},
    {"playhaven_update_notification_badge", F_Zero, 0},
    {"playhaven_position_notification_badge", F_Zero, 4},
    {"pocketchange_display_reward", F_Zero, 0},
    {"pocketchange_display_shop", F_Zero, 0},
    {"clickable_add", F_Zero, 6},
    {"clickable_add_ext", F_Zero, 8},
    {"clickable_change", F_Zero, 4},
    {"clickable_change_ext", F_Zero, 5},
    {"clickable_delete", F_Zero, 1},
    {"clickable_exists", F_Zero, 1},
    {"shop_leave_rating", F_ShopLeaveRating, 4},
    {"Nimbic_GetTimer", F_GetTimer, 0},
    {"Nimbic_GetPlatform", F_CountedZero<0>, 0},
    {"Nimbic_GetDevice", F_GetDevice, 0},
    {"Nimbic_GetCPUDetails", F_CountedZero<0>, 0},
    {"Nimbic_GetConfig", F_OsGetConfig, 0},
    {"get_timer", F_GetTimer, 0},
    {"os_get_config", F_OsGetConfig, 0},
    {"os_get_info", F_OsGetInfo, 0},
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"display_get_dpi_x", F_DisplayGetDpiX, 0},
    {"display_get_dpi_y", F_DisplayGetDpiY, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2},
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0},
    {"code_is_compiled", F_CodeIsCompiled, 0},
    {"Nimbic_SelectPicture", F_DevicePicture, 0},
    {"Nimbic_GetPictureSprite", F_DevicePicture, 0},
    {"device_ios_get_imagename", F_DevicePicture, 0},
    {"device_ios_get_image", F_DevicePicture, 0},
    {"Nimbic_OF_StartDashboard", F_CountedZero<0>, 0},
    {"Nimbic_OF_AddAchievement", F_CountedZero<2>, 2},
    {"Nimbic_OF_AddLeaderboard", F_AchievementMapLeaderboard, 3},
    {"Nimbic_OF_SendChallenge", F_CountedZero<3>, 3},
    {"Nimbic_OF_SendInvite", F_CountedZero<1>, 1},
    {"Nimbic_OF_SendSocial", F_CountedZero<3>, 3},
    {"Nimbic_OF_SetURL", F_CountedZero<1>, 1},
    {"Nimbic_OF_AcceptChallenge", F_OpenfeintAcceptChallenge, 0},
    {"Nimbic_OF_IsOnline", F_CountedZero<0>, 0},
    {"Nimbic_OF_SendChallengeResult", F_CountedZero<2>, 2},
    {"openfeint_start", F_CountedZero<0>, 0},
    {"achievement_map_achievement", F_CountedZero<2>, 2},
    {"achievement_map_leaderboard", F_AchievementMapLeaderboard, 3},
    {"openfeint_send_challenge", F_CountedZero<3>, 3},
    {"openfeint_send_invite", F_CountedZero<1>, 1},
    {"openfeint_send_social", F_CountedZero<3>, 3},
    {"openfeint_set_url", F_CountedZero<1>, 1},
    {"openfeint_accept_challenge", F_OpenfeintAcceptChallenge, 0},
    {"achievement_login_status", F_CountedZero<0>, 0},
    {"openfeint_send_result", F_CountedZero<2>, 2},
};

// Tilt readings and the keypad flag come only from sensors this system lacks: always 0.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kBetweenDeviceMouse[] = {
    {"Nimbic_MouseXRaw", F_DeviceMouseRawX, 1},
    {"Nimbic_MouseYRaw", F_DeviceMouseRawY, 1},
    {"Nimbic_GetTiltX", F_CountedZero<0>, 0},
    {"Nimbic_GetTiltY", F_CountedZero<0>, 0},
    {"Nimbic_GetTiltZ", F_CountedZero<0>, 0},
    {"Nimbic_IsKeypadOpen", F_Zero, 0},
};

// Follows the plain device-mouse names. Many rows share a routine: the raw mouse and pause names
// reuse those of their older aliases, and built-ins without any effect here are bound to a routine
// that checks at most the argument count.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kAfterDeviceMouse[] = {
    {"device_mouse_raw_x", F_DeviceMouseRawX, 1},
    {"device_mouse_raw_y", F_DeviceMouseRawY, 1},
    {"device_get_tilt_x", F_CountedZero<0>, 0},
    {"device_get_tilt_y", F_CountedZero<0>, 0},
    {"device_get_tilt_z", F_CountedZero<0>, 0},
    {"device_is_keypad_open", F_Zero, 0},
    {"facebook_init", F_Zero, 0},
    {"facebook_login", F_CountedZero<1>, 1},
    {"facebook_status", F_FacebookStatus, 0},
    {"facebook_graph_request", F_CountedZero<4>, 4},
    {"facebook_dialog", F_CountedZero<3>, 3},
    {"facebook_logout", F_CountedZero<0>, 0},
    {"facebook_user_id", F_CountedEmptyString, 0},
    {"facebook_accesstoken", F_CountedEmptyString, 0},
    {"facebook_launch_offerwall", F_Zero, 1},
    {"facebook_post_message", F_CountedZero<7>, 7},
    {"facebook_send_invite", F_CountedZero<5>, 5},
    {"Nimbic_OSPauseEvent", F_OsIsPaused, 0},
    {"os_is_paused", F_OsIsPaused, 0},
    {"window_has_focus", F_One, 0},
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_Md5StringUnicode, 1},
    {"md5_string_utf8", F_Md5StringUtf8, 1},
    {"md5_file", F_Md5File, 1},
    {"sha1_string_unicode", F_Sha1StringUnicode, 1},
    {"sha1_string_utf8", F_Sha1StringUtf8, 1},
    {"sha1_file", F_Sha1File, 1},
    {"os_is_network_connected", F_OsIsNetworkConnected, 0},
    {"os_powersave_enable", F_PlatformSwitch, 1},
    {"os_lock_orientation", F_PlatformSwitch, 1},
    {"analytics_event", F_AnalyticsEvent, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
};

// Kept apart from kAfterDeviceMouse because the tile table is registered between the two.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kAfterTiles[] = {
    {"vexmoorLogin", F_EmptyString, 2},
    {"vexmoorSave", F_EmptyString, 2},
    {"vexmoorLoad", F_EmptyString, 1},
    {"vexmoorIsLoggedIn", F_EmptyString, 0},
    {"vexmoorIsLoaded", F_EmptyString, 0},
    {"immersion_play_effect", F_ImmersionPlayEffect, 1},
    {"immersion_stop", F_Zero, 0},
    {"qvs_release_mode", F_QvsReleaseMode, 1},
};

}  // namespace

void InitNimbicFunctions() {
  // The reset stands ahead of the cache load and Platform_Init, so it cannot clear anything they
  // set up. All three run before the first built-in is registered.
  PlatformServices_Reset();
  Nimbic_LoadAchievementCache();
  Platform_Init();
  Builtin_RegisterAll(kBeforeDeviceMouse);
  // The registerDeviceMouse hook has to be installed by now. It is called twice, here for the
  // aliases and below for the plain names, so that the world's entries land at their two places in
  // the order.
  DeviceMousePlace(true);
  Builtin_RegisterAll(kBetweenDeviceMouse);
  DeviceMousePlace(false);
  Builtin_RegisterAll(kAfterDeviceMouse);
  // Static storage keeps the table in place after this function returns, and constexpr has it
  // built by the compiler and not at start-up.
  QV_REGISTRATION_TABLE static constexpr auto kTileTable =
      TileRegistrations(std::make_integer_sequence<int, kTileCount>{});
  Builtin_RegisterAll(kTileTable);
  Builtin_RegisterAll(kAfterTiles);
}
