/*
 * Folds a parse tree in place, children before parents, so a folded result can feed the operation
 * above it. The same walk gathers `var` names and points later references to them at the local
 * target. The name list lives in the shared script state, so it is cleared before each tree. The
 * first failing operation ends the walk with false.
 */
#include "script/constant_fold.h"

#include <algorithm>
#include <vector>

#include "core/builtin_table.h"
#include "core/real_convert.h"
#include "script/code_node.h"
#include "script/compile_error.h"
#include "script/script_state.h"
#include "script/value_operators.h"

namespace {

// Names declared with `var` in the code being folded, in walk order (not scoped by blocks). The
// list grows as needed.
std::vector<int32_t>& LocalNames() { return Script_State().foldLocalNames; }

bool IsConstant(const CodeNode& n) { return n.kind == NODE_CONSTANT; }

void BecomeConstant(CodeNode* node, const ScriptValue& value) {
  // The node needs its own copy because the callers free theirs afterwards.
  ScriptValue copy{};
  ScriptValue_Copy(&copy, &value);
  int32_t position = node->position;
  CodeNode_FreeTree(node);
  node->kind = NODE_CONSTANT;
  node->position = position;
  node->constant = copy;
}

// The tree's height is bounded by the parser, so the recursion is too.
bool Fold(CCode* code, CodeNode* node) {
  // In (2 * 3) + 1 the product becomes the constant 6 first, and the sum then folds to 7.
  for (int32_t i = 0; i < node->childCount; ++i)
    if (!Fold(code, &node->children[i])) return false;

  switch (node->kind) {
    case NODE_VAR:
      // A reference walked before its `var` keeps its target, as the name is not listed yet.
      for (int32_t i = 0; i < node->childCount; ++i) LocalNames().push_back(node->children[i].value);
      return true;
    case NODE_VARIABLE: {
      if (node->childCount < 1 || !IsConstant(node->children[0])) return true;
      CodeNode& target = node->children[0];
      if (ScriptValue_Kind(target.constant) == VALUE_REAL && target.constant.real == static_cast<double>(TARGET_BUILTIN) &&
          std::find(LocalNames().begin(), LocalNames().end(), node->value) != LocalNames().end())
        target.constant.real = static_cast<double>(TARGET_LOCAL);
      // A variable with further children stays unresolved, but keeps the local target set above.
      if (node->childCount != 1) return true;
      if (ScriptValue_Kind(target.constant) != VALUE_REAL) {
        Compiler_Error(code, target.position, "Left hand side must be a real value.");
        return false;
      }
      node->kind = NODE_RESOLVED_VARIABLE;
      node->target = qv::RoundToInt32(target.constant.real);
      return true;
    }
    case NODE_UNARY: {
      if (node->childCount != 1 || !IsConstant(node->children[0])) return true;
      CodeNode& operand = node->children[0];
      ScriptValue value = operand.constant;
      // The value was moved out, not copied; clearing the operand leaves a single owner, so it is
      // not released twice.
      operand.constant = ScriptValue{};
      bool ok = Code_OperatorUnary(code, operand.position, node->value, &value);
      if (ok) BecomeConstant(node, value);
      ScriptValue_Free(&value);
      return ok;
    }
    case NODE_BINARY: {
      if (node->childCount != 2 || !IsConstant(node->children[0]) || !IsConstant(node->children[1]))
        return true;
      CodeNode& right = node->children[1];
      ScriptValue value{};
      // The operator writes its result over the left value, so it works on a copy and the tree
      // stays whole on failure.
      ScriptValue_Copy(&value, &node->children[0].constant);
      bool ok = Code_OperatorBinary(code, right.position, node->value, &value, &right.constant);
      if (ok) BecomeConstant(node, value);
      ScriptValue_Free(&value);
      return ok;
    }
    case NODE_CASE:
      if (node->childCount == 1 && IsConstant(node->children[0])) node->kind = NODE_CASE_CONSTANT;
      return true;
    default:
      return true;
  }
}

}  // namespace

bool Compiler_FoldConstants(CCode* code, CodeNode* root) {
  LocalNames().clear();
  Compiler_ClearError();
  return Fold(code, root);
}

void Compiler_Shutdown() {}
