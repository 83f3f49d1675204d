// The chunk loaders of the world's resource tables (objects, room templates, time lines). They
// read through the bounds-checked view; a record that does not fit fails the load with a
// "Bad game data: ..." line and leaves the table empty.
#pragma once

#include <cstdint>

#include "data/game_data.h"

class CEvent;

// Fills an event from an action list (count, then action-record offsets); only the first
// action is read: its code index in bytecode games, its code text otherwise.
bool Event_LoadActions(CEvent* event, const GameDataView& file, uint32_t listOffset, bool codeIsIndex);
// Whether code fields of the game data are code indices (a CODE chunk or compiled game code).
bool World_CodeIsIndex();

bool Object_Load(const GameDataView& file, const GameDataChunk& chunk);
bool Room_Load(const GameDataView& file, const GameDataChunk& chunk);
bool TimeLine_Load(const GameDataView& file, const GameDataChunk& chunk);
