// Decodes arbitrary text as JSON into ds containers; what decodes must encode, and destroying the
// top map must leave no container behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/ds_tables.h"
#include "lib/json_builtins.h"

namespace {

int32_t Live() {
  int32_t n = 0;
  for (int32_t i = 0; i < Ds_MapTable.Length(); ++i) n += Ds_MapTable.Get(i) != nullptr;
  for (int32_t i = 0; i < Ds_ListTable.Length(); ++i) n += Ds_ListTable.Get(i) != nullptr;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // script texts end at their first NUL
  int32_t id = Json_Decode(text.c_str());
  if (id >= 0) {
    std::string encoded = Json_Encode(id);
    if (encoded.empty()) __builtin_trap();
    int32_t again = Json_Decode(encoded.c_str());
    if (again < 0) __builtin_trap();
    Ds_MapTable.Destroy(again);
    Ds_MapTable.Destroy(id);
  }
  if (Live() != 0) __builtin_trap();
  return 0;
}
