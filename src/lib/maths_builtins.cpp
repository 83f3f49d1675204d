/*
 * Computes the script-visible mathematics: type tests, array sizes, random draws, rounding,
 * trigonometry, extremes and vector geometry, plus native forms that take plain values. A routine
 * reads its arguments through Arg or R, or straight from args within argc, and leaves its answer
 * in result. The trigonometry and the distance and direction routines narrow to single precision
 * through ToSingle and often snap the outcome, so widening a float to double there changes what
 * scripts see. The random routines draw from the shared generator behind Random_Next32,
 * Random_Real and Random_Below, so the number and order of draws decide what a seed reproduces.
 * InitMathFunctions binds the routines to their names, then attaches the direct real forms by
 * name.
 */
#include "lib/maths_builtins.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/random.h"
#include "core/real_convert.h"
#include "lib/ds_value.h"
#include "lib/string_builtins.h"
#include "script/vm_operators.h"

namespace {

// The single-precision pi of every degree/radian conversion.
constexpr double kPi = 3.1415927410125732;

// An index at or past argc yields a shared value-initialised ScriptValue instead of reading beyond
// args. It is static so that the returned reference outlives the call.
const ScriptValue& Arg(int argc, const ScriptValue* args, int i) {
  static const ScriptValue kZero{};
  return i < argc ? args[i] : kZero;
}
double R(int argc, const ScriptValue* args, int i) { return Arg(argc, args, i).real; }


// Casting a double beyond the float range is undefined in C++, so such values become infinities
// explicitly: 1e39 gives INFINITY. NaN fails both comparisons and passes through the cast as NaN.
float ToSingle(double d) {
  if (d > FLT_MAX) return INFINITY;
  if (d < -FLT_MAX) return -INFINITY;
  return static_cast<float>(d);
}

// Single-precision results of the trigonometric family snap to 0 below 0.00001.
double Snap(float r) { return std::fabs(r) < 0.00001f ? 0.0 : static_cast<double>(r); }

// An integer conversion whose out-of-range (and NaN) result is INT_MIN, as the x86 conversion gives.
double ToInt32OrMin(double d) {
  // The range test is negated so that NaN, which fails every ordered comparison, also lands on
  // INT32_MIN. For example, rounding 3000000000 gives -2147483648.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) return static_cast<double>(INT32_MIN);
  return d;
}

// W(n): a uniform 64-bit draw reduced modulo |n|, with the sign of n.
int64_t Wide(int64_t n) {
  // Two separate statements fix which draw becomes the low half. Both happen before the test for n
  // == 0, so the generator advances by two draws whatever n is.
  uint64_t first = Random_Next32();
  uint64_t second = Random_Next32();
  // Clearing the top bit leaves a 63-bit value.
  uint64_t v = ((second << 32) | first) & ~(uint64_t(1) << 63);
  if (n == 0) return 0;
  // Negating in unsigned arithmetic gives the right magnitude even for INT64_MIN, whose signed
  // negation would overflow. The remainder is below that magnitude, hence at most INT64_MAX, and
  // fits the signed result. With n = -6 and a remainder of 4 the answer is -4.
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  uint64_t r = v % magnitude;
  return n < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

#define MATH_ROUTINE(name) \
  void name(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args)

MATH_ROUTINE(F_IsReal) { SetReal(result, Arg(argc, args, 0).kind == VALUE_REAL); }
MATH_ROUTINE(F_IsString) { SetReal(result, Arg(argc, args, 0).kind == VALUE_STRING); }
MATH_ROUTINE(F_IsArray) { SetReal(result, Arg(argc, args, 0).kind == VALUE_ARRAY); }

// Measures row 0 only; a value that is no array, or an array without rows, gives 0.
MATH_ROUTINE(F_ArrayLength1D) {
  const ScriptValue& a = Arg(argc, args, 0);
  bool has = a.kind == VALUE_ARRAY && a.arr && a.arr->rowCount > 0;
  SetReal(result, has ? a.arr->rows[0].length : 0);
}

MATH_ROUTINE(F_ArrayLength2D) {
  // Set first so that each early return below leaves 0 as the answer.
  SetReal(result, 0);
  if (argc != 2 || args[0].kind != VALUE_ARRAY || !args[0].arr || args[1].kind != VALUE_REAL) return;
  // The row index is truncated before the range check, so 1.9 selects row 1 and -0.5 selects row
  // 0.
  int32_t row = qv::TruncToInt32(args[1].real);
  if (row < 0 || row >= args[0].arr->rowCount) return;
  SetReal(result, args[0].arr->rows[row].length);
}

MATH_ROUTINE(F_ArrayHeight2D) {
  bool ok = argc == 1 && args[0].kind == VALUE_ARRAY;
  SetReal(result, ok && args[0].arr ? args[0].arr->rowCount : 0);
}

MATH_ROUTINE(F_Random) { SetReal(result, Random_Real(1.0) * R(argc, args, 0)); }

// The bounds may come in either order: random_range(10, 4) scales the draw by 6 and adds 4.
MATH_ROUTINE(F_RandomRange) {
  double a = R(argc, args, 0), b = R(argc, args, 1);
  SetReal(result, Random_Real(1.0) * std::fabs(b - a) + std::min(a, b));
}

MATH_ROUTINE(F_IRandom) { SetReal(result, Native_IRandom(R(argc, args, 0))); }

MATH_ROUTINE(F_IRandomRange) {
  double a = R(argc, args, 0), b = R(argc, args, 1);
  double lo = std::min(a, b), hi = std::max(a, b);
  int64_t base = qv::TruncToInt64(lo);
  // The 1 makes the upper end reachable: for 3 and 7, n is 5, Wide gives 0 to 4 and the result is
  // 3 to 7. The width is taken before truncation, so 1.5 and 3.2 give base 1 and n = 2, hence 1 or
  // 2.
  int64_t n = qv::TruncToInt64(hi - lo + 1);
  // Added unsigned so that the extreme ends wrap instead of overflowing.
  SetReal(result, static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(base) + static_cast<uint64_t>(Wide(n)))));
}

