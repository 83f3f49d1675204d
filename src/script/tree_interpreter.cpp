#include "script/tree_interpreter.h"

#include <emmintrin.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/real_convert.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "core/text_block.h"
#include "script/code_node.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/compile_error.h"
#include "script/instance_stores.h"
#include "script/lexer.h"
#include "script/script_hooks.h"
#include "script/script_table.h"
#include "script/value_operators.h"

namespace {

enum Completion : int32_t {
  DONE = 0,
  FAILED = -1,
  EXITED = -2,
  BROKE = -3,
  CONTINUED = -4,
};

// How an operand's value came out (EvalNumber): failed (recorded), made as a value, or a plain
// real kept apart from any value.
enum Made : int32_t {
  MADE_FAILED = -1,
  MADE_VALUE = 0,
  MADE_REAL = 1,
};

// The specialised forms of nodes (CodeNode::shape), chosen when a tree first runs. Every form
// behaves exactly as the node's kind does; it only skips work that the form makes needless.
enum Shape : int32_t {
  SHAPE_UNPREPARED = 0,
  SHAPE_GENERAL,        // the kind says it all
  SHAPE_CONST_REAL,     // a constant holding a plain real
  SHAPE_LOCAL,          // a local variable without index: its frame slot
  SHAPE_ARGUMENT,       // argument0 .. argument15 without index: slot is the argument's number
  SHAPE_INSTANCE,       // a user variable without index of self, of other, of an instance id or global
  SHAPE_BY_ID,          // a user variable without index of the instance a pure node names
  SHAPE_LOCAL_ELEMENT,  // a local variable with one or two pure indexes
  SHAPE_PURE_UNARY,     // unary operator on a pure operand (below)
  SHAPE_PURE_BINARY,    // binary operator on pure operands
  SHAPE_LOCAL_INDEXED,  // a local variable with one or two other indexes (the target is constant)
  SHAPE_ASSIGN_LOCAL,   // an assignment to a local variable without index
  SHAPE_CALL_PLAIN,     // a built-in call whose arguments (at most 16) are constant reals and locals
};

struct TreeState {
  // argument0 .. argument15 as trees were prepared: the variable id, its record and its getter.
  // An argument node reads the shared value itself only while its id is the one noted and the
  // record still has that getter (records sit in a fixed table, so the record outlives any
  // change to it).
  int32_t argumentIds[SCRIPT_ARGUMENT_COUNT] = {};
  const BuiltinVariable* argumentRecords[SCRIPT_ARGUMENT_COUNT] = {};
  BuiltinVariableGetter argumentGetters[SCRIPT_ARGUMENT_COUNT] = {};
};
TreeState& Tree() {
  static TreeState state;
  return state;
}

// Pure nodes: a constant real, a local, an argument, and operators over pure nodes, at most
// kPureHeight deep. They have no effect beyond what reading them the general way has, so they
// are first tried as plain reals; a pure node that turns out to hold something else runs the
// general way afterwards. (The height bound keeps such retries cheap.)
constexpr int32_t kPureHeight = 8;
bool IsPure(const CodeNode* n) {
  return n->shape >= SHAPE_CONST_REAL && n->shape <= SHAPE_PURE_BINARY;
}


// The number of argument variable `id` (argument0 .. argument15), or -1.
int32_t ArgumentNumber(int32_t id) {
  const BuiltinVariable* v = id >= 0 && id < VARIABLE_ID_BUILTIN_LIMIT ? Variable_BuiltIn(id) : nullptr;
  const int32_t n = v && v->getter ? Variable_ArgumentNumber(v->name, SCRIPT_ARGUMENT_COUNT) : -1;
  if (n < 0) return -1;
  Tree().argumentIds[n] = id;
  Tree().argumentRecords[n] = v;
  Tree().argumentGetters[n] = v->getter;
  return n;
}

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

// The argument values of one script call that the interpreter makes. The called script reads
// them here until code outside the interpreter may look at them (a built-in, a built-in
// variable, code run another way), which finds them only in the shared argument values: they
// then move there, and what those held waits in `saved` until the call returns.
struct CallFrame {
  ScriptValue args[SCRIPT_ARGUMENT_COUNT];  // the first `count` are set
  ScriptValue saved[SCRIPT_ARGUMENT_COUNT];
  int32_t count;
  bool shared;
};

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

// Gives the shared values back what they held before the call. (The frame's own values are
// the caller's to release.)
void LeaveFrame(CallFrame* f) {
  if (!f->shared) return;
  if (!AllReal(Core_ScriptArguments()))
    for (ScriptValue& a : Core_ScriptArguments()) ScriptValue_Free(&a);
  MoveArguments(Core_ScriptArguments(), f->saved);
}

// Plain reals own nothing: only other kinds need the out-of-line release.
inline void Release(ScriptValue* v) {
  if (ScriptValue_Kind(*v) != VALUE_REAL) ScriptValue_Free(v);
}

inline void SetReal(ScriptValue* v, double d) {
  Release(v);
  v->kind = VALUE_REAL;
  v->ptr = nullptr;
  v->real = d;
}

// ScriptValue_Copy, with plain reals copied in line.
inline void CopyValue(ScriptValue* dst, const ScriptValue* src) {
  if (src->kind == VALUE_REAL && ScriptValue_Kind(*dst) == VALUE_REAL) {
    dst->kind = VALUE_REAL;
    dst->ptr = nullptr;
    dst->real = src->real;
  } else {
    ScriptValue_Copy(dst, src);
  }
}

// A value released on scope exit.
struct Temp {
  ScriptValue v{};
  ~Temp() { Release(&v); }
};

bool IsReal(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_REAL; }

// The operator of a compound assignment.
constexpr int32_t AssignOperator(int32_t assign) {
  switch (assign) {
    case TOKEN_ASSIGN_PLUS: return TOKEN_PLUS;
    case TOKEN_ASSIGN_MINUS: return TOKEN_MINUS;
    case TOKEN_ASSIGN_TIMES: return TOKEN_TIMES;
    case TOKEN_ASSIGN_DIVIDE: return TOKEN_DIVIDE;
    case TOKEN_ASSIGN_OR: return TOKEN_BIT_OR;
    case TOKEN_ASSIGN_AND: return TOKEN_BIT_AND;
    case TOKEN_ASSIGN_XOR: return TOKEN_BIT_XOR;
    default: return 0;
  }
}

// ---- preparation: each tree is annotated once, the first time it runs ------------------------

// A pure binary operator of the common kinds runs as one small function made for its operator
// and for the forms of its operands (a constant, a local, anything else); its index is kept in
// the node's slot (-1: none, the general pure form).
enum OperandForm : int32_t { OPERAND_CONST, OPERAND_LOCAL, OPERAND_ARGUMENT, OPERAND_OTHER, OPERAND_FORMS };
constexpr int32_t kFormOps[] = {TOKEN_PLUS,      TOKEN_MINUS,   TOKEN_TIMES,         TOKEN_DIVIDE,
                                TOKEN_MOD,       TOKEN_LESS,    TOKEN_LESS_EQUAL,    TOKEN_GREATER,
                                TOKEN_GREATER_EQUAL, TOKEN_EQUAL, TOKEN_NOT_EQUAL, TOKEN_ASSIGN,
                                TOKEN_AND,       TOKEN_OR,      TOKEN_DIV};
constexpr int32_t kFormsPerOp = OPERAND_FORMS * OPERAND_FORMS;

int32_t FormOf(const CodeNode& operand) {
  if (operand.shape == SHAPE_CONST_REAL) return OPERAND_CONST;
  if (operand.shape == SHAPE_LOCAL) return OPERAND_LOCAL;
  if (operand.shape == SHAPE_ARGUMENT) return OPERAND_ARGUMENT;
  return OPERAND_OTHER;
}

// Assignments to a plain local likewise: a function for the assignment operator and the
// value's form (OPERAND_FORMS: not pure).
constexpr int32_t kAssignOps[] = {TOKEN_ASSIGN,       TOKEN_ASSIGN_PLUS, TOKEN_ASSIGN_MINUS,
                                  TOKEN_ASSIGN_TIMES, TOKEN_ASSIGN_DIVIDE, TOKEN_ASSIGN_OR,
                                  TOKEN_ASSIGN_AND,   TOKEN_ASSIGN_XOR};
constexpr int32_t kAssignFormsPerOp = OPERAND_FORMS + 1;

bool IsPure(const CodeNode* n);

int32_t AssignFormIndex(const CodeNode& n) {
  for (int32_t k = 0; k < static_cast<int32_t>(std::size(kAssignOps)); ++k)
    if (kAssignOps[k] == n.value)
      return k * kAssignFormsPerOp + (IsPure(&n.children[1]) ? FormOf(n.children[1]) : OPERAND_FORMS);
  return -1;
}

int32_t BinaryFormIndex(const CodeNode& n) {
  for (int32_t k = 0; k < static_cast<int32_t>(std::size(kFormOps)); ++k)
    if (kFormOps[k] == n.value)
      return k * kFormsPerOp + FormOf(n.children[0]) * OPERAND_FORMS + FormOf(n.children[1]);
  return -1;
}

bool IsConstantReal(const CodeNode& n) {
  return n.kind == NODE_CONSTANT && ScriptValue_Kind(n.constant) == VALUE_REAL;
}

int32_t SlotFor(std::vector<int32_t>* ids, int32_t id) {
  for (size_t i = 0; i < ids->size(); ++i)
    if ((*ids)[i] == id) return static_cast<int32_t>(i);
  ids->push_back(id);
  return static_cast<int32_t>(ids->size() - 1);
}

// The sites of a code's instance variable accesses. Self and other stay the same within one
// with body (or outside any), so the accesses there that name a variable alike (same target
// and variable) find the same node and share a site: in a `with` over many instances, a read's
// look-up then serves the write that follows it. Accesses by id keep their own sites, as their
// instance may differ between accesses.
struct SiteNumbers {
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> shared;  // (body, target, variable)
  int32_t count = 0;
  int32_t body = 0;    // the with body the nodes lie in; 0 for none
  int32_t bodies = 0;  // with bodies numbered so far

