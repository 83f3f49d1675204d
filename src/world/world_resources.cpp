/*
 * Passes each sprite or path question to the function registered for it in the world's wiring, and
 * answers as for a missing resource while that function is null.
 */
#include "world/world_resources.h"

#include "world/world_wiring.h"

namespace {
WorldResourceQueries& Queries() { return World_Wiring().queries; }
}  // namespace

void World_SetResourceQueries(const WorldResourceQueries* queries) {
  // A fresh struct holds null functions, which brings the fallbacks back.
  Queries() = queries ? *queries : WorldResourceQueries{};
}

int32_t World_SpriteFrames(int32_t sprite) {
  return Queries().spriteFrames ? Queries().spriteFrames(sprite) : -1;
}

// A sprite with zero frames still exists.
bool World_SpriteExists(int32_t sprite) { return World_SpriteFrames(sprite) >= 0; }

bool World_SpriteBox(int32_t sprite, WorldSpriteBox* out) {
  return Queries().spriteBox ? Queries().spriteBox(sprite, out) : false;
}

double World_PathLength(int32_t path) {
  return Queries().pathLength ? Queries().pathLength(path) : -1.0;
}

bool World_PathPoint(int32_t path, double position, double* x, double* y, double* speed) {
  return Queries().pathPoint ? Queries().pathPoint(path, position, x, y, speed) : false;
}
