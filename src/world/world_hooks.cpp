#include "world/world_hooks.h"

namespace {
WorldHooks g_Hooks;
}

void World_SetHooks(const WorldHooks& hooks) { g_Hooks = hooks; }
const WorldHooks& World_Hooks() { return g_Hooks; }
