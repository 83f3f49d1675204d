// Operator instructions. Integer arithmetic wraps (two's complement) and conversions of reals to
// integers saturate, so that no input reaches undefined behaviour.
#include "script/vm_operators.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/memory_manager.h"
#include "core/real_convert.h"
#include "core/text_block.h"
#include "script/bytecode.h"
#include "script/vm.h"

namespace {

// Operand kinds after a .v has been unwrapped.
enum Kind : uint8_t { K_D, K_I, K_L, K_B, K_S };

// An unpacked copy of one stack slot. `kind` says which field holds the value, and the others stay
// zero or null. `s` is borrowed: it still points at the text the slot holds, so it can be read
// only until that slot is released.
struct Operand {
  Kind kind;
  double d;
  int64_t l;      // K_I, K_L and K_B
  const char* s;  // K_S (null is the missing text)
};

const char* HandlerName(uint8_t op) {
  switch (op) {
    case OP_ADD: return "DoAdd";
    case OP_SUB: return "DoSub";
    case OP_MUL: return "DoMul";
    case OP_DIV: return "DoDiv";
    case OP_REM: return "DoRem";
    case OP_MOD: return "DoMod";
    case OP_AND: return "DoAnd";
    case OP_OR: return "DoOr";
    case OP_XOR: return "DoXor";
    case OP_SHL: return "DoShl";
    case OP_SHR: return "DoShr";
    case OP_NEG: return "DoNeg";
    case OP_NOT: return "DoNot";
    case OP_CONV: return "DoConv";
    default: return "DoSet";
  }
}

// Relies on the comparison opcodes being numbered without gaps from OP_SLT to OP_SGT.
bool IsCompare(uint8_t op) { return op >= OP_SLT && op <= OP_SGT; }
bool TakesStrings(uint8_t op) { return op == OP_ADD || op == OP_MUL || IsCompare(op); }

// Returns false so that Load can report and fail in a single statement.
bool StringError(VMState* st, uint8_t op) {
  VM_Error(st, "%s :: Execution Engine - Cannot operate on string type", HandlerName(op));
  return false;
}

bool PairError(VMState* st, uint8_t op) {
  if (IsCompare(op))
    VM_Error(st, "DoSet :: Invalid comparison type");
  else if (op == OP_SUB)
    VM_Error(st, "DoSub:: Execution Error");
  else
    VM_Error(st, "%s :: Execution Error", HandlerName(op));
  return false;
}

// Reads one slot as an operand. A .v is unwrapped by the kind of its value.
bool Load(VMState* st, uint8_t op, uint8_t type, const uint8_t* slot, Operand* out) {
  *out = Operand{K_D, 0, 0, nullptr};
  switch (type) {
    case VM_TYPE_DOUBLE: out->d = VM_Read<double>(slot); return true;
    case VM_TYPE_INT: out->kind = K_I; out->l = VM_Read<int32_t>(slot); return true;
    case VM_TYPE_LONG: out->kind = K_L; out->l = VM_Read<int64_t>(slot); return true;
    // Any nonzero boolean becomes exactly 1, which lets VM_DoBinary compute xor as `S.l != F.l`.
    case VM_TYPE_BOOL: out->kind = K_B; out->l = VM_Read<int32_t>(slot) != 0; return true;
    case VM_TYPE_STRING:
      // Refusing a string here, before the pair is checked, gives the string message instead of
      // PairError's. Conversions accept strings for every target type handled in VM_DoConv.
      if (op != OP_CONV && !TakesStrings(op)) return StringError(st, op);
      out->kind = K_S;
      out->s = VM_Read<const char*>(slot);
      return true;
    case VM_TYPE_VAR: {
      const auto* v = reinterpret_cast<const ScriptValue*>(slot);
      switch (ScriptValue_Kind(*v)) {
        case VALUE_REAL: out->d = v->real; return true;
        case VALUE_STRING:
          if (op != OP_CONV && !TakesStrings(op)) return StringError(st, op);
          out->kind = K_S;
          out->s = v->str;
          return true;
        case VALUE_ARRAY: VM_Error(st, "illegal array use"); return false;
        default:
          VM_Error(st, op == OP_MUL ? "Variable is malformed" : "Malformed variable");
          return false;
      }
    }
    default:
      PairError(st, op);
      return false;
  }
}

bool Numeric(Kind k) { return k == K_D || k == K_I || k == K_L; }

// `s` is the left operand and `f` the right one, which lies on top of the stack. Kinds are those
// left after unwrapping, so a .v holding a real counts as K_D.
bool Accepts(uint8_t op, Kind s, Kind f) {
  const bool numeric = Numeric(s) && Numeric(f);
  switch (op) {
    case OP_ADD: return numeric || (s == K_S && f == K_S);
    // Repetition needs the count on the left and the text on the right: 3 * "ab" passes, "ab" * 3
    // does not. A K_L count is refused.
    case OP_MUL: return numeric || (f == K_S && (s == K_D || s == K_I));
    case OP_AND: case OP_OR: case OP_XOR: return numeric || (s == K_B && f == K_B);
    case OP_SUB: case OP_DIV: case OP_REM: case OP_MOD: case OP_SHL: case OP_SHR: return numeric;
    default:  // comparisons
      if (s == K_S || f == K_S) return s == K_S && f == K_S;
      if (numeric) return true;
      // At least one side is a boolean by now. It may meet another boolean, an int or a real, but
      // not a long.
      return (s == K_B || f == K_B) && s != K_L && f != K_L;
  }
}

double AsDouble(const Operand& o) { return o.kind == K_D ? o.d : static_cast<double>(o.l); }
int64_t AsInt64(const Operand& o) { return o.kind == K_D ? qv::TruncToInt64(o.d) : o.l; }

// Signed overflow is undefined in C++, so the sum is taken on unsigned values and converted back:
// INT64_MAX + 1 becomes INT64_MIN.
int64_t WrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(uint64_t(a) + uint64_t(b)); }
int64_t WrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(uint64_t(a) - uint64_t(b)); }
int64_t WrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(uint64_t(a) * uint64_t(b)); }
// INT64_MIN / -1 does not fit in 64 bits and can trap, so division by -1 is done as a wrapping
// negation, which leaves INT64_MIN unchanged. Callers must rule out a zero divisor first.
int64_t SafeDiv(int64_t a, int64_t b) { return b == -1 ? WrapSub(0, a) : a / b; }
// Any remainder by -1 is 0; returning it directly avoids the same overflow in INT64_MIN % -1. The
// divisor must not be zero here either.
int64_t SafeRem(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// Texts the slots of type string hold, as a value's are (core/text_block.h).
char* NewText(const char* a, size_t na, const char* b, size_t nb) {
  // Results of zero or one byte come from Text_OfByte, with byte 0 standing for the empty text.
  // Only longer ones are reserved, filled and sealed.
  if (na + nb <= 1) return Text_OfByte(na ? a[0] : nb ? b[0] : 0);
  char* t = Text_Reserve(na + nb);
  if (na) std::memcpy(t, a, na);
  if (nb) std::memcpy(t + na, b, nb);
  return Text_Seal(t, na + nb);
}

// A null text or a count of zero or less gives the empty text. For "ab" and 3, n is 2 and total 6,
// with copies placed at offsets 0, 2 and 4.
char* Repeat(const char* text, int64_t count) {
  const size_t n = text ? std::strlen(text) : 0;
  if (count <= 0 || n == 0) return NewText("", 0, "", 0);
  // A result past the allocator's limit takes its out-of-memory path, never an overflow.
  const uint64_t limit = uint64_t(1) << 31;
  // Comparing the count with limit / n avoids forming a product that could overflow.
  const size_t total = uint64_t(count) > limit / n ? size_t(limit) : size_t(count) * n;
  if (total <= 1) return NewText(text, total, "", 0);
  char* t = Text_Reserve(total);
  for (size_t o = 0; o + n <= total; o += n) std::memcpy(t + o, text, n);
  return Text_Seal(t, total);
}

// The slot a result of type `type` takes.
void WriteResult(uint8_t type, uint8_t* slot, const Operand& r) {
  // The slot type picks the field: integer and boolean slots read `r.l`, while double slots and
  // non-string .v values go through AsDouble. An operator that leaves `r.kind` as K_D but may have
  // an integer result type must therefore fill both `l` and `d`.
  switch (type) {
    case VM_TYPE_DOUBLE: VM_Write<double>(slot, AsDouble(r)); break;
    // Integer sums are computed in 64 bits and wrap here: 2147483647 + 1 is 2147483648 in `r.l`
    // and is stored as -2147483648.
    case VM_TYPE_INT: VM_Write<int32_t>(slot, static_cast<int32_t>(r.l)); break;
    case VM_TYPE_LONG: VM_Write<int64_t>(slot, r.l); break;
    case VM_TYPE_BOOL: VM_Write<int32_t>(slot, r.l != 0); break;
    case VM_TYPE_STRING: VM_Write<const char*>(slot, r.s); break;
    default: {
      ScriptValue v{};
      if (r.kind == K_S) {
        v.kind = VALUE_STRING;
        // The pointer is stored without copying the text, so the value takes over the caller's
        // text.
        v.str = const_cast<char*>(r.s);
      } else {
        v.real = AsDouble(r);
      }
      std::memcpy(slot, &v, sizeof v);
      break;
    }
  }
}

}  // namespace

