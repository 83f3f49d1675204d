// Conversions of script reals to integers with defined results for every input: NaN gives 0,
// values beyond the target range saturate. Script code converts by rounding to nearest with
// halves to even; C-style truncation is offered for the places that truncate.
#pragma once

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

// Round to nearest, halves to even, then saturate.
inline int32_t RoundToInt32(double d) { return SaturateToInt<int32_t>(std::nearbyint(d)); }
inline int64_t RoundToInt64(double d) { return SaturateToInt<int64_t>(std::nearbyint(d)); }
// Truncate towards zero, then saturate.
inline int32_t TruncToInt32(double d) { return SaturateToInt<int32_t>(d); }
inline int64_t TruncToInt64(double d) { return SaturateToInt<int64_t>(d); }
// Unsigned 32-bit wrap of the truncated value (as a C cast through int64 would on x86).
inline uint32_t TruncToUint32Wrap(double d) { return static_cast<uint32_t>(TruncToInt64(d)); }

}  // namespace qv
