// The thin layer the game's handlers are written in, so that a handler reads like the game's
// own code:
//
//   GAME_EVENT(qvs_Object_objTimer_Alarm_0) {
//     I(self, inst::mTimer) -= 1;                                   // own variable by slot
//     if (Le(I(self, inst::mTimer), 0) && Truth(G(global::haveServer)))
//       Call(self, other, fn::room_goto, Room::TraitorLose);        // built-in by bound id
//     Set(self, var::alarm, 0, Get(self, var::room_speed));         // built-in variable
//     With(self, other, Object::objDoor, [&](CInstance* self, CInstance* other) { ... });
//   }
//
// Values are owned (Value); slots are referred to (Slot). Every failure the game's code can
// meet (an array read outside the array, a number added to a string) is a fatal run-time error
// that ends the process, as in the game's original code.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/script_value.h"
#include "game/logic/constants.h"
#include "game/logic/names.h"
#include "game/logic/slots.h"
#include "script/compiled_code.h"

namespace game {

class Slot;

// An owned script value: a real, a string or an array (shared, copied on write).
class Value {
 public:
  Value() : v_{} {}
  // Numbers, truth values and the game's enumerated indices are reals.
  template <typename T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>, int> = 0>
  Value(T n) : v_(ScriptValue_Real(static_cast<double>(n))) {}  // NOLINT: values mix freely
  Value(const char* text) : v_(ScriptValue_String(text)) {}     // NOLINT
  Value(const Slot& slot);                                      // NOLINT: a copy of the slot
  Value(const Value& o) : v_{} { ScriptValue_Copy(&v_, &o.v_); }
  Value(Value&& o) noexcept : v_(o.v_) { o.v_ = ScriptValue{}; }
  Value& operator=(Value o) noexcept {
    std::swap(v_, o.v_);
    return *this;
  }
  ~Value() { ScriptValue_Free(&v_); }

  // Takes over a value the caller owned.
  static Value Adopt(ScriptValue v) {
    Value out;
    out.v_ = v;
    return out;
  }

  bool IsReal() const { return ScriptValue_Kind(v_) == VALUE_REAL; }
  bool IsString() const { return ScriptValue_Kind(v_) == VALUE_STRING; }
  bool IsArray() const { return ScriptValue_Kind(v_) == VALUE_ARRAY; }
  double Real() const { return IsReal() ? v_.real : 0.0; }
  const char* Text() const { return ScriptValue_Text(v_); }
  const ScriptValue& Raw() const { return v_; }
  ScriptValue* Ptr() { return &v_; }

 private:
  ScriptValue v_;
};

// A variable slot (global or of an instance): assigning copies into it, reading copies out.
class Slot {
 public:
  explicit Slot(ScriptValue* storage) : p_(storage) {}
  Slot& operator=(const Value& v) {
    ScriptValue_Copy(p_, &v.Raw());
    return *this;
  }
  Slot& operator=(const Slot& o) { return *this = Value(o); }
  Slot& operator+=(const Value& v);  // real sum or string join (Add)
  Slot& operator-=(const Value& v);
  Slot& operator*=(const Value& v);  // fatal "invalid type for *=" on a string or array
  Slot& operator/=(const Value& v);  // fatal "invalid type for /="

  double Real() const { return ScriptValue_Kind(*p_) == VALUE_REAL ? p_->real : 0.0; }
  const char* Text() const { return ScriptValue_Text(*p_); }
  const ScriptValue& Raw() const { return *p_; }
  ScriptValue* Ptr() { return p_; }

  // Array element [i][j] ([j] is row 0); reads are checked (fatal outside the array), writes
  // grow the array.
  Value At(double j) const;
  Value At(double i, double j) const;
  void SetAt(double j, const Value& v);
  void SetAt(double i, double j, const Value& v);

