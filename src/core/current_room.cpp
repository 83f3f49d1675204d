/*
 * Holds one process-wide copy of the room operations; null restores the all-null defaults.
 */
#include "core/current_room.h"

namespace {
CurrentRoomOps& Ops() {
  static CurrentRoomOps ops;
  return ops;
}
}  // namespace

void CurrentRoom_SetOps(const CurrentRoomOps* ops) { Ops() = ops ? *ops : CurrentRoomOps(); }
const CurrentRoomOps& CurrentRoom_Ops() { return Ops(); }
