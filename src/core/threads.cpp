/*
 * Runs one routine on a system thread and wraps the platform's lock; Start hands the object itself
 * to Entry, which runs the routine and then clears the running flag.
 */
#include "core/threads.h"

#include "platform/platform_clock.h"

Thread::~Thread() { Join(); }

void* Thread::Entry(void* raw) {
  auto* self = static_cast<Thread*>(raw);
  self->exitCode_ = self->routine_(self);
  // Stored after the exit code, so whoever sees Running() false also sees the final ExitCode().
  self->running_.store(false, std::memory_order_release);
  return nullptr;
}

bool Thread::Start(ThreadRoutine routine, void* argument) {
  if (routine == nullptr || handle_.started) return false;
  routine_ = routine;
  argument_ = argument;
  // Set before the system call, because the routine may already have ended when that call returns.
  running_.store(true, std::memory_order_release);
  if (!Platform_ThreadStart(&handle_, &Thread::Entry, this, &lastError_)) {
    running_.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

void Thread::Join() { Platform_ThreadJoin(&handle_); }

void Thread_Sleep(uint32_t milliseconds) { Platform_SleepMillisecondsReal(milliseconds); }

Mutex::Mutex(const char* name) : name_(name != nullptr ? name : "") {}
Mutex::~Mutex() = default;

bool Mutex::Lock() {
  mutex_.Lock();
  return true;
}

void Mutex::Unlock() { mutex_.Unlock(); }
