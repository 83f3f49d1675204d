// Reading what a process test's run left behind: a whole text file, and a string member of the
// state dump's JSON.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace qvtest {

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The value of a JSON string member (the dumps these tests read hold no escapes there).
inline std::string JsonStringMember(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\":\"");
  if (at == std::string::npos) return "<missing>";
  at += key.size() + 4;
  return json.substr(at, json.find('"', at) - at);
}

}  // namespace qvtest