  int32_t For(const CodeNode& n) {
    if (n.shape != SHAPE_INSTANCE) return count++;
    const auto [at, added] = shared.try_emplace({body, n.target, n.value}, count);
    if (added) ++count;
    return at->second;
  }
};

// The parser bounds the tree's height, so the recursion is bounded too. Locals get frame slots
// only in programs (ids set); elsewhere they are found by id. Each access of an instance
// variable gets a site of the code's. Returns the height of a pure node, 0 for any other.
int32_t PrepareNode(CodeNode* n, std::vector<int32_t>* ids, SiteNumbers* sites) {
  int32_t pureHeight = 0;
  bool allPure = true;
  for (int32_t i = 0; i < n->childCount; ++i) {
    const int32_t outer = sites->body;
    if (n->kind == NODE_WITH && i == 1) sites->body = ++sites->bodies;
    const int32_t h = PrepareNode(&n->children[i], ids, sites);
    sites->body = outer;
    allPure = allPure && h > 0;
    if (h > pureHeight) pureHeight = h;
  }
  ++pureHeight;
  allPure = allPure && pureHeight <= kPureHeight;
  int32_t shape = SHAPE_GENERAL;
  switch (n->kind) {
    case NODE_CONSTANT:
      if (n->constant.kind == VALUE_REAL) shape = SHAPE_CONST_REAL;
      break;
    case NODE_RESOLVED_VARIABLE:
      if (ids && n->target == TARGET_LOCAL) {
        n->slot = SlotFor(ids, n->value);
        shape = SHAPE_LOCAL;
      } else if (n->value >= VARIABLE_ID_BUILTIN_LIMIT) {
        if (n->target == TARGET_BUILTIN || n->target == TARGET_SELF || n->target == TARGET_OTHER ||
            n->target == TARGET_GLOBAL || n->target >= INSTANCE_ID_BASE)
          shape = SHAPE_INSTANCE;
      } else if (n->target == TARGET_BUILTIN || n->target == TARGET_SELF) {
        // A built-in variable is never a declared global: both targets read it on self.
        const int32_t number = ArgumentNumber(n->value);
        if (number >= 0) {
          n->slot = number;
          shape = SHAPE_ARGUMENT;
        }
      }
      break;
    case NODE_VARIABLE:
      if (ids && n->childCount >= 2 && IsConstantReal(n->children[0]) &&
          qv::RoundToInt32(n->children[0].constant.real) == TARGET_LOCAL) {
        n->slot = SlotFor(ids, n->value);
        shape = allPure ? SHAPE_LOCAL_ELEMENT : SHAPE_LOCAL_INDEXED;
      } else if (n->childCount == 1 && allPure && n->value >= VARIABLE_ID_BUILTIN_LIMIT) {
        shape = SHAPE_BY_ID;
      }
      break;
    case NODE_CALL:
      if (ids && n->value >= 0 && n->value < FUNCTION_ID_SCRIPT_BASE && n->childCount <= SCRIPT_ARGUMENT_COUNT &&
          std::all_of(n->children, n->children + n->childCount, [](const CodeNode& a) {
            return a.shape == SHAPE_LOCAL || a.shape == SHAPE_CONST_REAL;
          })) {
        shape = SHAPE_CALL_PLAIN;
        // Whether it reads a local (a call has no slot of its own).
        n->slot = std::any_of(n->children, n->children + n->childCount,
                              [](const CodeNode& a) { return a.shape == SHAPE_LOCAL; });
      }
      break;
    case NODE_ASSIGN:
      if (n->childCount == 2 && n->children[0].shape == SHAPE_LOCAL) {
        shape = SHAPE_ASSIGN_LOCAL;
        n->slot = AssignFormIndex(*n);  // an assignment has no slot of its own
      }
      break;
    case NODE_UNARY:
      if (n->childCount == 1 && allPure) shape = SHAPE_PURE_UNARY;
      break;
    case NODE_BINARY:
      if (n->childCount == 2 && allPure) {
        shape = SHAPE_PURE_BINARY;
        n->slot = BinaryFormIndex(*n);  // an operator has no slot of its own
      }
      break;
    default:
      break;
  }
  n->shape = shape;
  if (shape == SHAPE_INSTANCE || shape == SHAPE_BY_ID) n->slot = sites->For(*n);
  if (shape == SHAPE_PURE_UNARY || shape == SHAPE_PURE_BINARY || shape == SHAPE_BY_ID ||
      shape == SHAPE_LOCAL_ELEMENT)
    return pureHeight;
  return IsPure(n) ? 1 : 0;
}

void PrepareTree(CCode* code) {
  CodeNode* root = &code->m_root;
  SiteNumbers sites;
  if (code->m_kind == CODE_PROGRAM && root->kind == NODE_BLOCK) {
    std::vector<int32_t> ids;
    PrepareNode(root, &ids, &sites);
    root->slot = static_cast<int32_t>(ids.size());  // a block has no slot of its own
  } else {
    PrepareNode(root, nullptr, &sites);
  }
  code->m_treeSites.assign(static_cast<size_t>(sites.count), InstanceSite{});
}

struct VarAddress {
  int32_t id;
  int32_t target;
  int32_t index;  // -1: the whole value
  int32_t slot;   // frame slot of a local, -1 when not known
};

// Frame slots kept inside the context; larger frames take a block.
constexpr int32_t kInlineSlots = 8;

bool RunTree(CInstance* self, CInstance* other, CCode* code, ScriptValue* result, uintptr_t stackLimit,
             CallFrame* frame);

class TreeRunContext {
 public:
  // frame: the arguments of a call made by the interpreter; null for code run from outside,
  // which reads the shared argument values.
  TreeRunContext(CInstance* self, CInstance* other, CCode* code, uintptr_t stackLimit, CallFrame* frame)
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
  ~TreeRunContext() {
    for (int32_t i = 0; i < slotCount_; ++i) Release(&slots_[i]);
    if (slots_ != inlineSlots_) {
      QV_FREE(slots_);
      QV_FREE(slotSet_);
    }
    delete otherLocals_;
  }
  TreeRunContext(const TreeRunContext&) = delete;
  TreeRunContext& operator=(const TreeRunContext&) = delete;

  [[gnu::always_inline]] int32_t Program(const CodeNode* root, ScriptValue* result) {
    if (root->kind == NODE_EMPTY_PROGRAM) return DONE;
    if (root->kind == NODE_BLOCK) return Statements(root, result);  // every script call's: in line
    return Fail(root->position, "This is not a program.");
  }

  bool Expression(const CodeNode* root, ScriptValue* result) { return Eval(root, result); }

  // RunTree once the code is known to be compiled, not a constant, and to have instances.
  [[gnu::always_inline]] static bool RunRunnable(CInstance* self, CInstance* other, CCode* code,
                                                 ScriptValue* result, uintptr_t stackLimit, CallFrame* frame) {
    if (code->m_root.shape == SHAPE_UNPREPARED) PrepareTree(code);
    Release(result);
    TreeRunContext run(self, other, code, stackLimit, frame);
    if (code->m_kind == CODE_EXPRESSION) return run.Expression(&code->m_root, result);
    return run.Program(&code->m_root, result) != FAILED;
  }

 private:
  int32_t Fail(int32_t position, const char* message) {
    Compiler_Error(code_, position, message);
    return FAILED;
  }

  bool StackExhausted() const {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackLimit_;
  }

  [[gnu::noinline]] int32_t Block(const CodeNode* node, ScriptValue* result, int32_t first = 0,
                                  bool skipLabels = false) {
    return Statements(node, result, first, skipLabels);
  }

  [[gnu::always_inline]] int32_t Statements(const CodeNode* node, ScriptValue* result, int32_t first = 0,
                                            bool skipLabels = false) {
    for (int32_t i = first; i < node->childCount; ++i) {
      const CodeNode* child = &node->children[i];
      if (skipLabels && (child->kind == NODE_CASE || child->kind == NODE_DEFAULT ||
                         child->kind == NODE_CASE_CONSTANT))
        continue;
      Release(result);
      int32_t c = Run(child, result);
      if (c != DONE) return c;
    }
    return DONE;
  }

