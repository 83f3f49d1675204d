// Expressions: plain reals of pure nodes and the operator forms over them, the general
// evaluation of operators and variables, and reading variables (locals, instances, built-ins).
#include <string>
#include <utility>

#include "core/real_convert.h"
#include "core/variable_list.h"
#include "script/tree_internal.h"
#include "script/value_operators.h"

namespace tree {

template <int32_t Op, int32_t Left, int32_t Right>
bool TreeRunContext::BinaryForm(TreeRunContext* c, const CodeNode* n, double* d) {
  double l, r;
  return c->Operand<Left>(&n->children[0], &l) && c->Operand<Right>(&n->children[1], &r) &&
         Code_RealBinary(Op, l, r, d);
}

template <int32_t Op, int32_t Left>
constexpr std::array<TreeRunContext::RealForm, OPERAND_FORMS> TreeRunContext::FormsWithLeft() {
  return {&BinaryForm<Op, Left, OPERAND_CONST>, &BinaryForm<Op, Left, OPERAND_LOCAL>,
          &BinaryForm<Op, Left, OPERAND_ARGUMENT>, &BinaryForm<Op, Left, OPERAND_OTHER>};
}

template <int32_t Op>
constexpr std::array<TreeRunContext::RealForm, kFormsPerOp> TreeRunContext::FormsOf() {
  return Joined(std::array{FormsWithLeft<Op, OPERAND_CONST>(), FormsWithLeft<Op, OPERAND_LOCAL>(),
                           FormsWithLeft<Op, OPERAND_ARGUMENT>(), FormsWithLeft<Op, OPERAND_OTHER>()});
}

template <size_t... K>
constexpr std::array<TreeRunContext::RealForm, sizeof...(K) * kFormsPerOp> TreeRunContext::AllForms(
    std::index_sequence<K...>) {
  return Joined(std::array{FormsOf<kFormOps[K]>()...});
}

bool TreeRunContext::TryReal(const CodeNode* n, double* d) {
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

// The element of a local array that a pure index names, when that element is there and
// holds a plain real; the general read would take the same element.
bool TreeRunContext::ElementReal(const CodeNode* n, double* d) {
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

// The value that an instance variable node (SHAPE_INSTANCE, SHAPE_BY_ID) names through
// `target` in its store, as StoreOf finds it; an instance's is remembered in the node's site.
// Null leaves the access to the general path.
ScriptValue* TreeRunContext::StoredValue(const CodeNode* n, int32_t target) {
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
ScriptValue* TreeRunContext::ValueById(const CodeNode* n, int32_t target) {
  const int32_t id = n->value;
  InstanceSite* site = &code_->m_treeSites[static_cast<size_t>(n->slot)];
  const InstanceStoreCache& c = InstanceStores();
  const uintptr_t key = static_cast<uintptr_t>(target);
  if (site->stamp == c.stamp && site->key == key) return &site->node->value;
  if (id < VARIABLE_ID_BUILTIN_LIMIT) return nullptr;
  VariableNode* v = InstanceStores_ById(&instances_, target, id, site);
  return v ? &v->value : nullptr;
}

// An instance variable node's value when its store holds a plain real for it.
bool TreeRunContext::InstanceReal(const CodeNode* n, double* d) {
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

bool TreeRunContext::Eval(const CodeNode* node, ScriptValue* out) {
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

bool TreeRunContext::ReadVariable(const CodeNode* node, ScriptValue* out) {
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

bool TreeRunContext::Unary(const CodeNode* node, ScriptValue* out) {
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

bool TreeRunContext::Binary(const CodeNode* node, ScriptValue* out) {
  double d;
  const int32_t made = BinaryNumber(node, &d, out);
  if (made == MADE_REAL) SetReal(out, d);
  return made != MADE_FAILED;
}

int32_t TreeRunContext::BinaryNumber(const CodeNode* node, double* d, ScriptValue* out) {
  const CodeNode* left = &node->children[0];
  if (left->kind == NODE_BINARY && !IsPure(left)) return SpineNumber(node, d, out);
  double value;
  int32_t made = EvalNumber(left, &value, out);
  if (made != MADE_FAILED) made = Operate(node, made, &value, out);
  if (made == MADE_REAL) *d = value;
  return made;
}

int32_t TreeRunContext::SpineNumber(const CodeNode* node, double* d, ScriptValue* out) {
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
int32_t TreeRunContext::Operate(const CodeNode* node, int32_t left, double* value, ScriptValue* out) {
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

// Evaluates an index child into an element number 0..31999.
bool TreeRunContext::Index(const CodeNode* node, int32_t* out) {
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

bool TreeRunContext::Address(const CodeNode* node, VarAddress* a) {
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

int32_t TreeRunContext::SlotOf(const VarAddress& a) {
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

bool TreeRunContext::SlotGet(int32_t slot, int32_t index, ScriptValue* out) {
  Core_ArrayOutOfRange().flag = false;
  if (slotSet_[slot]) return ScriptValue_GetElement(out, &slots_[slot], index);
  SetReal(out, Core_VariableUnsetIsError() ? VARIABLE_UNSET_VALUE : 0);
  return !Core_VariableUnsetIsError();
}

bool TreeRunContext::LocalGet(const VarAddress& a, ScriptValue* out) {
  if (!localsMade_) return false;
  const int32_t slot = SlotOf(a);
  if (slot >= 0) return SlotGet(slot, a.index, out);
  if (!otherLocals_) otherLocals_ = new CVariableList();
  return otherLocals_->Get(a.id, a.index, out);
}

// A plain local read: a never-written local reads 0 whether or not unset variables are
// errors (the failed read of the store turns into 0 there too).
bool TreeRunContext::ReadLocal(const CodeNode* node, ScriptValue* out) {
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

bool TreeRunContext::Read(const VarAddress& a, ScriptValue* out) {
  if (CVariableList* store = StoreOf(a.target, a.id)) return store->Get(a.id, a.index, out);
  if (!IsBuiltin(a)) return ReadAt(a, out);
  BeforeOutsideCode();
  const bool read = ReadAt(a, out);
  AfterOutsideCode();
  return read;
}

bool TreeRunContext::ReadAt(const VarAddress& a, ScriptValue* out) {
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

int32_t TreeRunContext::UnknownVariable(const CodeNode* node, const VarAddress& a) {
  std::string message = std::string("Unknown variable ") + Code_Variable_NameOf(a.id);
  if (a.index > 0) message += " or array index out of bounds";
  return Fail(node->position, message.c_str());
}

bool TreeRunContext::ReadOrReport(const CodeNode* node, const VarAddress& a, ScriptValue* out) {
  if (Read(a, out)) return true;
  if (Core_VariableUnsetIsError()) {
    SetReal(out, 0);
    return true;
  }
  UnknownVariable(node, a);
  return false;
}

const std::array<TreeRunContext::RealForm, TreeRunContext::kFormCount> TreeRunContext::kBinaryForms =
    TreeRunContext::AllForms(std::make_index_sequence<std::size(kFormOps)>());

}  // namespace tree
