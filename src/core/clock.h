// The engine's microsecond clock and the wait that paces frames. Reading the clock is safe on
// any thread; Clock_Init and the waits belong to the main thread.
#pragma once

#include <cstdint>

// Restarts the clock: later readings count from now.
void Clock_Init();
// Microseconds since the last Clock_Init (since the first use when it never ran).
uint64_t Clock_Microseconds();
// The raw reading taken by the last Clock_Init (`randomize` mixes it into its seed).
uint64_t Clock_StartReading();
// Waits w microseconds (at most 3 seconds): sleeps for the bulk, then pumps window messages
// until the time is up. Returns at once for w <= 0 or when the clock goes back.
void Clock_WaitMicroseconds(int64_t w);
void Clock_SleepMicroseconds(int64_t w);