MATH_ROUTINE(F_RandomSetSeed) {
  // The low 32 bits of the truncated 64-bit integer.
  Random_SetSeed(static_cast<int32_t>(static_cast<uint32_t>(qv::TruncToInt64(R(argc, args, 0)))));
  SetReal(result, 0);
}

MATH_ROUTINE(F_RandomGetSeed) { SetReal(result, Random_GetSeed()); }
MATH_ROUTINE(F_Randomize) { SetReal(result, Random_Randomize()); }

// The computations of the pure one-real built-ins, shared by their routines and their real
// forms (which the machine calls directly).
double RealAbs(double x) { return std::fabs(ToSingle(x)); }
double RealRound(double x) { return ToInt32OrMin(std::nearbyint(x)); }
double RealFloor(double x) { return ToInt32OrMin(std::floor(x)); }
double RealCeil(double x) { return ToInt32OrMin(std::ceil(x)); }
// NaN fails both comparisons and gives 0.
double RealSign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
// The fraction keeps the sign of x: -1.25 gives -0.25.
double RealFrac(double x) { return x - std::trunc(x); }
double RealSqr(double x) { return x * x; }
// The angle is narrowed first, which selects the float overload of std::sin; Snap then turns the
// tiny remainder near multiples of pi into an exact 0.
double RealSin(double x) { return Snap(std::sin(ToSingle(x))); }
double RealCos(double x) { return Snap(std::cos(ToSingle(x))); }

MATH_ROUTINE(F_Abs) { SetReal(result, RealAbs(R(argc, args, 0))); }
MATH_ROUTINE(F_Round) { SetReal(result, RealRound(R(argc, args, 0))); }
MATH_ROUTINE(F_Floor) { SetReal(result, RealFloor(R(argc, args, 0))); }
MATH_ROUTINE(F_Ceil) { SetReal(result, RealCeil(R(argc, args, 0))); }
MATH_ROUTINE(F_Sign) { SetReal(result, RealSign(R(argc, args, 0))); }
MATH_ROUTINE(F_Frac) { SetReal(result, RealFrac(R(argc, args, 0))); }

MATH_ROUTINE(F_Sqrt) {
  double x = R(argc, args, 0);
  // NaN is not below 0, so it is not reported and comes out of std::sqrt as NaN.
  if (x < 0) {
    SetReal(result, 0);
    Error_ReportRuntime("Cannot apply sqrt to negative number.", false);
    return;
  }
  SetReal(result, std::sqrt(x));
}

