// Explicit start-up and shutdown of the core runtime, in place of objects built before the
// entry point runs. The entry point calls Core_Init first and Core_Shutdown last; other areas
// start their own process-wide objects after Core_Init and register their clean-up here.
#pragma once

// Installs the out-of-memory handler, seeds the random generator with 0, builds the CRC-32
// table, starts the clock and gives the run-time globals their start values. The log consoles need no start: they work from the first call.
// Calling it again does nothing.
void Core_Init();
// Runs the registered clean-ups, newest first, then releases the core's own run-time texts.
void Core_Shutdown();

// Registers a clean-up to run at Core_Shutdown (in reverse order of registration).
using CoreShutdownStep = void (*)();
void Core_AtShutdown(CoreShutdownStep step);
