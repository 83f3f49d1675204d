// Monotonic microsecond clock and sleeping. Under the virtual clock seam the clock only moves
// when something waits on it, so frame timing in tests costs no real time.
#pragma once

#include <cstdint>
#include <ctime>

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

// The calendar: seconds since 1970-01-01 UTC, and their breakdown into fields (std::tm).
int64_t Platform_WallSeconds();
// False when the system cannot break the time down.
bool Platform_LocalCalendar(int64_t seconds, struct tm* fields);
bool Platform_UtcCalendar(int64_t seconds, struct tm* fields);
// Fields back into seconds, carrying over fields out of their range; for local time the system
// decides daylight saving. -1 when there is no such time.
int64_t Platform_FromLocalCalendar(struct tm fields);
int64_t Platform_FromUtcCalendar(struct tm fields);
