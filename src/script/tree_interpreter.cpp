#include "script/tree_interpreter.h"

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/builtin_table.h"
#include "core/real_convert.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "script/code_node.h"
#include "script/code_object.h"
#include "script/compile_error.h"
#include "script/lexer.h"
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

TreeExtensionCall g_extensionCall = nullptr;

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

bool StackExhausted() {
  uintptr_t limit = StackLimit();
  return limit && reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < limit;
}

// A value released on scope exit.
struct Temp {
  ScriptValue v{};
  ~Temp() { ScriptValue_Free(&v); }
};

bool IsReal(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_REAL; }

struct VarAddress {
  int32_t id;
  int32_t target;
  int32_t index;  // -1: the whole value
};

class TreeRunContext {
 public:
  TreeRunContext(CInstance* self, CInstance* other, CCode* code) : self_(self), other_(other), code_(code) {}
  ~TreeRunContext() { delete locals_; }

  int32_t Program(const CodeNode* root, ScriptValue* result) {
    if (root->kind == NODE_EMPTY_PROGRAM) return DONE;
    if (root->kind == NODE_BLOCK) return Block(root, result);
    return Fail(root->position, "This is not a program.");
  }

  bool Expression(const CodeNode* root, ScriptValue* result) { return Eval(root, result); }

 private:
  int32_t Fail(int32_t position, const char* message) {
    Compiler_Error(code_, position, message);
    return FAILED;
  }

  int32_t Block(const CodeNode* node, ScriptValue* result, int32_t first = 0, bool skipLabels = false) {
    for (int32_t i = first; i < node->childCount; ++i) {
      const CodeNode* child = &node->children[i];
      if (skipLabels && (child->kind == NODE_CASE || child->kind == NODE_DEFAULT ||
                         child->kind == NODE_CASE_CONSTANT))
        continue;
      ScriptValue_Free(result);
      int32_t c = Exec(child, result);
      if (c != DONE) return c;
    }
    return DONE;
  }

