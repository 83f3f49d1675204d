// What the world asks of the resource tables it sits on: sprite frame counts and boxes, path
// points and lengths. The resource layer registers its answers at start-up (runner wiring);
// until then every sprite and path reads as missing, so instances are points and paths idle.
#pragma once

#include <cstdint>

struct WorldSpriteBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive, in sprite pixels
  int32_t xorigin = 0, yorigin = 0;
  bool precise = false;
};

struct WorldResourceQueries {
  // Frame count of a sprite; -1 when the sprite does not exist.
  int32_t (*spriteFrames)(int32_t sprite) = nullptr;
  // Bounding box and origin of a sprite; false when it does not exist.
  bool (*spriteBox)(int32_t sprite, WorldSpriteBox* out) = nullptr;
  // Length of a path; a negative value when it does not exist.
  double (*pathLength)(int32_t path) = nullptr;
  // Point of a path at a fraction 0..1 with its speed factor (percent); false when missing.
  bool (*pathPoint)(int32_t path, double position, double* x, double* y, double* speed) = nullptr;
};

// Registers the queries (copied); null returns to "nothing exists".
void World_SetResourceQueries(const WorldResourceQueries* queries);

int32_t World_SpriteFrames(int32_t sprite);  // -1 when missing
bool World_SpriteExists(int32_t sprite);
bool World_SpriteBox(int32_t sprite, WorldSpriteBox* out);
double World_PathLength(int32_t path);  // negative when missing
bool World_PathPoint(int32_t path, double position, double* x, double* y, double* speed);
