#include "platform/platform_thread.h"

#include "platform/qv_assert.h"

bool Platform_ThreadStart(PlatformThread* thread, PlatformThreadRoutine routine, void* argument,
                          int32_t* error) {
  int rc = pthread_create(&thread->handle, nullptr, routine, argument);
  if (error != nullptr) *error = rc;
  thread->started = rc == 0;
  return thread->started;
}

void Platform_ThreadJoin(PlatformThread* thread) {
  if (!thread->started) return;
  pthread_join(thread->handle, nullptr);
  thread->started = false;
}

PlatformMutex::PlatformMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

PlatformMutex::~PlatformMutex() { pthread_mutex_destroy(&mutex_); }
void PlatformMutex::Lock() { pthread_mutex_lock(&mutex_); }
void PlatformMutex::Unlock() {
  // A recursive lock counts its holder's locks: an unlock by another thread (or one too many)
  // would otherwise be refused silently and leave the count wrong.
  const int rc = pthread_mutex_unlock(&mutex_);
  QV_ASSERT(rc == 0, "a lock is released only by the thread that holds it");
  (void)rc;
}
