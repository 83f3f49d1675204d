// The invariants the machine's runs rely on, asserted in test builds when code first starts
// running with a table of runs (VM_FusedOps). The runs are read without checks while they run:
// a frame slot past the code's locals, a register past the run's file, a branch into the middle
// of an instruction or an operator the kind does not name would read or write the wrong memory
// or compute the wrong value silently.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/builtin_table.h"
#include "core/builtin_table_state.h"
#include "core/qv_assert.h"
#include "core/variables.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/vm.h"
#include "script/vm_fused.h"
#include "script/vm_switch.h"

// Only test and debug builds check the runs (VM_FusedOps calls this when asserts are on).
#if QV_ASSERTS_ON

namespace {

bool OffsetInCode(const VMBuffer* code, int32_t offset) {
  return offset >= 0 && offset <= code->length && (offset & 3) == 0;
}

// The run a stretch goes on with at `offset`, as VM_FuseCode points it.
bool PointsAt(const VMVerifyInfo& v, const VMFusedOp* run, int32_t offset) {
  return run == &v.fused[static_cast<size_t>(offset / 4)];
}

bool InFrame(const VMVerifyInfo& v, int32_t slot) {
  return slot >= 0 && static_cast<size_t>(slot) < v.localIds.size();
}

// A local operand (a frame slot) or an argument operand (an argument slot); -1 for none.
bool OperandInFrame(const VMVerifyInfo& v, int32_t slot, bool argument) {
  if (slot < 0) return slot == -1;
  return argument ? slot < VM_MAX_ARGUMENTS : InFrame(v, slot);
}

// Runs whose `dest` names a function, a variable or a built-in's position rather than a local.
bool DestIsNoLocal(uint8_t kind) {
  switch (kind) {
    case VM_FUSED_CALL: case VM_FUSED_CALL_AK: case VM_FUSED_BUILTIN_CALL:
    case VM_FUSED_BUILTIN_CALL_READS: case VM_FUSED_INSTANCE_STORE: case VM_FUSED_INSTANCE_STORE_ACC:
    case VM_FUSED_INSTANCE_STORE2: case VM_FUSED_INSTANCE_STORE_ELEMENT:
    case VM_FUSED_INSTANCE_STORE_ELEMENT1: case VM_FUSED_INSTANCE_STORE_ELEMENT_L:
    case VM_FUSED_BUILTIN_STORE: case VM_FUSED_BRANCH:
      return true;
    default:
      return false;
  }
}


void CheckStep(const VMVerifyInfo& v, const VMFusedStep& s) {
  QV_ASSERT(s.kind <= VM_STEP_ARGUMENT_OP, "a run's step is of a kind the machine knows");
  switch (s.kind) {
    case VM_STEP_LOCAL: case VM_STEP_ELEMENT: case VM_STEP_LOCAL_TARGET: case VM_STEP_LOCAL_OP:
      QV_ASSERT(InFrame(v, s.id), "a step's local lies in the code's frame");
      break;
    case VM_STEP_INDEX2:
      QV_ASSERT(InFrame(v, s.id) && InFrame(v, s.id2), "a step's index locals lie in the code's frame");
      break;
    case VM_STEP_ELEMENT_AT:
      QV_ASSERT(InFrame(v, s.id) && InFrame(v, s.indexSlot), "a step's element and index lie in the frame");
      break;
    case VM_STEP_INSTANCE_ELEMENT_AT:
      QV_ASSERT(InFrame(v, s.indexSlot), "a step's index local lies in the code's frame");
      break;
    case VM_STEP_ARGUMENT: case VM_STEP_ARGUMENT_OP:
      QV_ASSERT(s.id >= 0 && s.id < VM_MAX_ARGUMENTS, "a step's argument slot is one of the sixteen");
      break;
    case VM_STEP_COMPARE:
      QV_ASSERT(VM_IsComparisonOpcode(s.op), "a comparison step names a comparison");
      break;
    default:
      break;
  }
}

bool InRegisters(uint8_t reg) { return reg < VM_REG_MAX; }

// A call's recorded form is one its built-in has for that many arguments (VM_CallBuiltin calls
// it without looking).
bool FormOffered(const BuiltinFunction* fn, uint8_t form, int32_t argc) {
  if (!fn || !fn->routine) return false;
  switch (form) {
    case VM_CALL_ROUTINE: return true;
    case VM_CALL_REAL_FORM: return argc == 1 && fn->realForm;
    case VM_CALL_REAL_CALL: return fn->realCall;
    case VM_CALL_TEXT_CALL: return fn->textCall;
    default: return false;
  }
}

// A switch's table: its value is the one on top at its dup, and every place it sends the code
// is an instruction the verifier reached with that value still on top.
void CheckSwitch(const VMBuffer* code, const VMVerifyInfo& v, int32_t at, const VMFusedOp& f) {
  QV_ASSERT(f.switchTable == v.switches[static_cast<size_t>(f.firstStep)].get(), "a switch run holds its own table");
  const VMSwitchTable& t = *f.switchTable;
  const std::vector<uint8_t>* shape = v.ShapeAt(at);
  QV_ASSERT(shape && !shape->empty() && shape->back() == t.valueType, "a switch's value is the one on top");
  auto keepsValue = [&](int32_t to) {
    const std::vector<uint8_t>* s = v.ShapeAt(to);
    return OffsetInCode(code, to) && (to == code->length || (s && *s == *shape));
  };
  QV_ASSERT(!t.cases.empty() && keepsValue(t.fallTarget) && t.end > at && t.end <= code->length,
            "a switch falls through to code with its value on top");
  const auto n = static_cast<int32_t>(t.cases.size());
  QV_ASSERT(t.fallBranches == n || t.fallBranches == n + 1, "a switch counts a branch for each case and one for a final b");
  for (const VMSwitchCase& c : t.cases) QV_ASSERT(keepsValue(c.target), "a switch's cases lead to code with its value on top");
}

void CheckRegisterRun(const VMBuffer* code, const VMVerifyInfo& v, const VMFusedOp& f) {
  const VMRegOp* ops = f.regOps;
  QV_ASSERT(ops >= v.regOps.data() && ops + f.stepCount < v.regOps.data() + v.regOps.size(),
            "a register run's operations lie in the code's table");
  QV_ASSERT(ops[f.stepCount].kind == VM_REG_END, "a register run ends in its end operation");
  QV_ASSERT(f.regLocals <= f.stepCount, "a register run reads its locals among its operations");
  for (int32_t i = 0; i < f.stepCount; ++i) {
    const VMRegOp& o = ops[i];
    QV_ASSERT(o.kind < VM_REG_END, "a register operation is of a kind the machine knows");
    QV_ASSERT((i < f.regLocals) == (o.kind == VM_REG_LOCAL || o.kind == VM_REG_LOCAL_TEXT),
              "a register run's reads of locals come first, and only they");
    QV_ASSERT(InRegisters(o.dst) && InRegisters(o.a) && InRegisters(o.b),
              "a register operation's registers lie in the run's file");
    switch (o.kind) {
      case VM_REG_LOCAL: case VM_REG_LOCAL_TEXT: case VM_REG_LOCAL_NOW: case VM_REG_STORE:
        QV_ASSERT(InFrame(v, o.id), "a register run's local lies in the code's frame");
        break;
      case VM_REG_ARGUMENT:
        QV_ASSERT(o.id >= 0 && o.id < VM_MAX_ARGUMENTS, "a register run's argument slot is one of the sixteen");
        break;
      case VM_REG_BRANCH: case VM_REG_JUMP:
        QV_ASSERT(OffsetInCode(code, o.id), "a register run's branch lands inside the code");
        QV_ASSERT(o.to == VM_REG_OUT || o.to < f.stepCount, "a register run's branch lands on one of its operations");
        break;
      case VM_REG_COMPARE:
        QV_ASSERT(VM_IsComparisonOpcode(o.op), "a register comparison names a comparison");
        break;
      default:
        break;
    }
    if (o.kind >= VM_REG_BRANCH_LT && o.kind <= VM_REG_BRANCH_GT) {
      QV_ASSERT(OffsetInCode(code, o.id), "a register run's branch lands inside the code");
      QV_ASSERT(o.to == VM_REG_OUT || o.to < f.stepCount, "a register run's branch lands on one of its operations");
    }
    const bool call = o.kind == VM_REG_CALL || o.kind == VM_REG_REAL_CALL || o.kind == VM_REG_TEXT_CALL ||
                      o.kind == VM_REG_ELEMENT_READ || o.kind == VM_REG_ELEMENT_WRITE || o.kind == VM_REG_REAL_FORM;
    if (!call) continue;
    QV_ASSERT(o.argCount <= VM_REG_MAX_ARGUMENTS && o.liveCount <= VM_REG_MAX_ARGUMENTS,
              "a register call's arguments fit its argument block");
    for (int32_t k = 0; k < VM_REG_MAX_ARGUMENTS; ++k)
      QV_ASSERT(InRegisters(o.args[k]) && InRegisters(o.live[k]), "a register call's arguments lie in the run's file");
    QV_ASSERT(OffsetInCode(code, o.next), "a register call goes on inside the code");
    QV_ASSERT(FormOffered(o.fn, o.callForm, o.argCount) && (o.callForm != VM_CALL_REAL_FORM || !o.argText),
              "a register call's form is one its built-in has for its arguments");
    QV_ASSERT((o.kind != VM_REG_REAL_CALL && o.kind != VM_REG_ELEMENT_READ && o.kind != VM_REG_ELEMENT_WRITE) ||
                  o.callForm == VM_CALL_REAL_CALL,
              "a register run's real call is called by its real call");
    QV_ASSERT(o.kind != VM_REG_REAL_FORM || o.callForm == VM_CALL_REAL_FORM,
              "a register run's real form is called by its real form");
    QV_ASSERT((o.kind == VM_REG_TEXT_CALL) == (o.callForm == VM_CALL_TEXT_CALL),
              "a register run's text call, and only it, is called by its text call");
  }
}

// A call of a built-in in the translated form: its record in the table, naming a built-in that
// runs no other code by the form chosen for it, its value and arguments in the stack registers,
// and the stack after it made of the registers below, its value on top.
void CheckTranslatedCall(const VMBuffer* code, const VMTranslated& t, const VMTInstr& in) {
  QV_ASSERT(in.b < t.calls.size(), "a translated call names a record of the code's calls");
  const VMTCall& c = t.calls[in.b];
  QV_ASSERT(in.a >= t.locals && in.c <= VM_REG_MAX_ARGUMENTS && in.a + in.c <= t.registers,
            "a translated call's value and arguments lie in the stack registers");
  if (c.changes == Core_BuiltinTable().changes)
    QV_ASSERT(c.fn && c.fn == Code_Function_Get(c.id) && c.fn->runsNoCode &&
                  c.form == VM_CallFormOf(c.fn, in.c, false, false),
              "a translated call's record is its built-in's, which runs no other code, by its form");
  if (in.op == VM_T_CALLBF) QV_ASSERT(c.form == VM_CALL_REAL_FORM && in.c == 1, "a translated real form's call has one argument");
  if (in.op == VM_T_CALLBE || in.op == VM_T_CALLBW)
    QV_ASSERT(c.fn && c.form == VM_CALL_REAL_CALL && c.fn->element.write == (in.op == VM_T_CALLBW) &&
                  in.c == BuiltinElementPositions(c.fn->element.shape) + c.fn->element.write,
              "a translated element's access calls a built-in that is one, with the arguments naming the element");
  if (VM_TReadsInPlace(in.op))
    for (int32_t k = 0; k < in.c; ++k)
      QV_ASSERT(k < 4 && c.operands[k] < t.registers, "a translated call's arguments lie in registers of the frame");
  const VMTSite& a = c.after;
  QV_ASSERT(OffsetInCode(code, c.next) && a.offset == c.next && a.firstSlot >= 0 &&
                a.slotCount == in.a - t.locals + 1 && static_cast<size_t>(a.firstSlot + a.slotCount) <= t.slots.size(),
            "a translated call's stack after it lies past it, its value on top");
  // (Below a read made in the loop, pushes may still wait: it goes on past itself only in the loop.)
  for (int32_t d = VM_TReadsInPlace(in.op) ? a.slotCount - 1 : 0; d < a.slotCount; ++d) {
    const VMTSlot& slot = t.slots[static_cast<size_t>(a.firstSlot + d)];
    QV_ASSERT(slot.kind == VM_T_IN_REGISTER && slot.index == t.locals + d,
              "a translated call's stack after it lies past it, its value on top");
  }
}

// A switch in the translated form: its table in the code's table of switches, the value it looks
// up in a stack register on top of its site's stack (of the table's type), every clause and the
// fall an instruction of the code.
void CheckTranslatedSwitch(const VMTranslated& t, int32_t count, const VMTInstr& in, const VMTSite& s) {
  QV_ASSERT(in.b < t.switches.size(), "a translated switch names a table of the code's switches");
  const VMTSwitch& sw = t.switches[in.b];
  QV_ASSERT(sw.table && sw.targets.size() == sw.table->cases.size() + 1 && in.x == sw.table->valueType,
            "a translated switch has a target for each case and the fall, over its table's value");
  QV_ASSERT(in.a >= t.locals && in.a < t.registers && s.slotCount == in.a - t.locals + 1,
            "a translated switch's value is the stack register on top");
  for (int32_t to : sw.targets)
    QV_ASSERT(to >= 0 && to < count, "a translated switch lands on an instruction of the code");
}

// The instructions over integers, truth values and arguments: their operands and the operator or
// stack type each was chosen for.
template <typename Reg, typename Constant>
void CheckWholeInstruction(const VMTInstr& in, const Reg& reg, const Constant& constant) {
  const uint8_t op = in.op;
  const auto wholeOrReal = [](uint8_t type) {
    return type == VM_TYPE_INT || type == VM_TYPE_BOOL || type == VM_TYPE_DOUBLE || type == VM_TYPE_VAR;
  };
  switch (op) {
    case VM_T_INT: case VM_T_INTK:
      QV_ASSERT(VM_IsArithmeticOpcode(in.x) && reg(in.b) && (op == VM_T_INT ? reg(in.c) : constant(in.c)),
                "a translated integer operator is an arithmetic one over registers or a constant");
      break;
    case VM_T_TEST: case VM_T_TESTK:
      QV_ASSERT(VM_IsComparisonOpcode(in.x) && reg(in.b) && (op == VM_T_TEST ? reg(in.c) : constant(in.c)),
                "a translated test is a comparison over registers or a constant");
      break;
    case VM_T_NOT: case VM_T_TOBOOL:
      QV_ASSERT(reg(in.b) && wholeOrReal(in.x) && (op == VM_T_NOT || in.x != VM_TYPE_BOOL),
                "a translated not or truth value is of a number's stack type");
      break;
    case VM_T_INEG: case VM_T_TOINT:
      QV_ASSERT(reg(in.b), "a translated instruction's registers lie in its frame");
      break;
    case VM_T_ARG: case VM_T_SETARG:
      QV_ASSERT(in.b < VM_MAX_ARGUMENTS, "a translated argument is one of the sixteen");
      QV_ASSERT(op == VM_T_ARG || reg(in.c), "a translated instruction's registers lie in its frame");
      break;
    case VM_T_GETARGELEM: case VM_T_SETARGELEM:
      QV_ASSERT(VM_ArgumentArrayId() >= 0 && reg(in.c) && (op == VM_T_GETARGELEM || reg(in.b)),
                "a translated argument[k] reads the argument array, its index and value in registers");
      break;
    case VM_T_CHAIN: case VM_T_CHAINK: {
      const uint32_t flags = static_cast<uint32_t>(in.t);
      const uint16_t d = VM_TLow(in);
      QV_ASSERT(VM_IsArithmeticOpcode(in.x) && VM_IsArithmeticOpcode(VM_TChainOp(in)) && (flags >> 26) == 0,
                "a translated chain is of two arithmetic operators");
      QV_ASSERT(reg(in.b) && (op == VM_T_CHAINK || reg(in.c)), "a translated instruction's registers lie in its frame");
      QV_ASSERT(flags & VM_T_CHAIN_CONSTANT ? constant(d) : reg(d),
                "a translated chain's last operand is a register of its frame or a constant of its table");
      break;
    }
    case VM_T_HAND:
      QV_ASSERT(in.x == 0 || in.x == VM_T_LEAVES, "a hand-over leaves the code or not");
      break;
    default: break;
  }
}

// A variable instruction: its registers in the frame, its variable an entry of the table of the
// kind the instruction takes (a user variable of self, the bare name or global; a built-in one
// with its plain-real access).
void CheckTranslatedVariable(const VMTranslated& t, const VMTInstr& in) {
  const auto reg = [&](int32_t r) { return r >= 0 && r < t.registers; };
  const uint8_t op = in.op;
  const bool get = VM_TIsElement2(op) ? VM_TElement2Form(op) <= VM_T_E2_GETOP : VM_TIsVariableRead(op);
  const int32_t e = get ? in.b : in.a;
  QV_ASSERT(e < static_cast<int32_t>(t.variables.size()), "a translated variable is an entry of the code's table");
  const bool indexed = op == VM_T_GETSELFELEM || op == VM_T_SETSELFELEM || op == VM_T_GETINST || op == VM_T_SETINST ||
                       op == VM_T_GETINSTELEM || op == VM_T_SETINSTELEM || op == VM_T_GETINSTBUILTIN ||
                       op == VM_T_SETINSTBUILTIN;
  if (VM_TIsVariableOp(op)) {
    // The operator's operands: low a register, high a register or a constant.
    const bool constantHigh = VM_TIsVariableOpK(op);
    QV_ASSERT(VM_IsArithmeticOpcode(in.x) && reg(VM_TLow(in)) &&
                  (constantHigh ? VM_THigh(in) < t.k.size() : reg(VM_THigh(in))) &&
                  (op < VM_T_SETINSTOP || reg(in.b)),
              "a translated write's operator is an arithmetic one over registers of its frame, or a constant");
  } else {
    QV_ASSERT(VM_TIsElement2(op) ||  // (a 2-D element's: CheckElement2)
                  (indexed ? (get ? reg(in.a) : reg(in.b)) && reg(in.c) : get ? reg(in.a) : reg(in.c)),
              "a translated instruction's registers lie in its frame");
  }
  const VMTVariable& var = t.variables[static_cast<size_t>(e)];
  if (op == VM_T_GETBUILTIN || op == VM_T_SETBUILTIN) {
    QV_ASSERT(var.builtin && (var.scope == TARGET_SELF || var.scope == TARGET_BUILTIN) && var.id >= 0 &&
                  var.id < BUILTIN_VARIABLE_MAX,
              "a translated built-in variable is one of self with plain-real access");
    return;
  }
  if (op >= VM_T_GETINSTBUILTIN && op <= VM_T_SETOTHERBUILTIN) {
    const bool inst = op <= VM_T_SETINSTBUILTIN;
    QV_ASSERT(var.builtin && var.id >= 0 && var.id < BUILTIN_VARIABLE_MAX &&
                  (inst ? VM_TIsComputedScope(var.scope) && VM_TScopeRegister(var.scope) == (get ? in.c : in.b)
                        : var.scope == TARGET_OTHER),
              "a translated built-in variable of another instance has plain-real access and names its instance");
    return;
  }
  // The scopes each instruction's entry may name: the bare name is self's or a declared global's,
  // and an element's array is self's, the bare name's or global.
  bool scopeFits;
  switch (op) {
    case VM_T_GETGLOBAL: case VM_T_SETGLOBAL: scopeFits = var.scope == TARGET_GLOBAL; break;
    case VM_T_GETOTHER: case VM_T_SETOTHER: scopeFits = var.scope == TARGET_OTHER; break;
    case VM_T_GETINST: case VM_T_SETINST: case VM_T_SETINSTOP: case VM_T_SETINSTOPK:
      scopeFits = VM_TIsComputedScope(var.scope) && VM_TScopeRegister(var.scope) == (op == VM_T_GETINST ? in.c : in.b);
      break;
    case VM_T_GETINSTELEM: case VM_T_SETINSTELEM:
      scopeFits = VM_TIsComputedScope(var.scope) && VM_TScopeRegister(var.scope) == VM_TLow(in) && reg(VM_TLow(in));
      break;
    case VM_T_GETBYID: case VM_T_SETBYID: scopeFits = var.scope >= INSTANCE_ID_BASE; break;
    default:
      scopeFits = var.scope == TARGET_SELF || var.scope == TARGET_BUILTIN ||
                  (var.scope == TARGET_GLOBAL &&
                   (op == VM_T_GETSELFELEM || op == VM_T_SETSELFELEM || VM_TIsElement2(op) || VM_TIsVariableOp(op)));
      break;
  }
  QV_ASSERT(!var.builtin && var.id >= VARIABLE_ID_BUILTIN_LIMIT && scopeFits,
            "a translated user variable is one of the scope its instruction names");
}

// A 2-D element instruction: its row, column and operands registers of the frame (q a constant
// of the table in the K forms), the operator of the OP forms an arithmetic one, a local's array
// a local.
template <typename Reg, typename Constant>
void CheckElement2(const VMTranslated& t, const VMTInstr& in, const Reg& reg, const Constant& constant) {
  const int form = VM_TElement2Form(in.op);
  const bool get = form <= VM_T_E2_GETOP, op = form == VM_T_E2_GETOP || form >= VM_T_E2_SETOP;
  QV_ASSERT(op ? VM_IsArithmeticOpcode(in.x) : in.x == 0, "a translated element's operator is an arithmetic one, or none");
  if (get) {
    QV_ASSERT(reg(in.a) && reg(in.c) && reg(VM_TLow(in)) && (!op || reg(VM_THigh(in))),
              "a translated element's row, column and operands are registers of its frame");
  } else {
    const bool constantQ = form == VM_T_E2_SETK || form == VM_T_E2_SETOPK;
    QV_ASSERT(reg(in.b) && reg(in.c) && (!op || reg(VM_TLow(in))) && (constantQ ? constant(VM_THigh(in)) : reg(VM_THigh(in))),
              "a translated element's row, column and operands are registers of its frame, or a constant");
  }
  if (in.op < VM_T_GETSELFELEM2) QV_ASSERT((get ? in.b : in.a) < t.locals, "a translated element's array is a local");
}

// The translated form: registers inside the frame, constants inside the table, branches at
// instructions of the code, each site's stack made of what it names, entries where the plain loop
// has an empty stack.
void CheckTranslated(const VMBuffer* code, const VMVerifyInfo& v) {
  const VMTranslated& t = v.translated;
  const int32_t count = static_cast<int32_t>(t.code.size());
  QV_ASSERT(count > 0 && t.sites.size() == t.code.size(), "every translated instruction has its site");
  QV_ASSERT(t.locals == static_cast<int32_t>(v.localIds.size()) && t.registers >= t.locals &&
                t.registers - t.locals <= 64,
            "the translated frame is the code's locals and its stack registers");
  const auto reg = [&](int32_t r) { return r >= 0 && r < t.registers; };
  const auto constant = [&](int32_t i) { return i >= 0 && static_cast<size_t>(i) < t.k.size(); };
  for (int32_t i = 0; i < count; ++i) {
    const VMTInstr& in = t.code[static_cast<size_t>(i)];
    const uint8_t op = in.op;
    QV_ASSERT(op < VM_T_OPS, "a translated instruction is of a kind the loop knows");
    const bool jump = VM_TIsBranch(op);
    static_assert(VM_T_GETELEM < VM_T_JMP && VM_T_SETELEM < VM_T_JMP, "element instructions are no branches");
    if (jump) QV_ASSERT(in.t >= 0 && in.t < count, "a translated branch lands on an instruction of the code");
    const bool forStep = VM_TIsForStep(op);
    const bool kForm = (op >= VM_T_ADDK && op <= VM_T_ARITHK) || op == VM_T_LOADK || op == VM_T_CHAINK ||
                       (VM_TIsCompareJump(op) && (op - VM_T_JLT) % 4 >= 2) ||
                       (forStep && (op - VM_T_FORSTEP_LT) % 2 == 1) || op == VM_T_INTK || op == VM_T_TESTK;
    const bool variable = VM_TIsVariable(op);
    if (op != VM_T_HAND && op != VM_T_JMP && !variable) {
      QV_ASSERT(reg(in.a), "a translated instruction's registers lie in its frame");
      if ((op >= VM_T_MOVE && op <= VM_T_ARITHK)) QV_ASSERT(reg(in.b), "a translated instruction's registers lie in its frame");
      if (op >= VM_T_ADD && op <= VM_T_ARITH) QV_ASSERT(reg(in.c), "a translated instruction's registers lie in its frame");
      QV_ASSERT(!kForm || constant(in.c), "a translated instruction's constant lies in the table");
    }
    if (VM_TIsCompareJump(op) && !kForm) QV_ASSERT(reg(in.c), "a translated instruction's registers lie in its frame");
    if (op == VM_T_GETELEM || op == VM_T_SETELEM) {
      QV_ASSERT((op == VM_T_GETELEM ? in.b : in.a) < t.locals, "a translated element's array is a local");
      QV_ASSERT(reg(in.a) && reg(in.b) && reg(in.c), "a translated instruction's registers lie in its frame");
    }
    if (op == VM_T_ARITH || op == VM_T_ARITHK)
      QV_ASSERT(in.x >= OP_MUL && in.x <= OP_SHR && in.x != OP_NEG && in.x != OP_NOT, "a translated operator is an arithmetic one");
    if (variable) CheckTranslatedVariable(t, in);
    if (VM_TIsElement2(op)) CheckElement2(t, in, reg, constant);
    if (forStep) {
      QV_ASSERT(in.a < t.locals && constant(in.b) && (kForm || in.c < t.locals) && in.t >= 1,
                "a translated loop step steps a local and tests it against a local or a constant");
      QV_ASSERT(in.x <= 1, "a translated loop step's sense is 0 or 1");  // (compared as it is)
    }
    CheckWholeInstruction(in, reg, constant);
    if (VM_TIsCall(op)) CheckTranslatedCall(code, t, in);
    if (op == VM_T_CALLS)
      QV_ASSERT(in.b < t.scriptCalls.size() && t.scriptCalls[in.b].script >= 0 && in.c <= VM_MAX_ARGUMENTS &&
                    in.a + in.c <= t.registers,
                "a translated script call names its record and its arguments' registers");
    const VMTSite& s = t.sites[static_cast<size_t>(i)];
    if (op == VM_T_SWITCH) CheckTranslatedSwitch(t, count, in, s);
    if (op == VM_T_RET)
      QV_ASSERT(in.a >= t.locals && s.slotCount == in.a - t.locals + 1, "a translated return's value is the stack register on top");
    QV_ASSERT(OffsetInCode(code, s.offset) && s.firstSlot >= 0 && s.slotCount >= 0 &&
                  static_cast<size_t>(s.firstSlot + s.slotCount) <= t.slots.size(),
              "a translated instruction's site lies in the code");
    if (jump) QV_ASSERT(OffsetInCode(code, s.after) && (!forStep || OffsetInCode(code, s.after2)),
                        "a translated branch's word lies in the code");
    for (int32_t d = 0; d < s.slotCount; ++d) {
      const VMTSlot& slot = t.slots[static_cast<size_t>(s.firstSlot + d)];
      QV_ASSERT(slot.kind == VM_T_LOCAL_PUSH    ? slot.index < t.locals
                : slot.kind == VM_T_CONSTANT_PUSH ? constant(slot.index)
                                                  : reg(slot.index) && (slot.kind != VM_T_CELL_PUSH || reg(slot.column)),
                "a translated site's stack names registers, locals and constants of the code");
    }
  }
  QV_ASSERT(t.entry.size() == v.fused.size(), "the translated form has an entry for every word");
  for (size_t w = 0; w < t.entry.size(); ++w) {
    const int32_t e = t.entry[w];
    if (v.fused[w].kind == VM_FUSED_TRANSLATED) QV_ASSERT(e >= 0, "a translated run enters the form");
    if (e < 0) continue;
    QV_ASSERT(e < count && t.sites[static_cast<size_t>(e)].offset == static_cast<int32_t>(w * 4) &&
                  t.code[static_cast<size_t>(e)].op != VM_T_HAND,
              "an entry of the translated form is an instruction at its offset");
    // Its stack (past a script call) is the verifier's shape there, each value in its own register.
    const VMTSite& s = t.sites[static_cast<size_t>(e)];
    const std::vector<uint8_t>* shape = v.ShapeAt(static_cast<int32_t>(w * 4));
    QV_ASSERT(shape && static_cast<size_t>(s.slotCount) == shape->size(), "an entry's stack is the verifier's shape");
    for (int32_t d = 0; d < s.slotCount; ++d) {
      const VMTSlot& slot = t.slots[static_cast<size_t>(s.firstSlot + d)];
      QV_ASSERT(slot.kind == VM_T_IN_REGISTER && slot.index == t.locals + d && slot.type == (*shape)[static_cast<size_t>(d)],
                "an entry's stack is the verifier's shape, each value in its own register");
    }
  }
  // Where the form goes on in the code it calls (its start, offset 0) and past its script calls:
  // an instruction at that offset, its stack (past a call) in registers as an entry's.
  std::vector<std::pair<int32_t, int32_t>> goesOn;  // instruction, offset
  if (t.start >= 0) goesOn.emplace_back(t.start, 0);
  QV_ASSERT(t.resume.empty() || t.resume.size() == t.entry.size(), "the translated form has a return for every word");
  for (size_t w = 0; w < t.resume.size(); ++w)
    if (t.resume[w] >= 0) goesOn.emplace_back(t.resume[w], static_cast<int32_t>(w * 4));
  for (const auto& [e, offset] : goesOn) {
    QV_ASSERT(e < count && t.sites[static_cast<size_t>(e)].offset == offset && t.code[static_cast<size_t>(e)].op != VM_T_HAND,
              "the form goes on in a code at an instruction at its offset");
    const VMTSite& s = t.sites[static_cast<size_t>(e)];
    const std::vector<uint8_t>* shape = v.ShapeAt(offset);
    QV_ASSERT(shape && static_cast<size_t>(s.slotCount) == shape->size() && (offset != 0 || s.slotCount == 0),
              "the form goes on in a code with the verifier's shape there");
    for (int32_t d = 0; d < s.slotCount; ++d) {
      const VMTSlot& slot = t.slots[static_cast<size_t>(s.firstSlot + d)];
      QV_ASSERT(slot.kind == VM_T_IN_REGISTER && slot.index == t.locals + d && slot.type == (*shape)[static_cast<size_t>(d)],
                "the form goes on in a code with the verifier's shape there, each value in its own register");
    }
  }
}

}  // namespace

