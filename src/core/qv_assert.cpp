/*
 * Prints the failed condition, reason and place to stderr, then aborts the process.
 */
#include "core/qv_assert.h"

#include <cstdio>
#include <cstdlib>

void QvAssert_Fail(const char* condition, const char* why, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s (%s) at %s:%d\n", condition, why, file, line);
  std::fflush(stderr);
  std::abort();
}
