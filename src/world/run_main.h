// The world's part of the program's life: early set-up, starting the game, the main loop and the
// release of the world's tables at exit.
#pragma once

#include <cstdint>
#include <string>

// Before the game data is read: pending lists emptied, run state at its start values, the
// world registered with the core.
void Run_EarlyInit();
// Starts the game (first room) when it is not running, then opens the main loop's timing.
void Run_Start();
// Runs frames while the run flag is set; stopAfterFrames >= 0 ends the run (as a quit) after
// that many frames.
void Run_MainLoop(int32_t stopAfterFrames);
// Ends the game once after the loop: room end and game end events.
void Run_Finish();
// The debug form's single step: one untimed frame while the game runs and is paused.
void Run_DebugStep();
// The exit code after a fatal error: -1 as the process reports it.
constexpr int kFatalExitCode = 255;
// 0 after a normal end, kFatalExitCode after a fatal error.
int Run_ExitCode();
// Frees the kept rooms, instances, event lists, objects, rooms and time lines.
void World_FreeAll();
