// The assert macro lives in the platform layer, the lowest, so that every area can check its
// invariants with it.
#pragma once

#include "platform/qv_assert.h"