void VM_SetCompareEpsilon(double epsilon) { Script_State().vm.compareEpsilon = epsilon; }

// Slots of other types own nothing and need no release. A string slot keeps its old pointer bytes
// afterwards, so it must be popped or overwritten and not released again.
void VM_ReleaseSlot(uint8_t type, uint8_t* slot) {
  if (type == VM_TYPE_STRING) {
    Text_Drop(VM_Read<char*>(slot));
  } else if (type == VM_TYPE_VAR) {
    ScriptValue_Free(reinterpret_cast<ScriptValue*>(slot));
  }
}

// Pops two operands and pushes one result, returning the new stack pointer. The right operand F is
// at `sp` and the left operand S just above it in memory. On an error it returns null with neither
// slot released.
uint8_t* VM_DoBinary(VMState* st, uint32_t word, uint8_t* sp) {
  const uint8_t op = VM_WordOpcode(word);
  const uint8_t lo = VM_WordLowType(word), hi = VM_WordHighType(word);
  uint8_t* fSlot = sp;
  uint8_t* sSlot = sp + VM_SlotSize(lo);
  Operand F, S;
  // The left operand is loaded first, so its error is the one reported when both are bad.
  if (!Load(st, op, hi, sSlot, &S) || !Load(st, op, lo, fSlot, &F)) return nullptr;
  if (!Accepts(op, S.kind, F.kind)) {
    PairError(st, op);
    return nullptr;
  }
  const bool anyD = S.kind == K_D || F.kind == K_D;
  const bool anyL = S.kind == K_L || F.kind == K_L;
  Operand r{K_D, 0, 0, nullptr};

  if (IsCompare(op)) {
    double h;
    if (S.kind == K_S) {
      // Accepts let the pair through only if both are strings. A null text compares as the empty
      // one, and the order is by byte.
      int c = std::strcmp(S.s ? S.s : "", F.s ? F.s : "");
      h = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else if (anyD) {
      h = AsDouble(S) - AsDouble(F);
      // Against a boolean the fraction of the difference is dropped: true and 1.5 differ by -0.5,
      // which truncates to zero.
      if (S.kind == K_B || F.kind == K_B) h = std::trunc(h);
    } else {
      // Exact for every pair of 32- or 64-bit integers.
      h = static_cast<double>(static_cast<__int128>(S.l) - static_cast<__int128>(F.l));
    }
    r.kind = K_B;
    r.l = VM_CompareHolds(op, h);
  } else if (S.kind == K_S || F.kind == K_S) {
    r.kind = K_S;
    if (op == OP_ADD) {
      const char* a = S.s ? S.s : "";
      const char* b = F.s ? F.s : "";
      r.s = NewText(a, std::strlen(a), b, std::strlen(b));
    } else {
      // A real count is truncated toward zero, so 2.7 repeats the text twice.
      r.s = Repeat(F.s, AsInt64(S));
    }
  } else if (S.kind == K_B) {  // and, or, xor of two booleans
    r.kind = K_B;
    r.l = op == OP_AND ? (S.l && F.l) : op == OP_OR ? (S.l || F.l) : (S.l != F.l);
  } else {
    // The wider kind wins: real over long over int.
    r.kind = anyD ? K_D : anyL ? K_L : K_I;
    const double sd = AsDouble(S), fd = AsDouble(F);
    switch (op) {
      case OP_ADD:
        if (anyD) r.d = sd + fd; else r.l = WrapAdd(S.l, F.l);
        break;
      case OP_SUB:
        if (anyD) r.d = sd - fd; else r.l = WrapSub(S.l, F.l);
        break;
      case OP_MUL:
        if (anyD) r.d = sd * fd; else r.l = WrapMul(S.l, F.l);
        break;
      case OP_DIV:
        // Real divisors closer to zero than 1e-10 are refused as zero; integer divisors only when
        // exactly 0.
        if (anyD ? std::fabs(fd) < 1e-10 : F.l == 0) {
          VM_Error(st, "DoDiv :: Divide by zero");
          return nullptr;
        }
        if (anyD) r.d = sd / fd;
        else r.l = SafeDiv(S.l, F.l);
        break;
      case OP_REM: {
        // Both sides are truncated to integers and the result is their quotient, not the
        // remainder: 7.9 and 2.5 become 7 and 2 and give 3. A divisor such as 0.5 truncates to 0
        // and raises the error.
        const int64_t a = AsInt64(S), b = AsInt64(F);
        if (b == 0) {
          VM_Error(st, "DoRem :: Divide by zero");
          return nullptr;
        }
        r.l = SafeDiv(a, b);
        r.d = static_cast<double>(r.l);
        break;
      }
      case OP_MOD:
        if (anyD ? std::fabs(fd) < 1e-10 : F.l == 0) {
          VM_Error(st, "DoMod :: Divide by zero");
          return nullptr;
        }
        // As with `%`, the result takes the sign of the left operand: -7 and 3 give -1.
        if (anyD) r.d = std::fmod(sd, fd);
        else r.l = SafeRem(S.l, F.l);
        break;
      case OP_AND: case OP_OR: case OP_XOR: {
        // Real operands are truncated to 64-bit integers before their bits are combined.
        const int64_t a = AsInt64(S), b = AsInt64(F);
        r.l = op == OP_AND ? (a & b) : op == OP_OR ? (a | b) : (a ^ b);
        r.d = static_cast<double>(r.l);
        break;
      }
      default: {  // shl, shr
        // Two ints shift in 32 bits with the count masked to 0..31, so 1 << 33 gives 2. Any other
        // pair shifts in 64 bits with a mask of 63, where it gives 8589934592. Left shifts go
        // through unsigned types to avoid signed overflow.
        if (r.kind == K_I) {
          const int32_t a = static_cast<int32_t>(S.l);
          const int c = static_cast<int>(F.l & 31);
          r.l = op == OP_SHL ? static_cast<int32_t>(static_cast<uint32_t>(a) << c) : (a >> c);
        } else {
          const int64_t a = AsInt64(S);
          const int c = static_cast<int>(AsInt64(F) & 63);
          r.l = op == OP_SHL ? static_cast<int64_t>(static_cast<uint64_t>(a) << c) : (a >> c);
          r.d = static_cast<double>(r.l);
        }
        break;
      }
    }
  }

  uint8_t result = VM_BinaryResultType(op, hi, lo);
  // 0xFF from the type lookup means no fixed result type, so the result is boxed as a .v.
  if (result == 0xFF) result = VM_TYPE_VAR;
  // Release has to wait until `r` is built, because F.s and S.s point at the slots' own texts, and
  // must come before WriteResult, which may overwrite those slots.
  VM_ReleaseSlot(lo, fSlot);
  VM_ReleaseSlot(hi, sSlot);
  // The result ends where the left operand's slot ended. With `sp` at 100, two 4-byte slots and a
  // 16-byte result, that end is 108 and `out` is 92.
  uint8_t* out = sSlot + VM_SlotSize(hi) - VM_SlotSize(result);
  WriteResult(result, out, r);
  return out;
}

// Works in place: the type and slot size do not change, so success returns `sp` itself. Errors
// return null and leave the slot as it was.
uint8_t* VM_DoUnary(VMState* st, uint32_t word, uint8_t* sp) {
  const uint8_t op = VM_WordOpcode(word);
  const uint8_t t = VM_WordLowType(word);
  const bool neg = op == OP_NEG;
  switch (t) {
    case VM_TYPE_DOUBLE: {
      double x = VM_Read<double>(sp);
      VM_Write<double>(sp, neg ? -x : VM_RealNot(x));
      return sp;
    }
    case VM_TYPE_INT: {
      int32_t x = VM_Read<int32_t>(sp);
      VM_Write<int32_t>(sp, neg ? VM_IntNeg(x) : VM_IntNot(x));
      return sp;
    }
    case VM_TYPE_LONG: {
      int64_t x = VM_Read<int64_t>(sp);
      // Wrapping subtraction keeps the negation of INT64_MIN defined; it yields INT64_MIN again.
      VM_Write<int64_t>(sp, neg ? WrapSub(0, x) : ~x);
      return sp;
    }
    case VM_TYPE_BOOL: {
      int32_t x = VM_Read<int32_t>(sp);
      VM_Write<int32_t>(sp, neg ? VM_IntNeg(x) : VM_BoolNot(x));
      return sp;
    }
    case VM_TYPE_STRING:
      StringError(st, op);
      return nullptr;
    case VM_TYPE_VAR: {
      auto* v = reinterpret_cast<ScriptValue*>(sp);
      switch (ScriptValue_Kind(*v)) {
        case VALUE_REAL:
          v->real = neg ? -v->real : VM_RealNot(v->real);
          return sp;
        case VALUE_STRING: StringError(st, op); return nullptr;
        case VALUE_ARRAY: VM_Error(st, "illegal array use"); return nullptr;
        default: VM_Error(st, "Malformed variable"); return nullptr;
      }
    }
    default:
      return sp;
  }
}

namespace {

// The attribute lets the compiler check the arguments against the format string.
char* FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* FormatText(const char* format, ...) {
  // Large enough for the formats used in VM_DoConv; the longest %lld output is 20 characters.
  char buffer[64];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  return NewText(buffer, std::strlen(buffer), "", 0);
}

// Parsing stops at the first character that is not part of a decimal number, and text without
// leading digits gives 0. Values outside 32 bits are clamped: "3000000000" gives 2147483647.
int32_t TextToInt(const char* s) {
  long long v = std::strtoll(s ? s : "", nullptr, 10);
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

}  // namespace

// Replaces the top slot, of the word's low type, with a value of its high type, and returns the
// moved stack pointer, or null on an error.
uint8_t* VM_DoConv(VMState* st, uint32_t word, uint8_t* sp) {
  const uint8_t to = VM_WordHighType(word), from = VM_WordLowType(word);
  Operand x;
  if (!Load(st, OP_CONV, from, sp, &x)) return nullptr;
  // Truth of a real is decided by a different function when it came out of a .v, so its origin
  // must be remembered after unwrapping.
  const bool fromVarReal = from == VM_TYPE_VAR && x.kind == K_D;
  Operand r{K_D, 0, 0, nullptr};
  // True while the source text still has to be dropped here. The cases that hand the same pointer
  // to the result clear it; otherwise the text would be dropped while the result still uses it.
  bool ownsSource = from == VM_TYPE_STRING || (from == VM_TYPE_VAR && x.kind == K_S);
  switch (to) {
    case VM_TYPE_DOUBLE:
      r.kind = K_D;
      r.d = x.kind == K_S ? std::atof(x.s ? x.s : "") : AsDouble(x);
      break;
    case VM_TYPE_INT:
    case VM_TYPE_LONG:
      r.kind = to == VM_TYPE_INT ? K_I : K_L;
      if (x.kind == K_S) r.l = TextToInt(x.s);
      else if (x.kind == K_D) r.l = to == VM_TYPE_INT ? qv::TruncToInt32(x.d) : qv::TruncToInt64(x.d);
      else r.l = to == VM_TYPE_INT ? static_cast<int32_t>(x.l) : x.l;
      break;
    case VM_TYPE_BOOL:
      r.kind = K_B;
      // Only the exact text "true" converts to true; "True" and "1" give false.
      if (x.kind == K_S) r.l = std::strcmp(x.s ? x.s : "", "true") == 0;
      else if (x.kind == K_D) r.l = fromVarReal ? VM_ValueTruth(x.d) : VM_DoubleTruth(x.d);
      else r.l = x.l != 0;
      break;
    case VM_TYPE_VAR:
      if (x.kind == K_S) {
        r.kind = K_S;
        r.s = x.s;  // the value takes the text over
        ownsSource = false;
      } else {
        r.kind = K_D;
        // Every number and boolean is held as a real inside a .v, so true becomes 1.0.
        r.d = AsDouble(x);
      }
      break;
    case VM_TYPE_STRING:
      r.kind = K_S;
      switch (x.kind) {
        // %g keeps six significant digits: 1234567 becomes "1.23457e+06".
        case K_D: r.s = FormatText("%g", x.d); break;
        case K_I: r.s = FormatText("%d", static_cast<int32_t>(x.l)); break;
        case K_L: r.s = FormatText("%lld", static_cast<long long>(x.l)); break;
        case K_B: r.s = FormatText("%s", x.l ? "true" : "false"); break;
        case K_S: r.s = x.s; ownsSource = false; break;
      }
      break;
    default:
      VM_Error(st, "DoConv :: Execution Error");
      return nullptr;
  }
  // Comes after the switch because the conversions from text read `x.s`.
  if (ownsSource) Text_Drop(const_cast<char*>(x.s));
  // The upper end of the slot stays fixed, so a larger result moves the stack pointer down and a
  // smaller one moves it up.
  uint8_t* out = sp + VM_SlotSize(from) - VM_SlotSize(to);
  WriteResult(to, out, r);
  return out;
}