MATH_ROUTINE(F_Sqr) { SetReal(result, RealSqr(R(argc, args, 0))); }

MATH_ROUTINE(F_Exp) { SetReal(result, std::exp(R(argc, args, 0))); }
MATH_ROUTINE(F_Ln) { SetReal(result, std::log(R(argc, args, 0))); }
MATH_ROUTINE(F_Log2) { SetReal(result, std::log(R(argc, args, 0)) / std::log(2.0)); }
MATH_ROUTINE(F_Log10) { SetReal(result, std::log10(R(argc, args, 0))); }
MATH_ROUTINE(F_Sin) { SetReal(result, RealSin(R(argc, args, 0))); }
MATH_ROUTINE(F_Cos) { SetReal(result, RealCos(R(argc, args, 0))); }
MATH_ROUTINE(F_Tan) { SetReal(result, Snap(std::tan(ToSingle(R(argc, args, 0))))); }

void InverseTrig(ScriptValue& result, double x, bool sine) {
  float f = ToSingle(x);
  SetReal(result, 0);
  // Checked after narrowing, so an input such as 1.000000001 rounds to 1.0f and is accepted. The
  // negated form also sends NaN to the error, with result already 0.
  if (!(f >= -1.0f && f <= 1.0f)) {
    Error_ReportRuntime(sine ? "Error in function arcsin()." : "Error in function arccos().", false);
    return;
  }
  SetReal(result, Snap(sine ? std::asin(f) : std::acos(f)));
}

MATH_ROUTINE(F_Arcsin) { InverseTrig(result, R(argc, args, 0), true); }
MATH_ROUTINE(F_Arccos) { InverseTrig(result, R(argc, args, 0), false); }
MATH_ROUTINE(F_Arctan) { SetReal(result, Snap(std::atan(ToSingle(R(argc, args, 0))))); }
// The first argument is y and the second x, the order of std::atan2.
MATH_ROUTINE(F_Arctan2) {
  SetReal(result, Snap(std::atan2(ToSingle(R(argc, args, 0)), ToSingle(R(argc, args, 1)))));
}
MATH_ROUTINE(F_DegToRad) { SetReal(result, R(argc, args, 0) * kPi / 180.0); }
MATH_ROUTINE(F_RadToDeg) { SetReal(result, R(argc, args, 0) * 180.0 / kPi); }
MATH_ROUTINE(F_Power) { SetReal(result, std::pow(R(argc, args, 0), R(argc, args, 1))); }
// The base comes first: logn(2, 8) is ln 8 / ln 2, about 3.
MATH_ROUTINE(F_Logn) { SetReal(result, std::log(R(argc, args, 1)) / std::log(R(argc, args, 0))); }

// Where the first smallest (direction -1) or largest (1) of argc values is.
template <typename Value>
int ExtremeAt(int argc, Value value, int direction) {
  // Callers must rule out an empty list, since index 0 is returned even then. The strict
  // comparisons keep the earliest of equal values; a NaN never displaces the best so far, and a
  // NaN in first place is never displaced.
  int best = 0;
  for (int i = 1; i < argc; ++i) {
    if (direction < 0 ? value(i) < value(best) : value(i) > value(best)) best = i;
  }
  return best;
}

// The first smallest (direction -1) or largest (1) argument; strings are refused.
void Extreme(ScriptValue& result, int argc, const ScriptValue* args, int direction) {
  SetReal(result, 0);
  if (argc <= 0) return;
  // The whole list is checked before anything is compared, so one non-real argument anywhere
  // leaves the result at 0.
  for (int i = 0; i < argc; ++i) {
    if (args[i].kind != VALUE_REAL) {
      Error_ReportRuntime(direction < 0 ? "Error min(): illegal argument; strings not permitted"
                                        : "Error max(): illegal argument; strings not permitted",
                          false);
      return;
    }
  }
  SetReal(result, args[ExtremeAt(argc, [&](int i) { return args[i].real; }, direction)].real);
}

MATH_ROUTINE(F_Min) { Extreme(result, argc, args, -1); }
MATH_ROUTINE(F_Max) { Extreme(result, argc, args, 1); }

