// Shared by the units of the platform-service built-ins: result helpers, the routines each unit
// defines for the registration table, and the state the units share.
#pragma once

#include <cstdint>

#include "core/builtin_result.h"
#include "core/script_value.h"
#include "lib/platform_services.h"

class CInstance;

bool PlatformServices_AchievementsEnabled();
void PlatformServices_SetGuiSize(int32_t width, int32_t height);

#define QV_PLATFORM_BUILTIN(name) void name(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args)

// Virtual keys, achievements, cloud and URLs (platform_services.cpp).
QV_PLATFORM_BUILTIN(F_VirtualKeyAdd);
QV_PLATFORM_BUILTIN(F_VirtualKeyDelete);
QV_PLATFORM_BUILTIN(F_VirtualKeyShow);
QV_PLATFORM_BUILTIN(F_VirtualKeyHide);
QV_PLATFORM_BUILTIN(F_AchievementAvailable);
QV_PLATFORM_BUILTIN(F_AchievementPost);
QV_PLATFORM_BUILTIN(F_AchievementEvent);
QV_PLATFORM_BUILTIN(F_AchievementMapLeaderboard);
QV_PLATFORM_BUILTIN(F_OpenfeintAcceptChallenge);
QV_PLATFORM_BUILTIN(F_CloudFileSave);
QV_PLATFORM_BUILTIN(F_CloudStringSave);
QV_PLATFORM_BUILTIN(F_CloudSynchronise);
QV_PLATFORM_BUILTIN(F_UrlOpen);
QV_PLATFORM_BUILTIN(F_UrlOpenExt);
QV_PLATFORM_BUILTIN(F_UrlGetDomain);
