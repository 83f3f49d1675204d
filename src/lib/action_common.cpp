/*
 * Gives the action routines one path from script arguments to the rest of the engine. Arguments
 * are read with a default for missing ones, points are shifted by the calling instance's position
 * when the relative flag is on, and effects go through built-in variables or functions looked up
 * by name on each call. One LibraryState, made on first use, is shared by all callers.
 */
#include "lib/action_common.h"

#include <cmath>
#include <vector>

#include "core/real_convert.h"
#include "core/run_globals.h"
#include "core/variables.h"

namespace action {

LibraryState& State() {
  static LibraryState state;
  return state;
}

const ScriptValue& Arg(int argc, const ScriptValue* args, int i) {
  static const ScriptValue kZero{};
  // The bounds test lets callers read optional arguments unchecked; kZero is static, so the
  // returned reference outlives the call.
  return (args != nullptr && i >= 0 && i < argc) ? args[i] : kZero;
}

double Real(int argc, const ScriptValue* args, int i) { return Arg(argc, args, i).real; }

int32_t Nearest(double v) { return qv::RoundToInt32(v); }

bool Relative() { return g_RunGlobals.actionRelative; }

float PointX(CInstance* self, double x) {
  const float fx = static_cast<float>(x);
  return Relative() ? fx + static_cast<float>(Var(self, "x")) : fx;
}

float PointY(CInstance* self, double y) {
  const float fy = static_cast<float>(y);
  return Relative() ? fy + static_cast<float>(Var(self, "y")) : fy;
}

double Var(CInstance* self, const char* name, int32_t index) {
  const BuiltinVariable* v = Variable_BuiltIn(Variable_LookupBuiltIn(name));
  if (v == nullptr || v->getter == nullptr) return 0;
  ScriptValue out{};
  v->getter(self, index, &out);
  // The getter may leave a string in out, so the number is taken before the value is released.
  const double real = out.real;
  ScriptValue_Free(&out);
  return real;
}

void SetVar(CInstance* self, const char* name, double value, int32_t index) {
  const BuiltinVariable* v = Variable_BuiltIn(Variable_LookupBuiltIn(name));
  if (v == nullptr || v->setter == nullptr) return;
  const ScriptValue in = ScriptValue_Real(value);
  v->setter(self, index, &in);
}

void Forward(ScriptValue* result, const char* name, CInstance* self, CInstance* other,
             std::initializer_list<Value> args) {
  int32_t id = -1;
  const BuiltinFunction* f = Code_Function_Lookup(name, &id) ? Code_Function_Get(id) : nullptr;
  // An early return leaves result as the caller set it, which is how ForwardReal answers 0 from
  // its fresh Value.
  if (f == nullptr || f->routine == nullptr) return;
  // The call gets copies of its own: a routine may take an argument's text.
  std::vector<ScriptValue> raw(args.size());
  for (size_t i = 0; i < args.size(); ++i) ScriptValue_Copy(&raw[i], &args.begin()[i].v);
  f->routine(*result, self, other, static_cast<int>(raw.size()), raw.data());
  for (ScriptValue& a : raw) ScriptValue_Free(&a);
}

double ForwardReal(const char* name, CInstance* self, CInstance* other, std::initializer_list<Value> args) {
  Value result;
  Forward(&result.v, name, self, other, args);
  return result.v.real;
}

}  // namespace action
