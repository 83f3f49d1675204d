// The narrow view of the world that the core and the script engine use: instances, the current
// room's instance list, object families, the pending-change lists and the event being run. The
// world registers its table at start-up; until then (and in unit tests without a world) an empty
// world answers: no instances, no objects, no event.
#pragma once

#include "core/world_interface_table.h"

// Registers the world's table (copied); null returns to the empty world. A registered table sets
// every field (the start-up check reports one left null) but familyActive, which is made of the
// walk by cursor when null.
void World_RegisterInterface(const WorldInterface* table);
// The table in force; every entry is callable.
const WorldInterface& World();
// The answers of a world without instances, rooms or objects (the table before one registers).
const WorldInterface& World_EmptyInterface();