  // Evaluates a condition that must be a real; FAILED (recorded) otherwise.
  [[gnu::always_inline]] int32_t Condition(const CodeNode* node, const char* message, double* out) {
    if (IsPure(node) && Real(node, out)) return DONE;
    if (node->kind == NODE_BINARY) {  // (a pure one is evaluated again, to no effect)
      ScriptValue v{};
      const int32_t made = BinaryNumber(node, out, &v);
      return made == MADE_REAL ? DONE : ConditionValue(node, message, made, &v, out);
    }
    return GeneralCondition(node, message, out);
  }

  // The end of a condition whose value was made in *v (or failed), which it releases.
  [[gnu::noinline]] int32_t ConditionValue(const CodeNode* node, const char* message, int32_t made, ScriptValue* v,
                                           double* out) {
    Temp t;
    t.v = *v;
    if (made == MADE_FAILED) return FAILED;
    if (!IsReal(t.v)) return Fail(node->position, message);
    *out = t.v.real;
    return DONE;
  }

  [[gnu::noinline]] int32_t GeneralCondition(const CodeNode* node, const char* message, double* out) {
    Temp t;
    const int32_t made = EvalNumber(node, out, &t.v);  // the statement checked the stack
    if (made != MADE_VALUE) return made == MADE_REAL ? DONE : FAILED;
    if (!IsReal(t.v)) return Fail(node->position, message);
    *out = t.v.real;
    return DONE;
  }

  // Body code handling shared by while, repeat and the loop of for: true to go on.
  static bool LoopGoesOn(int32_t c, int32_t* outcome) {
    if (c == DONE || c == CONTINUED) return true;
    *outcome = c == BROKE ? DONE : c;
    return false;
  }

  // The dispatcher stays small (the statements are functions of their own), so that the common
  // statements cost little more than their own work.
  int32_t Exec(const CodeNode* node, ScriptValue* result) {
    if (StackExhausted()) return Fail(node->position, TREE_STACK_OVERFLOW);
    switch (node->kind) {
      case NODE_BLOCK: return Block(node, result);
      case NODE_CALL: return CallStatement(node, result);
      case NODE_ASSIGN:
        return node->shape == SHAPE_ASSIGN_LOCAL ? AssignLocalForm(node, result) : Assign(node, result);
      case NODE_IF: return If(node, result);
      case NODE_WHILE: return While(node, result);
      case NODE_DO: return Do(node, result);
      case NODE_FOR: return For(node, result);
      case NODE_REPEAT: return Repeat(node, result);
      case NODE_EXIT: return EXITED;
      case NODE_BREAK: return BROKE;
      case NODE_CONTINUE: return CONTINUED;
      case NODE_RETURN: return Return(node, result);
      case NODE_WITH: return With(node, result);
      case NODE_SWITCH: return Switch(node, result);
      case NODE_VAR: return DONE;
      default: return OtherStatement(node);
    }
  }

  // Exec, with assignments to a local and returns (the end of every script call) called directly.
  [[gnu::always_inline]] int32_t Run(const CodeNode* node, ScriptValue* result) {
    if (node->shape == SHAPE_ASSIGN_LOCAL) return AssignLocalForm(node, result);
    if (node->kind == NODE_RETURN) {
      if (StackExhausted()) return Fail(node->position, TREE_STACK_OVERFLOW);
      return Eval(&node->children[0], result) ? EXITED : FAILED;
    }
    return Exec(node, result);
  }

  [[gnu::noinline]] int32_t CallStatement(const CodeNode* node, ScriptValue* result) {
    return Call(node, result) ? DONE : FAILED;
  }

  [[gnu::noinline]] int32_t Return(const CodeNode* node, ScriptValue* result) {
    return Eval(&node->children[0], result) ? EXITED : FAILED;
  }

  [[gnu::noinline]] int32_t If(const CodeNode* node, ScriptValue* result) {
    double v = 0;
    if (Condition(&node->children[0], "Expression expected", &v) != DONE) return FAILED;
    if (v > 0.5) return Run(&node->children[1], result);
    return node->childCount > 2 ? Run(&node->children[2], result) : DONE;
  }

  [[gnu::noinline]] int32_t While(const CodeNode* node, ScriptValue* result) {
    const CodeNode* condition = &node->children[0];
    const CodeNode* body = &node->children[1];
    for (;;) {
      double v = 0;
      if (Condition(condition, "bool expression expected", &v) != DONE) return FAILED;
      if (static_cast<float>(v) < 0.5f) return DONE;
      Release(result);
      int32_t outcome;
      if (!LoopGoesOn(Run(body, result), &outcome)) return outcome;
    }
  }

  [[gnu::noinline]] int32_t Do(const CodeNode* node, ScriptValue* result) {
    const CodeNode* body = &node->children[0];
    const CodeNode* condition = &node->children[1];
    for (;;) {
      int32_t c = Exec(body, result);
      if (c == BROKE) return DONE;
      if (c != DONE && c != CONTINUED) return c;
      double v = 0;
      if (Condition(condition, "bool expression expected", &v) != DONE) return FAILED;
      if (static_cast<float>(v) >= 0.5f) return DONE;
    }
  }

  [[gnu::noinline]] int32_t For(const CodeNode* node, ScriptValue* result) {
    const CodeNode* condition = &node->children[1];
    const CodeNode* step = &node->children[2];
    const CodeNode* body = &node->children[3];
    Temp scratch;
    int32_t c = Run(&node->children[0], &scratch.v);
    while (c == DONE) {
      double v = 0;
      if (Condition(condition, "Expression expected", &v) != DONE) return FAILED;
      if (static_cast<float>(v) < 0.5f) return DONE;
      int32_t outcome;
      if (!LoopGoesOn(Run(body, result), &outcome)) return outcome;
      c = Run(step, &scratch.v);
    }
    return c;
  }

  [[gnu::noinline]] int32_t Repeat(const CodeNode* node, ScriptValue* result) {
    double v = 0;
    if (Condition(&node->children[0], "Repeat count must be a number", &v) != DONE) return FAILED;
    const int64_t n = qv::RoundToInt64(v);
    const CodeNode* body = &node->children[1];
    for (int64_t i = 0; i < n; ++i) {
      Release(result);
      int32_t outcome;
      if (!LoopGoesOn(Run(body, result), &outcome)) return outcome;
    }
    return DONE;
  }

  [[gnu::noinline]] int32_t OtherStatement(const CodeNode* node) {
    switch (node->kind) {
      case NODE_GLOBALVAR:
        for (int32_t i = 0; i < node->childCount; ++i) Variable_DeclareGlobal(node->children[i].value);
        InstanceStores_Forget();  // a bare name may now reach the global, not self's variable
        return DONE;
      case NODE_CASE:
      case NODE_CASE_CONSTANT:
        return Fail(node->position, "Case statement only allowed inside switch statement.");
      case NODE_DEFAULT:
        return Fail(node->position, "Default statement only allowed inside switch statement.");
      default:
        return Fail(node->position, "Statement expected.");
    }
  }

  // TryReal with the leaves in line.
  [[gnu::always_inline]] bool Real(const CodeNode* n, double* d) {
    if (n->shape == SHAPE_CONST_REAL) {
      *d = n->constant.real;
      return true;
    }
    // A slot never written holds real 0, which is what reading it gives.
    if (n->shape == SHAPE_LOCAL && localsMade_ && slots_[n->slot].kind == VALUE_REAL) {
      Core_ArrayOutOfRange().flag = false;
      *d = slots_[n->slot].real;
      return true;
    }
    if (n->shape == SHAPE_ARGUMENT) return ArgumentReal(n, d);
    if (n->shape == SHAPE_PURE_BINARY && n->slot >= 0) return kBinaryForms[n->slot](this, n, d);
    if (n->shape == SHAPE_LOCAL_ELEMENT) return ElementReal(n, d);
    if (n->shape == SHAPE_INSTANCE || n->shape == SHAPE_BY_ID) return InstanceReal(n, d);
    return TryReal(n, d);
  }

  // The operand forms of a binary operator's function.
  template <int32_t Form>
  [[gnu::always_inline]] bool Operand(const CodeNode* n, double* d) {
    if constexpr (Form == OPERAND_CONST) {
      *d = n->constant.real;
      return true;
    } else if constexpr (Form == OPERAND_LOCAL) {
      const ScriptValue& v = slots_[n->slot];
      if (!localsMade_ || v.kind != VALUE_REAL) return false;
      Core_ArrayOutOfRange().flag = false;
      *d = v.real;
      return true;
    } else if constexpr (Form == OPERAND_ARGUMENT) {
      return ArgumentReal(n, d);
    } else {
      return Real(n, d);
    }
  }

  using RealForm = bool (*)(TreeRunContext*, const CodeNode*, double*);

