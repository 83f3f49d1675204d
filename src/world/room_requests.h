// What scripts, the action library and the debugger ask of rooms and the game: each request only
// sets the pending room-change code, which the frame acts on after the step. Also the settings
// of room transitions (kept and answered; no transition is drawn).
#pragma once

#include <cstdint>

// Goes to room n; a room that does not exist is a fatal error ("Unexisting room number: ").
void Run_RoomGoto(int32_t n);
void Run_RoomGotoPrevious();
void Run_RoomGotoNext();
void Run_RoomRestart();
void Run_RequestGameEnd();
void Run_RequestGameRestart();

// Registers the room and game built-ins (the instance built-ins of the family come first).
void InitGameFunctions();

// Transitions.
bool Transition_Define(int32_t kind, const char* scriptName);
bool TransFunctionExists(int32_t kind);
void Transition_SetSteps(int32_t steps);
int32_t Transition_GetSteps();
void Transition_Free();
