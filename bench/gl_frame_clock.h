// The clock of the OpenGL frame benchmarks. With LP_NUM_THREADS=0 llvmpipe draws on the calling
// thread, and frames are timed by that thread's processor time: the work of the frame, unaffected
// by waiting for a processor on a busy machine. Otherwise by the wall clock.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace bench {

inline bool TimeByThreadClock() {
  const char* threads = std::getenv("LP_NUM_THREADS");
  return threads && std::strcmp(threads, "0") == 0;
}

inline const char* FrameClockName() {
  return TimeByThreadClock() ? "processor time of the drawing thread" : "wall-clock time";
}

inline double NowMs() {
  static const bool threadClock = TimeByThreadClock();
  timespec t;
  clock_gettime(threadClock ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bench
