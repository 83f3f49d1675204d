/*
 * Carries out what handlers write (variable access, operators, built-in calls) by passing it on to
 * the runner's functions. Script numbers are doubles, so ToInt narrows them wherever the runner
 * wants an integer. Variable reads fill a fresh ScriptValue and hand it to Value::Adopt, which
 * takes over its contents; writes lend the raw value to the runner. Comparisons all go through
 * Compare, and array elements through ArrayRead and WriteIndex. After a fatal error that returns,
 * the function gives back a plain result or leaves its target unchanged.
 */
#include "game/logic/frame.h"

#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "core/text_block.h"
#include "core/variables.h"
#include "gfx/render_state_cache.h"
#include "lib/draw_builtins.h"
#include "lib/maths_builtins.h"
#include "lib/misc_builtins.h"
#include "script/vm_operators.h"
#include "world/instance_builtins.h"
#include "world/room_requests.h"
#include "world/sprite_draw_builtins.h"

namespace game {
namespace {

// Reals to the integers the runner takes: truncated, saturated, NaN as 0.
int32_t ToInt(double d) {
  // The tests come before the cast because converting an out-of-range double or a NaN to an
  // integer is undefined in C++. So -3.7 gives -3 and 1e12 gives 2147483647.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// Fits the 64-bit indices of ArrayRead into the %d of its error messages. A row can pass the
// 32-bit range there: [2147483647][40000] works out as row 2147483648.
int32_t Clamp32(int64_t n) {
  return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
}

// Unordered makes Eq, Lt, Gt, Le and Ge all false and Ne true.
enum class Order { Less, Equal, Greater, Unordered };

// Reals with the tolerance, strings by their bytes; mixed kinds are unordered.
Order Compare(const Value& a, const Value& b) {
  if (a.IsReal() && b.IsReal()) {
    // The machine's own tolerance, so math_set_epsilon holds for compiled code as for scripts.
    const double tolerance = VM_CompareEpsilon();
    double d = a.Real() - b.Real();
    // A difference of exactly the tolerance still counts as equal. Two infinities of the same sign
    // differ by NaN, which fails both tests and so also ends as Equal.
    if (d < -tolerance) return Order::Less;
    if (d > tolerance) return Order::Greater;
    return Order::Equal;
  }
  if (a.IsString() && b.IsString()) {
    int c = std::strcmp(a.Text(), b.Text());
    return c < 0 ? Order::Less : c > 0 ? Order::Greater : Order::Equal;
  }
  // Arrays land here too, even when both sides are the same array.
  return Order::Unordered;
}

// The packed index of [i][j] for a write, or a fatal error for an index the array cannot hold.
bool WriteIndex(double i, double j, int32_t* packed) {
  int32_t row = ToInt(i), column = ToInt(j);
  if (row < 0 || column < 0) {
    VM_FatalError("Array index must be +'ve");
    return false;
  }
  // The column has its own limit because a larger one would spill into the next row of the packed
  // index. With a stride of 32000, [2][5] packs to 64005, and the largest index, 1023999999, still
  // fits in 32 bits.
  if (row >= ARRAY_ROW_STRIDE || column >= ARRAY_ROW_STRIDE) {
    VM_FatalError("Array index must be < %d", ARRAY_ROW_STRIDE);
    return false;
  }
  *packed = row * ARRAY_ROW_STRIDE + column;
  return true;
}

}  // namespace

// ---- slots -------------------------------------------------------------------------------------

Slot& Slot::operator+=(const Value& v) { return *this = Add(Value(*this), v); }

// Changes the real in place. Strings have no meaning here, so unlike += this does not go through
// Add; on a wrong type the slot keeps its value.
Slot& Slot::operator-=(const Value& v) {
  if (ScriptValue_Kind(*p_) != VALUE_REAL || !v.IsReal()) {
    VM_FatalError("invalid type for -=");
    return *this;
  }
  p_->real -= v.Real();
  return *this;
}

Slot& Slot::operator*=(const Value& v) {
  if (ScriptValue_Kind(*p_) != VALUE_REAL || !v.IsReal()) {
    VM_FatalError("invalid type for *=");
    return *this;
  }
  p_->real *= v.Real();
  return *this;
}

Slot& Slot::operator/=(const Value& v) {
  if (ScriptValue_Kind(*p_) != VALUE_REAL || !v.IsReal()) {
    VM_FatalError("invalid type for /=");
    return *this;
  }
  // With IEEE doubles a zero divisor stores an infinity or NaN and raises no error.
  p_->real /= v.Real();
  return *this;
}

Value Slot::At(double j) const { return ArrayRead(*p_, 0, j); }
Value Slot::At(double i, double j) const { return ArrayRead(*p_, i, j); }
void Slot::SetAt(double j, const Value& v) { SetAt(0, j, v); }
void Slot::SetAt(double i, double j, const Value& v) {
  int32_t packed = 0;
  // A refused index returns before the array is touched, so it neither grows nor changes.
  if (!WriteIndex(i, j, &packed)) return;
  // The value may be an element of this very array: copy it out before the array changes.
  Value keep = v;
  ScriptValue* element = ScriptArray_ElementForWrite(p_, packed);
  ScriptValue_Copy(element, &keep.Raw());
}

// ---- variables ---------------------------------------------------------------------------------

Slot G(global::Slot s) { return Slot(Code_GlobalSlot(s)); }
// The Slot owns nothing: it holds the address it is given and is usable only as long as that
// storage exists.
Slot I(CInstance* instance, inst::Slot s) { return Slot(Code_InstanceSlot(instance, s)); }

// The -1 means that no array index is given, so an array variable comes back whole.
Value Get(double target, inst::Slot s) {
  ScriptValue out{};
  Variable_GetSlotOnTarget(ToInt(target), s, -1, &out);
  return Value::Adopt(out);
}

// Fetches the whole variable first, then picks the element with ArrayRead, so the usual bounds
// errors apply. If no instance matches, the fetched value is the real 0 and the not-an-array error
// follows.
Value Get(double target, inst::Slot s, double j) {
  ScriptValue whole{};
  Variable_GetSlotOnTarget(ToInt(target), s, -1, &whole);
  Value array = Value::Adopt(whole);
  return ArrayRead(array.Raw(), 0, j);
}

void Set(double target, inst::Slot s, const Value& v) {
  Variable_SetSlotOnTarget(ToInt(target), s, -1, &v.Raw());
}

Value Get(CInstance* instance, var::Variable v) {
  // Zeroed storage is the real 0, so Adopt receives a valid value even if the call writes nothing.
  ScriptValue out{};
  Variable_GetOnInstance(instance, VariableId(v), -1, &out);
  return Value::Adopt(out);
}

Value Get(CInstance* instance, var::Variable v, double index) {
  ScriptValue out{};
  Variable_GetOnInstance(instance, VariableId(v), ToInt(index), &out);
  return Value::Adopt(out);
}

void Set(CInstance* instance, var::Variable v, const Value& value) {
  Variable_SetOnInstance(instance, VariableId(v), -1, &value.Raw());
}

void Set(CInstance* instance, var::Variable v, double index, const Value& value) {
  Variable_SetOnInstance(instance, VariableId(v), ToInt(index), &value.Raw());
}

Value GetOn(double target, var::Variable v) {
  ScriptValue out{};
  Variable_GetOnTarget(ToInt(target), VariableId(v), -1, &out);
  return Value::Adopt(out);
}

Value GetOn(double target, var::Variable v, double index) {
  ScriptValue out{};
  Variable_GetOnTarget(ToInt(target), VariableId(v), ToInt(index), &out);
  return Value::Adopt(out);
}

void SetOn(double target, var::Variable v, const Value& value) {
  Variable_SetOnTarget(ToInt(target), VariableId(v), -1, &value.Raw());
}

// ---- built-in functions ------------------------------------------------------------------------

Value CallWith(CInstance* self, CInstance* other, fn::Function f, int32_t argc, ScriptValue** args) {
  Value result;
  int32_t id = FunctionId(f);
  if (id < 0) {
    // Start-up refuses game data whose code needs a missing built-in; this only guards.
    VM_FatalError("The built-in function %s is not bound", FunctionNameTable()[f]->name);
    return result;
  }
  // The built-in writes straight into result, which starts as the real 0 and owns nothing that
  // would need freeing first.
  VM_CallBuiltin(id, self, other, result.Ptr(), argc, args);
  return result;
}

double InstanceCreate(double x, double y, double object) { return Native_InstanceCreate(x, y, object); }
void InstanceDestroy(CInstance* self) { Native_InstanceDestroy(self); }
bool InstanceExists(CInstance* self, CInstance* other, double target) {
  return Instance_Exists(self, other, ToInt(target));
}
double InstanceNumber(CInstance* self, CInstance* other, double target) {
  return Native_InstanceNumber(self, other, ToInt(target));
}
void GameRestart() { Run_RequestGameRestart(); }

void ShowDebugMessage(const Value& v) {
  if (v.IsString()) {
    Native_ShowDebugMessage(v.Text());
    return;
  }
  char* text = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  // The buffer starts null with no capacity, so the append call allocates it. It belongs to this
  // function, which frees it after the message is shown.
  ScriptValue_AppendText(&cursor, &text, &capacity, &v.Raw());
  Native_ShowDebugMessage(text ? text : "");
  QV_FREE(text);
}

void ChooseFrom(ScriptValue* out, int32_t n, ScriptValue** values) { Native_Choose(out, n, values); }
double IRandom(double n) { return Native_IRandom(n); }
double Mod(double a, double b) { return Native_Mod(a, b); }
double Div(double a, double b) { return Native_Div(a, b); }

void DrawSelf(CInstance* self) { Native_DrawSelf(self); }
// Sprite, frame and colour are truncated to integers, so frame 2.9 draws frame 2; the other
// numbers drop to float precision.
void DrawSpriteExt(CInstance* self, double sprite, double frame, double x, double y, double xscale,
                   double yscale, double angle, double colour, double alpha) {
  Native_DrawSpriteExt(self, ToInt(sprite), ToInt(frame), static_cast<float>(x), static_cast<float>(y),
                       static_cast<float>(xscale), static_cast<float>(yscale), static_cast<float>(angle),
                       ToInt(colour), static_cast<float>(alpha));
}
void DrawSetColour(double colour) { Native_DrawSetColour(ToInt(colour)); }
void DrawSetAlpha(double alpha) { Native_DrawSetAlpha(static_cast<float>(alpha)); }
void DrawSetBlendMode(double mode) { GR_D3D_SetBlendMode(ToInt(mode)); }

// ---- scripts -----------------------------------------------------------------------------------

Value Argument(int32_t argc, ScriptValue** args, int32_t k) {
  Value out;
  // Copies the argument, so the script can change its own value without touching the caller's.
  if (k >= 0 && k < argc && args && args[k]) ScriptValue_Copy(out.Ptr(), args[k]);
  return out;
}

ScriptValue* ReturnValue(ScriptValue* result, const Value& v) {
  *result = ScriptValue{};
  // The slot was reset without freeing, which is right only because it owns nothing on entry. The
  // copy leaves v with its owner.
  ScriptValue_Copy(result, &v.Raw());
  return result;
}

// ---- comparisons and arithmetic ----------------------------------------------------------------

bool Eq(const Value& a, const Value& b) { return Compare(a, b) == Order::Equal; }
bool Ne(const Value& a, const Value& b) { return !Eq(a, b); }
bool Lt(const Value& a, const Value& b) { return Compare(a, b) == Order::Less; }
bool Gt(const Value& a, const Value& b) { return Compare(a, b) == Order::Greater; }
bool Le(const Value& a, const Value& b) {
  // Not written as the negation of Gt, since that would turn true for a string against a number.
  Order o = Compare(a, b);
  return o == Order::Less || o == Order::Equal;
}
bool Ge(const Value& a, const Value& b) {
  Order o = Compare(a, b);
  return o == Order::Greater || o == Order::Equal;
}

// Strings and arrays are false, and so are 0.5 itself and every negative number.
bool Truth(const Value& v) { return v.IsReal() && v.Real() > 0.5; }

Value Add(const Value& a, const Value& b) {
  if (a.IsString() && b.IsString()) {
    ScriptValue joined{};
    joined.kind = VALUE_STRING;
    joined.str = Text_Join(a.Text(), b.Text());  // the joined text itself, not a copy of it
    return Value::Adopt(joined);
  }
  if (a.IsString() || b.IsString()) {
    VM_FatalError("unable to add a number to string");
    return Value();
  }
  return Value(a.Real() + b.Real());
}

// ---- fatal errors ------------------------------------------------------------------------------

Value ArrayRead(const ScriptValue& array, double i, double j) {
  if (ScriptValue_Kind(array) != VALUE_ARRAY) {
    VM_FatalError("trying to index variable that is not an array");
    return Value();
  }
  // Multiplies in 64 bits because a saturated row times the stride overflows 32. The index is
  // packed and split again, so a column past the stride carries into the next row: [0][32001]
  // reads row 1, column 1, and [1][-1] reads row 0, column 31999.
  const int64_t packed = int64_t{ToInt(i)} * ARRAY_ROW_STRIDE + ToInt(j);
  const int64_t row = packed / ARRAY_ROW_STRIDE;  // toward zero
  const int64_t column = packed - row * ARRAY_ROW_STRIDE;
  const ScriptArray* block = array.arr;
  // An array without a block counts as having no rows, so even [0] fails on the first index.
  const int32_t rowCount = block ? block->rowCount : 0;
  // Packed values from -31999 to -1 divide to row 0 and pass here if there is a row; their
  // negative column then fails the second check, so [0][-1] reports 0,-1. Anything lower has a
  // negative row and stops here, before rows is indexed.
  if (packed < -(ARRAY_ROW_STRIDE - 1) || row >= rowCount) {
    VM_FatalError("first index out of bounds request %d maximum size is %d", Clamp32(row), rowCount);
    return Value();
  }
  const ScriptArrayRow& r = block->rows[row];
  if (column < 0 || column >= r.length) {
    VM_FatalError("second index out of bounds request %d,%d maximum size is %d", Clamp32(row),
                  Clamp32(column), r.length);
    return Value();
  }
  // Returns a copy the caller owns, so later changes to the array do not reach it.
  Value out;
  ScriptValue_Copy(out.Ptr(), &r.items[column]);
  return out;
}

}  // namespace game
