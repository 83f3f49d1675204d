// The current room's size and tiles as the library's tile built-ins see them.
#pragma once

// Registers the operations over Room_Current() (no room: every query finds nothing).
void RoomTileOps_Connect();
void RoomTileOps_Disconnect();
