/*
 * Turns locale names into language codes and regions, hands addresses to the system's opener, and
 * answers a few device questions from fixed values, system calls or the graphics layer's record. A
 * language is looked up in two stages: the locale's letters become a numeric identifier, then the
 * identifier becomes the code of the first row that has it, so several spellings end in one code.
 * The opener is taken from the platform-service hooks on each call, with File_ShellOpen as the
 * fallback. Nothing is cached here, so each answer reflects the moment of the call.
 */
#include "lib/platform_layer.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "core/memory_manager.h"
#include "data/file_system.h"
#include "gfx/graphics_device.h"
#include "lib/platform_services.h"
#include "platform/system_info.h"

namespace {

struct LanguageRow {
  int32_t id;  // primary language identifier (the low 10 bits of a locale identifier)
  const char* code;
};

// Searched from the top: an identifier answers the first row that has it, so the second rows of
// 46 ("hsb") and 3 ("ca") are never reached by identifier.
constexpr LanguageRow kLanguages[] = {
    {54, "af"},   {28, "sq"},  {132, "gsw"}, {94, "am"},   {1, "ar"},    {43, "hy"},  {77, "as"},
    {44, "az"},   {109, "ba"}, {45, "eu"},   {35, "be"},   {69, "bn"},   {126, "br"}, {2, "bg"},
    {146, "ku"},  {92, "chr"}, {3, "ca"},    {4, "zh"},    {131, "co"},  {26, "hr"},  {5, "cs"},
    {6, "da"},    {140, "prs"}, {101, "dv"}, {19, "nl"},   {9, "en"},    {37, "et"},  {56, "fo"},
    {100, "fil"}, {11, "fi"},  {12, "fr"},   {98, "fy"},   {86, "gl"},   {55, "ka"},  {7, "de"},
    {8, "el"},    {111, "kl"}, {71, "gu"},   {104, "ha"},  {117, "haw"}, {13, "he"},  {57, "hi"},
    {14, "hu"},   {15, "is"},  {112, "ig"},  {33, "id"},   {93, "iu"},   {60, "ga"},  {52, "xh"},
    {53, "zu"},   {16, "it"},  {17, "ja"},   {75, "kn"},   {63, "kk"},   {83, "kh"},  {134, "qut"},
    {135, "rw"},  {87, "kok"}, {18, "ko"},   {64, "ky"},   {84, "lo"},   {38, "lv"},  {39, "lt"},
    {46, "dsb"},  {110, "lb"}, {47, "mk"},   {62, "ms"},   {76, "ml"},   {58, "mt"},  {129, "mi"},
    {122, "arn"}, {78, "mr"},  {124, "moh"}, {80, "mn"},   {97, "ne"},   {20, "no"},  {130, "oc"},
    {72, "or"},   {99, "ps"},  {21, "pl"},   {22, "pt"},   {103, "ff"},  {70, "pa"},  {107, "quz"},
    {24, "ro"},   {23, "rm"},  {25, "ru"},   {133, "sah"}, {59, "smn"},  {79, "sa"},  {108, "nso"},
    {50, "tn"},   {91, "si"},  {27, "sk"},   {36, "sl"},   {10, "es"},   {65, "sw"},  {29, "sv"},
    {90, "syr"},  {40, "tg"},  {95, "tzm"},  {73, "ta"},   {68, "tt"},   {74, "te"},  {30, "th"},
    {81, "bo"},   {115, "ti"}, {31, "tr"},   {66, "tk"},   {34, "uk"},   {46, "hsb"}, {32, "ur"},
    {128, "ug"},  {67, "uz"},  {3, "ca"},    {42, "vi"},   {82, "cy"},   {136, "wo"}, {120, "ii"},
    {106, "yo"},
};
// Fails the build when a row is lost or added by accident. Row order matters as well as the count,
// because the lookup by identifier stops at the first match.
static_assert(std::size(kLanguages) == 120);

// Locale language codes that are not a row's code but share a row's identifier.
constexpr LanguageRow kLocaleAliases[] = {
    {26, "sr"}, {26, "bs"}, {20, "nb"}, {20, "nn"}, {83, "km"}, {100, "tl"},
    {59, "se"}, {13, "iw"}, {33, "in"}, {146, "ckb"},
};


// "de_DE.UTF-8@euro" -> language "de", territory "DE".
void SplitLocale(const char* locale, std::string* language, std::string* territory) {
  // Both outputs are cleared before anything can return, so a null or malformed locale leaves
  // empty strings rather than old text.
  language->clear();
  territory->clear();
  const char* p = locale != nullptr ? locale : "";
  // The cast to unsigned char is needed because isalpha is undefined for negative char values. The
  // terminating zero is not a letter, so it ends the loop.
  while (std::isalpha(static_cast<unsigned char>(*p)))
    language->push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p++))));
  // Only an underscore introduces a territory: "de-DE" gives language "de" and an empty territory.
  if (*p != '_') return;
  ++p;
  while (std::isalpha(static_cast<unsigned char>(*p)))
    territory->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p++))));
}

