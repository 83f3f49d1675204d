// One tick of the game world (the game step) and one pass of the main loop (the frame).
#pragma once

#include <cstdint>

// Applies the pending object, depth and activation changes of the stage that just ended.
void Run_ApplyInstanceChanges();
void Run_ClearPendingLists();
// The motion stage; true when a room physics world stepped instead.
bool Run_UpdateMotion(bool anyPath);
void Run_Step();

// Paces to the room speed, runs the step between the frame's begin and end, presents, and acts
// on the room-change code. Returns the room speed after the frame (60 without a room).
int32_t Run_Frame();
// The debugger's single step: no waiting, counting or audio.
void Run_FrameUntimed();
// Resets the frame timing (the main loop's start).
void Run_ResetFrameTiming();
