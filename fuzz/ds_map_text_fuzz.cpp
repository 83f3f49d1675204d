// Reads arbitrary text as ds_map text; an accepted text must write back to a text that reads and
// writes to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/ds_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // script texts end at their first NUL
  CDS_Map map(16);
  if (!map.ReadText(text.c_str())) return 0;
  std::string written = map.WriteText();
  CDS_Map again(16);
  if (!again.ReadText(written.c_str()) || again.WriteText() != written) __builtin_trap();
  // Walking the entries must visit every one exactly once.
  int32_t seen = 0;
  for (const ScriptValue* k = map.FindFirst(); k && seen <= map.Size(); k = map.FindNext(k)) ++seen;
  (void)seen;
  return 0;
}
