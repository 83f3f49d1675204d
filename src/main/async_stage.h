// The asynchronous stage of the step: the on-screen dialog's answer is taken, then every
// finished request (HTTP, dialogs) raises its event with its map in async_load.
#pragma once

#include <cstdint>

void AsyncStage_Run();
// The map of the asynchronous event being run; -1 outside one.
int32_t AsyncStage_LoadMap();
