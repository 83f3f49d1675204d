#include "core/builtin_result.h"

void SetText(ScriptValue& result, const char* text) {
  // Copied before the result is released, which may own the text.
  ScriptValue copy = ScriptValue_String(text != nullptr ? text : "");
  ScriptValue_Free(&result);
  result = copy;
}
