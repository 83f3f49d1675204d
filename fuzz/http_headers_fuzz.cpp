// Splits arbitrary text as the header lines of an HTTP answer into a ds_map.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/ds_tables.h"
#include "lib/http_builtins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  int32_t id = Http_HeaderMap(text.c_str());
  CDS_Map* map = Ds_MapTable.Get(id);
  if (map == nullptr) __builtin_trap();
  // Every value came from one line: no key or value spans a line end.
  map->ForEach([](const DsMapEntry& e) {
    std::string k = ScriptValue_Text(e.key), v = ScriptValue_Text(e.value);
    if (k.find_first_of("\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  });
  std::string headers;
  Http_HeaderText(id, &headers);
  Ds_MapTable.Destroy(id);
  return 0;
}
