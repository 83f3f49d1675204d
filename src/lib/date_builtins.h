// The 47 date_* built-ins. InitMiscFunctions registers them at the end of its own list.
#pragma once

#include <cstdint>

void InitDateFunctions();

// A date-time value from whole seconds since 1970-01-01 00:00:00 UTC, and back.
double Date_FromSeconds(int64_t seconds);
int64_t Date_ToSeconds(double value);
