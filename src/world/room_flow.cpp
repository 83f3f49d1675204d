/*
 * Carries a game from room to room, making run-time rooms from templates and running the start and
 * end events in a fixed order. Run_RoomEnd moves persistent instances out of the current room as
 * copies, and the next Run_RoomStart puts them into the room it enters. Both work on the shared
 * Flow() state: a table of rooms by index, whose empty slots mean "build from the template", and
 * the carried copies. Events run only while a room is current, and Purge follows the event passes
 * so that destroyed instances are gone before the next one.
 */
#include "world/io_input.h"
#include "world/particles.h"
#include "world/room_draw.h"
#include "world/room_flow.h"

#include <initializer_list>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_globals.h"
#include "core/script_value.h"
#include "script/code_run.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_state.h"
#include "world/run_step.h"
#include "world/world_hooks.h"
#include "world/world_state.h"

namespace {

RoomFlowState& Flow() { return World_State().roomFlow; }

void Purge() {
  if (CRoom* r = Room_Current()) r->PurgeDestroyed();
}

// The list owns its copies. Emptying it after the deletes makes a second call harmless.
void DropCarried() {
  for (CInstance* c : Flow().carried) delete c;
  Flow().carried.clear();
}

// The instance stands as both self and other. The result is unused but may hold a string, so it is
// freed.
void RunCode(CInstance* self, CCode* code) {
  if (!code) return;
  ScriptValue result{};
  Code_RunOrReport(self, self, code, &result);
  ScriptValue_Free(&result);
}

// The carried persistent instances take the place of their namesakes, or join the room.
void PlaceCarried(CRoom* room) {
  for (CInstance* c : Flow().carried) {
    CInstance* same = nullptr;
    for (CInstance* i = room->active.first; i && !same; i = i->next)
      if (i->id == c->id) same = i;
    if (same) {
      // The namesake is overwritten in place, so its pointer and hash entry stay good; only the
      // new instance below needs InstanceHash::Add.
      same->CopyFrom(c, true);
      room->Unlink(same);
      room->InsertByDepth(same);  // its depth may differ from the placed one's
    } else {
      same = new CInstance(c->x, c->y, c->id, c->object_index);
      same->CopyFrom(c, true);
      room->InsertByDepth(same);
      InstanceHash::Add(same->id, same);
    }
    // Tells the creation pass in Run_RoomStart to leave this instance out, as its create event ran
    // in an earlier room.
    same->carried_over = true;
    if (World_Hooks().physicsBodyMade) World_Hooks().physicsBodyMade(same, room);
  }
  DropCarried();
}

}  // namespace

CRoom* Room_Kept(int32_t index) {
  const auto& k = Flow().kept;
  return (index >= 0 && index < static_cast<int32_t>(k.size())) ? k[static_cast<size_t>(index)] : nullptr;
}

void StartGame() {
  if (Core_GeneralLog()) Core_GeneralLog()->Output("StartGame()\n");
  Clock_Init();
  ObjectLists_Build();
  g_RunGlobals.score = 0;
  g_RunGlobals.lives = -1;
  g_RunGlobals.cursorSprite = -1;
  g_RunGlobals.transitionKind = 0;
  g_RunState.step_counter = 0;
  const WorldHooks& hooks = World_Hooks();
  if (hooks.debugFormCreate) hooks.debugFormCreate();
  if (hooks.runLibraryInit) hooks.runLibraryInit();
  // When the extensions fail to start, the game stops here with no room entered.
  if (hooks.extensionsInit && !hooks.extensionsInit()) return;
  for (CRoom* r : Flow().kept) delete r;
  // With five rooms, slots 0 to 4 become null, so the first visit to each one builds it from its
  // template.
  Flow().kept.assign(static_cast<size_t>(Room_Count()), nullptr);
  DropCarried();
  Run_RoomStart(Room_First(), true);
  if (Core_GeneralLog()) Core_GeneralLog()->Output("StartGame() - DONE\n");
}

void Run_RoomStart(int32_t n, bool starting) {
  // Cleared before the events run, so that a code found at the end of this function was set by one
  // of them.
  g_RunState.new_room = ROOM_CHANGE_NONE;
  IO_Clear();
  Effect_ClearAll();
  if (n < 0) n = 0;
  auto& kept = Flow().kept;
  // A room index beyond the table grows it: room 7 with five slots gives eight, the new ones null.
  if (static_cast<size_t>(n) >= kept.size()) kept.resize(static_cast<size_t>(n) + 1, nullptr);
  g_RunState.current_room_index = n;
  CRoom* room = kept[static_cast<size_t>(n)];
  const bool fresh = room == nullptr;
  if (!fresh) {
    // A persistent room visited before: its instances rejoin their objects and the id hash.
    for (CInstance* i = room->active.first; i; i = i->next) {
      i->LinkToObject();
      InstanceHash::Add(i->id, i);
    }
    // Deactivated instances can be found by id but are not linked to their objects, matching what
    // Run_RoomEnd takes apart.
    for (CInstance* i = room->deactivated.first; i; i = i->next) InstanceHash::Add(i->id, i);
  } else {
    room = new CRoom();
    kept[static_cast<size_t>(n)] = room;
    room->CopyFrom(Room_Template(n), true);
  }
  Room_SetCurrent(room);
  Run_FitWindowToRoom();
  PlaceCarried(room);

  if (fresh) {
    // Create events and creation code of the placed instances, in template order.
    std::vector<int32_t> ids(room->to_create, room->to_create + room->to_create_count);
    // The ids were copied out first, so the room's own list is gone before any event runs.
    // Instances are then looked up by id, because an earlier create event may have removed one.
    QV_FREE(room->to_create);
    room->to_create = nullptr;
    room->to_create_count = 0;
    for (int32_t id : ids) {
      CInstance* i = InstanceHash::Find(id);
      if (!i) continue;
      if (i->carried_over) {
        i->carried_over = false;
        continue;
      }
      if (i->IsMarkedDestroyed()) continue;
      Instance_PerformEvent(i, i, 0, 0);
      RunCode(i, i->creation_code);
      i->create_done = true;
    }
  }
  Purge();
  // The game start event comes after every placed instance is created and before the room's own
  // creation code.
  if (starting) {
    PerformEventAll(7, 2);
    Purge();
  }
  if (fresh && room->creation_code) {
    // Room creation code needs a self; this instance is put in no room list here and ends with the
    // block.
    CInstance temp(0, 0, 0, 0);
    RunCode(&temp, room->creation_code);
  }
  PerformEventAll(7, 4);
  Purge();
  // Skipped when an event has already asked for another room, since this one is about to be left.
  if (g_RunState.new_room == ROOM_CHANGE_NONE && g_RunGlobals.automaticDraw) Run_DrawRoom();
}

