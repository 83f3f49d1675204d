// Games for process tests, made with the qvpack writer: event handlers from script text, and the
// game written where the runner is told to read it. Tests using it link the qvpack writer.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"

namespace qvtest {

// Adds a handler for (type, subtype) whose one action runs `code`.
inline void On(qvpack::Object* o, int type, int subtype, const std::string& code) {
  qvpack::Action a;
  a.codeText = code;
  o->events[static_cast<size_t>(type)].push_back({static_cast<uint32_t>(subtype), {a}});
}

inline void WriteGameFile(const qvpack::GameData& g, const std::string& path) {
  std::vector<uint8_t> bytes = qvpack::Write(g);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qvtest
