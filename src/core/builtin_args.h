// The shared argument test of built-in routines: the number of arguments received and the kind
// of each. On failure it reports "Illegal argument count" or "Illegal argument type" as a
// non-fatal run-time error; the routine then returns the result it preset.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/script_value.h"

// Kinds are compared at the first difference only, so one report per call at most.
bool CheckArgumentKinds(int argc, const ScriptValue* args, int expectedCount,
                        const uint32_t* expectedKinds);
// Same, with the message prefixed by "<prefix>: " when prefix is not null (families whose
// messages name the routine, "buffer_create: Illegal argument count").
bool CheckArgumentKindsNamed(const char* prefix, int argc, const ScriptValue* args,
                             int expectedCount, const uint32_t* expectedKinds);

// CheckArgumentKinds(argc, args, {VALUE_REAL, VALUE_STRING}): the count is the list's length.
inline bool CheckArgumentKinds(int argc, const ScriptValue* args,
                               std::initializer_list<uint32_t> kinds) {
  return CheckArgumentKinds(argc, args, static_cast<int>(kinds.size()), kinds.begin());
}
inline bool CheckArgumentKindsNamed(const char* prefix, int argc, const ScriptValue* args,
                                    std::initializer_list<uint32_t> kinds) {
  return CheckArgumentKindsNamed(prefix, argc, args, static_cast<int>(kinds.size()), kinds.begin());
}
