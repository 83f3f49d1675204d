// The fixed order in which the loaded resources are prepared after the full pass. Each step
// belongs to the area that owns the resource and is registered here; a step not registered yet
// counts as done. A failing step shows its message and ends the sequence.
#pragma once

enum class PrepareStep : int {
  Extensions = 0,
  Constants,
  Scripts,
  TimeLines,
  Objects,
  Rooms,
  Sounds,
  Count
};

using PrepareRoutine = bool (*)();
void GameData_SetPrepareStep(PrepareStep step, PrepareRoutine routine);

// Runs the steps in order (logging each first); true when all succeeded. The constants step,
// unless replaced, defines the game's constants of the option chunk.
bool PrepareGameResources();
