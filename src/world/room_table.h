// The room templates loaded from the game data, their names and the room order of the header.
// The templates are never entered themselves: entering a room copies its template.
#pragma once

#include <cstdint>

class CCode;
class CRoom;
struct RoomStoredTile;
struct RoomTile;

void Room_Init();  // empties the table (start of the full pass)
bool Room_Exists(int32_t index);
CRoom* Room_Template(int32_t index);  // null for a missing room
const char* Room_Name(int32_t index);  // "<undefined>" when missing
int32_t Room_Find(const char* name);   // -1 when none
int32_t Room_Count();
// Inserts a template under an index (the table takes it; tests and room_add).
void Room_Insert(int32_t index, CRoom* room);
// Run-time edits of templates (room_template_edit.cpp); each takes effect when the room is next
// entered. Bad indices give -1, false or nothing.
int32_t Room_Add();                     // a new empty template named "__newroom<index>"
int32_t Room_Duplicate(int32_t index);  // a copy without its placed instances
bool Room_Assign(int32_t to, int32_t from);  // `to` becomes a copy of `from`, placed instances included
void Room_SetCreationCode(int32_t index, const char* text);  // null or empty clears
int32_t Room_AddStoredInstance(int32_t index, float x, float y, int32_t object);  // the new id
void Room_ClearStoredInstances(int32_t index);
int32_t Room_AddStoredTile(int32_t index, const RoomStoredTile& tile);  // the new id
// A tile added straight to the template's run-time tiles, after the stored ones when entered;
// its place in that array.
int32_t Room_AddTemplateTile(int32_t index, const RoomTile& tile);
// Code objects a template drops may still be held by the running room, its instances or a kept
// room: they are retired and freed with the table.
void Room_RetireCode(CCode* code);
// A code object does not copy its text: the text of a retired one is retired with it.
void Room_RetireText(char* text);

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
