// Script chunks made from source text, as the game data holds them, for tests that call scripts
// by name, and the argument variables such scripts read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/core_state.h"
#include "core/script_value.h"
#include "core/variables.h"

namespace qvtest {

template <int N>
bool ReadArgument(CInstance*, int32_t, ScriptValue* out) {
  ScriptValue_Copy(out, &Core_ScriptArguments()[N]);
  return true;
}
// Registers argument0..argument3 as built-in variables that read the running script's arguments
// (as the runner's do), unless they are registered already; code compiled after it reads them.
inline void RegisterArgumentVariables() {
  constexpr BuiltinVariableGetter kReads[] = {ReadArgument<0>, ReadArgument<1>, ReadArgument<2>, ReadArgument<3>};
  for (int k = 0; k < 4; ++k) {
    const std::string name = "argument" + std::to_string(k);
    if (Variable_LookupBuiltIn(name.c_str()) < 0) Variable_RegisterBuiltIn(name.c_str(), kReads[k], nullptr);
  }
}

// A SCPT chunk image whose scripts carry source text: {name, text} pairs.
inline std::vector<uint8_t> TextScripts(const std::vector<std::pair<const char*, const char*>>& scripts) {
  std::vector<uint8_t> form(4 + 12 * scripts.size(), 0);
  auto put32 = [&form](size_t at, uint32_t v) { std::memcpy(&form[at], &v, 4); };
  auto putString = [&](const char* s) {
    size_t at = form.size();
    form.resize(at + 4 + std::strlen(s) + 1, 0);
    put32(at, static_cast<uint32_t>(std::strlen(s)));
    std::memcpy(&form[at + 4], s, std::strlen(s) + 1);
    return static_cast<uint32_t>(at + 4);
  };
  put32(0, static_cast<uint32_t>(scripts.size()));
  for (size_t i = 0; i < scripts.size(); ++i) {
    size_t record = 4 + 4 * scripts.size() + 8 * i;
    put32(4 + 4 * i, static_cast<uint32_t>(record));
    put32(record, putString(scripts[i].first));
    put32(record + 4, putString(scripts[i].second));
  }
  return form;
}

}  // namespace qvtest
