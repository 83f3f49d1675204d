// The project's check of invariants the code relies on, in the lowest layer so that every area
// (the platform layer too) can use it. Test and debug builds stop at a broken
// one with its condition and place; release builds compile the check away (its condition is not
// evaluated there, so it must have no effect the program needs).
#pragma once

#if defined(QV_TEST_SEAMS) || !defined(NDEBUG)
#define QV_ASSERTS_ON 1
#define QV_ASSERT(cond, why) \
  ((cond) ? static_cast<void>(0) : QvAssert_Fail(#cond, why, __FILE__, __LINE__))
#else
#define QV_ASSERTS_ON 0
#define QV_ASSERT(cond, why) static_cast<void>(sizeof(!(cond)))
#endif

// Writes "Assertion failed" with the condition, the reason and the place to stderr, then aborts.
[[noreturn]] void QvAssert_Fail(const char* condition, const char* why, const char* file, int line);
