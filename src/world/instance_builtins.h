// The script built-ins that create, copy, change, find, count, test and (de)activate instances,
// and the direct entries compiled game code calls.
#pragma once

#include <cstdint>

class CInstance;

// Registers the instance, placement and collision built-ins (first part of the game family).
void InitInstanceFunctions();

// Compiled-code entries.
double Native_InstanceCreate(double x, double y, double object);  // the new id, or -1
void Native_InstanceDestroy(CInstance* self);
int32_t Native_InstanceNumber(CInstance* self, CInstance* other, int32_t target);
bool Instance_Exists(CInstance* self, CInstance* other, int32_t target);
