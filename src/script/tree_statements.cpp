// Statements (blocks, conditions, loops, with, switch) and assignments, with the writes of
// variables they make.
#include <cstring>

#include "core/real_convert.h"
#include "core/text_block.h"
#include "core/world_interface.h"
#include "script/tree_internal.h"
#include "script/value_operators.h"

namespace tree {

int32_t TreeRunContext::Block(const CodeNode* node, ScriptValue* result, int32_t first,
                              bool skipLabels) {
  return Statements(node, result, first, skipLabels);
}

// Evaluates a condition that must be a real; FAILED (recorded) otherwise.
int32_t TreeRunContext::Condition(const CodeNode* node, const char* message, double* out) {
  if (IsPure(node) && Real(node, out)) return DONE;
  if (node->kind == NODE_BINARY) {  // (a pure one is evaluated again, to no effect)
    ScriptValue v{};
    const int32_t made = BinaryNumber(node, out, &v);
    return made == MADE_REAL ? DONE : ConditionValue(node, message, made, &v, out);
  }
  return GeneralCondition(node, message, out);
}

// The end of a condition whose value was made in *v (or failed), which it releases.
int32_t TreeRunContext::ConditionValue(const CodeNode* node, const char* message, int32_t made, ScriptValue* v,
                                       double* out) {
  Temp t;
  t.v = *v;
  if (made == MADE_FAILED) return FAILED;
  if (!IsReal(t.v)) return Fail(node->position, message);
  *out = t.v.real;
  return DONE;
}

int32_t TreeRunContext::GeneralCondition(const CodeNode* node, const char* message, double* out) {
  Temp t;
  const int32_t made = EvalNumber(node, out, &t.v);  // the statement checked the stack
  if (made != MADE_VALUE) return made == MADE_REAL ? DONE : FAILED;
  if (!IsReal(t.v)) return Fail(node->position, message);
  *out = t.v.real;
  return DONE;
}

// Body code handling shared by while, repeat and the loop of for: true to go on.
bool TreeRunContext::LoopGoesOn(int32_t c, int32_t* outcome) {
  if (c == DONE || c == CONTINUED) return true;
  *outcome = c == BROKE ? DONE : c;
  return false;
}

// The dispatcher stays small (the statements are functions of their own), so that the common
// statements cost little more than their own work.
int32_t TreeRunContext::Exec(const CodeNode* node, ScriptValue* result) {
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

int32_t TreeRunContext::CallStatement(const CodeNode* node, ScriptValue* result) {
  return Call(node, result) ? DONE : FAILED;
}

int32_t TreeRunContext::Return(const CodeNode* node, ScriptValue* result) {
  return Eval(&node->children[0], result) ? EXITED : FAILED;
}

int32_t TreeRunContext::If(const CodeNode* node, ScriptValue* result) {
  double v = 0;
  if (Condition(&node->children[0], "Expression expected", &v) != DONE) return FAILED;
  if (v > 0.5) return Run(&node->children[1], result);
  return node->childCount > 2 ? Run(&node->children[2], result) : DONE;
}

int32_t TreeRunContext::While(const CodeNode* node, ScriptValue* result) {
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

int32_t TreeRunContext::Do(const CodeNode* node, ScriptValue* result) {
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

int32_t TreeRunContext::For(const CodeNode* node, ScriptValue* result) {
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

int32_t TreeRunContext::Repeat(const CodeNode* node, ScriptValue* result) {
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

int32_t TreeRunContext::OtherStatement(const CodeNode* node) {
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

void TreeRunContext::SlotSet(int32_t slot, int32_t index, const ScriptValue* value) {
  Core_ArrayOutOfRange().flag = false;
  slotSet_[slot] = 1;
  ScriptValue_SetElement(&slots_[slot], value, index);
}

void TreeRunContext::LocalSet(const VarAddress& a, const ScriptValue* value) {
  localsMade_ = true;
  const int32_t slot = SlotOf(a);
  if (slot >= 0) return SlotSet(slot, a.index, value);
  if (!otherLocals_) otherLocals_ = new CVariableList();
  otherLocals_->Set(a.id, a.index, value);
}

bool TreeRunContext::Write(const VarAddress& a, const ScriptValue* value) {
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

bool TreeRunContext::WriteAt(const VarAddress& a, const ScriptValue* value) {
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

int32_t TreeRunContext::Assign(const CodeNode* node, ScriptValue* result) {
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

template <int32_t Op, int32_t Form>
int32_t TreeRunContext::AssignLocalWith(TreeRunContext* c, const CodeNode* node, ScriptValue* result) {
  if constexpr (Form != OPERAND_FORMS) {
    double v;
    if (c->Operand<Form>(&node->children[1], &v) && c->AssignLocalReal<Op>(node, v, result)) return DONE;
  }
  return c->AssignLocal(node, result);
}

template <int32_t Op>
constexpr std::array<TreeRunContext::AssignForm, kAssignFormsPerOp> TreeRunContext::AssignFormsOf() {
  return {&AssignLocalWith<Op, OPERAND_CONST>, &AssignLocalWith<Op, OPERAND_LOCAL>,
          &AssignLocalWith<Op, OPERAND_ARGUMENT>, &AssignLocalWith<Op, OPERAND_OTHER>,
          &AssignLocalWith<Op, OPERAND_FORMS>};
}

template <size_t... K>
constexpr std::array<TreeRunContext::AssignForm, sizeof...(K) * kAssignFormsPerOp> TreeRunContext::AllAssignForms(
    std::index_sequence<K...>) {
  return Joined(std::array{AssignFormsOf<kAssignOps[K]>()...});
}

// The general assignment to a plain local. (A pure value may be evaluated a second time here:
// that has no effect of its own.)
int32_t TreeRunContext::AssignLocal(const CodeNode* node, ScriptValue* result) {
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
bool TreeRunContext::AppendToLocal(const CodeNode* node, const ScriptValue& value, ScriptValue* result) {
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
bool TreeRunContext::AssignLocalReal(const CodeNode* node, double v, ScriptValue* result) {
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
int32_t TreeRunContext::Store(const CodeNode* node, const VarAddress& a, const ScriptValue* value,
                              ScriptValue* result) {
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
bool TreeRunContext::StoreRealOnInstance(const CodeNode* node, const VarAddress& a, double v, ScriptValue* result) {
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
bool TreeRunContext::StoreRealAt(const CodeNode* node, ScriptValue* stored, double v,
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
bool TreeRunContext::AssignInstanceInPlace(const CodeNode* node, ScriptValue* result) {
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
bool TreeRunContext::StoreRealInElement(const CodeNode* node, const VarAddress& a, double v, ScriptValue* result) {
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
bool TreeRunContext::AssignElementInPlace(const CodeNode* node, ScriptValue* result) {
  ScriptValue* local;
  int32_t row, column;
  double v;
  return PureElement(&node->children[0], &local, &row, &column) && Real(&node->children[1], &v) &&
         WriteElementReal(node, local, row, column, v, result);
}

// The assignment of real v to an existing element of the array in `local` while the element
// holds a real and the array is the local's alone (a write would not copy it); false (nothing
// done) otherwise.
bool TreeRunContext::WriteElementReal(const CodeNode* node, ScriptValue* local, int32_t row,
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
int32_t TreeRunContext::BodyFor(CInstance* inst, const CodeNode* body, ScriptValue* result) {
  const Instances saved = instances_;
  instances_ = {inst, saved.self};
  int32_t c = Exec(body, result);
  instances_ = saved;
  return c;
}

int32_t TreeRunContext::With(const CodeNode* node, ScriptValue* result) {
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

bool TreeRunContext::Matches(const ScriptValue& a, const ScriptValue& b) {
  if (ScriptValue_Kind(a) != ScriptValue_Kind(b)) return false;
  if (IsReal(a)) return a.real == b.real;
  if (ScriptValue_Kind(a) == VALUE_STRING)
    return std::strcmp(a.str ? a.str : "", b.str ? b.str : "") == 0;
  return false;
}

int32_t TreeRunContext::Switch(const CodeNode* node, ScriptValue* result) {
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

const std::array<TreeRunContext::AssignForm, TreeRunContext::kAssignFormCount> TreeRunContext::kAssignForms =
    TreeRunContext::AllAssignForms(std::make_index_sequence<std::size(kAssignOps)>());

}  // namespace tree