void Run_RoomEnd(bool ending) {
  CRoom* room = Room_Current();
  if (!room) return;
  Purge();
  // The pending request is set aside so room end events cannot redirect it: if room 3 is pending
  // and an event asks for room 5, 3 is put back.
  const int32_t saved = g_RunState.new_room;
  g_RunState.new_room = ROOM_CHANGE_NONE;
  PerformEventAll(7, 5);
  Purge();
  if (ending) {
    PerformEventAll(7, 3);
    Purge();
  }
  g_RunState.new_room = saved;
  // Changes made by the room end events are filed now, while this room is current: a kept room
  // must not leave its instances in object lists, nor pending changes that would re-file them
  // into the next room's lists.
  Run_ApplyInstanceChanges();
  IO_DeleteAllVirtualKeys();

  DropCarried();
  for (CInstance* i = room->active.first; i; i = i->next) {
    if (i->IsMarkedDestroyed() || i->deactivated || !i->persistent) continue;
    auto* copy = new CInstance(i->x, i->y, i->id, i->object_index);
    copy->CopyFrom(i, false);
    Flow().carried.push_back(copy);
    // The copy takes over and the original goes in the Purge below, so a kept room does not hold a
    // second instance with the same id.
    i->SetMarkedDestroyed(true);
  }
  Purge();

  const int32_t index = g_RunState.current_room_index;
  if (room->persistent) {
    // Kept for the next visit, out of the object lists and the id hash meanwhile.
    for (CInstance* i = room->active.first; i; i = i->next) {
      i->UnlinkFromObject();
      Room_UnhashInstance(i);
    }
    for (CInstance* i = room->deactivated.first; i; i = i->next) Room_UnhashInstance(i);
  } else {
    delete room;
    // An empty slot makes the next visit start fresh from the template.
    if (Room_Kept(index) == room) Flow().kept[static_cast<size_t>(index)] = nullptr;
  }
  Room_SetCurrent(nullptr);
}

void Run_EndGame() {
  if (World_Hooks().debugFormClose) World_Hooks().debugFormClose();
  // Room end comes before the kept rooms are deleted because its events need the current room. The
  // persistent instances it carries out have no next room and are dropped below.
  Run_RoomEnd(true);
  for (CRoom* r : Flow().kept) delete r;
  Flow().kept.clear();
  DropCarried();
  Room_SetCurrent(nullptr);
  if (World_Hooks().extensionsFinal) World_Hooks().extensionsFinal();
}

// The order matters: Run_RoomEnd fills the carried list that Run_RoomStart empties. Passing false
// to both leaves out the game end and game start events.
void Run_GotoRoom(int32_t room) {
  Run_RoomEnd(false);
  Run_RoomStart(room, false);
}

// Unlike Run_EndGame, this runs no events and calls no hooks.
void RoomFlow_Free() {
  Room_SetCurrent(nullptr);
  for (CRoom* r : Flow().kept) delete r;
  Flow().kept.clear();
  DropCarried();
}

int32_t RoomFlow_KeptSlots() { return static_cast<int32_t>(Flow().kept.size()); }

void RoomFlow_InstallLoaded(std::vector<CRoom*>* rooms, int32_t current) {
  Room_SetCurrent(nullptr);
  for (CRoom* r : Flow().kept) delete r;
  DropCarried();
  // After the swap the caller's vector holds the old, deleted pointers; clearing it leaves the
  // flow as sole owner of the loaded rooms.
  Flow().kept.swap(*rooms);
  rooms->clear();
  CRoom* room = Flow().kept[static_cast<size_t>(current)];
  g_RunState.current_room_index = current;
  InstanceHash::Clear(0);  // held only instances of the rooms just deleted
  for (CInstance* i = room->active.first; i; i = i->next) {
    // An instance flagged deactivated stays out of its object's list even when it sits in the
    // active one, but can still be found by id.
    if (!i->deactivated) i->LinkToObject();
    InstanceHash::Add(i->id, i);
  }
  for (CInstance* i = room->deactivated.first; i; i = i->next) InstanceHash::Add(i->id, i);
  Room_SetCurrent(room);
}
