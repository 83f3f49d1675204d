// Adds the event look-ups that the library's event built-ins need (performing an event from a
// given object's handler chain, an object's parent) to the world's table in force.
#pragma once

// Call after World_RegisterCoreInterface; registering the core table again drops them.
void World_RegisterEventLookups();
