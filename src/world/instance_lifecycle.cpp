/*
 * Makes, destroys and changes instances, placing each event around the state change it belongs to.
 * Event 0 runs after an instance is made or has changed object; event 1 runs before it is marked
 * destroyed or loses its old object. Destroying only marks the instance and frees nothing here.
 */
#include "world/instance_lifecycle.h"

#include <string>

#include "core/error_report.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"

CInstance* Instance_Create(int32_t objectIndex, float x, float y) {
  return Instance_CreateMoving(objectIndex, x, y, nullptr);
}

CInstance* Instance_CreateMoving(int32_t objectIndex, float x, float y, const InstanceMotion* motion) {
  if (!Object_Exists(objectIndex)) {
    Error_ReportRuntime(("Creating instance for non-existing object: " + std::to_string(objectIndex)).c_str(), false);
    return nullptr;
  }
  CRoom* room = Room_Current();
  if (!room) return nullptr;
  CInstance* inst = room->CreateInstance(x, y, objectIndex);
  if (motion) {
    inst->SetSpeed(motion->speed);
    inst->SetDirection(motion->direction);
  }
  Instance_PerformEvent(inst, inst, 0, 0);
  inst->create_done = true;
  return inst;
}

void Instance_Destroy(CInstance* inst) {
  if (!inst || inst->destroy_started) return;
  // Set before the event, so a destroy call made from inside it returns at the check above instead
  // of raising the event again.
  inst->destroy_started = true;
  Instance_PerformEvent(inst, inst, 1, 0);
  inst->SetMarkedDestroyed(true);
}

void Instance_ChangeObject(CInstance* inst, int32_t objectIndex, bool performEvents) {
  if (!inst) return;
  if (!Object_Exists(objectIndex)) {
    Error_ReportRuntime(("Asking to change into non-existing object: " + std::to_string(objectIndex)).c_str(), false);
    return;
  }
  if (objectIndex == inst->object_index) return;
  if (performEvents && !inst->destroy_started) Instance_PerformEvent(inst, inst, 1, 0);
  inst->ChangeObject(objectIndex);
  if (performEvents) Instance_PerformEvent(inst, inst, 0, 0);
}

CInstance* Instance_FindLive(int32_t id) {
  CInstance* i = InstanceHash::Find(id);
  // The hash holds deactivated instances too, so one that is found may still be refused.
  return (i && i->IsActive()) ? i : nullptr;
}
