// Starting and ending games and rooms: the first room of a game, entering and leaving rooms,
// persistent rooms kept between visits and persistent instances carried to the next room.
#pragma once

#include <cstdint>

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
// The draw stage: room drawing, or the draw events of visible instances back to front.
void Run_Draw();
