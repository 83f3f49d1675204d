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

// A game of one object "ctl" placed once in its one room, its code as text.
inline qvpack::GameData ControllerGame(const std::string& name) {
  qvpack::GameData g;
  g.header.gameName = name;
  g.header.roomOrder = {0};
  g.header.lastInstanceId = 100100;
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "ctl";
  g.rooms.resize(1);
  g.rooms[0].name = "room0";
  qvpack::RoomInstance i;
  i.object = 0;
  i.id = 100001;
  g.rooms[0].instances = {i};
  return g;
}

inline void WriteGameFile(const qvpack::GameData& g, const std::string& path) {
  std::vector<uint8_t> bytes = qvpack::Write(g);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qvtest