  // Evaluates a condition that must be a real; FAILED (recorded) otherwise.
  int32_t Condition(const CodeNode* node, const char* message, double* out) {
    Temp t;
    if (!Eval(node, &t.v)) return FAILED;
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

  int32_t Exec(const CodeNode* node, ScriptValue* result) {
    if (StackExhausted()) return Fail(node->position, TREE_STACK_OVERFLOW);
    switch (node->kind) {
      case NODE_BLOCK:
        return Block(node, result);
      case NODE_CALL:
        return Call(node, result) ? DONE : FAILED;
      case NODE_ASSIGN:
        return Assign(node, result);
      case NODE_IF: {
        double v = 0;
        if (Condition(&node->children[0], "Expression expected", &v) != DONE) return FAILED;
        if (v > 0.5) return Exec(&node->children[1], result);
        return node->childCount > 2 ? Exec(&node->children[2], result) : DONE;
      }
      case NODE_WHILE:
        for (;;) {
          double v = 0;
          if (Condition(&node->children[0], "bool expression expected", &v) != DONE) return FAILED;
          if (static_cast<float>(v) < 0.5f) return DONE;
          ScriptValue_Free(result);
          int32_t outcome;
          if (!LoopGoesOn(Exec(&node->children[1], result), &outcome)) return outcome;
        }
      case NODE_DO:
        for (;;) {
          int32_t c = Exec(&node->children[0], result);
          if (c == BROKE) return DONE;
          if (c != DONE && c != CONTINUED) return c;
          double v = 0;
          if (Condition(&node->children[1], "bool expression expected", &v) != DONE) return FAILED;
          if (static_cast<float>(v) >= 0.5f) return DONE;
        }
      case NODE_FOR: {
        Temp scratch;
        int32_t c = Exec(&node->children[0], &scratch.v);
        while (c == DONE) {
          double v = 0;
          if (Condition(&node->children[1], "Expression expected", &v) != DONE) return FAILED;
          if (static_cast<float>(v) < 0.5f) return DONE;
          int32_t outcome;
          if (!LoopGoesOn(Exec(&node->children[3], result), &outcome)) return outcome;
          c = Exec(&node->children[2], &scratch.v);
        }
        return c;
      }
      case NODE_REPEAT: {
        double v = 0;
        if (Condition(&node->children[0], "Repeat count must be a number", &v) != DONE) return FAILED;
        int64_t n = qv::RoundToInt64(v);
        for (int64_t i = 0; i < n; ++i) {
          ScriptValue_Free(result);
          int32_t outcome;
          if (!LoopGoesOn(Exec(&node->children[1], result), &outcome)) return outcome;
        }
        return DONE;
      }
      case NODE_EXIT:
        return EXITED;
      case NODE_BREAK:
        return BROKE;
      case NODE_CONTINUE:
        return CONTINUED;
      case NODE_RETURN:
        return Eval(&node->children[0], result) ? EXITED : FAILED;
      case NODE_WITH:
        return With(node, result);
      case NODE_SWITCH:
        return Switch(node, result);
      case NODE_VAR:
        return DONE;
      case NODE_GLOBALVAR:
        for (int32_t i = 0; i < node->childCount; ++i) Variable_DeclareGlobal(node->children[i].value);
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

  bool Eval(const CodeNode* node, ScriptValue* out) {
    if (StackExhausted()) return Fail(node->position, TREE_STACK_OVERFLOW) == DONE;
    switch (node->kind) {
      case NODE_CONSTANT:
        ScriptValue_Copy(out, &node->constant);
        return true;
      case NODE_CALL:
        return Call(node, out);
      case NODE_VARIABLE:
      case NODE_RESOLVED_VARIABLE: {
        VarAddress a;
        if (!Address(node, &a)) return false;
        return ReadOrReport(node, a, out);
      }
      case NODE_UNARY:
        if (!Eval(&node->children[0], out)) return false;
        return Code_OperatorUnary(code_, node->children[0].position, node->value, out);
      case NODE_BINARY: {
        if (!Eval(&node->children[0], out)) return false;
        Temp right;
        if (!Eval(&node->children[1], &right.v)) return false;
        return Code_OperatorBinary(code_, node->children[1].position, node->value, out, &right.v);
      }
      default:
        Fail(node->position, "(Sub-)expression expected.");
        return false;
    }
  }

  bool Call(const CodeNode* node, ScriptValue* result) {
    ScriptValue args[SCRIPT_ARGUMENT_COUNT] = {};
    int32_t n = node->childCount < SCRIPT_ARGUMENT_COUNT ? node->childCount : SCRIPT_ARGUMENT_COUNT;
    struct Release {
      ScriptValue* a;
      ~Release() {
        for (int32_t i = 0; i < SCRIPT_ARGUMENT_COUNT; ++i) ScriptValue_Free(&a[i]);
      }
    } release{args};
    for (int32_t i = 0; i < n; ++i)
      if (!Eval(&node->children[i], &args[i])) return false;

    int32_t id = node->value;
    if (id >= 0 && id < FUNCTION_ID_SCRIPT_BASE) {
      const BuiltinFunction* f = Code_Function_Get(id);
      if (!f) return Fail(node->position, "Unknown function or script.") == DONE;
      ScriptValue_Free(result);
      *result = ScriptValue_Real(0);
      if (f->routine) f->routine(*result, self_, other_, n, args);
      return true;
    }
    if (id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE) {
      int32_t savedCount = g_ScriptArgumentCount;
      g_ScriptArgumentCount = n;
      bool ok = Script_Run(id - FUNCTION_ID_SCRIPT_BASE, self_, other_, n, result, ScriptArgs{n, args});
      g_ScriptArgumentCount = savedCount;
      // A failed run has recorded its own error; a missing script records one here.
      if (!ok && !Compiler_ErrorPending()) Fail(node->position, "Unknown function or script.");
      return ok;
    }
    if (id >= FUNCTION_ID_EXTENSION_BASE && g_extensionCall) {
      ScriptValue_Free(result);
      *result = ScriptValue_Real(0);
      bool ok = g_extensionCall(id - FUNCTION_ID_EXTENSION_BASE, self_, other_, n, args, result);
      if (!ok && !Compiler_ErrorPending()) Fail(node->position, "Extension function call failed.");
      return ok;
    }
    return Fail(node->position, "Unknown function or script.") == DONE;
  }

  // Evaluates an index child into an element number 0..31999.
  bool Index(const CodeNode* node, int32_t* out) {
    Temp t;
    if (!Eval(node, &t.v)) return false;
    if (!IsReal(t.v)) return Fail(node->position, "Wrong type of array index") == DONE;
    int64_t i = qv::RoundToInt64(t.v.real);
    if (i < 0) return Fail(node->position, "Negative array index") == DONE;
    if (i >= ARRAY_ROW_STRIDE) return Fail(node->position, "Array index >= 32000") == DONE;
    *out = static_cast<int32_t>(i);
    return true;
  }

  bool Address(const CodeNode* node, VarAddress* a) {
    a->id = node->value;
    a->index = -1;
    if (node->kind == NODE_RESOLVED_VARIABLE) {
      a->target = node->target;
      return true;
    }
    Temp t;
    if (!Eval(&node->children[0], &t.v)) return false;
    if (!IsReal(t.v)) return Fail(node->children[0].position, "Wrong type of variable index") == DONE;
    a->target = qv::RoundToInt32(t.v.real);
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

  bool Read(const VarAddress& a, ScriptValue* out) {
    switch (a.target) {
      case TARGET_SELF: return Variable_GetOnInstance(self_, a.id, a.index, out);
      case TARGET_OTHER: return Variable_GetOnInstance(other_, a.id, a.index, out);
      case TARGET_GLOBAL: return Variable_GetGlobal(a.id, a.index, out);
      case TARGET_BUILTIN:
        return Variable_IsDeclaredGlobal(a.id) ? Variable_GetGlobal(a.id, a.index, out)
                                               : Variable_GetOnInstance(self_, a.id, a.index, out);
      case TARGET_LOCAL: return locals_ && locals_->Get(a.id, a.index, out);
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
    if (g_VariableUnsetIsError) {
      ScriptValue_Free(out);
      *out = ScriptValue_Real(0);
      return true;
    }
    UnknownVariable(node, a);
    return false;
  }

  bool Write(const VarAddress& a, const ScriptValue* value) {
    switch (a.target) {
      case TARGET_SELF: return Variable_SetOnInstance(self_, a.id, a.index, value);
      case TARGET_OTHER: return Variable_SetOnInstance(other_, a.id, a.index, value);
      case TARGET_GLOBAL: Variable_SetGlobal(a.id, a.index, value); return true;
      case TARGET_BUILTIN:
        if (Variable_IsDeclaredGlobal(a.id)) {
          Variable_SetGlobal(a.id, a.index, value);
          return true;
        }
        return Variable_SetOnInstance(self_, a.id, a.index, value);
      case TARGET_LOCAL:
        if (!locals_) locals_ = new CVariableList();
        locals_->Set(a.id, a.index, value);
        return true;
      case TARGET_NOONE: return false;
      default: return Variable_SetOnTarget(a.target, a.id, a.index, value);
    }
  }

  int32_t Assign(const CodeNode* node, ScriptValue* result) {
    const CodeNode* variable = &node->children[0];
    VarAddress a;
    if (!Address(variable, &a)) return FAILED;
    Temp value;
    if (!Eval(&node->children[1], &value.v)) return FAILED;
    if (node->value == TOKEN_ASSIGN) {
      ScriptValue_Copy(result, &value.v);
    } else {
      ScriptValue_Free(result);
      if (!Read(a, result)) {
        if (!g_VariableUnsetIsError) return UnknownVariable(variable, a);
        ScriptValue_Free(result);
        *result = ScriptValue_Real(0);
        return DONE;
      }
      int32_t op = 0;
      switch (node->value) {
        case TOKEN_ASSIGN_PLUS: op = TOKEN_PLUS; break;
        case TOKEN_ASSIGN_MINUS: op = TOKEN_MINUS; break;
        case TOKEN_ASSIGN_TIMES: op = TOKEN_TIMES; break;
        case TOKEN_ASSIGN_DIVIDE: op = TOKEN_DIVIDE; break;
        case TOKEN_ASSIGN_OR: op = TOKEN_BIT_OR; break;
        case TOKEN_ASSIGN_AND: op = TOKEN_BIT_AND; break;
        case TOKEN_ASSIGN_XOR: op = TOKEN_BIT_XOR; break;
      }
      if (!Code_OperatorBinary(code_, node->position, op, result, &value.v)) return FAILED;
    }
    if (!Write(a, result)) return Fail(node->position, "Cannot assign to the variable");
    return DONE;
  }

  // Runs the body with self := inst and other := the previous self.
  int32_t BodyFor(CInstance* inst, const CodeNode* body, ScriptValue* result) {
    CInstance* savedSelf = self_;
    CInstance* savedOther = other_;
    other_ = self_;
    self_ = inst;
    int32_t c = Exec(body, result);
    self_ = savedSelf;
    other_ = savedOther;
    return c;
  }

  int32_t With(const CodeNode* node, ScriptValue* result) {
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
      case TARGET_BUILTIN: return once(self_);
      case TARGET_OTHER: return once(other_);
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

  int32_t Switch(const CodeNode* node, ScriptValue* result) {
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

  CInstance* self_;
  CInstance* other_;
  CCode* code_;
  CVariableList* locals_ = nullptr;
};

}  // namespace

void Tree_SetExtensionCall(TreeExtensionCall call) { g_extensionCall = call; }

bool Tree_Run(CInstance* self, CInstance* other, CCode* code, ScriptValue* result) {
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
    ScriptValue_Free(result);
    TreeRunContext run(self, other, code);
    if (code->m_kind == CODE_EXPRESSION) ok = run.Expression(&code->m_root, result);
    else ok = run.Program(&code->m_root, result) != FAILED;
  }
  ScriptValue_Free(&scratch);
  return ok;
}
