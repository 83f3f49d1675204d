/*
 * Holds one set of test settings for the whole process. In builds with QV_TEST_SEAMS it is filled
 * from environment variables on first use; in others it keeps its defaults and the environment is
 * never consulted.
 */
#include "platform/test_seams.h"

#include <cerrno>
#include <cstdlib>
#include <climits>

bool TestSeams::AnySet() const {
  // For the frame count and the port, 0 is a real setting, so only negative values mean unset.
  return virtualClock || stopAfterFrames >= 0 || hasDialogAnswers || !broadcastAddress.empty() ||
         hasRandomSeed || !stateDump.empty() || debuggerPort >= 0 || !inputScript.empty() || !debugFormText.empty() ||
         roundSeconds > 0 || !formKinds.empty();
}

namespace {

#ifdef QV_TEST_SEAMS
// A whole decimal integer in the int32 range, or nothing.
bool ParseInt(const char* text, int32_t* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  // The wider type lets out-of-range values be seen before narrowing; "12x" is refused for its
  // trailing text.
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The lookup is a parameter so that settings can come from something other than the environment.
// An unusable number leaves its default in place.
TestSeams ParseFrom(const char* (*lookup)(const char*)) {
  TestSeams s;
  if (const char* v = lookup("QV_VIRTUAL_CLOCK")) s.virtualClock = v[0] == '1' && v[1] == '\0';
  int32_t n = 0;
  if (ParseInt(lookup("QV_STOP_AFTER_FRAMES"), &n) && n >= 0) s.stopAfterFrames = n;
  if (const char* v = lookup("QV_DIALOG_ANSWERS")) {
    // Recorded apart from the text, so an empty list of answers still counts as given.
    s.hasDialogAnswers = true;
    s.dialogAnswers = v;
  }
  if (const char* v = lookup("QV_BROADCAST_ADDR")) s.broadcastAddress = v;
  if (ParseInt(lookup("QV_RANDOM_SEED"), &n)) {
    s.hasRandomSeed = true;
    s.randomSeed = n;
  }
  if (const char* v = lookup("QV_STATE_DUMP")) s.stateDump = v;
  if (ParseInt(lookup("QV_DEBUGGER_PORT"), &n) && n >= 0 && n <= 65535) s.debuggerPort = n;
  if (const char* v = lookup("QV_INPUT_SCRIPT")) s.inputScript = v;
  if (const char* v = lookup("QV_DEBUG_FORM_TEXT")) s.debugFormText = v;
  if (ParseInt(lookup("QV_ROUND_SECONDS"), &n) && n > 0) s.roundSeconds = n;
  if (const char* v = lookup("QV_FORM_KINDS")) s.formKinds = v;
  return s;
}

const char* EnvLookup(const char* name) { return std::getenv(name); }
#endif

TestSeams& Storage() {
#ifdef QV_TEST_SEAMS
  // Parsed once, so later changes to the environment have no effect.
  static TestSeams seams = ParseFrom(EnvLookup);
#else
  static TestSeams seams;
#endif
  return seams;
}

}  // namespace

const TestSeams& TestSeams_Get() { return Storage(); }

#ifdef QV_TEST_SEAMS
// The same object TestSeams_Get returns, but writable: changes show everywhere at once.
TestSeams& TestSeams_ForTest() { return Storage(); }
TestSeams TestSeams_Parse(const char* (*lookup)(const char* name)) { return ParseFrom(lookup); }
#endif
