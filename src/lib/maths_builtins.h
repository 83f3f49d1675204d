// The mathematics built-ins (registered with the string built-ins between them, in one fixed
// order) and the native-call forms that compiled game code calls directly.
#pragma once

#include "core/builtin_table.h"

// Registers the 79 built-ins of the "Math.." group, the string family included.
void InitMathFunctions();

// Native forms: plain reals in and out.
double Native_Abs(double x);
// The floating remainder with the sign of a; a divisor of 0 is reported and gives 0.
double Native_Mod(double a, double b);
// Both operands truncated to 64-bit integers, the quotient truncated; a divisor that truncates
// to 0, and the one quotient beyond the 64-bit range, are reported and give 0.
double Native_Div(double a, double b);
// A uniform integer in [0, n] ([n, 0] for negative n), as irandom.
double Native_IRandom(double n);
// Copies one of the n values, picked uniformly, into result; returns result. n <= 0 gives real 0.
ScriptValue* Native_Choose(ScriptValue* result, int n, ScriptValue** values);
