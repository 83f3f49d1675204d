// Starting and ending games and rooms: the first room of a game, entering and leaving rooms,
// persistent rooms kept between visits and persistent instances carried to the next room.
#pragma once

#include <cstdint>
#include <vector>

class CRoom;

// Builds the event lists and enters the first room of the room order.
void StartGame();
// Room end (with game end), then every kept room is deleted.
void Run_EndGame();
void Run_RoomStart(int32_t room, bool starting);
void Run_RoomEnd(bool ending);
void Run_GotoRoom(int32_t room);
// The kept run-time room of an index (the current one included); null when none.
CRoom* Room_Kept(int32_t index);
// Frees the kept rooms and carried instances (shutdown).
void RoomFlow_Free();
// Slots of the kept-rooms table (one per room index once a game has started).
int32_t RoomFlow_KeptSlots();
// A loaded saved game takes over: every kept room and carried instance is deleted, the table
// becomes `rooms` (the flow takes them; detached rooms as CRoom::Load leaves them) and the room
// of `current` becomes the current room, its instances entered in InstanceHash and the active
// ones linked into their objects' lists. No event runs. `current` must name a held slot.
void RoomFlow_InstallLoaded(std::vector<CRoom*>* rooms, int32_t current);
