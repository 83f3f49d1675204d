// Script chunks made from source text, as the game data holds them, for tests that call scripts
// by name.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace qvtest {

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
