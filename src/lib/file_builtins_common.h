// Shared pieces of the file family's routines: argument access that tolerates short argument
// lists, results, log lines and registration tables.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/console.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "data/file_sandbox.h"
#include "lib/ds_value.h"

#define FILE_ROUTINE(name) \
  void name(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args)

// A line for the general log.
#define FILE_LOG(...)                                           \
  do {                                                          \
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output(__VA_ARGS__); \
  } while (0)

namespace file_builtin {

inline const ScriptValue& Arg(int argc, const ScriptValue* args, int i) {
  static const ScriptValue kZero{};
  return i < argc ? args[i] : kZero;
}
inline bool IsText(int argc, const ScriptValue* args, int i) {
  return i < argc && ScriptValue_Kind(args[i]) == VALUE_STRING;
}
inline bool IsReal(int argc, const ScriptValue* args, int i) {
  return i < argc && ScriptValue_Kind(args[i]) == VALUE_REAL;
}
// The text of argument i ("" for a missing argument or one of another kind).
inline const char* Text(int argc, const ScriptValue* args, int i) { return ScriptValue_Text(Arg(argc, args, i)); }
inline double Real(int argc, const ScriptValue* args, int i) { return Arg(argc, args, i).real; }
inline int32_t Round(int argc, const ScriptValue* args, int i) { return qv::RoundToInt32(Real(argc, args, i)); }


inline void ReportError(const char* message) { Error_ReportRuntime(message, false); }

// A file name resolved into the save area and into the game folder.
inline std::string SavePath(const char* name) {
  char path[2048];
  LoadSave_ResolveSavePath(path, sizeof path, name);
  return path;
}
inline std::string BundlePath(const char* name) {
  char path[2048];
  LoadSave_ResolveBundlePath(path, sizeof path, name);
  return path;
}

}  // namespace file_builtin
