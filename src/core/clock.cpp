#include "core/clock.h"

#include <atomic>

#include "platform/platform_clock.h"

namespace {

std::atomic<uint64_t> g_start{0};
std::atomic<bool> g_started{false};
ClockMessagePump g_pump = nullptr;

constexpr int64_t kLongestWait = 3000000;
// The end of a wait is spun, pumping messages, because a sleep may wake late; the sleep takes
// the rest (each microsecond spun is processor time spent on nothing, every frame).
constexpr int64_t kSpunMicroseconds = 500;

uint64_t Start() {
  if (!g_started.load(std::memory_order_acquire)) {
    uint64_t now = Platform_MonotonicMicroseconds();
    uint64_t expected = 0;
    g_start.compare_exchange_strong(expected, now);
    g_started.store(true, std::memory_order_release);
  }
  return g_start.load(std::memory_order_relaxed);
}

}  // namespace

void Clock_Init() {
  g_start.store(Platform_MonotonicMicroseconds(), std::memory_order_relaxed);
  g_started.store(true, std::memory_order_release);
}

uint64_t Clock_Microseconds() {
  uint64_t start = Start();
  uint64_t now = Platform_MonotonicMicroseconds();
  // A restart on another thread between the two reads must not wrap the result.
  return now >= start ? now - start : 0;
}

uint64_t Clock_StartReading() { return Start(); }

void Clock_SetMessagePump(ClockMessagePump pump) { g_pump = pump; }

void Clock_WaitMicroseconds(int64_t w) {
  if (w <= 0) return;
  if (w > kLongestWait) w = kLongestWait;
  uint64_t start = Clock_Microseconds();
  uint64_t until = start + static_cast<uint64_t>(w);
  if (w > kSpunMicroseconds) Platform_SleepMicroseconds(static_cast<uint64_t>(w - kSpunMicroseconds));
  for (;;) {
    if (g_pump != nullptr) g_pump();
    uint64_t now = Clock_Microseconds();
    if (now >= until || now < start) return;
    // The virtual clock moves only when waited on: the rest of the wait passes at once.
    if (Platform_ClockIsVirtual()) Platform_AdvanceVirtualClock(until - now);
  }
}

void Clock_SleepMicroseconds(int64_t w) { Clock_WaitMicroseconds(w); }
