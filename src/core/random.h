// The engine's one random-number generator (WELL512a over sixteen 32-bit words). Every random
// number of the engine is drawn from it, so the order of draws is part of a seeded game's
// behaviour. Main thread only.
#pragma once

#include <cstdint>

// The generator's words, kept in the core's state.
struct RandomState {
  uint32_t words[16];
  uint32_t index;
  uint32_t seed;

  // The words come from the C run time's linear congruential sequence, 15 bits a word.
  static constexpr RandomState Seeded(uint32_t seed) {
    RandomState s{};
    uint32_t x = seed;
    for (uint32_t& w : s.words) {
      x = ((x * 214013u + 2531011u) >> 16) & 0x7FFFu;
      w = x;
    }
    s.index = 0;
    s.seed = seed;
    return s;
  }
};

// Keeps the seed, refills the state from it and restarts the index; returns the seed.
int32_t Random_SetSeed(int32_t seed);
// The seed last given (as `random_get_seed` reports it).
uint32_t Random_GetSeed();
uint32_t Random_Next32();
// x * (draw / 2^32): in [0, x) for positive x.
double Random_Real(double x);
// draw modulo |n| (unsigned), one draw; 0 when n is 0 (no draw then).
int32_t Random_Below(int32_t n);
// Seeds the generator for `randomize`: the fixed QV_RANDOM_SEED of a test run, otherwise the
// clock folded by Random_ClockSeed (microseconds since Clock_Init plus the clock's start reading).
// Returns the seed.
int32_t Random_Randomize();
// `randomize`'s fold of a 64-bit clock value v into a seed, in 32-bit arithmetic:
// (high + low) xor ((low >> 16) and 0xFFFF) xor (low << 16).
uint32_t Random_ClockSeed(uint64_t v);
