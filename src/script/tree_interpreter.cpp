// Running a code: the entry, the run context's set-up, call frames and the shared argument
// values, and calls of built-ins, extension functions and scripts.
#include "script/tree_interpreter.h"

#include <emmintrin.h>
#include <pthread.h>

#include <cstring>
#include <utility>

#include "core/error_report.h"
#include "core/memory_manager.h"
#include "script/code_run.h"
#include "script/script_hooks.h"
#include "script/script_table.h"
#include "script/tree_internal.h"

namespace tree {
namespace {

// The lowest usable address of this thread's stack, found once per thread.
uintptr_t StackLimit() {
  thread_local uintptr_t limit = 0;
  thread_local bool known = false;
  if (!known) {
    known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* base = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &base, &size) == 0 && size > TREE_STACK_RESERVE)
        limit = reinterpret_cast<uintptr_t>(base) + TREE_STACK_RESERVE;
      pthread_attr_destroy(&attr);
    }
  }
  return limit;
}

// The sixteen shared argument values moved as 24 vector chunks: a string instruction (what a
// block copy becomes) costs more to start than this whole copy.
constexpr size_t kArgumentChunks = sizeof(ScriptValue) * SCRIPT_ARGUMENT_COUNT / sizeof(__m128i);
static_assert(kArgumentChunks * sizeof(__m128i) == sizeof(ScriptValue) * SCRIPT_ARGUMENT_COUNT);

template <size_t... K>
[[gnu::always_inline]] inline void MoveArgumentChunks(void* dst, const void* src, std::index_sequence<K...>) {
  auto* d = static_cast<__m128i*>(dst);
  const auto* s = static_cast<const __m128i*>(src);
  const __m128i chunks[] = {_mm_loadu_si128(s + K)...};
  (_mm_storeu_si128(d + K, chunks[K]), ...);
}
[[gnu::always_inline]] inline void MoveArguments(ScriptValue* dst, const ScriptValue* src) {
  MoveArgumentChunks(dst, src, std::make_index_sequence<kArgumentChunks>());
}
template <size_t... K>
[[gnu::always_inline]] inline void ClearArgumentChunks(void* dst, std::index_sequence<K...>) {
  auto* d = static_cast<__m128i*>(dst);
  (_mm_storeu_si128(d + K, _mm_setzero_si128()), ...);
}

// Whether any of the sixteen values owns something (checked together: usually none does).
bool AllReal(const ScriptValue* v) {
  uint32_t kinds = 0;
  for (int32_t i = 0; i < SCRIPT_ARGUMENT_COUNT; ++i) kinds |= v[i].kind & VALUE_KIND_MASK;
  return kinds == VALUE_REAL;
}
bool AnyArray(const ScriptValue* v) {
  uint32_t kinds = 0;
  for (int32_t i = 0; i < SCRIPT_ARGUMENT_COUNT; ++i) kinds |= v[i].kind & VALUE_KIND_MASK;
  return (kinds & VALUE_ARRAY) != 0;
}

}  // namespace

// Moves the frame's arguments into the shared values, saving those; the values past the
// arguments read as real 0. Arrays keep Script_Run's copies and releases, whose reference
// counts and ownership the array writes inside the script see.
void ShareFrame(CallFrame* f) {
  ScriptValue* shared = Core_ScriptArguments();
  MoveArguments(f->saved, shared);
  if (AnyArray(f->saved)) {
    for (int32_t i = 0; i < SCRIPT_ARGUMENT_COUNT; ++i) {
      if (ScriptValue_Kind(f->saved[i]) == VALUE_ARRAY) {
        f->saved[i] = ScriptValue{};
        ScriptValue_Copy(&f->saved[i], &shared[i]);
        ScriptValue_Free(&shared[i]);
      }
    }
  }
  ClearArgumentChunks(shared, std::make_index_sequence<kArgumentChunks>());
  for (int32_t i = 0; i < f->count; ++i) {
    if (ScriptValue_Kind(f->args[i]) == VALUE_ARRAY) {
      ScriptValue_Copy(&shared[i], &f->args[i]);
    } else {
      shared[i] = f->args[i];
      f->args[i] = ScriptValue{};
    }
  }
  f->shared = true;
}

namespace {

// Gives the shared values back what they held before the call. (The frame's own values are
// the caller's to release.)
void LeaveFrame(CallFrame* f) {
  if (!f->shared) return;
  if (!AllReal(Core_ScriptArguments()))
    for (ScriptValue& a : Core_ScriptArguments()) ScriptValue_Free(&a);
  MoveArguments(Core_ScriptArguments(), f->saved);
}

bool RunTree(CInstance* self, CInstance* other, CCode* code, ScriptValue* result, uintptr_t stackLimit,
             CallFrame* frame);

}  // namespace