// Maps a lower-case code to its identifier, main table first. "nb" is found only among the
// aliases, gives 20, and comes back from the lookup by identifier as "no".
int32_t IdForCode(const std::string& code) {
  for (const LanguageRow& r : kLanguages)
    if (code == r.code) return r.id;
  for (const LanguageRow& r : kLocaleAliases)
    if (code == r.code) return r.id;
  // No row has a negative identifier, so -1 makes the following lookup return null and the caller
  // answer "--".
  return -1;
}

void SystemOpener(const char* url) {
  GR_D3D_LeaveFullScreen();
  char* folder = File_GetCurrentDirectory();
  const auto open = PlatformServices_Hooks().shellOpen;
  (open ? open : File_ShellOpen)(url, nullptr, folder);
  // The folder text belongs to this function and is released only after the opener has returned,
  // since the opener is given the pointer.
  QV_FREE(folder);
}

}  // namespace

void Platform_Init() { PlatformServices_SetAchievementsEnabled(false); }

const char* Platform_GetPlayerId() { return "player"; }

void Platform_OpenURL(const char* url) {
  if (url == nullptr) return;
  SystemOpener(url);
}

double Platform_GetOSVersion() {
  int major = 0, minor = 0;
  if (!platform::System_KernelVersion(&major, &minor)) return -1;
  // Kernel 5.15 gives 5 * 65536 + 15 = 327695.
  return static_cast<double>(major) * 65536.0 + minor;
}

const char* Platform_LanguageCodeForId(int32_t id) {
  for (const LanguageRow& r : kLanguages)
    if (r.id == id) return r.code;
  return nullptr;
}

std::string Platform_LanguageForLocale(const char* locale) {
  std::string language, territory;
  SplitLocale(locale, &language, &territory);
  const char* code = Platform_LanguageCodeForId(IdForCode(language));
  return code != nullptr ? code : "--";
}

std::string Platform_RegionForLocale(const char* locale) {
  std::string language, territory;
  SplitLocale(locale, &language, &territory);
  return territory;
}

// The temporary locale string lives until the end of the full expression, so its c_str() stays
// valid during the call; the returned string is separate from it.
std::string Platform_GetLanguage() { return Platform_LanguageForLocale(platform::System_LocaleName().c_str()); }
std::string Platform_GetRegion() { return Platform_RegionForLocale(platform::System_LocaleName().c_str()); }

double Platform_GetDpiX() { return 96; }
double Platform_GetDpiY() { return 96; }

bool Platform_IsNetworkConnected() { return platform::System_NetworkConnected(); }

double Platform_GetClientWidth() { return g_Graphics.clientWidth; }
double Platform_GetClientHeight() { return g_Graphics.clientHeight; }
