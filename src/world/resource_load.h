// The chunk loaders of the world's resource tables (objects, room templates, time lines). They
// read through the bounds-checked view; a record that does not fit fails the load with a
// "Bad game data: ..." line and leaves the table empty.
#pragma once

#include <cstdint>

#include "data/game_data.h"

class CEvent;

// Fills an event from an action list (count, then action-record offsets); only the first
// action is read: its code index in bytecode games, its code text otherwise. Null when it was
// read, else why not: the list lies outside the file, or (bytecode games) the code has no
// bytecode to run.
const char* Event_LoadActions(CEvent* event, const GameDataView& file, uint32_t listOffset, bool codeIsIndex);
// Whether code fields of the game data are code indices (a CODE chunk or compiled game code).
bool World_CodeIsIndex();
// Whether a code index of the game data has code to bind to: an entry of the compiled game
// code, or of the CODE chunk in a runner without it. Code that would run nothing is refused at
// load rather than skipped when it runs.
bool World_IndexHasCode(int32_t codeIndex);

bool Object_Load(const GameDataView& file, const GameDataChunk& chunk);
bool Room_Load(const GameDataView& file, const GameDataChunk& chunk);
bool TimeLine_Load(const GameDataView& file, const GameDataChunk& chunk);