TreeRunContext::TreeRunContext(CInstance* self, CInstance* other, CCode* code, uintptr_t stackLimit, CallFrame* frame)
    : instances_{self, other}, code_(code), stackLimit_(stackLimit), frame_(frame) {
  if (frame && !frame->shared) {
    args_ = frame->args;
    argLimit_ = frame->count;
    sharedHoldNoArray_ = true;  // the caller made sure of it
  }
  const CodeNode& root = code->m_root;
  slotCount_ = code->m_kind == CODE_PROGRAM && root.kind == NODE_BLOCK ? root.slot : 0;
  if (slotCount_ > kInlineSlots) {
    const size_t n = static_cast<size_t>(slotCount_);
    slots_ = static_cast<ScriptValue*>(QV_ALLOC(n * sizeof(ScriptValue)));
    slotSet_ = static_cast<uint8_t*>(QV_ALLOC(n));
  } else {
    slots_ = inlineSlots_;
    slotSet_ = inlineSet_;
  }
  if (slotCount_ > 0) {
    std::memset(static_cast<void*>(slots_), 0, static_cast<size_t>(slotCount_) * sizeof(ScriptValue));
    std::memset(slotSet_, 0, static_cast<size_t>(slotCount_));
  }
}

TreeRunContext::~TreeRunContext() {
  for (int32_t i = 0; i < slotCount_; ++i) Release(&slots_[i]);
  if (slots_ != inlineSlots_) {
    QV_FREE(slots_);
    QV_FREE(slotSet_);
  }
  delete otherLocals_;
}

int32_t TreeRunContext::Program(const CodeNode* root, ScriptValue* result) {
  if (root->kind == NODE_EMPTY_PROGRAM) return DONE;
  if (root->kind == NODE_BLOCK) return Statements(root, result);  // every script call's: in line
  return Fail(root->position, "This is not a program.");
}

bool TreeRunContext::Expression(const CodeNode* root, ScriptValue* result) {
  return Eval(root, result);
}

// RunTree once the code is known to be compiled, not a constant, and to have instances.
bool TreeRunContext::RunRunnable(CInstance* self, CInstance* other, CCode* code,
                                 ScriptValue* result, uintptr_t stackLimit, CallFrame* frame) {
  if (code->m_root.shape == SHAPE_UNPREPARED) PrepareTree(code);
  Release(result);
  TreeRunContext run(self, other, code, stackLimit, frame);
  if (code->m_kind == CODE_EXPRESSION) return run.Expression(&code->m_root, result);
  return run.Program(&code->m_root, result) != FAILED;
}

// Whether the shared argument values hold no array, so that a call may leave its arguments
// in its frame: handing arrays over changes their owners, which must happen at the call.
bool TreeRunContext::SharedHoldNoArray() {
  if (!sharedHoldNoArray_) sharedHoldNoArray_ = !AnyArray(Core_ScriptArguments());
  return sharedHoldNoArray_;
}

// The arguments of a built-in call. Each is evaluated straight into its place; a routine
// that only reads its arguments is lent a local's text where it lies rather than a copy. The
// call releases the places it filled (`owned`), after a failure too.
struct TreeRunContext::Arguments {
  ScriptValue v[SCRIPT_ARGUMENT_COUNT];
  uint32_t owned = 0;
  ~Arguments() {
    for (uint32_t rest = owned; rest; rest &= rest - 1) Release(&v[__builtin_ctz(rest)]);
  }
};

// Lends a local's text to a routine that only reads it: nothing the other arguments do can
// change a local of this run. False for anything else.
bool TreeRunContext::LendLocalText(const CodeNode* argument, ScriptValue* out) {
  if (argument->shape != SHAPE_LOCAL || !localsMade_ || !slotSet_[argument->slot]) return false;
  const ScriptValue& local = slots_[argument->slot];
  if (local.kind != VALUE_STRING) return false;
  Core_ArrayOutOfRange().flag = false;  // as reading it does
  *out = local;
  return true;
}

