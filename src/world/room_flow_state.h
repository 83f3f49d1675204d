// Rooms kept across room changes and the persistent instances carried into the next room.
#pragma once

#include <vector>

class CInstance;
class CRoom;

struct RoomFlowState {
  std::vector<CRoom*> kept;         // by room index: the current room and visited persistent rooms
  std::vector<CInstance*> carried;  // unlinked copies of the persistent instances of the last room
};
