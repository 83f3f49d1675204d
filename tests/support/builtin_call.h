// Calling built-ins by name from tests, the way the virtual machine and compiled code do.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/script_value.h"

namespace qvtest {

// A built-in's arguments as a test notes them: "(1.000000,'text',?)".
inline std::string DescribeArguments(int argc, const ScriptValue* args) {
  std::string s = "(";
  for (int i = 0; i < argc; ++i)
    s += (i ? "," : "") + (args[i].kind == VALUE_REAL     ? std::to_string(args[i].real)
                           : args[i].kind == VALUE_STRING ? "'" + std::string(args[i].str ? args[i].str : "") + "'"
                                                          : "?");
  return s + ")";
}

// A script value owned by the test.
struct Val {
  ScriptValue v{};
  Val() = default;
  Val(double d) { v.real = d; }
  Val(int i) { v.real = i; }
  Val(const char* s) { v = ScriptValue_String(s); }
  Val(const Val& o) { ScriptValue_Copy(&v, &o.v); }
  Val& operator=(const Val& o) {
    if (this != &o) {
      ScriptValue_Free(&v);
      v = ScriptValue{};
      ScriptValue_Copy(&v, &o.v);
    }
    return *this;
  }
  ~Val() { ScriptValue_Free(&v); }
  double real() const { return v.real; }
  const ScriptValue* ptr() const { return &v; }
  std::string text() const { return ScriptValue_Text(v); }
  bool isString() const { return v.kind == VALUE_STRING; }
};

// The id of a registered built-in, -1 when there is none.
inline int32_t BuiltinId(const char* name) {
  int32_t id = -1;
  Code_Function_Lookup(name, &id);
  return id;
}

// Runs a built-in with no self or other; a name that is not registered fails the test.
inline Val CallBuiltin(const char* name, std::vector<Val> args = {}) {
  Val result;
  int32_t id = BuiltinId(name);
  const BuiltinFunction* f = Code_Function_Get(id);
  EXPECT_NE(f, nullptr) << name;
  if (f == nullptr) return result;
  // The routine may take the arguments' texts: they are handed over, and what is left released.
  std::vector<ScriptValue> raw;
  for (Val& a : args) {
    raw.push_back(a.v);
    a.v = ScriptValue{};
  }
  f->routine(result.v, nullptr, nullptr, static_cast<int>(raw.size()), raw.data());
  for (ScriptValue& a : raw) ScriptValue_Free(&a);
  return result;
}

inline std::string LastErrorText() {
  const char* t = Error_LastText();
  return t ? t : "";
}

}  // namespace qvtest