// Each argument straight into its place: a constant real, a local holding a plain real or a
// local's text lent (the commonest arguments) in one tight loop, then the other pure forms or
// the general evaluation.
bool TreeRunContext::EvalArguments(const CodeNode* node, int32_t n, bool lend, Arguments* args) {
  const CodeNode* const children = node->children;
  // (Kept in hand: the stores below may alias them as far as the compiler knows.)
  const ScriptValue* const slots = localsMade_ ? slots_ : nullptr;
  bool readLocal = false;
  int32_t i = 0;
  for (; i < n; ++i) {
    const CodeNode* argument = &children[i];
    ScriptValue* a = &args->v[i];
    if (argument->shape == SHAPE_LOCAL && slots && slots[argument->slot].kind == VALUE_REAL) {
      readLocal = true;
      *a = ScriptValue_Real(slots[argument->slot].real);
    } else if (argument->shape == SHAPE_CONST_REAL) {
      *a = ScriptValue_Real(argument->constant.real);
    } else if (!lend || !LendLocalText(argument, a)) {
      break;
    }
  }
  if (readLocal) Core_ArrayOutOfRange().flag = false;  // as reading them does
  for (; i < n; ++i) {
    const CodeNode* argument = &children[i];
    ScriptValue* a = &args->v[i];
    if (lend && LendLocalText(argument, a)) continue;
    if (double d; IsPure(argument) && Real(argument, &d)) {
      *a = ScriptValue_Real(d);
      continue;
    }
    *a = ScriptValue{};
    args->owned |= 1u << i;
    double d;
    const int32_t made = EvalNumber(argument, &d, a);
    if (made == MADE_FAILED) return false;
    if (made == MADE_REAL) *a = ScriptValue_Real(d);
  }
  return true;
}

// The leading arguments of a plain call that hold plain reals, gathered into `reals`; returns
// how many. (N: the count when known, which lets the loop unroll; 0 for any other.)
template <int32_t N>
int32_t TreeRunContext::PlainReals(const CodeNode* children, int32_t n, double* reals) {
  const int32_t count = N > 0 ? N : n;
  for (int32_t i = 0; i < count; ++i) {
    const CodeNode& a = children[i];
    const ScriptValue& from = a.shape == SHAPE_LOCAL ? slots_[a.slot] : a.constant;
    if (from.kind != VALUE_REAL) return i;
    reals[i] = from.real;
  }
  return count;
}

// A plain call (SHAPE_CALL_PLAIN) of a built-in that runs no other code, with every argument a
// plain real or a lent local text, in one small step: plain reals go to the built-in's real
// form or real call when it has one that takes them, whose result comes back as a plain real
// in *d (MADE_REAL); any other result is made in *result. Anything else takes CallGeneral
// (nothing has happened yet: reading a local only clears the out-of-range flag, which that
// does too).
int32_t TreeRunContext::CallPlainNumber(const CodeNode* node, double* d, ScriptValue* result) {
  const BuiltinFunction* f = Code_Function_Get(node->value);
  if (!f || !f->runsNoCode || !f->routine || !localsMade_) return MadeOf(CallGeneral(node, result));
  const int32_t n = node->childCount;
  const CodeNode* const children = node->children;
  double reals[SCRIPT_ARGUMENT_COUNT];
  int32_t i;
  switch (n) {
    case 1: i = PlainReals<1>(children, n, reals); break;
    case 2: i = PlainReals<2>(children, n, reals); break;
    case 3: i = PlainReals<3>(children, n, reals); break;
    case 4: i = PlainReals<4>(children, n, reals); break;
    default: i = PlainReals<0>(children, n, reals); break;
  }
  if (i < n) return CallPlainValues(node, f, i, reals, result);  // a text to lend, or worse
  if (node->slot) Core_ArrayOutOfRange().flag = false;  // a local was read, which clears it
  if (n == 1 && f->realForm) {
    *d = f->realForm(reals[0]);
    return MADE_REAL;
  }
  if (f->realCall && f->realCall(reals, n, d)) return MADE_REAL;
  ScriptValue v[SCRIPT_ARGUMENT_COUNT];
  for (int32_t k = 0; k < n; ++k) v[k] = ScriptValue_Real(reals[k]);
  RunQuietRoutine(f, n, v, result);
  return MADE_VALUE;
}

// The rest of CallPlainNumber from the first argument (`first`) that is not a plain real.
int32_t TreeRunContext::CallPlainValues(const CodeNode* node, const BuiltinFunction* f, int32_t first,
                                        const double* reals, ScriptValue* result) {
  const int32_t n = node->childCount;
  const CodeNode* const children = node->children;
  const bool lend = f->borrowsArguments;
  ScriptValue v[SCRIPT_ARGUMENT_COUNT];
  for (int32_t k = first; k < n; ++k) {
    const CodeNode& a = children[k];
    const bool local = a.shape == SHAPE_LOCAL;
    const ScriptValue& from = local ? slots_[a.slot] : a.constant;
    if (from.kind == VALUE_REAL) {
      v[k] = ScriptValue_Real(from.real);
    } else if (lend && local && from.kind == VALUE_STRING && slotSet_[a.slot]) {
      v[k] = from;  // lent: the routine only reads it
    } else {
      return MadeOf(CallGeneral(node, result));
    }
  }
  if (node->slot) Core_ArrayOutOfRange().flag = false;  // as reading them does
  for (int32_t k = 0; k < first; ++k) v[k] = ScriptValue_Real(reals[k]);
  RunQuietRoutine(f, n, v, result);
  return MADE_VALUE;
}