  template <int32_t Op, int32_t Left, int32_t Right>
  static bool BinaryForm(TreeRunContext* c, const CodeNode* n, double* d) {
    double l, r;
    return c->Operand<Left>(&n->children[0], &l) && c->Operand<Right>(&n->children[1], &r) &&
           Code_RealBinary(Op, l, r, d);
  }

  template <int32_t Op, int32_t Left>
  static constexpr std::array<RealForm, OPERAND_FORMS> FormsWithLeft() {
    return {&BinaryForm<Op, Left, OPERAND_CONST>, &BinaryForm<Op, Left, OPERAND_LOCAL>,
            &BinaryForm<Op, Left, OPERAND_ARGUMENT>, &BinaryForm<Op, Left, OPERAND_OTHER>};
  }

  // The rows of a table of forms laid end to end.
  template <typename Form, size_t N, size_t Rows>
  static constexpr std::array<Form, N * Rows> Joined(const std::array<std::array<Form, N>, Rows>& rows) {
    std::array<Form, N * Rows> all{};
    size_t at = 0;
    for (const auto& row : rows)
      for (Form f : row) all[at++] = f;
    return all;
  }

  template <int32_t Op>
  static constexpr std::array<RealForm, kFormsPerOp> FormsOf() {
    return Joined(std::array{FormsWithLeft<Op, OPERAND_CONST>(), FormsWithLeft<Op, OPERAND_LOCAL>(),
                             FormsWithLeft<Op, OPERAND_ARGUMENT>(), FormsWithLeft<Op, OPERAND_OTHER>()});
  }

  template <size_t... K>
  static constexpr std::array<RealForm, sizeof...(K) * kFormsPerOp> AllForms(std::index_sequence<K...>) {
    return Joined(std::array{FormsOf<kFormOps[K]>()...});
  }

  static constexpr size_t kFormCount = std::size(kFormOps) * kFormsPerOp;
  static const std::array<RealForm, kFormCount> kBinaryForms;

  bool TryReal(const CodeNode* n, double* d) {
    switch (n->shape) {
      case SHAPE_CONST_REAL:
        *d = n->constant.real;
        return true;
      case SHAPE_PURE_UNARY: {
        double x;
        if (!Real(&n->children[0], &x)) return false;
        switch (n->value) {
          case TOKEN_NOT: *d = x < 0.5 ? 1 : 0; return true;
          case TOKEN_PLUS: *d = x; return true;
          case TOKEN_MINUS: *d = -x; return true;
          case TOKEN_BIT_NOT: *d = ~qv::RoundToInt32(x); return true;
          default: return false;
        }
      }
      case SHAPE_PURE_BINARY: {
        double l, r;
        return Real(&n->children[0], &l) && Real(&n->children[1], &r) &&
               Code_RealBinary(n->value, l, r, d);
      }
      case SHAPE_INSTANCE:
      case SHAPE_BY_ID: return InstanceReal(n, d);
      case SHAPE_LOCAL_ELEMENT: return ElementReal(n, d);
      default:
        return false;
    }
  }

  // A pure index as the general read takes it (rounded, 0 .. 31999); false for anything else.
  [[gnu::always_inline]] bool PureIndex(const CodeNode* n, int32_t* out) {
    double x;
    int32_t i;
    // The quick rounding fails only where the general read reports an error.
    if (!Real(n, &x) || !qv::RoundToInt32Quick(x, &i) || i < 0 || i >= ARRAY_ROW_STRIDE) return false;
    *out = i;
    return true;
  }

  // The element of a local array that a pure index names, when that element is there and
  // holds a plain real; the general read would take the same element.
  [[gnu::noinline]] bool ElementReal(const CodeNode* n, double* d) {
    ScriptValue* local;
    int32_t row, column;
    if (!PureElement(n, &local, &row, &column)) return false;
    ScriptArray* block = local->arr;
    const ScriptValue& item = block->rows[row].items[column];
    if (item.kind != VALUE_REAL) return false;
    if (!block->owner) block->owner = local;  // as the general read does
    Core_ArrayOutOfRange().flag = false;
    *d = item.real;
    return true;
  }

  // PureIndex for an index of a local element, with a local (the commonest index) read in line:
  // the element's caller has found the locals made, and notes the read.
  [[gnu::always_inline]] bool ElementIndex(const CodeNode* n, int32_t* out) {
    if (n->shape != SHAPE_LOCAL) return PureIndex(n, out);
    const ScriptValue& v = slots_[n->slot];
    return v.kind == VALUE_REAL && qv::RoundToInt32Quick(v.real, out) && *out >= 0 && *out < ARRAY_ROW_STRIDE;
  }

  // The local array, row and column a local element node names, when the element exists.
  [[gnu::always_inline]] bool PureElement(const CodeNode* n, ScriptValue** local, int32_t* row, int32_t* column) {
    const int32_t slot = n->slot;
    if (!localsMade_ || !slotSet_[slot]) return false;
    ScriptValue* v = &slots_[slot];
    if (ScriptValue_Kind(*v) != VALUE_ARRAY || !v->arr) return false;
    int32_t i = 0, j = 0;
    if (!ElementIndex(&n->children[1], &i)) return false;
    if (n->childCount >= 3 && !ElementIndex(&n->children[2], &j)) return false;
    if (n->childCount < 3) std::swap(i, j);  // one index: row 0, column i
    const ScriptArray* block = v->arr;
    if (i >= block->rowCount || j >= block->rows[i].length) return false;
    *local = v;
    *row = i;
    *column = j;
    return true;
  }

  // The store a user variable's address names: the globals' (a declared global, or one named
  // through global), or an instance's when the engines' shared look-up reaches it (see
  // InstanceStores_Of); null leaves the access to the general path.
  [[gnu::always_inline]] CVariableList* StoreOf(int32_t target, int32_t id) {
    if (target == TARGET_LOCAL) return nullptr;
    if (id >= VARIABLE_ID_BUILTIN_LIMIT &&
        (target == TARGET_GLOBAL || (target == TARGET_BUILTIN && Variable_IsDeclaredGlobal(id))))
      return Variable_GlobalStore();
    return InstanceStores_Of(&instances_, target, id);
  }

  // The value that an instance variable node (SHAPE_INSTANCE, SHAPE_BY_ID) names through
  // `target` in its store, as StoreOf finds it; an instance's is remembered in the node's site.
  // Null leaves the access to the general path.
  ScriptValue* StoredValue(const CodeNode* n, int32_t target) {
    if (target >= INSTANCE_ID_BASE) return ValueById(n, target);
    const int32_t id = n->value;
    if (target == TARGET_LOCAL) return nullptr;
    if (target == TARGET_GLOBAL || (target == TARGET_BUILTIN && Variable_IsDeclaredGlobal(id))) {
      VariableNode* v = Variable_GlobalStore()->Find(id);
      return v ? &v->value : nullptr;
    }
    InstanceSite* site = &code_->m_treeSites[static_cast<size_t>(n->slot)];
    if (target == TARGET_BUILTIN || target == TARGET_SELF || target == TARGET_OTHER)
      return InstanceStores_Named(&instances_, target, id, site);
    return InstanceStores_Computed(&instances_, target, id, site);
  }

  // StoredValue for an instance named by id: through the access's site while it names the same
  // instance, else through the shared look-up, whose instances by id are checked here in
  // line (code that walks many instances misses its sites on every access).
  [[gnu::always_inline]] ScriptValue* ValueById(const CodeNode* n, int32_t target) {
    const int32_t id = n->value;
    InstanceSite* site = &code_->m_treeSites[static_cast<size_t>(n->slot)];
    const InstanceStoreCache& c = InstanceStores();
    const uintptr_t key = static_cast<uintptr_t>(target);
    if (site->stamp == c.stamp && site->key == key) return &site->node->value;
    if (id < VARIABLE_ID_BUILTIN_LIMIT) return nullptr;
    CVariableList* store = InstanceStores_Scope(&instances_, target);
    VariableNode* v = store ? store->Find(id) : nullptr;
    if (!v) return nullptr;
    *site = InstanceSite{c.stamp, key, v};
    return &v->value;
  }

  // An instance variable node's value when its store holds a plain real for it.
  [[gnu::noinline]] bool InstanceReal(const CodeNode* n, double* d) {
    int32_t target = n->target;
    if (n->shape == SHAPE_BY_ID) {
      double t;
      if (!Real(&n->children[0], &t)) return false;
      target = qv::RoundToInt32(t);
    }
    const ScriptValue* v = StoredValue(n, target);
    if (!v || v->kind != VALUE_REAL) return false;
    Core_ArrayOutOfRange().flag = false;
    *d = v->real;
    return true;
  }

  static bool ArgumentGetterHolds(const CodeNode* n) {
    const TreeState& state = Tree();
    const int32_t k = n->slot;
    return state.argumentIds[k] == n->value && state.argumentRecords[k]->getter == state.argumentGetters[k];
  }

