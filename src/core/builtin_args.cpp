/*
 * Compares the argument count first, then the kinds from left to right, and reports the first
 * mismatch through one helper before returning false.
 */
#include "core/builtin_args.h"

#include <cstdio>

#include "core/error_report.h"

namespace {

void Report(const char* prefix, const char* message) {
  if (!prefix) {
    Error_ReportRuntime(message, false);
    return;
  }
  char text[160];
  // A longer message is cut to 159 characters plus the terminator.
  std::snprintf(text, sizeof text, "%s: %s", prefix, message);
  Error_ReportRuntime(text, false);
}

}  // namespace

bool CheckArgumentKindsNamed(const char* prefix, int argc, const ScriptValue* args,
                             int expectedCount, const uint32_t* expectedKinds) {
  // Tested before the loop, which indexes args up to expectedCount and would read past a shorter
  // list.
  if (argc != expectedCount) {
    Report(prefix, "Illegal argument count");
    return false;
  }
  for (int i = 0; i < expectedCount; ++i) {
    if (ScriptValue_Kind(args[i]) != expectedKinds[i]) {
      Report(prefix, "Illegal argument type");
      return false;
    }
  }
  return true;
}

bool CheckArgumentKinds(int argc, const ScriptValue* args, int expectedCount,
                        const uint32_t* expectedKinds) {
  return CheckArgumentKindsNamed(nullptr, argc, args, expectedCount, expectedKinds);
}
