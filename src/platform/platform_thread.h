// System threads and the lock under the engine's Thread and Mutex.
#pragma once

#include <cstdint>
#include <pthread.h>

using PlatformThreadRoutine = void* (*)(void* argument);

struct PlatformThread {
  pthread_t handle{};
  bool started = false;
};

// Starts a thread with the default stack size; false with *error set to the system error.
bool Platform_ThreadStart(PlatformThread* thread, PlatformThreadRoutine routine, void* argument,
                          int32_t* error);
// Waits without a time limit until the thread has ended; nothing for a thread never started.
void Platform_ThreadJoin(PlatformThread* thread);

// A lock that the holding thread may take again (each Lock needs its own Unlock).
class PlatformMutex {
 public:
  PlatformMutex();
  ~PlatformMutex();
  PlatformMutex(const PlatformMutex&) = delete;
  PlatformMutex& operator=(const PlatformMutex&) = delete;
  void Lock();
  void Unlock();

 private:
  pthread_mutex_t mutex_;
};
