// The conversions shared by the getters and setters of the built-in variables (see
// builtin_variables.h for the rules).
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/real_convert.h"
#include "core/script_value.h"

namespace builtin_vars {

// Narrows to single precision; finite values beyond its range become infinities (a plain cast
// would be undefined there).
inline float ToSingle(double d) {
  if (d > FLT_MAX) return INFINITY;
  if (d < -FLT_MAX) return -INFINITY;
  return static_cast<float>(d);
}

inline float Single(const ScriptValue* v) { return ToSingle(v->real); }
inline int32_t Rounded(const ScriptValue* v) { return qv::RoundToInt32(v->real); }
inline int32_t IntFromSingle(const ScriptValue* v) { return qv::RoundToInt32(Single(v)); }
inline bool RoundedFlag(const ScriptValue* v) { return Rounded(v) >= 1; }
inline bool NonzeroFlag(const ScriptValue* v) { return IntFromSingle(v) != 0; }
inline bool HalfFlag(const ScriptValue* v) { return v->real >= 0.5; }
// A string setter's text: no text is the empty text.
inline const char* Text(const ScriptValue* v) { return ScriptValue_Text(*v); }

// Element 0 for an index outside 0..count-1 (a plain access passes -1).
inline int32_t ClampIndex(int32_t index, int32_t count) {
  return index >= 0 && index < count ? index : 0;
}

// The out value becomes the real d (releasing what it held). Always true.
inline bool Real(ScriptValue* out, double d) {
  ScriptValue_Free(out);
  *out = ScriptValue_Real(d);
  return true;
}

// The out value becomes a string holding text (null: empty): shared when it is a text, else
// copied. Always true.
inline bool String(ScriptValue* out, const char* text) {
  // Made before the old value goes: text may be its own.
  ScriptValue made = ScriptValue_String(text ? text : "");
  ScriptValue_Free(out);
  *out = made;
  return true;
}

}  // namespace builtin_vars