// Their real calls: given reals, the routine reports nothing.
template <int kDirection>
bool RealExtreme(const double* args, int32_t argc, double* result) {
  *result = argc <= 0 ? 0 : args[ExtremeAt(argc, [&](int i) { return args[i]; }, kDirection)];
  return true;
}

MATH_ROUTINE(F_Mean) {
  double sum = 0;
  for (int i = 0; i < argc; ++i) sum += args[i].real;
  SetReal(result, argc > 0 ? sum / argc : 0);
}

MATH_ROUTINE(F_Median) {
  if (argc <= 0) return SetReal(result, 0);
  std::vector<double> v;
  v.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) v.push_back(args[i].real);
  // NaN sorts last, so the order stays a strict weak ordering.
  std::sort(v.begin(), v.end(), [](double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
    return a < b;
  });
  // An even count takes the upper of the two middle values, not their average: 1, 2, 3, 4 gives
  // v[2], which is 3.
  SetReal(result, v[static_cast<size_t>(argc / 2)]);
}

MATH_ROUTINE(F_Choose) {
  if (argc <= 0) return SetReal(result, 0);
  int32_t i = Random_Below(argc);
  // Keeps the index inside args should the draw ever equal argc.
  if (i > argc - 1) i = argc - 1;
  Ds_SetResult(&result, &args[i]);
}

MATH_ROUTINE(F_Clamp) {
  double r = R(argc, args, 0), lo = R(argc, args, 1), hi = R(argc, args, 2);
  // The lower bound is applied first, so the upper one wins when they are reversed: clamp(5, 10,
  // 1) rises to 10 and then drops to 1.
  if (r < lo) r = lo;
  if (hi < r) r = hi;
  SetReal(result, r);
}

MATH_ROUTINE(F_Lerp) {
  if (argc != 3) return SetReal(result, 0);
  double a = args[0].real, b = args[1].real, t = args[2].real;
  // t is not limited to 0..1, so lerp(0, 10, 1.5) extrapolates to 15.
  SetReal(result, a + (b - a) * t);
}

MATH_ROUTINE(F_PointDistance) {
  // The subtraction is done in double and only the difference is narrowed, which keeps small
  // distances between large coordinates accurate.
  float dx = ToSingle(R(argc, args, 2) - R(argc, args, 0));
  float dy = ToSingle(R(argc, args, 3) - R(argc, args, 1));
  SetReal(result, std::sqrt(dx * dx + dy * dy));
}

MATH_ROUTINE(F_PointDirection) {
  float dx = ToSingle(R(argc, args, 2) - R(argc, args, 0));
  float dy = ToSingle(R(argc, args, 3) - R(argc, args, 1));
  // Vertical directions are answered exactly, without atan2, and coincident points give 0. Angles
  // run counter-clockwise with y growing downward, so a target below is at 270.
  if (dx == 0) return SetReal(result, dy > 0 ? 270 : (dy < 0 ? 90 : 0));
  float c = std::atan2(dy, dx) * static_cast<float>(180.0 / kPi);
  // Flips the sign of atan2's angle and brings it into 0 to 360: an offset of (1, 1) gives c = 45
  // and so 315, while (1, -1) gives -45 and so 45. Subtracting from 0.0 avoids a negative zero.
  SetReal(result, c <= 0 ? 0.0 - c : 360.0 - c);
}

// Results within 0.0001 of a whole number toward zero snap to it.
double SnapWhole(float r) {
  float whole = std::trunc(r);
  // Truncation makes the snap one-sided: 3.00005 becomes 3 but 2.99995 stays. Adding 0.0 turns the
  // -0 that a small negative value truncates to into plain 0.
  return std::fabs(r - whole) < 0.0001f ? static_cast<double>(whole) + 0.0 : static_cast<double>(r);
}

MATH_ROUTINE(F_LengthdirX) {
  // Argument 0 is the length and argument 1 the direction in degrees. At length 10 and direction
  // 90 the cosine leaves roughly -4e-7, which SnapWhole makes 0.
  float r = std::cos(ToSingle(R(argc, args, 1) * kPi / 180.0)) * ToSingle(R(argc, args, 0));
  SetReal(result, SnapWhole(r));
}