 private:
  ScriptValue* p_;
};

inline Value::Value(const Slot& slot) : v_{} { ScriptValue_Copy(&v_, &slot.Raw()); }

// ---- variables ---------------------------------------------------------------------------------

// The game's global variable in slot s, and instance variable s of inst.
Slot G(global::Slot s);
Slot I(CInstance* inst, inst::Slot s);
// An instance variable of another instance: read from the first active instance of the target
// (an instance id, or an object with its descendants; real 0 when there is none), written on
// every active instance of it.
Value Get(double target, inst::Slot s);
Value Get(double target, inst::Slot s, double j);
void Set(double target, inst::Slot s, const Value& v);

// Built-in variables, on an instance (self) or on a target; arrays (alarm, view_*) take an
// index. Reads of a variable the instance lacks give the real 0.
Value Get(CInstance* inst, var::Variable v);
Value Get(CInstance* inst, var::Variable v, double index);
void Set(CInstance* inst, var::Variable v, const Value& value);
void Set(CInstance* inst, var::Variable v, double index, const Value& value);
Value GetOn(double target, var::Variable v);
Value GetOn(double target, var::Variable v, double index);
void SetOn(double target, var::Variable v, const Value& value);

// ---- built-in functions ------------------------------------------------------------------------

// Calls a built-in of the name table by its bound id with the caller's self and other.
Value CallWith(CInstance* self, CInstance* other, fn::Function f, int32_t argc, ScriptValue** args);
template <typename... Args>
Value Call(CInstance* self, CInstance* other, fn::Function f, const Args&... args) {
  Value values[sizeof...(Args) + 1] = {Value(args)...};
  ScriptValue* pointers[sizeof...(Args) + 1] = {};
  for (size_t k = 0; k < sizeof...(Args); ++k) pointers[k] = values[k].Ptr();
  return CallWith(self, other, f, static_cast<int32_t>(sizeof...(Args)), pointers);
}

// The built-ins the game calls directly rather than through the name table.
double InstanceCreate(double x, double y, double object);  // the new id, or -1
void InstanceDestroy(CInstance* self);
bool InstanceExists(CInstance* self, CInstance* other, double target);
double InstanceNumber(CInstance* self, CInstance* other, double target);
void GameRestart();
void ShowDebugMessage(const Value& v);
// `choose`: a copy of one of the values, picked with the engine's random generator.
void ChooseFrom(ScriptValue* out, int32_t n, ScriptValue** values);
template <typename... Args>
Value Choose(const Args&... args) {
  Value values[sizeof...(Args) + 1] = {Value(args)...};
  ScriptValue* pointers[sizeof...(Args) + 1] = {};
  for (size_t k = 0; k < sizeof...(Args); ++k) pointers[k] = values[k].Ptr();
  Value out;
  ChooseFrom(out.Ptr(), static_cast<int32_t>(sizeof...(Args)), pointers);
  return out;
}
double IRandom(double n);
double Mod(double a, double b);  // the `mod` operator: floating remainder with a's sign
double Div(double a, double b);  // the `div` operator: truncated 64-bit quotient
void DrawSelf(CInstance* self);
void DrawSpriteExt(CInstance* self, double sprite, double frame, double x, double y, double xscale,
                   double yscale, double angle, double colour, double alpha);
void DrawSetColour(double colour);
void DrawSetAlpha(double alpha);
void DrawSetBlendMode(double mode);

// ---- scripts -----------------------------------------------------------------------------------

// Calls one of the game's scripts directly (the caller's self and other) and returns its value.
using ScriptFn = ScriptValue* (*)(CInstance*, CInstance*, ScriptValue*, int32_t, ScriptValue**);
template <typename... Args>
Value RunScript(CInstance* self, CInstance* other, ScriptFn script, const Args&... args) {
  Value values[sizeof...(Args) + 1] = {Value(args)...};
  ScriptValue* pointers[sizeof...(Args) + 1] = {};
  for (size_t k = 0; k < sizeof...(Args); ++k) pointers[k] = values[k].Ptr();
  ScriptValue result = ScriptValue_Real(0);
  script(self, other, &result, static_cast<int32_t>(sizeof...(Args)), pointers);
  return Value::Adopt(result);
}
// Argument k of a script (real 0 when the caller passed fewer).
Value Argument(int32_t argc, ScriptValue** args, int32_t k);
// Leaves v in a script's result slot (which holds no owned value on entry) and returns the slot.
ScriptValue* ReturnValue(ScriptValue* result, const Value& v);

// ---- with --------------------------------------------------------------------------------------

// Runs body(self, other) for each active instance of the target (an object with its
// descendants, an instance id, or self, other or all), with other set to the caller's self.
template <typename Body>
void With(CInstance* self, CInstance* other, double target, Body&& body) {
  WithLoop loop;
  CInstance* s = self;
  CInstance* o = other;
  if (WithLoop_Begin(&loop, &s, &o, static_cast<int32_t>(target)) > 0) {
    do {
      body(s, o);
    } while (WithLoop_Next(&loop, &s));
  }
  WithLoop_End(&loop, &s, &o);
}

// ---- comparisons and arithmetic ----------------------------------------------------------------

// Reals compare with the tolerance 1e-16; strings by their bytes; a real and a string are never
// equal, and neither is ordered before the other.
bool Eq(const Value& a, const Value& b);
bool Ne(const Value& a, const Value& b);
bool Lt(const Value& a, const Value& b);
bool Gt(const Value& a, const Value& b);
bool Le(const Value& a, const Value& b);
bool Ge(const Value& a, const Value& b);
// A condition holds when its value is a real above 0.5.
bool Truth(const Value& v);
// a + b: the sum of two reals or the join of two strings; a string and a number is the fatal
// error "unable to add a number to string".
Value Add(const Value& a, const Value& b);

// ---- fatal errors ------------------------------------------------------------------------------

// The element [i][j] of an array value (packed index i * 32000 + j), or a fatal error:
// "trying to index variable that is not an array", "first index out of bounds request %d
// maximum size is %d", "second index out of bounds request %d,%d maximum size is %d". After a
// fatal error that did not end the process (tests), the result is the real 0.
Value ArrayRead(const ScriptValue& array, double i, double j);

}  // namespace game
