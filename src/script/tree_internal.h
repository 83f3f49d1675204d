// What the parts of the tree interpreter share: the completions and shapes of nodes, the state
// argument nodes check, call frames, small value helpers and the run context. The parts:
// tree_prepare.cpp annotates a tree the first time it runs; tree_values.cpp evaluates expressions
// and reads variables; tree_statements.cpp runs statements and assignments; tree_interpreter.cpp
// holds the entry, the context's set-up, call frames and calls. What the evaluator does for
// every node is defined here, in line, so that each part inlines it as one file did.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/real_convert.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "script/code_node.h"
#include "script/code_object.h"
#include "script/compile_error.h"
#include "script/instance_stores.h"
#include "script/lexer.h"
#include "script/tree_interpreter.h"

namespace tree {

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
inline TreeState& Tree() {
  static TreeState state;
  return state;
}

// Pure nodes: a constant real, a local, an argument, and operators over pure nodes, at most
// kPureHeight deep. They have no effect beyond what reading them the general way has, so they
// are first tried as plain reals; a pure node that turns out to hold something else runs the
// general way afterwards. (The height bound keeps such retries cheap.)
constexpr int32_t kPureHeight = 8;
inline bool IsPure(const CodeNode* n) {
  return n->shape >= SHAPE_CONST_REAL && n->shape <= SHAPE_PURE_BINARY;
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

// Moves the frame's arguments into the shared values (tree_interpreter.cpp).
void ShareFrame(CallFrame* f);

// Plain reals own nothing: only other kinds need the out-of-line release.
inline void Release(ScriptValue* v) {
  if (ScriptValue_Kind(*v) != VALUE_REAL) ScriptValue_Free(v);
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

inline bool IsReal(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_REAL; }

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

// A pure binary operator of the common kinds runs as one small function made for its operator
// and for the forms of its operands (a constant, a local, anything else); its index is kept in
// the node's slot (-1: none, the general pure form).
enum OperandForm : int32_t { OPERAND_CONST, OPERAND_LOCAL, OPERAND_ARGUMENT, OPERAND_OTHER, OPERAND_FORMS };
constexpr int32_t kFormOps[] = {TOKEN_PLUS,      TOKEN_MINUS,   TOKEN_TIMES,         TOKEN_DIVIDE,
                                TOKEN_MOD,       TOKEN_LESS,    TOKEN_LESS_EQUAL,    TOKEN_GREATER,
                                TOKEN_GREATER_EQUAL, TOKEN_EQUAL, TOKEN_NOT_EQUAL, TOKEN_ASSIGN,
                                TOKEN_AND,       TOKEN_OR,      TOKEN_DIV};
constexpr int32_t kFormsPerOp = OPERAND_FORMS * OPERAND_FORMS;

// Assignments to a plain local likewise: a function for the assignment operator and the
// value's form (OPERAND_FORMS: not pure).
constexpr int32_t kAssignOps[] = {TOKEN_ASSIGN,       TOKEN_ASSIGN_PLUS, TOKEN_ASSIGN_MINUS,
                                  TOKEN_ASSIGN_TIMES, TOKEN_ASSIGN_DIVIDE, TOKEN_ASSIGN_OR,
                                  TOKEN_ASSIGN_AND,   TOKEN_ASSIGN_XOR};
constexpr int32_t kAssignFormsPerOp = OPERAND_FORMS + 1;

// Annotates a tree the first time it runs (tree_prepare.cpp).
void PrepareTree(CCode* code);

struct VarAddress {
  int32_t id;
  int32_t target;
  int32_t index;  // -1: the whole value
  int32_t slot;   // frame slot of a local, -1 when not known
};

// Frame slots kept inside the context; larger frames take a block.
constexpr int32_t kInlineSlots = 8;

class TreeRunContext {
 public:
  // frame: the arguments of a call made by the interpreter; null for code run from outside,
  // which reads the shared argument values.
  inline TreeRunContext(CInstance* self, CInstance* other, CCode* code, uintptr_t stackLimit, CallFrame* frame);
  inline ~TreeRunContext();
  TreeRunContext(const TreeRunContext&) = delete;
  TreeRunContext& operator=(const TreeRunContext&) = delete;

  // RunTree once the code is known to be compiled, not a constant, and to have instances.
  [[gnu::always_inline]] static inline bool RunRunnable(CInstance* self, CInstance* other, CCode* code,
                                                        ScriptValue* result, uintptr_t stackLimit,
                                                        CallFrame* frame);

 private:
  int32_t Fail(int32_t position, const char* message) {
    Compiler_Error(code_, position, message);
    return FAILED;
  }

  bool StackExhausted() const {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackLimit_;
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

  // Exec, with assignments to a local and returns (the end of every script call) called directly.
  [[gnu::always_inline]] int32_t Run(const CodeNode* node, ScriptValue* result) {
    if (node->shape == SHAPE_ASSIGN_LOCAL) return AssignLocalForm(node, result);
    if (node->kind == NODE_RETURN) {
      if (StackExhausted()) return Fail(node->position, TREE_STACK_OVERFLOW);
      return Eval(&node->children[0], result) ? EXITED : FAILED;
    }
    return Exec(node, result);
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

  // The rows of a table of forms laid end to end.
  template <typename Form, size_t N, size_t Rows>
  static constexpr std::array<Form, N * Rows> Joined(const std::array<std::array<Form, N>, Rows>& rows) {
    std::array<Form, N * Rows> all{};
    size_t at = 0;
    for (const auto& row : rows)
      for (Form f : row) all[at++] = f;
    return all;
  }

  static constexpr size_t kFormCount = std::size(kFormOps) * kFormsPerOp;
  static const std::array<RealForm, kFormCount> kBinaryForms;

  // A pure index as the general read takes it (rounded, 0 .. 31999); false for anything else.
  [[gnu::always_inline]] bool PureIndex(const CodeNode* n, int32_t* out) {
    double x;
    int32_t i;
    // The quick rounding fails only where the general read reports an error.
    if (!Real(n, &x) || !qv::RoundToInt32Quick(x, &i) || i < 0 || i >= ARRAY_ROW_STRIDE) return false;
    *out = i;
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

  // Eval, with a call or an operator on values that are not all plain reals made straight away
  // (the parser bounds an expression's height, and the stack is checked on the way into any
  // script a call runs), and with a plain real from a pure node, from a plain call's real call or
  // from an operator over such operands left in *d (MADE_REAL; *out untouched) rather than made
  // into a value: sums and comparisons of built-ins' results then handle no values at all.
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

  [[gnu::always_inline]] bool Call(const CodeNode* node, ScriptValue* result) {
    if (node->shape != SHAPE_CALL_PLAIN) return CallGeneral(node, result);
    double d;
    const int32_t made = CallPlainNumber(node, &d, result);
    if (made == MADE_REAL) SetReal(result, d);
    return made != MADE_FAILED;
  }

  static int32_t MadeOf(bool ok) { return ok ? MADE_VALUE : MADE_FAILED; }

  // Built-in variables have getters and setters: outside code.
  static bool IsBuiltin(const VarAddress& a) {
    return a.id < VARIABLE_ID_BUILTIN_LIMIT && a.target != TARGET_LOCAL;
  }

  // An assignment to a plain local; reals stay in line, anything else takes Store.
  [[gnu::always_inline]] int32_t AssignLocalForm(const CodeNode* node, ScriptValue* result) {
    if (node->slot < 0) return AssignLocal(node, result);
    return kAssignForms[node->slot](this, node, result);
  }

  using AssignForm = int32_t (*)(TreeRunContext*, const CodeNode*, ScriptValue*);

  static constexpr size_t kAssignFormCount = std::size(kAssignOps) * kAssignFormsPerOp;
  static const std::array<AssignForm, kAssignFormCount> kAssignForms;

  // The rest is defined in the parts' files. A member declared inline here is defined and used in
  // one file only (so are the constructor and destructor): the compiler then drops its unused
  // out-of-line copy, as it did when the parts were one file.

  // tree_interpreter.cpp: running a code, call frames and calls.
  [[gnu::always_inline]] inline int32_t Program(const CodeNode* root, ScriptValue* result);
  inline bool Expression(const CodeNode* root, ScriptValue* result);
  inline bool SharedHoldNoArray();
  struct Arguments;
  inline bool LendLocalText(const CodeNode* argument, ScriptValue* out);
  [[gnu::always_inline]] inline bool EvalArguments(const CodeNode* node, int32_t n, bool lend, Arguments* args);
  template <int32_t N>
  [[gnu::always_inline]] int32_t PlainReals(const CodeNode* children, int32_t n, double* reals);
  [[gnu::noinline]] int32_t CallPlainNumber(const CodeNode* node, double* d, ScriptValue* result);
  [[gnu::noinline]] int32_t CallPlainValues(const CodeNode* node, const BuiltinFunction* f, int32_t first,
                                            const double* reals, ScriptValue* result);
  [[gnu::always_inline]] static inline bool ByRealCall(const BuiltinFunction* f, int32_t n, const double* reals,
                                                       ScriptValue* result);
  [[gnu::always_inline]] static inline bool ByRealCall(const BuiltinFunction* f, int32_t n, const ScriptValue* args,
                                                       ScriptValue* result);
  [[gnu::always_inline]] static inline bool ByRealForm(const BuiltinFunction* f, int32_t n, const ScriptValue* args,
                                                       ScriptValue* result);
  [[gnu::always_inline]] inline bool RunQuietRoutine(const BuiltinFunction* f, int32_t n, ScriptValue* args,
                                                     ScriptValue* result);
  [[gnu::noinline]] bool CallGeneral(const CodeNode* node, ScriptValue* result);
  [[gnu::noinline]] bool CallOther(const CodeNode* node, ScriptValue* result);
  [[gnu::noinline]] bool CallScript(const CodeNode* node, ScriptValue* result);
  [[gnu::always_inline]] inline bool RunScript(int32_t index, CallFrame* frame, bool anyArray, ScriptValue* result);

  // tree_values.cpp: expressions and reading variables.
  template <int32_t Op, int32_t Left, int32_t Right>
  static bool BinaryForm(TreeRunContext* c, const CodeNode* n, double* d);
  template <int32_t Op, int32_t Left>
  static constexpr std::array<RealForm, OPERAND_FORMS> FormsWithLeft();
  template <int32_t Op>
  static constexpr std::array<RealForm, kFormsPerOp> FormsOf();
  template <size_t... K>
  static constexpr std::array<RealForm, sizeof...(K) * kFormsPerOp> AllForms(std::index_sequence<K...>);
  bool TryReal(const CodeNode* n, double* d);
  [[gnu::noinline]] bool ElementReal(const CodeNode* n, double* d);
  ScriptValue* StoredValue(const CodeNode* n, int32_t target);
  [[gnu::always_inline]] inline ScriptValue* ValueById(const CodeNode* n, int32_t target);
  [[gnu::noinline]] bool InstanceReal(const CodeNode* n, double* d);
  bool Eval(const CodeNode* node, ScriptValue* out);
  [[gnu::noinline]] bool ReadVariable(const CodeNode* node, ScriptValue* out);
  [[gnu::noinline]] bool Unary(const CodeNode* node, ScriptValue* out);
  [[gnu::always_inline]] inline bool Binary(const CodeNode* node, ScriptValue* out);
  [[gnu::noinline]] int32_t BinaryNumber(const CodeNode* node, double* d, ScriptValue* out);
  [[gnu::noinline]] int32_t SpineNumber(const CodeNode* node, double* d, ScriptValue* out);
  [[gnu::always_inline]] inline int32_t Operate(const CodeNode* node, int32_t left, double* value, ScriptValue* out);
  inline bool Index(const CodeNode* node, int32_t* out);
  bool Address(const CodeNode* node, VarAddress* a);
  int32_t SlotOf(const VarAddress& a);
  inline bool SlotGet(int32_t slot, int32_t index, ScriptValue* out);
  [[gnu::always_inline]] inline bool LocalGet(const VarAddress& a, ScriptValue* out);
  [[gnu::always_inline]] inline bool ReadLocal(const CodeNode* node, ScriptValue* out);
  bool Read(const VarAddress& a, ScriptValue* out);
  inline bool ReadAt(const VarAddress& a, ScriptValue* out);
  int32_t UnknownVariable(const CodeNode* node, const VarAddress& a);
  inline bool ReadOrReport(const CodeNode* node, const VarAddress& a, ScriptValue* out);

  // tree_statements.cpp: statements, assignments and writing variables.
  [[gnu::noinline]] int32_t Block(const CodeNode* node, ScriptValue* result, int32_t first = 0,
                                  bool skipLabels = false);
  [[gnu::always_inline]] inline int32_t Condition(const CodeNode* node, const char* message, double* out);
  [[gnu::noinline]] int32_t ConditionValue(const CodeNode* node, const char* message, int32_t made, ScriptValue* v,
                                           double* out);
  [[gnu::noinline]] int32_t GeneralCondition(const CodeNode* node, const char* message, double* out);
  static inline bool LoopGoesOn(int32_t c, int32_t* outcome);
  int32_t Exec(const CodeNode* node, ScriptValue* result);
  [[gnu::noinline]] int32_t CallStatement(const CodeNode* node, ScriptValue* result);
  [[gnu::noinline]] int32_t Return(const CodeNode* node, ScriptValue* result);
  [[gnu::noinline]] int32_t If(const CodeNode* node, ScriptValue* result);
  [[gnu::noinline]] int32_t While(const CodeNode* node, ScriptValue* result);
  [[gnu::noinline]] int32_t Do(const CodeNode* node, ScriptValue* result);
  [[gnu::noinline]] int32_t For(const CodeNode* node, ScriptValue* result);
  [[gnu::noinline]] int32_t Repeat(const CodeNode* node, ScriptValue* result);
  [[gnu::noinline]] int32_t OtherStatement(const CodeNode* node);
  inline void SlotSet(int32_t slot, int32_t index, const ScriptValue* value);
  [[gnu::always_inline]] inline void LocalSet(const VarAddress& a, const ScriptValue* value);
  [[gnu::always_inline]] inline bool Write(const VarAddress& a, const ScriptValue* value);
  inline bool WriteAt(const VarAddress& a, const ScriptValue* value);
  [[gnu::noinline]] int32_t Assign(const CodeNode* node, ScriptValue* result);
  template <int32_t Op, int32_t Form>
  static int32_t AssignLocalWith(TreeRunContext* c, const CodeNode* node, ScriptValue* result);
  template <int32_t Op>
  static constexpr std::array<AssignForm, kAssignFormsPerOp> AssignFormsOf();
  template <size_t... K>
  static constexpr std::array<AssignForm, sizeof...(K) * kAssignFormsPerOp> AllAssignForms(std::index_sequence<K...>);
  [[gnu::noinline]] int32_t AssignLocal(const CodeNode* node, ScriptValue* result);
  [[gnu::always_inline]] inline bool AppendToLocal(const CodeNode* node, const ScriptValue& value, ScriptValue* result);
  template <int32_t Op>
  [[gnu::always_inline]] bool AssignLocalReal(const CodeNode* node, double v, ScriptValue* result);
  inline int32_t Store(const CodeNode* node, const VarAddress& a, const ScriptValue* value,
                       ScriptValue* result);
  [[gnu::always_inline]] inline bool StoreRealOnInstance(const CodeNode* node, const VarAddress& a, double v,
                                                         ScriptValue* result);
  [[gnu::always_inline]] static inline bool StoreRealAt(const CodeNode* node, ScriptValue* stored, double v,
                                                        ScriptValue* result);
  [[gnu::noinline]] bool AssignInstanceInPlace(const CodeNode* node, ScriptValue* result);
  [[gnu::always_inline]] inline bool StoreRealInElement(const CodeNode* node, const VarAddress& a, double v,
                                                        ScriptValue* result);
  [[gnu::always_inline]] inline bool AssignElementInPlace(const CodeNode* node, ScriptValue* result);
  [[gnu::always_inline]] inline bool WriteElementReal(const CodeNode* node, ScriptValue* local, int32_t row,
                                                      int32_t column, double v, ScriptValue* result);
  inline int32_t BodyFor(CInstance* inst, const CodeNode* body, ScriptValue* result);
  [[gnu::noinline]] int32_t With(const CodeNode* node, ScriptValue* result);
  static inline bool Matches(const ScriptValue& a, const ScriptValue& b);
  [[gnu::noinline]] int32_t Switch(const CodeNode* node, ScriptValue* result);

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

}  // namespace tree
