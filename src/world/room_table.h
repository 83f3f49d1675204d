// The room templates loaded from the game data, their names and the room order of the header.
// The templates are never entered themselves: entering a room copies its template.
#pragma once

#include <cstdint>

class CRoom;

void Room_Init();  // empties the table (start of the full pass)
bool Room_Exists(int32_t index);
CRoom* Room_Template(int32_t index);  // null for a missing room
const char* Room_Name(int32_t index);  // "<undefined>" when missing
int32_t Room_Find(const char* name);   // -1 when none
int32_t Room_Count();
// Inserts a template under an index (the table takes it; tests and room_add).
void Room_Insert(int32_t index, CRoom* room);
// Compiles the creation code of rooms and placed instances in text games.
bool Room_Prepare();
void Room_Free();

// The room order of the game-data header.
int32_t Room_OrderCount();
int32_t Room_First();  // -1 with an empty order
int32_t Room_Last();
int32_t Room_Previous(int32_t room);  // -1 when none
int32_t Room_Next(int32_t room);
// Tests and saved games set the order directly.
void Room_SetOrder(const int32_t* rooms, int32_t count);
