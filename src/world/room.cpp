#include "world/room.h"

#include "core/memory_manager.h"
#include "world/instance.h"

int32_t LastTileId = 0;  // set from the game-data header

CRoom::~CRoom() {
  // Instances, the physics world and the stored record are released by the room's owner
  // (entering and leaving rooms); here only the texts and arrays the room itself holds.
  QV_FREE(caption);
  QV_FREE(creation_code_text);
  QV_FREE(name);
  QV_FREE(to_create);
  QV_FREE(tiles);
}

void RoomInstanceList_Append(RoomInstanceList* list, CInstance* inst) {
  inst->prev = list->last;
  inst->next = nullptr;
  (list->last ? list->last->next : list->first) = inst;
  list->last = inst;
  ++list->count;
}

void RoomInstanceList_Unlink(RoomInstanceList* list, CInstance* inst) {
  (inst->prev ? inst->prev->next : list->first) = inst->next;
  (inst->next ? inst->next->prev : list->last) = inst->prev;
  inst->next = inst->prev = nullptr;
  --list->count;
}
