// The time-line table.
#pragma once

#include <string>
#include <vector>

class CEvent;
class CTimeLine;

struct TimeLineState {
  std::vector<CTimeLine*> lines;  // null for an empty slot
  std::vector<std::string> names;
  // Events dropped while the game runs: a moment's own code may clear or delete its time line,
  // so they are freed with the table, never under a running event.
  std::vector<CEvent*> retired;
};
