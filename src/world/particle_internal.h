// Helpers shared by the particle module's own files.
#pragma once

#include <cstdint>

#include "world/particles.h"

// A random integer in [0, n) from one draw; 0 without a draw when n <= 0.
int32_t Particle_RandomBelow(int64_t n);
// The colour a particle of the type starts with (draws for the random modes).
int32_t Particle_InitialColour(const ParticleType& t);
// One new particle of the type at (x, y), drawing its random values in the fixed order.
Particle Particle_Make(const ParticleType& t, int32_t type, float x, float y);
