// The platform layer under the platform-service built-ins: each built-in that needs the device
// or the operating system asks one operation here. This system has no achievements, adverts,
// social services or sensors, so only the URL opener, the locale, the kernel version, the
// network state and the window's client size do real work; the fixed answers of the other
// operations sit in the built-ins themselves.
#pragma once

#include <cstdint>
#include <string>

// Clears the achievements enabled flag (nothing here can post achievements).
void Platform_Init();
// The player id that prefixes the achievements cache file's name.
const char* Platform_GetPlayerId();

// Hands an address to the system's opener (xdg-open, never a shell), leaving full screen first.
// The built-ins decide which addresses may be opened; the outcome is not passed on.
void Platform_OpenURL(const char* url);
// Tests stand in for the system's opener; null restores it.

// The kernel's major * 65536 + minor, -1 when unknown.
double Platform_GetOSVersion();
// The user's language code from the locale ("--" when it is not in the language table) and
// the two-letter territory ("" when the locale names none).
std::string Platform_GetLanguage();
std::string Platform_GetRegion();
// The same from a locale name such as "de_DE.UTF-8".
std::string Platform_LanguageForLocale(const char* locale);
std::string Platform_RegionForLocale(const char* locale);
// The language table: the code of the first row with that primary language identifier, or
// null when no row has it.
const char* Platform_LanguageCodeForId(int32_t id);

double Platform_GetDpiX();
double Platform_GetDpiY();
bool Platform_IsNetworkConnected();
// The window's client size as the graphics layer recorded it.
double Platform_GetClientWidth();
double Platform_GetClientHeight();