  // An argument node's value when it is a plain real.
  [[gnu::always_inline]] bool ArgumentReal(const CodeNode* n, double* d) {
    const int32_t k = n->slot;
    if (k >= argLimit_) {
      if (!ArgumentGetterHolds(n)) return false;
      *d = 0;
      return true;
    }
    const ScriptValue& a = args_[k];
    if (a.kind != VALUE_REAL || !ArgumentGetterHolds(n)) return false;
    *d = a.real;
    return true;
  }

  // Code outside the interpreter finds the running script's arguments only in the shared
  // values, and may leave anything there.
  void BeforeOutsideCode() {
    if (args_ != Core_ScriptArguments()) {
      ShareFrame(frame_);
      args_ = Core_ScriptArguments();
      argLimit_ = SCRIPT_ARGUMENT_COUNT;
    }
    sharedHoldNoArray_ = false;
  }

  // It may also have created or destroyed instances and replaced their stores, after code it
  // ran looked some up.
  static void AfterOutsideCode() { InstanceStores_Forget(); }

  // Whether the shared argument values hold no array, so that a call may leave its arguments
  // in its frame: handing arrays over changes their owners, which must happen at the call.
  bool SharedHoldNoArray() {
    if (!sharedHoldNoArray_) sharedHoldNoArray_ = !AnyArray(Core_ScriptArguments());
    return sharedHoldNoArray_;
  }

  bool Eval(const CodeNode* node, ScriptValue* out) {
    if (StackExhausted()) return Fail(node->position, TREE_STACK_OVERFLOW) == DONE;
    if (node->kind == NODE_CALL) return Call(node, out);  // never pure; first, as the commonest
    if (IsPure(node)) {
      double d;
      if (Real(node, &d)) {
        SetReal(out, d);
        return true;
      }
    }
    switch (node->kind) {
      case NODE_CONSTANT:
        ScriptValue_Copy(out, &node->constant);
        return true;
      case NODE_RESOLVED_VARIABLE:
      case NODE_VARIABLE: return ReadVariable(node, out);
      case NODE_UNARY: return Unary(node, out);
      case NODE_BINARY: return Binary(node, out);
      default:
        Fail(node->position, "(Sub-)expression expected.");
        return false;
    }
  }

  [[gnu::noinline]] bool ReadVariable(const CodeNode* node, ScriptValue* out) {
    if (node->shape == SHAPE_LOCAL) return ReadLocal(node, out);
    if (node->shape == SHAPE_ARGUMENT && ArgumentGetterHolds(node)) {
      // What the argument's getter does for a read without index.
      if (node->slot >= argLimit_) SetReal(out, 0);
      else ScriptValue_GetElement(out, &args_[node->slot], -1);
      return true;
    }
    VarAddress a;
    if (!Address(node, &a)) return false;
    return ReadOrReport(node, a, out);
  }

  [[gnu::noinline]] bool Unary(const CodeNode* node, ScriptValue* out) {
    if (!Eval(&node->children[0], out)) return false;
    if (out->kind == VALUE_REAL) {
      if (node->value == TOKEN_MINUS) {
        out->real = -out->real;
        return true;
      }
      if (node->value == TOKEN_NOT) {
        out->real = out->real < 0.5 ? 1 : 0;
        return true;
      }
    }
    return Code_OperatorUnary(code_, node->children[0].position, node->value, out);
  }

  // Eval, with a call or an operator on values that are not all plain reals made straight away
  // (the parser bounds an expression's height, and the stack is checked on the way into any
  // script a call runs).
  [[gnu::always_inline]] bool EvalValue(const CodeNode* node, ScriptValue* out) {
    if (node->kind == NODE_CALL) return Call(node, out);
    if (node->kind == NODE_BINARY && !IsPure(node)) return Binary(node, out);
    return Eval(node, out);
  }

  [[gnu::always_inline]] bool Binary(const CodeNode* node, ScriptValue* out) {
    double d;
    const int32_t made = BinaryNumber(node, &d, out);
    if (made == MADE_REAL) SetReal(out, d);
    return made != MADE_FAILED;
  }

  // EvalValue, with a plain real from a pure node, from a plain call's real call or from an
  // operator over such operands left in *d (MADE_REAL; *out untouched) rather than made into a
  // value: sums and comparisons of built-ins' results then handle no values at all.
  [[gnu::always_inline]] int32_t EvalNumber(const CodeNode* node, double* d, ScriptValue* out) {
    if (node->shape == SHAPE_CALL_PLAIN) return CallPlainNumber(node, d, out);
    if (node->kind == NODE_CALL) return MadeOf(CallGeneral(node, out));
    if (node->kind == NODE_BINARY && !IsPure(node)) return BinaryNumber(node, d, out);
    if (IsPure(node) && Real(node, d)) return MADE_REAL;
    return MadeOf(Eval(node, out));
  }

  // Operators whose left operand is another such operator (a sum of calls, say) are taken
  // bottom up in one loop (SpineNumber) rather than by recursion: the leftmost operand first,
  // then each operator's right operand, as the recursion would.
  static constexpr int32_t kSpine = 16;

  [[gnu::noinline]] int32_t BinaryNumber(const CodeNode* node, double* d, ScriptValue* out) {
    const CodeNode* left = &node->children[0];
    if (left->kind == NODE_BINARY && !IsPure(left)) return SpineNumber(node, d, out);
    double value;
    int32_t made = EvalNumber(left, &value, out);
    if (made != MADE_FAILED) made = Operate(node, made, &value, out);
    if (made == MADE_REAL) *d = value;
    return made;
  }

  [[gnu::noinline]] int32_t SpineNumber(const CodeNode* node, double* d, ScriptValue* out) {
    const CodeNode* spine[kSpine];
    int32_t depth = 0;
    const CodeNode* leftmost = node;
    do {
      spine[depth++] = leftmost;
      leftmost = &leftmost->children[0];
    } while (depth < kSpine && leftmost->kind == NODE_BINARY && !IsPure(leftmost));
    double value;
    int32_t made = EvalNumber(leftmost, &value, out);  // deeper than kSpine: by recursion
    while (made != MADE_FAILED && depth > 0) made = Operate(spine[--depth], made, &value, out);
    if (made == MADE_REAL) *d = value;
    return made;
  }

  // Applies operator `node` to its left operand (a plain real in *value, or a value in *out, as
  // `left` says) and its right operand, evaluated here; the result is left likewise.
  [[gnu::always_inline]] int32_t Operate(const CodeNode* node, int32_t left, double* value, ScriptValue* out) {
    const CodeNode* rightNode = &node->children[1];
    Temp right;
    double r;
    const int32_t madeRight = EvalNumber(rightNode, &r, &right.v);
    if (madeRight == MADE_FAILED) return MADE_FAILED;
    if (left == MADE_REAL && madeRight == MADE_REAL && Code_RealBinary(node->value, *value, r, &r)) {
      *value = r;
      return MADE_REAL;
    }
    if (left == MADE_REAL) SetReal(out, *value);
    if (madeRight == MADE_REAL) right.v = ScriptValue_Real(r);  // it held nothing
    if (out->kind == VALUE_REAL && right.v.kind == VALUE_REAL &&
        Code_RealBinary(node->value, out->real, right.v.real, &out->real))
      return MADE_VALUE;
    return MadeOf(Code_OperatorBinary(code_, rightNode->position, node->value, out, &right.v));
  }

  // The arguments of a built-in call. Each is evaluated straight into its place; a routine
  // that only reads its arguments is lent a local's text where it lies rather than a copy. The
  // call releases the places it filled (`owned`), after a failure too.
  struct Arguments {
    ScriptValue v[SCRIPT_ARGUMENT_COUNT];
    uint32_t owned = 0;
    ~Arguments() {
      for (uint32_t rest = owned; rest; rest &= rest - 1) Release(&v[__builtin_ctz(rest)]);
    }
  };

