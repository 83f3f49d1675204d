#include "world/world_resources.h"

namespace {
WorldResourceQueries g_Queries;
}

void World_SetResourceQueries(const WorldResourceQueries* queries) {
  g_Queries = queries ? *queries : WorldResourceQueries{};
}

int32_t World_SpriteFrames(int32_t sprite) {
  return g_Queries.spriteFrames ? g_Queries.spriteFrames(sprite) : -1;
}

bool World_SpriteExists(int32_t sprite) { return World_SpriteFrames(sprite) >= 0; }

bool World_SpriteBox(int32_t sprite, WorldSpriteBox* out) {
  return g_Queries.spriteBox ? g_Queries.spriteBox(sprite, out) : false;
}

double World_PathLength(int32_t path) {
  return g_Queries.pathLength ? g_Queries.pathLength(path) : -1.0;
}

bool World_PathPoint(int32_t path, double position, double* x, double* y, double* speed) {
  return g_Queries.pathPoint ? g_Queries.pathPoint(path, position, x, y, speed) : false;
}
