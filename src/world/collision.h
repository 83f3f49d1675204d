// Collision and placement questions over the current room's instances, built on the instance
// tests (box first, then the sprite masks). A target is -3 (every instance of the active list),
// an instance id (100000 and up) or an object index (its instances and its descendants'); -1, -2,
// -4 and indices naming no object find nothing. Destroyed and deactivated instances never match.
#pragma once

#include <cstdint>

#include "core/builtin_table.h"

class CInstance;

constexpr int32_t FIRST_INSTANCE_ID = INSTANCE_ID_BASE;
constexpr float FAR_DISTANCE = 1000000.0f;

// Box distances: 1000000 for none, the same instance, or a destroyed or deactivated a.
float Instance_BoxDistance(CInstance* a, CInstance* b);
float Instance_PointDistance(CInstance* inst, float px, float py);

// The first instance of the target met by the shape; notme skips the caller.
CInstance* Collision_FindPoint(CInstance* self, float px, float py, int32_t target, bool precise, bool notme);
CInstance* Collision_FindRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                   bool precise, bool notme);
CInstance* Collision_FindEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notme);
CInstance* Collision_FindLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                              bool precise, bool notme);

CInstance* Instance_Position(float px, float py, int32_t target);
// Nearest and furthest by the instances' positions; -3 or an object (an id finds none).
CInstance* Instance_Nearest(float px, float py, int32_t target);
CInstance* Instance_Furthest(float px, float py, int32_t target);
// Self tried at (x, y) and moved back afterwards.
CInstance* Instance_Place(CInstance* self, float x, float y, int32_t target);
bool Instance_PlaceEmpty(CInstance* self, float x, float y);
bool Instance_PlaceFree(CInstance* self, float x, float y);
bool Instance_PlaceMeeting(CInstance* self, int32_t target, float x, float y);
bool Instance_PositionMeeting(float px, float py, int32_t target);
void Instance_PositionDestroy(float px, float py);
void Instance_PositionChange(float px, float py, int32_t object, bool performEvents);
int32_t Instance_Number(int32_t target);
