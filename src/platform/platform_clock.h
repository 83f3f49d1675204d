// Monotonic microsecond clock and sleeping. Under the virtual clock seam the clock only moves
// when something waits on it, so frame timing in tests costs no real time.
#pragma once

#include <cstdint>

// Microseconds on a monotonic clock with an arbitrary origin; any thread.
uint64_t Platform_MonotonicMicroseconds();
// Suspends the caller; under the virtual clock advances the clock by the same amount instead.
void Platform_SleepMicroseconds(uint64_t microseconds);
// Real sleep of the calling thread whatever the clock (thread pacing, polling loops).
void Platform_SleepMillisecondsReal(uint32_t milliseconds);
// True when the virtual clock is in force.
bool Platform_ClockIsVirtual();
// Moves the virtual clock forward (does nothing on the real clock).
void Platform_AdvanceVirtualClock(uint64_t microseconds);
