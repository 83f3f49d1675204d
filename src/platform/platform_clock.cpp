/*
 * Serves monotonic time from one of two sources, picked at each call by the virtualClock seam: the
 * system's clock, or a shared atomic counter that sleeping advances.
 * Platform_SleepMillisecondsReal bypasses that choice. The calendar functions ignore it too and
 * convert through the C library.
 */
#include "platform/platform_clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/platform_state.h"
#include "platform/test_seams.h"

namespace {

uint64_t RealNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000ull + static_cast<uint64_t>(ts.tv_nsec) / 1000ull;
}

void RealSleep(uint64_t microseconds) {
  timespec ts{static_cast<time_t>(microseconds / 1000000ull),
              static_cast<long>((microseconds % 1000000ull) * 1000ull)};
  // nanosleep writes the time left back into ts, so after a signal the loop sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool Platform_ClockIsVirtual() { return TestSeams_Get().virtualClock; }

uint64_t Platform_MonotonicMicroseconds() {
  return Platform_ClockIsVirtual() ? Platform_State().virtualNow.load(std::memory_order_relaxed) : RealNow();
}

void Platform_SleepMicroseconds(uint64_t microseconds) {
  if (Platform_ClockIsVirtual()) {
    Platform_AdvanceVirtualClock(microseconds);
    return;
  }
  RealSleep(microseconds);
}

void Platform_SleepMillisecondsReal(uint32_t milliseconds) { RealSleep(uint64_t{milliseconds} * 1000ull); }

void Platform_AdvanceVirtualClock(uint64_t microseconds) {
  // The atomic add keeps advances made by several threads from being lost.
  Platform_State().virtualNow.fetch_add(microseconds, std::memory_order_relaxed);
}

int64_t Platform_WallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

bool Platform_LocalCalendar(int64_t seconds, struct tm* fields) {
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, fields) != nullptr;
}

bool Platform_UtcCalendar(int64_t seconds, struct tm* fields) {
  time_t t = static_cast<time_t>(seconds);
  return gmtime_r(&t, fields) != nullptr;
}

int64_t Platform_FromLocalCalendar(struct tm fields) {
  // A negative value makes mktime work out daylight saving itself, whatever the caller left in the
  // field.
  fields.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&fields));
}

int64_t Platform_FromUtcCalendar(struct tm fields) { return static_cast<int64_t>(timegm(&fields)); }
