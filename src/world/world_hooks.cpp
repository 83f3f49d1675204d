/*
 * Keeps the hook table in the world state; setting it replaces the whole table.
 */
#include "world/world_hooks.h"

#include "world/world_wiring.h"
#include "world/world_state.h"

WorldWiring& World_Wiring() { return World_State().wiring; }

void World_SetHooks(const WorldHooks& hooks) { World_Wiring().hooks = hooks; }
const WorldHooks& World_Hooks() { return World_Wiring().hooks; }
