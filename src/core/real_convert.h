// Conversions of script reals to integers with defined results for every input: NaN gives 0,
// values beyond the target range saturate. Script code converts by rounding to nearest with
// halves to even; C-style truncation is offered for the places that truncate.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <limits>

namespace qv {

template <typename Int>
constexpr Int SaturateToInt(double d) {
  if (std::isnan(d)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  // The maximum of a 64-bit integer is not exactly representable: compare against 2^63.
  constexpr double hi = -lo - (sizeof(Int) < 8 ? 1.0 : 0.0);
  if (d <= lo) return std::numeric_limits<Int>::min();
  if (sizeof(Int) < 8 ? d >= hi : d >= -lo) return std::numeric_limits<Int>::max();
  return static_cast<Int>(d);
}

// Whether d rounds (to nearest, halves to even) into the 32-bit range without reaching its
// minimum, and then that value: with no call, for paths that keep every other value apart.
inline bool RoundToInt32Quick(double d, int32_t* out) {
#if defined(__SSE2__)
  // The processor's conversion rounds the same way (the current mode, halves to even) and is
  // exact wherever it does not answer INT32_MIN, its answer for NaN and out of range.
  *out = _mm_cvtsd_si32(_mm_set_sd(d));
  return *out != std::numeric_limits<int32_t>::min();
#else
  const double r = std::nearbyint(d);
  *out = SaturateToInt<int32_t>(r);
  return r > std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max();
#endif
}

// Round to nearest, halves to even, then saturate.
inline int32_t RoundToInt32(double d) {
  // Ids and indexes take the quick form on every access.
  if (int32_t i; __builtin_expect(RoundToInt32Quick(d, &i), 1)) return i;
  return SaturateToInt<int32_t>(std::nearbyint(d));
}
inline int64_t RoundToInt64(double d) { return SaturateToInt<int64_t>(std::nearbyint(d)); }
// Truncate towards zero, then saturate.
inline int32_t TruncToInt32(double d) {
#if defined(__SSE2__)
  // The processor's truncation is exact wherever it does not answer INT32_MIN (its answer for
  // NaN and for everything out of range): only then do the checks run.
  const int32_t i = _mm_cvttsd_si32(_mm_set_sd(d));
  if (__builtin_expect(i != std::numeric_limits<int32_t>::min(), 1)) return i;
#endif
  return SaturateToInt<int32_t>(d);
}

// Whether d truncates to 0 .. limit - 1 (limit at most 2^31), and then that value.
inline bool TruncToIndex(double d, uint32_t limit, uint32_t* out) {
#if defined(__SSE2__)
  // Out of range or NaN, the processor answers INT32_MIN, which is past any limit as unsigned.
  *out = static_cast<uint32_t>(_mm_cvttsd_si32(_mm_set_sd(d)));
#else
  *out = static_cast<uint32_t>(TruncToInt32(d));
#endif
  return *out < limit;
}

// Whether d is a whole number in the 32-bit range, and then its value.
inline bool WholeInt32(double d, int32_t* out) {
#if defined(__SSE2__)
  // Out of range or NaN, the processor answers INT32_MIN, which does not convert back to d.
  *out = _mm_cvttsd_si32(_mm_set_sd(d));
#else
  *out = TruncToInt32(d);
#endif
  return static_cast<double>(*out) == d;
}
inline int64_t TruncToInt64(double d) { return SaturateToInt<int64_t>(d); }
// Round towards minus infinity (a frame of image_index), then saturate.
inline int32_t FloorToInt32(double d) { return SaturateToInt<int32_t>(std::floor(d)); }
// Unsigned 32-bit wrap of the truncated value (as a C cast through int64 would on x86).
inline uint32_t TruncToUint32Wrap(double d) { return static_cast<uint32_t>(TruncToInt64(d)); }

}  // namespace qv
