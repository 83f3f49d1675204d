// Room transitions: their length and the kinds games registered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TransitionState {
  int32_t steps = 80;
  struct Entry {
    int32_t function = -1;
    std::string name;
  };
  std::vector<Entry> table;  // by kind
};
