// Hands the game's compiled code to the runner at start-up.
#pragma once

namespace game {

// Before the game data is read: the compiled-code table, the two name tables and the slot
// counts (29 global values made when the data is loaded, 45 on every instance).
void RegisterWithRunner();

// After the game data's full pass, which binds the name tables: true when every built-in
// function the game calls is bound. Each missing name is logged. Game data that carries none
// of the game's code (no objects, no scripts) cannot call anything, so then a gap is only
// logged and start-up goes on.
bool CheckBoundNames();

}  // namespace game

// The hooks the runner's entry point looks for. They are weak there: only an executable that
// links the game's code defines them, and the plain runner starts without them.
void QvGame_RegisterCompiledCode();
bool QvGame_CheckCompiledNames();