// A built-in's real call on plain-real arguments; false, with nothing changed, when it has
// none or it declines (the routine then runs, as for any other call).
bool TreeRunContext::ByRealCall(const BuiltinFunction* f, int32_t n, const double* reals,
                                ScriptValue* result) {
  double r;
  if (!f->realCall || !f->realCall(reals, n, &r)) return false;
  SetReal(result, r);
  return true;
}

// ByRealCall for arguments made as values, when all are plain reals.
bool TreeRunContext::ByRealCall(const BuiltinFunction* f, int32_t n, const ScriptValue* args,
                                ScriptValue* result) {
  if (!f->realCall) return false;
  double reals[SCRIPT_ARGUMENT_COUNT];
  for (int32_t i = 0; i < n; ++i) {
    if (args[i].kind != VALUE_REAL) return false;
    reals[i] = args[i].real;
  }
  return ByRealCall(f, n, reals, result);
}

// A built-in's real form for one plain-real argument, computed without the call (it reports
// nothing and runs nothing); false when there is none to use.
bool TreeRunContext::ByRealForm(const BuiltinFunction* f, int32_t n, const ScriptValue* args,
                                ScriptValue* result) {
  if (!f->realForm || n != 1 || args[0].kind != VALUE_REAL) return false;
  SetReal(result, f->realForm(args[0].real));
  return true;
}

// Runs a built-in that runs no other code on arguments made.
bool TreeRunContext::RunQuietRoutine(const BuiltinFunction* f, int32_t n, ScriptValue* args,
                                     ScriptValue* result) {
  SetReal(result, 0);
  BeforeOutsideCode();
  const uint32_t displays = Core_ErrorState().displays;
  f->routine(*result, instances_.self, instances_.other, n, args);
  // It changes no instance, unless an error it reported let other code run.
  if (displays != Core_ErrorState().displays) AfterOutsideCode();
  return true;
}

// A built-in that runs no other code, with its arguments evaluated in place; everything else
// (scripts, extension functions, other built-ins, unknown ids) takes CallOther.
bool TreeRunContext::CallGeneral(const CodeNode* node, ScriptValue* result) {
  const int32_t id = node->value;
  const BuiltinFunction* f = id < FUNCTION_ID_SCRIPT_BASE ? Code_Function_Get(id) : nullptr;
  if (!f || !f->runsNoCode || !f->routine) return CallOther(node, result);
  const int32_t n = node->childCount < SCRIPT_ARGUMENT_COUNT ? node->childCount : SCRIPT_ARGUMENT_COUNT;
  Arguments args;
  if (!EvalArguments(node, n, f->borrowsArguments, &args)) return false;
  if (ByRealForm(f, n, args.v, result)) return true;
  if (ByRealCall(f, n, args.v, result)) return true;
  return RunQuietRoutine(f, n, args.v, result);
}

bool TreeRunContext::CallOther(const CodeNode* node, ScriptValue* result) {
  const int32_t id = node->value;
  if (id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE) return CallScript(node, result);
  const int32_t n = node->childCount < SCRIPT_ARGUMENT_COUNT ? node->childCount : SCRIPT_ARGUMENT_COUNT;
  const bool builtin = id >= 0 && id < FUNCTION_ID_SCRIPT_BASE;
  const BuiltinFunction* f = builtin ? Code_Function_Get(id) : nullptr;
  Arguments args;
  if (!EvalArguments(node, n, f && f->borrowsArguments, &args)) return false;
  if (builtin) {
    if (!f) return Fail(node->position, "Unknown function or script.") == DONE;
    if (ByRealForm(f, n, args.v, result)) return true;
    SetReal(result, 0);
    BeforeOutsideCode();
    const uint32_t displays = Core_ErrorState().displays;
    if (f->routine) f->routine(*result, instances_.self, instances_.other, n, args.v);
    if (!f->runsNoCode || displays != Core_ErrorState().displays) AfterOutsideCode();
    return true;
  }
  if (id >= FUNCTION_ID_EXTENSION_BASE && Script_Hooks().treeExtensionCall) {
    SetReal(result, 0);
    BeforeOutsideCode();
    bool ok = Script_Hooks().treeExtensionCall(id - FUNCTION_ID_EXTENSION_BASE, instances_.self, instances_.other,
                                               n, args.v, result);
    AfterOutsideCode();
    if (!ok && !Compiler_ErrorPending()) Fail(node->position, "Extension function call failed.");
    return ok;
  }
  return Fail(node->position, "Unknown function or script.") == DONE;
}

