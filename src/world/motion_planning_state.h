// Motion planning's settings, its grids and the search queue every grid search shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "world/motion_planning.h"

// Ring buffer of cell indices shared by every search; grows by doubling and is kept.
struct GridQueue {
  std::vector<int32_t> items;
  size_t head = 0, tail = 0, count = 0;
  void Reset() { head = tail = count = 0; }
  void Push(int32_t v) {
    if (count == items.size()) {
      std::vector<int32_t> bigger(items.empty() ? 4096 : items.size() * 2);
      for (size_t k = 0; k < count; ++k) bigger[k] = items[(head + k) % items.size()];
      items.swap(bigger);
      head = 0;
      tail = count;
    }
    items[tail] = v;
    tail = (tail + 1) % items.size();
    ++count;
  }
  int32_t Pop() {
    const int32_t v = items[head];
    head = (head + 1) % items.size();
    --count;
    return v;
  }
};

struct MotionPlanningState {
  PotentialSettings potential;
  std::vector<std::unique_ptr<CGrid>> grids;
  GridQueue queue;
};
