/*
 * Draws step one shared state held in the core's state, so each draw changes what later callers
 * get. Seeding replaces that state whole, either from a given seed or from the test seed or clock.
 */
#include "core/random.h"

#include "core/clock.h"
#include "core/core_state.h"
#include "platform/test_seams.h"

namespace {

RandomState& State() { return Core_State().random; }

}  // namespace

int32_t Random_SetSeed(int32_t seed) {
  State() = RandomState::Seeded(static_cast<uint32_t>(seed));
  return seed;
}

uint32_t Random_GetSeed() { return State().seed; }

uint32_t Random_Next32() {
  uint32_t* S = State().words;
  uint32_t i = State().index;
  uint32_t a = S[i];
  uint32_t c = S[(i + 13) & 15];
  uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
  c = S[(i + 9) & 15];
  c ^= c >> 11;
  a = S[i] = b ^ c;
  uint32_t d = a ^ ((a & 0xFED22169u) << 5);
  // Steps the index back one place, wrapping 0 to 15.
  i = (i + 15) & 15;
  a = S[i];
  S[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
  State().index = i;
  return S[i];
}

double Random_Real(double x) { return x * (static_cast<double>(Random_Next32()) / 4294967296.0); }

int32_t Random_Below(int32_t n) {
  if (n == 0) return 0;
  // |n| computed unsigned, so INT_MIN gives 2^31 instead of overflowing.
  uint32_t range = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  // The remainder is at most 2^31 - 1, so the cast never turns negative.
  return static_cast<int32_t>(Random_Next32() % range);
}

int32_t Random_Randomize() {
  const TestSeams& seams = TestSeams_Get();
  if (seams.hasRandomSeed) return Random_SetSeed(seams.randomSeed);
  return Random_SetSeed(static_cast<int32_t>(Random_ClockSeed(Clock_Microseconds() + Clock_StartReading())));
}

// For v = 0x100020003, lo is 0x20003 and hi is 1: 0x20004 ^ 0x2 ^ 0x30000 = 0x10006.
uint32_t Random_ClockSeed(uint64_t v) {
  uint32_t lo = static_cast<uint32_t>(v), hi = static_cast<uint32_t>(v >> 32);
  return (hi + lo) ^ ((lo >> 16) & 0xFFFFu) ^ (lo << 16);
}
