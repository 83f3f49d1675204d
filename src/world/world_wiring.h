// What the composition root connects the world to, kept in one place: the services each step
// stage calls, the resource tables' answers, and where the built-in variables read state that
// lives outside the world. Filled by src/main/runner_wiring.cpp through the setters of the three
// headers below.
#pragma once

#include "world/builtin_variables.h"
#include "world/world_hooks.h"
#include "world/world_resources.h"

struct WorldWiring {
  WorldHooks hooks;
  WorldResourceQueries queries;
  BuiltinVariableSources sources;
};

WorldWiring& World_Wiring();
