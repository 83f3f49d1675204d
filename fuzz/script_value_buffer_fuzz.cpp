// Reads the binary form of a script value, or of a variable store, from untrusted bytes. A value
// that reads must write back to the same bytes' meaning: written again and re-read, it gives
// the same text form.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/script_value.h"
#include "core/variable_list.h"
#include "core/variables.h"

namespace {

struct Silent : tagIConsole {
  void Output(const char*, ...) override {}
} g_Silent;

std::string Text(const ScriptValue& v) {
  int32_t capacity = 64;
  char* start = static_cast<char*>(QV_ALLOC(64));
  char* cursor = start;
  ScriptValue_AppendText(&cursor, &start, &capacity, &v);
  std::string s(start);
  QV_FREE(start);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Core_GeneralLog() = &g_Silent;
  Core_ErrorLog() = &g_Silent;
  if (size < 1 || size > (1 << 20)) return 0;
  static bool named = false;
  if (!named) {
    for (const char* n : {"a", "b", "c", "score", "name"}) Code_Variable_FindOrAdd(n);
    named = true;
  }
  const bool store = data[0] & 1;
  Buffer_Standard buffer(static_cast<int32_t>(size - 1), BUFFER_FIXED, 1);
  if (size > 1) std::memcpy(buffer.Data(), data + 1, size - 1);

  if (store) {
    CVariableList list;
    list.Load(&buffer);
    Buffer_Standard out(16, BUFFER_GROW, 1);
    list.Save(&out);
    return 0;
  }
  ScriptValue v{};
  if (ScriptValue_ReadFromBuffer(&v, &buffer)) {
    std::string first = Text(v);
    Buffer_Standard out(16, BUFFER_GROW, 1);
    ScriptValue_WriteToBuffer(&v, &out);
    out.Seek(BUFFER_SEEK_START, 0);
    ScriptValue again{};
    if (!ScriptValue_ReadFromBuffer(&again, &out) || Text(again) != first) __builtin_trap();
    ScriptValue_Free(&again);
  }
  ScriptValue_Free(&v);
  return 0;
}
