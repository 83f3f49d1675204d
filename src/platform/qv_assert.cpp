/*
 * Reports the broken invariant before aborting, since nothing after abort would run.
 */
#include "platform/qv_assert.h"

#include <cstdlib>

#include "platform/file_system.h"

void QvAssert_Fail(const char* condition, const char* why, const char* file, int line) {
  platform::Console_Error("Assertion failed: %s (%s) at %s:%d\n", condition, why, file, line);
  std::abort();
}