  // Lends a local's text to a routine that only reads it: nothing the other arguments do can
  // change a local of this run. False for anything else.
  bool LendLocalText(const CodeNode* argument, ScriptValue* out) {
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
  [[gnu::always_inline]] bool EvalArguments(const CodeNode* node, int32_t n, bool lend, Arguments* args) {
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

  [[gnu::always_inline]] bool Call(const CodeNode* node, ScriptValue* result) {
    if (node->shape != SHAPE_CALL_PLAIN) return CallGeneral(node, result);
    double d;
    const int32_t made = CallPlainNumber(node, &d, result);
    if (made == MADE_REAL) SetReal(result, d);
    return made != MADE_FAILED;
  }

  static int32_t MadeOf(bool ok) { return ok ? MADE_VALUE : MADE_FAILED; }

  // The leading arguments of a plain call that hold plain reals, gathered into `reals`; returns
  // how many. (N: the count when known, which lets the loop unroll; 0 for any other.)
  template <int32_t N>
  [[gnu::always_inline]] int32_t PlainReals(const CodeNode* children, int32_t n, double* reals) {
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
  [[gnu::noinline]] int32_t CallPlainNumber(const CodeNode* node, double* d, ScriptValue* result) {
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
  [[gnu::noinline]] int32_t CallPlainValues(const CodeNode* node, const BuiltinFunction* f, int32_t first,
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
  [[gnu::always_inline]] static bool ByRealCall(const BuiltinFunction* f, int32_t n, const double* reals,
                                                ScriptValue* result) {
    double r;
    if (!f->realCall || !f->realCall(reals, n, &r)) return false;
    SetReal(result, r);
    return true;
  }

  // ByRealCall for arguments made as values, when all are plain reals.
  [[gnu::always_inline]] static bool ByRealCall(const BuiltinFunction* f, int32_t n, const ScriptValue* args,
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
  [[gnu::always_inline]] static bool ByRealForm(const BuiltinFunction* f, int32_t n, const ScriptValue* args,
                                                ScriptValue* result) {
    if (!f->realForm || n != 1 || args[0].kind != VALUE_REAL) return false;
    SetReal(result, f->realForm(args[0].real));
    return true;
  }

  // Runs a built-in that runs no other code on arguments made.
  [[gnu::always_inline]] bool RunQuietRoutine(const BuiltinFunction* f, int32_t n, ScriptValue* args,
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
  [[gnu::noinline]] bool CallGeneral(const CodeNode* node, ScriptValue* result) {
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

  [[gnu::noinline]] bool CallOther(const CodeNode* node, ScriptValue* result) {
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
      bool ok = Script_Hooks().treeExtensionCall(id - FUNCTION_ID_EXTENSION_BASE, instances_.self, instances_.other, n, args.v,
                                     result);
      AfterOutsideCode();
      if (!ok && !Compiler_ErrorPending()) Fail(node->position, "Extension function call failed.");
      return ok;
    }
    return Fail(node->position, "Unknown function or script.") == DONE;
  }

  // A script reads only as many arguments as it is given. (Apart from CallOther, which then
  // stays small for the built-ins.)
  [[gnu::noinline]] bool CallScript(const CodeNode* node, ScriptValue* result) {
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
  bool RunScript(int32_t index, CallFrame* frame, bool anyArray, ScriptValue* result) {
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

  // Evaluates an index child into an element number 0..31999.
  bool Index(const CodeNode* node, int32_t* out) {
    if (IsPure(node) && PureIndex(node, out)) return true;
    Temp t;
    if (!Eval(node, &t.v)) return false;
    if (!IsReal(t.v)) return Fail(node->position, "Wrong type of array index") == DONE;
    if (int32_t quick; qv::RoundToInt32Quick(t.v.real, &quick) && quick >= 0 && quick < ARRAY_ROW_STRIDE) {
      *out = quick;
      return true;
    }
    int64_t i = qv::RoundToInt64(t.v.real);
    if (i < 0) return Fail(node->position, "Negative array index") == DONE;
    if (i >= ARRAY_ROW_STRIDE) return Fail(node->position, "Array index >= 32000") == DONE;
    *out = static_cast<int32_t>(i);
    return true;
  }

  bool Address(const CodeNode* node, VarAddress* a) {
    a->id = node->value;
    a->index = -1;
    a->slot = -1;
    if (node->kind == NODE_RESOLVED_VARIABLE) {
      a->target = node->target;
      if (node->shape == SHAPE_LOCAL) a->slot = node->slot;
      return true;
    }
    if (node->shape == SHAPE_LOCAL_INDEXED || node->shape == SHAPE_LOCAL_ELEMENT) {
      // The target is a constant real: nothing to evaluate or check.
      a->target = TARGET_LOCAL;
      a->slot = node->slot;
    } else if (double id; IsPure(&node->children[0]) && Real(&node->children[0], &id)) {
      a->target = qv::RoundToInt32(id);
    } else {
      Temp t;
      if (!Eval(&node->children[0], &t.v)) return false;
      if (!IsReal(t.v)) return Fail(node->children[0].position, "Wrong type of variable index") == DONE;
      a->target = qv::RoundToInt32(t.v.real);
    }
    if (node->childCount >= 2) {
      int32_t i = 0;
      if (!Index(&node->children[1], &i)) return false;
      a->index = i;
      if (node->childCount >= 3) {
        int32_t j = 0;
        if (!Index(&node->children[2], &j)) return false;
        a->index = i * ARRAY_ROW_STRIDE + j;
      }
    }
    return true;
  }

  // ---- locals: frame slots for the names the tree declares, a store for any other ----------
  // They behave as one variable store made on the first write to a local: before it, reading a
  // local fails; after it, a local never written reads as the store's unset value.

  int32_t SlotOf(const VarAddress& a) {
    if (a.slot >= 0) return a.slot;
    if (slotCount_ == 0) return -1;
    if (slotIds_.empty()) {
      // Only a computed target reaches here; the names are gathered once per run.
      slotIds_.assign(static_cast<size_t>(slotCount_), 0);
      std::vector<const CodeNode*> pending{&code_->m_root};
      while (!pending.empty()) {
        const CodeNode* n = pending.back();
        pending.pop_back();
        if (n->shape == SHAPE_LOCAL || n->shape == SHAPE_LOCAL_INDEXED || n->shape == SHAPE_LOCAL_ELEMENT)
          slotIds_[static_cast<size_t>(n->slot)] = n->value;
        for (int32_t i = 0; i < n->childCount; ++i) pending.push_back(&n->children[i]);
      }
    }
    for (int32_t i = 0; i < slotCount_; ++i)
      if (slotIds_[static_cast<size_t>(i)] == a.id) return i;
    return -1;
  }

  bool SlotGet(int32_t slot, int32_t index, ScriptValue* out) {
    Core_ArrayOutOfRange().flag = false;
    if (slotSet_[slot]) return ScriptValue_GetElement(out, &slots_[slot], index);
    SetReal(out, Core_VariableUnsetIsError() ? VARIABLE_UNSET_VALUE : 0);
    return !Core_VariableUnsetIsError();
  }

  void SlotSet(int32_t slot, int32_t index, const ScriptValue* value) {
    Core_ArrayOutOfRange().flag = false;
    slotSet_[slot] = 1;
    ScriptValue_SetElement(&slots_[slot], value, index);
  }

  bool LocalGet(const VarAddress& a, ScriptValue* out) {
    if (!localsMade_) return false;
    const int32_t slot = SlotOf(a);
    if (slot >= 0) return SlotGet(slot, a.index, out);
    if (!otherLocals_) otherLocals_ = new CVariableList();
    return otherLocals_->Get(a.id, a.index, out);
  }

  void LocalSet(const VarAddress& a, const ScriptValue* value) {
    localsMade_ = true;
    const int32_t slot = SlotOf(a);
    if (slot >= 0) return SlotSet(slot, a.index, value);
    if (!otherLocals_) otherLocals_ = new CVariableList();
    otherLocals_->Set(a.id, a.index, value);
  }

  // A plain local read: a never-written local reads 0 whether or not unset variables are
  // errors (the failed read of the store turns into 0 there too).
  bool ReadLocal(const CodeNode* node, ScriptValue* out) {
    if (!localsMade_) {
      if (!Core_VariableUnsetIsError()) {
        UnknownVariable(node, VarAddress{node->value, TARGET_LOCAL, -1, node->slot});
        return false;
      }
      SetReal(out, 0);
      return true;
    }
    Core_ArrayOutOfRange().flag = false;
    if (!slotSet_[node->slot]) {
      SetReal(out, 0);
      return true;
    }
    ScriptValue* local = &slots_[node->slot];
    if (local->kind == VALUE_REAL) CopyValue(out, local);
    else ScriptValue_GetElement(out, local, -1);
    return true;
  }

  // Built-in variables have getters and setters: outside code.
  static bool IsBuiltin(const VarAddress& a) {
    return a.id < VARIABLE_ID_BUILTIN_LIMIT && a.target != TARGET_LOCAL;
  }

  bool Read(const VarAddress& a, ScriptValue* out) {
    if (CVariableList* store = StoreOf(a.target, a.id)) return store->Get(a.id, a.index, out);
    if (!IsBuiltin(a)) return ReadAt(a, out);
    BeforeOutsideCode();
    const bool read = ReadAt(a, out);
    AfterOutsideCode();
    return read;
  }

  bool ReadAt(const VarAddress& a, ScriptValue* out) {
    switch (a.target) {
      case TARGET_SELF: return Variable_GetOnInstance(instances_.self, a.id, a.index, out);
      case TARGET_OTHER: return Variable_GetOnInstance(instances_.other, a.id, a.index, out);
      case TARGET_GLOBAL: return Variable_GetGlobal(a.id, a.index, out);
      case TARGET_BUILTIN:
        return Variable_IsDeclaredGlobal(a.id) ? Variable_GetGlobal(a.id, a.index, out)
                                               : Variable_GetOnInstance(instances_.self, a.id, a.index, out);
      case TARGET_LOCAL: return LocalGet(a, out);
      case TARGET_NOONE: return false;
      default: return Variable_GetOnTarget(a.target, a.id, a.index, out);
    }
  }

  int32_t UnknownVariable(const CodeNode* node, const VarAddress& a) {
    std::string message = std::string("Unknown variable ") + Code_Variable_NameOf(a.id);
    if (a.index > 0) message += " or array index out of bounds";
    return Fail(node->position, message.c_str());
  }

  bool ReadOrReport(const CodeNode* node, const VarAddress& a, ScriptValue* out) {
    if (Read(a, out)) return true;
    if (Core_VariableUnsetIsError()) {
      SetReal(out, 0);
      return true;
    }
    UnknownVariable(node, a);
    return false;
  }

  bool Write(const VarAddress& a, const ScriptValue* value) {
    if (CVariableList* store = StoreOf(a.target, a.id)) {
      store->Set(a.id, a.index, value);
      return true;
    }
    if (!IsBuiltin(a)) return WriteAt(a, value);
    BeforeOutsideCode();
    const bool written = WriteAt(a, value);
    AfterOutsideCode();
    return written;
  }

  bool WriteAt(const VarAddress& a, const ScriptValue* value) {
    switch (a.target) {
      case TARGET_SELF: return Variable_SetOnInstance(instances_.self, a.id, a.index, value);
      case TARGET_OTHER: return Variable_SetOnInstance(instances_.other, a.id, a.index, value);
      case TARGET_GLOBAL: Variable_SetGlobal(a.id, a.index, value); return true;
      case TARGET_BUILTIN:
        if (Variable_IsDeclaredGlobal(a.id)) {
          Variable_SetGlobal(a.id, a.index, value);
          return true;
        }
        return Variable_SetOnInstance(instances_.self, a.id, a.index, value);
      case TARGET_LOCAL:
        LocalSet(a, value);
        return true;
      case TARGET_NOONE: return false;
      default: return Variable_SetOnTarget(a.target, a.id, a.index, value);
    }
  }

  [[gnu::noinline]] int32_t Assign(const CodeNode* node, ScriptValue* result) {
    if (node->children[0].shape == SHAPE_LOCAL_ELEMENT && IsPure(&node->children[1]) &&
        AssignElementInPlace(node, result))
      return DONE;
    if ((node->children[0].shape == SHAPE_INSTANCE || node->children[0].shape == SHAPE_BY_ID) &&
        IsPure(&node->children[1]) && AssignInstanceInPlace(node, result))
      return DONE;
    VarAddress a;
    if (!Address(&node->children[0], &a)) return FAILED;
    Temp value;
    if (!Eval(&node->children[1], &value.v)) return FAILED;
    return Store(node, a, &value.v, result);
  }

  // An assignment to a plain local; reals stay in line, anything else takes Store.
  [[gnu::always_inline]] int32_t AssignLocalForm(const CodeNode* node, ScriptValue* result) {
    if (node->slot < 0) return AssignLocal(node, result);
    return kAssignForms[node->slot](this, node, result);
  }

  using AssignForm = int32_t (*)(TreeRunContext*, const CodeNode*, ScriptValue*);

  template <int32_t Op, int32_t Form>
  static int32_t AssignLocalWith(TreeRunContext* c, const CodeNode* node, ScriptValue* result) {
    if constexpr (Form != OPERAND_FORMS) {
      double v;
      if (c->Operand<Form>(&node->children[1], &v) && c->AssignLocalReal<Op>(node, v, result)) return DONE;
    }
    return c->AssignLocal(node, result);
  }

  template <int32_t Op>
  static constexpr std::array<AssignForm, kAssignFormsPerOp> AssignFormsOf() {
    return {&AssignLocalWith<Op, OPERAND_CONST>, &AssignLocalWith<Op, OPERAND_LOCAL>,
            &AssignLocalWith<Op, OPERAND_ARGUMENT>, &AssignLocalWith<Op, OPERAND_OTHER>,
            &AssignLocalWith<Op, OPERAND_FORMS>};
  }

  template <size_t... K>
  static constexpr std::array<AssignForm, sizeof...(K) * kAssignFormsPerOp> AllAssignForms(std::index_sequence<K...>) {
    return Joined(std::array{AssignFormsOf<kAssignOps[K]>()...});
  }

  static constexpr size_t kAssignFormCount = std::size(kAssignOps) * kAssignFormsPerOp;
  static const std::array<AssignForm, kAssignFormCount> kAssignForms;

  // The general assignment to a plain local. (A pure value may be evaluated a second time here:
  // that has no effect of its own.)
  [[gnu::noinline]] int32_t AssignLocal(const CodeNode* node, ScriptValue* result) {
    Temp value;
    double d;
    const int32_t made = EvalNumber(&node->children[1], &d, &value.v);
    if (made == MADE_FAILED) return FAILED;
    if (made == MADE_REAL) value.v = ScriptValue_Real(d);
    if (value.v.kind == VALUE_REAL) {
      switch (node->value) {
        case TOKEN_ASSIGN:
          if (AssignLocalReal<TOKEN_ASSIGN>(node, value.v.real, result)) return DONE;
          break;
        case TOKEN_ASSIGN_PLUS:
          if (AssignLocalReal<TOKEN_ASSIGN_PLUS>(node, value.v.real, result)) return DONE;
          break;
        default:
          break;
      }
    } else if (node->value == TOKEN_ASSIGN_PLUS && AppendToLocal(node, value.v, result)) {
      return DONE;
    }
    const CodeNode& variable = node->children[0];
    return Store(node, VarAddress{variable.value, TARGET_LOCAL, -1, variable.slot}, &value.v, result);
  }

  // `local += text` on a local holding text: the join is made from the local's own text rather
  // than from a copy read out first; the write is the usual one. False (nothing done) for any
  // other case, and for a result too long, which the general path reports.
  bool AppendToLocal(const CodeNode* node, const ScriptValue& value, ScriptValue* result) {
    const int32_t slot = node->children[0].slot;
    ScriptValue* local = &slots_[slot];
    if (ScriptValue_Kind(value) != VALUE_STRING || !localsMade_ || !slotSet_[slot] ||
        ScriptValue_Kind(*local) != VALUE_STRING)
      return false;
    const char* left = local->str ? local->str : "";
    const char* right = value.str ? value.str : "";
    if (Text_Length(left) + Text_Length(right) > static_cast<size_t>(STRING_RESULT_MAX_BYTES)) return false;
    char* joined = Text_Join(left, right);
    if (joined && !*joined) {
      Text_Drop(joined);
      joined = nullptr;
    }
    ScriptValue_Free(result);
    *result = ScriptValue{};
    result->kind = VALUE_STRING;
    result->str = joined;
    Core_ArrayOutOfRange().flag = false;
    ScriptValue_SetElement(local, result, -1);
    return true;
  }

  // The assignment of a real to a plain local while the local holds a real, in line; false
  // leaves it to Store.
  template <int32_t Op>
  [[gnu::always_inline]] bool AssignLocalReal(const CodeNode* node, double v, ScriptValue* result) {
    const int32_t slot = node->children[0].slot;
    ScriptValue* local = &slots_[slot];
    if constexpr (Op == TOKEN_ASSIGN) {
      if (ScriptValue_Kind(*local) != VALUE_REAL) return false;
      localsMade_ = true;
      Core_ArrayOutOfRange().flag = false;
      slotSet_[slot] = 1;
      SetReal(result, v);
      local->kind = VALUE_REAL;
      local->ptr = nullptr;
      local->real = v;
      return true;
    } else {
      double r;
      if (!localsMade_ || !slotSet_[slot] || local->kind != VALUE_REAL ||
          !Code_RealBinary(AssignOperator(Op), local->real, v, &r))
        return false;
      Core_ArrayOutOfRange().flag = false;
      SetReal(result, r);
      local->real = r;
      return true;
    }
  }

  // The rest of an assignment once the address and the value are known.
  int32_t Store(const CodeNode* node, const VarAddress& a, const ScriptValue* value, ScriptValue* result) {
    if (value->kind == VALUE_REAL) {
      if (a.index < 0 ? StoreRealOnInstance(node, a, value->real, result)
                      : StoreRealInElement(node, a, value->real, result))
        return DONE;
    }
    const CodeNode* variable = &node->children[0];
    if (node->value == TOKEN_ASSIGN) {
      ScriptValue_Copy(result, value);
    } else {
      Release(result);
      if (!Read(a, result)) {
        if (!Core_VariableUnsetIsError()) return UnknownVariable(variable, a);
        SetReal(result, 0);
        return DONE;
      }
      if (!Code_OperatorBinary(code_, node->position, AssignOperator(node->value), result, value))
        return FAILED;
    }
    if (!Write(a, result)) return Fail(node->position, "Cannot assign to the variable");
    return DONE;
  }

  // The assignment of a real to an instance's user variable holding a real, in line; false
  // leaves it to the general path.
  bool StoreRealOnInstance(const CodeNode* node, const VarAddress& a, double v, ScriptValue* result) {
    const CodeNode* variable = &node->children[0];
    ScriptValue* stored;
    if (variable->shape == SHAPE_INSTANCE || variable->shape == SHAPE_BY_ID) {
      stored = StoredValue(variable, a.target);
    } else {
      CVariableList* store = StoreOf(a.target, a.id);
      VariableNode* n = store ? store->Find(a.id) : nullptr;
      stored = n ? &n->value : nullptr;
    }
    return StoreRealAt(node, stored, v, result);
  }

  // The assignment of real v to a stored value (found, or null) while it holds a real; false
  // (nothing done) otherwise.
  [[gnu::always_inline]] static bool StoreRealAt(const CodeNode* node, ScriptValue* stored, double v,
                                                 ScriptValue* result) {
    if (!stored || stored->kind != VALUE_REAL) return false;
    double r = v;
    if (node->value != TOKEN_ASSIGN && !Code_RealBinary(AssignOperator(node->value), stored->real, v, &r))
      return false;
    Core_ArrayOutOfRange().flag = false;
    SetReal(result, r);
    stored->real = r;
    return true;
  }

  // An assignment of a pure real to an instance variable node (SHAPE_INSTANCE, SHAPE_BY_ID)
  // made where the value lies, reading the target and the value in the general path's order;
  // false (nothing done) leaves it to the general path, which evaluates the same pure nodes
  // again without effect.
  [[gnu::noinline]] bool AssignInstanceInPlace(const CodeNode* node, ScriptValue* result) {
    const CodeNode* variable = &node->children[0];
    int32_t target = variable->target;
    if (variable->shape == SHAPE_BY_ID) {
      double t;
      if (!Real(&variable->children[0], &t)) return false;
      target = qv::RoundToInt32(t);
    }
    double v;
    return Real(&node->children[1], &v) && StoreRealAt(node, StoredValue(variable, target), v, result);
  }

  // The assignment of a real to an element of a local array, in line, as WriteElementReal
  // makes it; false leaves it to the general path.
  bool StoreRealInElement(const CodeNode* node, const VarAddress& a, double v, ScriptValue* result) {
    if (a.target != TARGET_LOCAL || a.slot < 0 || !localsMade_ || !slotSet_[a.slot]) return false;
    ScriptValue* local = &slots_[a.slot];
    ScriptArray* block = ScriptValue_Kind(*local) == VALUE_ARRAY ? local->arr : nullptr;
    if (!block) return false;
    const int32_t row = a.index / ARRAY_ROW_STRIDE, column = a.index % ARRAY_ROW_STRIDE;
    if (row >= block->rowCount || column >= block->rows[row].length) return false;
    return WriteElementReal(node, local, row, column, v, result);
  }

  // An assignment of a pure real to an element of a local array that a pure index names, made
  // where the element lies; false (nothing done) leaves it to the general path, which evaluates
  // the same pure nodes again without effect.
  bool AssignElementInPlace(const CodeNode* node, ScriptValue* result) {
    ScriptValue* local;
    int32_t row, column;
    double v;
    return PureElement(&node->children[0], &local, &row, &column) && Real(&node->children[1], &v) &&
           WriteElementReal(node, local, row, column, v, result);
  }

  // The assignment of real v to an existing element of the array in `local` while the element
  // holds a real and the array is the local's alone (a write would not copy it); false (nothing
  // done) otherwise.
  [[gnu::always_inline]] bool WriteElementReal(const CodeNode* node, ScriptValue* local, int32_t row,
                                               int32_t column, double v, ScriptValue* result) {
    ScriptArray* block = local->arr;
    ScriptValue& item = block->rows[row].items[column];
    if (block->refCount != 1 || item.kind != VALUE_REAL) return false;
    double r = v;
    if (node->value != TOKEN_ASSIGN && !Code_RealBinary(AssignOperator(node->value), item.real, v, &r))
      return false;
    if (!block->owner) block->owner = local;  // as the general write does
    Core_ArrayOutOfRange().flag = false;
    SetReal(result, r);
    item.real = r;
    return true;
  }

  // Runs the body with self := inst and other := the previous self.
  int32_t BodyFor(CInstance* inst, const CodeNode* body, ScriptValue* result) {
    const Instances saved = instances_;
    instances_ = {inst, saved.self};
    int32_t c = Exec(body, result);
    instances_ = saved;
    return c;
  }

  [[gnu::noinline]] int32_t With(const CodeNode* node, ScriptValue* result) {
    double v = 0;
    if (Condition(&node->children[0], "Object id expected", &v) != DONE) return FAILED;
    int32_t t = qv::RoundToInt32(v);
    const CodeNode* body = &node->children[1];
    const WorldInterface& world = World();
    auto once = [&](CInstance* inst) {
      if (!inst) return static_cast<int32_t>(DONE);
      int32_t c = BodyFor(inst, body, result);
      return (c == BROKE || c == CONTINUED) ? DONE : c;
    };
    switch (t) {
      case TARGET_LOCAL: return Fail(node->position, "Cannot use local in with statement.");
      case TARGET_GLOBAL: return Fail(node->position, "Cannot use global in with statement.");
      case TARGET_NOONE: return DONE;
      case TARGET_SELF:
      case TARGET_BUILTIN: return once(instances_.self);
      case TARGET_OTHER: return once(instances_.other);
      default: break;
    }
    if (t >= INSTANCE_ID_BASE) {
      CInstance* inst = world.findById(t);
      return inst && world.isActive(inst) ? once(inst) : DONE;
    }
    if (t == TARGET_ALL) {
      for (CInstance* i = world.roomFirst(); i;) {
        CInstance* next = world.roomNext(i);
        if (world.isActive(i)) {
          int32_t outcome;
          if (!LoopGoesOn(BodyFor(i, body, result), &outcome)) return outcome;
        }
        i = next;
      }
      return DONE;
    }
    InstanceCursor cursor;
    for (CInstance* i = world.familyFirst(t, &cursor); i;) {
      CInstance* next = world.familyNext(&cursor);
      if (world.isActive(i)) {
        int32_t outcome;
        if (!LoopGoesOn(BodyFor(i, body, result), &outcome)) return outcome;
      }
      i = next;
    }
    return DONE;
  }

  static bool Matches(const ScriptValue& a, const ScriptValue& b) {
    if (ScriptValue_Kind(a) != ScriptValue_Kind(b)) return false;
    if (IsReal(a)) return a.real == b.real;
    if (ScriptValue_Kind(a) == VALUE_STRING)
      return std::strcmp(a.str ? a.str : "", b.str ? b.str : "") == 0;
    return false;
  }

  [[gnu::noinline]] int32_t Switch(const CodeNode* node, ScriptValue* result) {
    Temp value;
    if (!Eval(&node->children[0], &value.v)) return FAILED;
    for (int32_t k = 1; k < node->childCount; ++k) {
      const CodeNode* label = &node->children[k];
      bool match = false;
      if (label->kind == NODE_DEFAULT) {
        match = true;
      } else if (label->kind == NODE_CASE) {
        Temp t;
        if (!Eval(&label->children[0], &t.v)) return FAILED;
        match = Matches(value.v, t.v);
      } else if (label->kind == NODE_CASE_CONSTANT) {
        match = Matches(value.v, label->children[0].constant);
      }
      if (!match) continue;
      int32_t c = Block(node, result, k + 1, true);
      return c == BROKE ? DONE : c;
    }
    return DONE;
  }

  // What the code runs for, as the shared store look-up reads it.
  struct Instances {
    CInstance* self;
    CInstance* other;
  } instances_;
  CCode* code_;
  uintptr_t stackLimit_;
  CallFrame* frame_;
  // The running script's arguments: the shared values, or its call frame's (slots from
  // argLimit_ on read as real 0).
  ScriptValue* args_ = Core_ScriptArguments();
  int32_t argLimit_ = SCRIPT_ARGUMENT_COUNT;
  bool sharedHoldNoArray_ = false;  // known: the shared argument values hold no array
  ScriptValue* slots_ = nullptr;
  uint8_t* slotSet_ = nullptr;
  int32_t slotCount_ = 0;
  bool localsMade_ = false;              // the first write to any local made the store
  CVariableList* otherLocals_ = nullptr;  // locals named only through a computed target
  std::vector<int32_t> slotIds_;         // the id of each slot, gathered when first needed
  ScriptValue inlineSlots_[kInlineSlots];
  uint8_t inlineSet_[kInlineSlots];
};

const std::array<TreeRunContext::RealForm, TreeRunContext::kFormCount> TreeRunContext::kBinaryForms =
    TreeRunContext::AllForms(std::make_index_sequence<std::size(kFormOps)>());

const std::array<TreeRunContext::AssignForm, TreeRunContext::kAssignFormCount> TreeRunContext::kAssignForms =
    TreeRunContext::AllAssignForms(std::make_index_sequence<std::size(kAssignOps)>());

}  // namespace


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

bool Tree_Run(CInstance* self, CInstance* other, CCode* code, ScriptValue* result) {
  InstanceStores_Forget();  // anything may have happened since the last run
  return RunTree(self, other, code, result, StackLimit(), nullptr);
}