MATH_ROUTINE(F_LengthdirY) {
  // The sine is negated because y grows downward, matching F_PointDirection: length 10 at 90
  // degrees gives -10.
  float r = -std::sin(ToSingle(R(argc, args, 1) * kPi / 180.0)) * ToSingle(R(argc, args, 0));
  SetReal(result, SnapWhole(r));
}

MATH_ROUTINE(F_PointDistance3D) {
  float dx = ToSingle(R(argc, args, 3) - R(argc, args, 0));
  float dy = ToSingle(R(argc, args, 4) - R(argc, args, 1));
  float dz = ToSingle(R(argc, args, 5) - R(argc, args, 2));
  SetReal(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

MATH_ROUTINE(F_DotProduct) {
  SetReal(result, R(argc, args, 0) * R(argc, args, 2) + R(argc, args, 1) * R(argc, args, 3));
}

MATH_ROUTINE(F_DotProductNormalised) {
  double x1 = R(argc, args, 0), y1 = R(argc, args, 1), x2 = R(argc, args, 2), y2 = R(argc, args, 3);
  float la = std::sqrt(ToSingle(x1 * x1 + y1 * y1));
  float lb = std::sqrt(ToSingle(x2 * x2 + y2 * y2));
  // Each length is rounded to single, but la is widened before the multiplication so the product
  // is formed in double and cannot overflow the float range.
  SetReal(result, (x1 * x2 + y1 * y2) / (static_cast<double>(la) * lb));
}

MATH_ROUTINE(F_DotProduct3D) {
  SetReal(result, R(argc, args, 0) * R(argc, args, 3) + R(argc, args, 1) * R(argc, args, 4) +
                      R(argc, args, 2) * R(argc, args, 5));
}

MATH_ROUTINE(F_DotProduct3DNormalised) {
  double x1 = R(argc, args, 0), y1 = R(argc, args, 1), z1 = R(argc, args, 2);
  double x2 = R(argc, args, 3), y2 = R(argc, args, 4), z2 = R(argc, args, 5);
  float la = std::sqrt(ToSingle(x1 * x1 + y1 * y1 + z1 * z1));
  float lb = std::sqrt(ToSingle(x2 * x2 + y2 * y2 + z2 * z2));
  SetReal(result, (x1 * x2 + y1 * y2 + z1 * z2) / (static_cast<double>(la) * lb));
}

MATH_ROUTINE(F_MathSetEpsilon) {
  SetReal(result, 0);
  // 0 is accepted and 1 is not; NaN fails the comparisons and is refused too. On refusal the
  // tolerance in force stays unchanged.
  if (argc == 1 && args[0].kind == VALUE_REAL && args[0].real >= 0 && args[0].real < 1) {
    VM_SetCompareEpsilon(args[0].real);
    return;
  }
  Error_ReportRuntime("math_set_epsilon :: value should be between 0 and 1", true);
}

}  // namespace

// Stays in double throughout, unlike RealAbs, which narrows first: 16777217 is kept here but
// becomes 16777216 there.
double Native_Abs(double x) { return x < 0 ? -x : x; }

double Native_Mod(double a, double b) {
  if (b == 0) {
    Error_ReportRuntime("mod: division by zero", false);
    return 0;
  }
  return std::fmod(a, b);
}

double Native_Div(double a, double b) {
  int64_t x = qv::TruncToInt64(a), y = qv::TruncToInt64(b);
  // The test is on the truncated divisor, so 5 div 0.5 is reported as a division by zero.
  if (y == 0) {
    Error_ReportRuntime("div: division by zero", false);
    return 0;
  }
  // This quotient would be 2^63, one past INT64_MAX; the signed division would be undefined, so it
  // must be caught before dividing.
  if (x == INT64_MIN && y == -1) {
    Error_ReportRuntime("div: the quotient is beyond the integer range", false);
    return 0;
  }
  return static_cast<double>(x / y);
}

double Native_IRandom(double x) {
  int64_t s = x < 0 ? -1 : 1;
  // Moving x one step away from zero makes x itself reachable, since Wide stays below the
  // magnitude of n. For 5, n is 6 and the range 0 to 5; for -5 it is -5 to 0; for 0, n is 1 and
  // the answer is 0.
  int64_t n = qv::TruncToInt64(x + static_cast<double>(s));
  return static_cast<double>(Wide(n));
}

ScriptValue* Native_Choose(ScriptValue* result, int n, ScriptValue** values) {
  if (n <= 0) {
    Ds_SetResultReal(result, 0);
    return result;
  }
  // One Random_Below draw, as in F_Choose, so both forms use up the generator equally.
  int32_t i = Random_Below(n);
  if (i > n - 1) i = n - 1;
  Ds_SetResult(result, values[i]);
  return result;
}

void InitMathFunctions() {
  // Every routine registered here only computes (see BUILTIN_RUNS_NO_CODE).
  Builtin_RegisterAll({
      {"is_real", F_IsReal, 1},
      {"is_string", F_IsString, 1},
      {"is_array", F_IsArray, 1},
      {"array_length_1d", F_ArrayLength1D, 1},
      {"array_length_2d", F_ArrayLength2D, 2},
      {"array_height_2d", F_ArrayHeight2D, 1},
      {"random", F_Random, 1},
      {"random_range", F_RandomRange, 2},
      {"irandom", F_IRandom, 1},
      {"irandom_range", F_IRandomRange, 2},
      {"random_set_seed", F_RandomSetSeed, 1},
      {"random_get_seed", F_RandomGetSeed, 0},
      {"randomize", F_Randomize, 0},
      {"abs", F_Abs, 1},
      {"round", F_Round, 1},
      {"floor", F_Floor, 1},
      {"ceil", F_Ceil, 1},
      {"sign", F_Sign, 1},
      {"frac", F_Frac, 1},
      {"sqrt", F_Sqrt, 1},
      {"sqr", F_Sqr, 1},
      {"exp", F_Exp, 1},
      {"ln", F_Ln, 1},
      {"log2", F_Log2, 1},
      {"log10", F_Log10, 1},
      {"sin", F_Sin, 1},
      {"cos", F_Cos, 1},
      {"tan", F_Tan, 1},
      {"arcsin", F_Arcsin, 1},
      {"arccos", F_Arccos, 1},
      {"arctan", F_Arctan, 1},
      {"arctan2", F_Arctan2, 2},
      {"degtorad", F_DegToRad, 1},
      {"radtodeg", F_RadToDeg, 1},
      {"power", F_Power, 2},
      {"logn", F_Logn, 2},
      {"min", F_Min, -1},
      {"max", F_Max, -1},
      {"min3", F_Min, 3},
      {"max3", F_Max, 3},
      {"mean", F_Mean, -1},
      {"median", F_Median, -1},
      {"choose", F_Choose, -1},
      {"clamp", F_Clamp, 3},
      {"lerp", F_Lerp, 3},
  }, BUILTIN_RUNS_NO_CODE);
  // Names with a one-real form here must share their computation with the registered routine, or a
  // script would get different answers depending on which path the machine takes.
  for (const auto& [name, form] : {std::pair<const char*, BuiltinRealForm>{"abs", RealAbs},
                                   {"round", RealRound}, {"floor", RealFloor}, {"ceil", RealCeil},
                                   {"sign", RealSign}, {"frac", RealFrac}, {"sqr", RealSqr},
                                   {"sin", RealSin}, {"cos", RealCos}})
    Code_Function_SetRealForm(name, form);
  // The direction is a template argument because a plain function pointer has no place to carry
  // it.
  for (const auto& [name, call] : {std::pair<const char*, BuiltinRealCall>{"min", RealExtreme<-1>},
                                   {"max", RealExtreme<1>}, {"min3", RealExtreme<-1>}, {"max3", RealExtreme<1>}})
    Code_Function_SetRealCall(name, call);
  // The string family is registered between the two mathematics groups; moving this call would
  // alter the registration order.
  InitStringFunctions();
  Builtin_RegisterAll({
      {"point_distance", F_PointDistance, 4},
      {"point_direction", F_PointDirection, 4},
      {"lengthdir_x", F_LengthdirX, 2},
      {"lengthdir_y", F_LengthdirY, 2},
      {"point_distance_3d", F_PointDistance3D, 6},
      {"dot_product", F_DotProduct, 4},
      {"dot_product_normalised", F_DotProductNormalised, 4},
      {"dot_product_3d", F_DotProduct3D, 6},
      {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6},
  }, BUILTIN_RUNS_NO_CODE);
  // It changes how the machine compares.
  Code_Function_Register("math_set_epsilon", F_MathSetEpsilon, 1);
}
