// Saved games: the whole running state (run-state values, globals, every kept run-time room with
// its instances, the virtual keys) as one byte stream. Saving happens at once; loading is queued
// and applied at the start of the next step. A stream is read whole into a staging copy and
// checked before anything live changes, so a cut or foreign stream changes nothing.
// docs/saved-games.md has the format and the rules.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t GAME_SAVE_TAG = 851;

// The stream at the buffer's position (alignment 1). False, after the fatal error, when a kept
// room uses physics (nothing usable is written then).
bool Game_WriteStream(IBuffer* buffer);
// Reads a whole stream from the buffer's position and, when it is valid, makes it the running
// game; otherwise logs why and changes nothing. The position ends after the stream on success.
bool Game_LoadStream(IBuffer* buffer);

// game_save: the stream written to the save area in one atomic replace; a failed write logs a
// line and leaves an earlier file as it was.
bool Game_Save(const char* fileName);
// game_save_buffer: the stream written into a game buffer from its position with the buffer's
// own typed writes (its alignment kept). A buffer that can neither grow nor wrap takes the
// whole stream or nothing; a fast buffer takes nothing.
bool Game_SaveBuffer(int32_t bufferId);
// game_load: the file from the save area, else the game folder, queued.
void Game_Load(const char* fileName);
// game_load_buffer: the buffer's id queued; the buffer is looked up when the load is applied.
void Game_LoadBuffer(int32_t bufferId);
// At the start of each step: applies a queued load. True when nothing was queued or the load
// was applied.
bool Game_ApplyQueuedLoad();
// Drops a queued load (game end, tests).
void Game_ClearQueuedLoad();
