// Shared helpers of the action library's units: argument conversions, the relative flag, the
// calling instance's built-in variables by name and forwarding to other built-ins by name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/script_value.h"
#include "lib/action_library.h"

#define ACTION_ROUTINE(fn) \
  void fn([[maybe_unused]] ScriptValue& result, [[maybe_unused]] CInstance* self, \
          [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue* args)

namespace action {

struct LibraryState {
  ActionWorldOps ops;
  ActionParticleState particles;
};
LibraryState& State();

// Arguments past the count read as the real 0.
const ScriptValue& Arg(int argc, const ScriptValue* args, int i);
double Real(int argc, const ScriptValue* args, int i);
int32_t Nearest(double v);  // halves to even
inline bool Flag(double v) { return v >= 0.5; }

bool Relative();
// A point argument made relative to self's x / y when the flag is set (single precision).
float PointX(CInstance* self, double x);
float PointY(CInstance* self, double y);
// A value made relative to the current value when the flag is set.
inline double RelativeTo(double current, double value) { return Relative() ? current + value : value; }

// Built-in variables of self (or the game-wide ones) by name; index -1 for a plain access.
double Var(CInstance* self, const char* name, int32_t index = -1);
void SetVar(CInstance* self, const char* name, double value, int32_t index = -1);

// A script value that frees itself: the arguments and results of forwarded calls.
struct Value {
  ScriptValue v{};
  Value() = default;
  Value(double d) { v.real = d; }  // NOLINT: reals pass as plain numbers
  Value(int32_t i) { v.real = i; }  // NOLINT
  explicit Value(const char* text) { v = ScriptValue_String(text); }
  explicit Value(const std::string& text) { v = ScriptValue_String(text.c_str()); }
  Value(const Value& o) { ScriptValue_Copy(&v, &o.v); }
  Value& operator=(const Value&) = delete;
  ~Value() { ScriptValue_Free(&v); }
};

// Runs another family's built-in with self and other; a name that is not registered does
// nothing and answers 0.
void Forward(ScriptValue* result, const char* name, CInstance* self, CInstance* other,
             std::initializer_list<Value> args);
double ForwardReal(const char* name, CInstance* self, CInstance* other, std::initializer_list<Value> args);

// One action's registration row.
struct ActionEntry {
  const char* name;
  BuiltinRoutine routine;
  int32_t argCount;
};

}  // namespace action

// The routines of each unit, in registration order where the registration list is kept.
#define ACTION_DECLARE(fn) ACTION_ROUTINE(fn);
