// The physics module as this process found it: opened once, never closed (its worlds may live to
// exit).
#pragma once

#include "world/physics_module.h"
#include "world/world_hooks.h"

struct PhysicsLink {
  const PhysicsModule* module = nullptr;
  bool tried = false;
  WorldHooks hooks;  // the module's own entries, filled when it opens
};
