// How a built-in answers: its result replaced by a real, a truth value or a copy of a text, with
// what the result held released. The one way every family of built-ins sets its result.
#pragma once

#include <string>

#include "core/script_value.h"

inline void SetReal(ScriptValue& result, double value) {
  if (ScriptValue_Kind(result) != VALUE_REAL) ScriptValue_Free(&result);
  result = ScriptValue_Real(value);
}
inline void SetReal(ScriptValue* result, double value) { SetReal(*result, value); }
inline void SetBool(ScriptValue& result, bool value) { SetReal(result, value ? 1.0 : 0.0); }
// A null text answers "".
void SetText(ScriptValue& result, const char* text);
inline void SetText(ScriptValue& result, const std::string& text) { SetText(result, text.c_str()); }