void VM_CheckRuns(const VMBuffer* code) {
  const VMVerifyInfo& v = *code->verified;
  QV_ASSERT(v.fused.size() == static_cast<size_t>(code->length / 4 + 1), "the runs' table has an entry for every word");
  CheckTranslated(code, v);
  for (size_t w = 0; w < v.fused.size(); ++w) {
    const VMFusedOp& f = v.fused[w];
    QV_ASSERT(f.kind < VM_FUSED_ALL_KINDS, "a run is of a kind the machine knows");
    QV_ASSERT(f.localSlot == -1 || InFrame(v, f.localSlot), "an instruction's local lies in the code's frame");
    // Call records, made under the table as it is now.
    if (f.siteFunction && f.siteChanges == Core_BuiltinTable().changes) {
      const int32_t argc = VM_WordImmediate(VM_OriginalWord(code, static_cast<int32_t>(w * 4)));
      QV_ASSERT(FormOffered(f.siteFunction, f.siteForm, argc), "a call instruction's form is one its built-in has");
    }
    if (f.function && f.builtinChanges == Core_BuiltinTable().changes)
      QV_ASSERT(FormOffered(f.function, f.callForm, f.op2), "a call run's form is one its built-in has");
    if (f.kind == VM_FUSED_NONE || f.kind == VM_FUSED_END) continue;
    QV_ASSERT(v.ShapeAt(static_cast<int32_t>(w * 4)), "a run starts at an instruction the verifier reached");
    // Branch targets: inside the code, at the runs the stretch follows.
    QV_ASSERT(OffsetInCode(code, f.next) && OffsetInCode(code, f.target) && OffsetInCode(code, f.next2),
              "a run's branches land inside the code");
    QV_ASSERT(f.jumpFrom == -1 || OffsetInCode(code, f.jumpFrom), "a run's branch word lies inside the code");
    QV_ASSERT(PointsAt(v, f.nextOp, f.next) && PointsAt(v, f.targetOp, f.target) && PointsAt(v, f.next2Op, f.next2),
              "a run's following runs are those at its offsets");
    // Registers: every frame slot and argument slot the run names (a register run's value is
    // in its register a).
    if (f.kind == VM_FUSED_REGISTERS || f.kind == VM_FUSED_REGISTER_LOOP)
      QV_ASSERT(f.a >= -1 && f.a < VM_REG_MAX, "a register run's value lies in the run's file");
    else
      QV_ASSERT(OperandInFrame(v, f.a, f.argA) && OperandInFrame(v, f.b, f.argB), "a run's operands lie in the frame");
    QV_ASSERT(f.row == -1 || InFrame(v, f.row), "a run's row local lies in the code's frame");
    QV_ASSERT(f.column == -1 || InFrame(v, f.column), "a run's column local lies in the code's frame");
    QV_ASSERT(f.indexSlot == -1 || InFrame(v, f.indexSlot), "a run's index local lies in the code's frame");
    QV_ASSERT(f.scopeSlot == -1 || InFrame(v, f.scopeSlot), "a run's scope local lies in the code's frame");
    if (!DestIsNoLocal(f.kind)) QV_ASSERT(f.dest == -1 || InFrame(v, f.dest), "a run's stored local lies in the frame");
    // Operand kinds: the operator the kind was chosen for.
    if (f.kind >= VM_FUSED_ARITH_LL && f.kind < VM_FUSED_ARITH_LK + 3) {
      static constexpr uint8_t kArith[] = {OP_ADD, OP_SUB, OP_MUL};
      QV_ASSERT(f.op == kArith[(f.kind - VM_FUSED_ARITH_LL) % 3], "an arithmetic run's operator is its kind's");
      QV_ASSERT(f.a >= 0 && !f.argA && (f.kind < VM_FUSED_ARITH_LK) == (f.b >= 0), "an arithmetic run's operands are its kind's");
    }
    for (uint8_t base : {VM_FUSED_COMPARE_LL, VM_FUSED_COMPARE_LK, VM_FUSED_COMPARE_AK})
      if (f.kind >= base && f.kind < base + 6) {
        QV_ASSERT(f.op == OP_SLT + (f.kind - base), "a comparison run's operator is its kind's");
        QV_ASSERT(f.a >= 0 && f.argA == (base == VM_FUSED_COMPARE_AK) && (base == VM_FUSED_COMPARE_LL) == (f.b >= 0),
                  "a comparison run's operands are its kind's");
      }
    for (uint8_t base : {VM_FUSED_LOOP_STEP, VM_FUSED_LOOP_STEP_LL})
      if (f.kind >= base && f.kind < base + 6) {
        QV_ASSERT(f.op == OP_ADD && f.op2 == OP_SLT + (f.kind - base), "a loop step adds and compares as its kind says");
        QV_ASSERT(f.a >= 0 && !f.argA && f.dest == f.a && (base == VM_FUSED_LOOP_STEP_LL) == (f.b >= 0),
                  "a loop step steps and tests a local");
      }
    if (f.kind == VM_FUSED_REGISTERS || f.kind == VM_FUSED_REGISTER_LOOP) {
      CheckRegisterRun(code, v, f);
      continue;
    }
    if (f.kind == VM_FUSED_SWITCH) {
      CheckSwitch(code, v, static_cast<int32_t>(w * 4), f);
      continue;
    }
    QV_ASSERT(f.steps >= v.fusedSteps.data() && f.steps + f.stepCount <= v.fusedSteps.data() + v.fusedSteps.size(),
              "a run's steps lie in the code's table");
    for (int32_t i = 0; i < f.stepCount; ++i) CheckStep(v, f.steps[i]);
  }
}

#endif  // QV_ASSERTS_ON
