// The engine's thread wrapper and its one lock type.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform_thread.h"

class Thread;
using ThreadRoutine = uint32_t (*)(Thread* thread);

// Started once and joined once by its owner; Running() tells whether the routine still runs.
class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Joins a thread that was started and not yet joined.
  ~Thread();

  // Starts a system thread that calls routine(this). False, with the system error kept, when
  // the system refuses (or the thread is already started).
  bool Start(ThreadRoutine routine, void* argument);
  // Waits without a time limit until the thread has ended.
  void Join();

  bool Running() const { return running_.load(std::memory_order_acquire); }
  void* Argument() const { return argument_; }
  int32_t LastError() const { return lastError_; }
  uint32_t ExitCode() const { return exitCode_; }

 private:
  static void* Entry(void* self);

  PlatformThread handle_;
  int32_t lastError_ = 0;
  std::atomic<bool> running_{false};
  void* argument_ = nullptr;
  ThreadRoutine routine_ = nullptr;
  uint32_t exitCode_ = 0;
};

// Suspends the calling thread (a real sleep, also under the virtual clock).
void Thread_Sleep(uint32_t milliseconds);

// A named lock. The holding thread may lock it again; every Lock needs its Unlock.
class Mutex {
 public:
  explicit Mutex(const char* name);
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  // Blocks until the calling thread holds the lock; always true.
  bool Lock();
  void Unlock();
  const char* Name() const { return name_; }

 private:
  const char* name_;  // a label only; the text must outlive the lock
  PlatformMutex mutex_;
};

// Holds a Mutex for a scope.
class MutexLock {
 public:
  explicit MutexLock(Mutex& m) : m_(m) { m_.Lock(); }
  ~MutexLock() { m_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};