// A script reads only as many arguments as it is given. (Apart from CallOther, which then
// stays small for the built-ins.)
bool TreeRunContext::CallScript(const CodeNode* node, ScriptValue* result) {
  CallFrame frame;
  frame.count = node->childCount < SCRIPT_ARGUMENT_COUNT ? node->childCount : SCRIPT_ARGUMENT_COUNT;
  frame.shared = false;
  ScriptValue* args = frame.args;
  bool ok = true;
  int32_t made = 0;
  uint32_t kinds = 0;  // of the arguments made, as AnyArray gathers them
  for (; made < frame.count && ok; ++made) {
    args[made] = ScriptValue{};
    const CodeNode* argument = &node->children[made];
    if (IsPure(argument) && Real(argument, &args[made].real)) continue;  // args[made] is a plain real
    ok = Eval(argument, &args[made]);
    kinds |= args[made].kind & VALUE_KIND_MASK;
  }
  if (ok) {
    int32_t savedCount = Core_ScriptArgumentCount();
    Core_ScriptArgumentCount() = frame.count;
    ok = RunScript(node->value - FUNCTION_ID_SCRIPT_BASE, &frame, (kinds & VALUE_ARRAY) != 0, result);
    Core_ScriptArgumentCount() = savedCount;
    // A failed run has recorded its own error; a missing script records one here.
    if (!ok && !Compiler_ErrorPending()) Fail(node->position, "Unknown function or script.");
  }
  for (int32_t i = 0; i < made; ++i) Release(&args[i]);
  return ok;
}

// Script_Run, for a script made from text without its copies of the arguments. A called tree
// reads its arguments in the frame; other code gets them in the shared values, and so does a
// tree when arrays are handed over either way.
// (anyArray: whether an argument holds an array.)
bool TreeRunContext::RunScript(int32_t index, CallFrame* frame, bool anyArray, ScriptValue* result) {
  CScript* script = Script_Data(index);  // null for a bad index or a hole, as Script_Exists says
  CCode* code = script ? script->m_pCode : nullptr;
  const bool tree = code && code->m_fromText && !code->m_pEntry && !Code_BytecodeMode();
  if (!code) {
    const bool ok = Script_Run(index, instances_.self, instances_.other, frame->count, result,
                               ScriptArgs{frame->count, frame->args});
    AfterOutsideCode();
    return ok;
  }

  if (!tree || anyArray || !SharedHoldNoArray()) ShareFrame(frame);
  bool ok;
  if (tree) {
    // Code_RunOrErrorString, which would come back here.
    Compiler_ClearError();
    // (self and other are never null while code runs.)
    ok = code->m_compiled && code->m_kind != CODE_CONSTANT
             ? RunRunnable(instances_.self, instances_.other, code, result, stackLimit_, frame)
             : RunTree(instances_.self, instances_.other, code, result, stackLimit_, frame);
    if (!ok) {
      ScriptValue_Free(result);
      *result = ScriptValue_String("ERROR");
    }
  } else {
    ok = Code_RunOrErrorString(instances_.self, instances_.other, code, result);
    AfterOutsideCode();
  }
  if (!ok) Script_NoteRunFailure(index);
  LeaveFrame(frame);
  return ok;
}

namespace {

bool RunTree(CInstance* self, CInstance* other, CCode* code, ScriptValue* result, uintptr_t stackLimit,
             CallFrame* frame) {
  ScriptValue scratch{};
  if (!result) result = &scratch;
  bool ok = false;
  if (!code->m_compiled) {
    Compiler_Error(code, 0, "Internal Error: Executing non-compiled code->");
  } else if (code->m_kind == CODE_CONSTANT) {
    ScriptValue_Copy(result, &code->m_value);
    ok = true;
  } else if (!self || !other) {
    Compiler_Error(code, 0, "Internal Error: Executing code for nil instance.");
  } else {
    ok = TreeRunContext::RunRunnable(self, other, code, result, stackLimit, frame);
  }
  Release(&scratch);
  return ok;
}

}  // namespace
}  // namespace tree


bool Tree_Run(CInstance* self, CInstance* other, CCode* code, ScriptValue* result) {
  InstanceStores_Forget();  // anything may have happened since the last run
  return tree::RunTree(self, other, code, result, tree::StackLimit(), nullptr);
}
