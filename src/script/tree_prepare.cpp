// Preparation: each tree is annotated once, the first time it runs. Nodes get their shapes
// (the specialised forms the evaluator takes), locals their frame slots, and instance variable
// accesses their sites.
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "core/real_convert.h"
#include "script/tree_internal.h"

namespace tree {
namespace {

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

int32_t FormOf(const CodeNode& operand) {
  if (operand.shape == SHAPE_CONST_REAL) return OPERAND_CONST;
  if (operand.shape == SHAPE_LOCAL) return OPERAND_LOCAL;
  if (operand.shape == SHAPE_ARGUMENT) return OPERAND_ARGUMENT;
  return OPERAND_OTHER;
}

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

}  // namespace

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

}  // namespace tree
