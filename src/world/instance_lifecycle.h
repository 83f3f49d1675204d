// Creating, destroying and changing instances of the current room, with their events.
#pragma once

#include <cstdint>

class CInstance;

// A new instance in the current room with its create event run; null (and a report) for an
// object that does not exist or when no room is current.
CInstance* Instance_Create(int32_t objectIndex, float x, float y);
// The same with speed, then direction, set before the create event runs.
struct InstanceMotion {
  float speed = 0;
  float direction = 0;
};
CInstance* Instance_CreateMoving(int32_t objectIndex, float x, float y, const InstanceMotion* motion);
// Raises the destroy event once and marks the instance; the room deletes it at the next purge.
void Instance_Destroy(CInstance* inst);
void Instance_ChangeObject(CInstance* inst, int32_t objectIndex, bool performEvents);
// The live instance with that id, or null.
CInstance* Instance_FindLive(int32_t id);
