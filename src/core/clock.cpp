#include "core/clock.h"

#include <atomic>

#include "core/core_state.h"
#include "platform/platform_clock.h"

namespace {

CoreClockState& C() { return Core_State().clock; }

constexpr int64_t kLongestWait = 3000000;
// The end of a wait is spun, pumping messages, because a sleep may wake late; the sleep takes
// the rest (each microsecond spun is processor time spent on nothing, every frame).
constexpr int64_t kSpunMicroseconds = 500;

uint64_t Start() {
  if (!C().started.load(std::memory_order_acquire)) {
    uint64_t now = Platform_MonotonicMicroseconds();
    uint64_t expected = 0;
    C().start.compare_exchange_strong(expected, now);
    C().started.store(true, std::memory_order_release);
  }
  return C().start.load(std::memory_order_relaxed);
}

}  // namespace

void Clock_Init() {
  C().start.store(Platform_MonotonicMicroseconds(), std::memory_order_relaxed);
  C().started.store(true, std::memory_order_release);
}

uint64_t Clock_Microseconds() {
  uint64_t start = Start();
  uint64_t now = Platform_MonotonicMicroseconds();
  // A restart on another thread between the two reads must not wrap the result.
  return now >= start ? now - start : 0;
}

uint64_t Clock_StartReading() { return Start(); }


void Clock_WaitMicroseconds(int64_t w) {
  if (w <= 0) return;
  if (w > kLongestWait) w = kLongestWait;
  uint64_t start = Clock_Microseconds();
  uint64_t until = start + static_cast<uint64_t>(w);
  if (w > kSpunMicroseconds) Platform_SleepMicroseconds(static_cast<uint64_t>(w - kSpunMicroseconds));
  for (;;) {
    if (Core_State().hooks.pumpMessages != nullptr) Core_State().hooks.pumpMessages();
    uint64_t now = Clock_Microseconds();
    if (now >= until || now < start) return;
    // The virtual clock moves only when waited on: the rest of the wait passes at once.
    if (Platform_ClockIsVirtual()) Platform_AdvanceVirtualClock(until - now);
  }
}

void Clock_SleepMicroseconds(int64_t w) { Clock_WaitMicroseconds(w); }
