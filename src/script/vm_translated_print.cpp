// The translated form as text: each instruction's name and operands, one a line, with the
// bytecode offset it stands for (`qvscript -dump` and the tests of the translation print it).
#include "script/vm_translated.h"

#include <cstdio>
#include <cstdint>
#include <string>

#include "core/builtin_table.h"
#include "core/variables.h"
#include "script/bytecode.h"
#include "script/vm_switch.h"

// Turns translated code into a readable listing. VM_DisassembleTranslated walks the instructions
// by index, and a chain of opcode tests decides which of the fields a, b, c, t and x hold
// registers, constants, variables or jump targets. The helpers resolve constant and variable
// indexes through the tables of the same VMTranslated, while names come from a table indexed by
// opcode. Several tests compare opcode ranges or take remainders, so the listing depends on the
// order in which the opcodes are declared. The form is only read here.
const char* VM_TranslatedOpName(uint8_t op) {
  static const char* const kNames[] = {
      "HAND", "LOADK", "MOVE", "NEG", "ADD", "SUB", "MUL", "ARITH", "ADDK", "SUBK", "MULK", "ARITHK",
      "GETELEM", "SETELEM",
      "GETELEM2", "GETELEM2OP", "SETELEM2", "SETELEM2K", "SETELEM2OP", "SETELEM2OPK", "JMP",
#define VM_T_J(C) "J" #C, "JN" #C, "J" #C "K", "JN" #C "K",
      VM_T_COMPARES(VM_T_J)
#undef VM_T_J
#define VM_T_FOR(C) "FORSTEP" #C, "FORSTEP" #C "K",
      VM_T_COMPARES(VM_T_FOR)
#undef VM_T_FOR
      "INT", "INTK", "INEG", "NOT", "TEST", "TESTK", "TOINT", "TOBOOL", "JTRUE", "JFALSE", "ARG",
      "SETARG", "GETARGELEM", "SETARGELEM",
      "GETSELF", "SETSELF", "GETGLOBAL", "SETGLOBAL", "GETBUILTIN", "SETBUILTIN", "GETSELFELEM", "SETSELFELEM",
      "GETSELFELEM2", "GETSELFELEM2OP", "SETSELFELEM2", "SETSELFELEM2K", "SETSELFELEM2OP",
      "SETSELFELEM2OPK",
      "GETOTHER", "SETOTHER", "GETINST", "SETINST", "SETSELFOP", "SETSELFOPK", "SETINSTOP", "SETINSTOPK",
      "GETINSTELEM", "SETINSTELEM", "GETBYID", "SETBYID", "GETINSTBUILTIN", "SETINSTBUILTIN", "GETOTHERBUILTIN",
      "SETOTHERBUILTIN",
      // calls of built-ins
      "CALLB", "CALLBZ", "CALLBF", "CALLBE", "CALLBW", "SWITCH", "CALLS", "RET", "CHAIN", "CHAINK",
      "WITHBEGIN", "WITHNEXT", "WITHEND",
  };
  // This catches a missing or extra name, not a swapped pair: names out of step with the opcode
  // order still compile and mislabel the listing.
  static_assert(sizeof kNames / sizeof kNames[0] == VM_T_OPS);
  return op < VM_T_OPS ? kNames[op] : "?";
}

namespace {

std::string RegisterText(int32_t r) { return "r" + std::to_string(r); }
// An index past the constants still prints, with value 0, as in k9(0). %g keeps six significant
// digits, so 0.12345678 shows as 0.123457 and two close constants may look alike; the index tells
// them apart.
std::string ConstantText(const VMTranslated& t, int32_t i) {
  char b[48];
  std::snprintf(b, sizeof b, "k%d(%g)", i, i < static_cast<int32_t>(t.k.size()) ? t.k[static_cast<size_t>(i)] : 0.0);
  return b;
}
// A variable as v<entry>(scope.id).
// (A computed scope: the register the instance is read from.)
std::string VariableText(const VMTranslated& t, int32_t e) {
  std::string v = "v" + std::to_string(e);
  // An entry past the table prints as the bare v<entry>, without parentheses.
  if (e < static_cast<int32_t>(t.variables.size())) {
    const VMTVariable& var = t.variables[static_cast<size_t>(e)];
    v += "(" + (VM_TIsComputedScope(var.scope) ? RegisterText(VM_TScopeRegister(var.scope)) : std::to_string(var.scope)) +
         "." + std::to_string(var.id) + ")";
  }
  return v;
}

// A 2-D element instruction as `r4, r5 add r0[r1, r2]` (a read) or `r0[r1, r2], r5 add k1(1)`
// (a write); the array a local's register or a variable.
std::string Element2Text(const VMTranslated& t, const VMTInstr& in) {
  const int form = VM_TElement2Form(in.op);
  // Both tests rely on opcode order: the read forms come before the write forms, and the
  // local-array opcodes before those on a variable.
  const bool get = form <= VM_T_E2_GETOP, variable = in.op >= VM_T_GETSELFELEM2;
  // A read needs a for its destination, so array, row and column sit in b, c and the low half of
  // t. A write has no destination and starts one field earlier, at a, b, c.
  const uint16_t array = get ? in.b : in.a, row = get ? in.c : in.b, column = get ? VM_TLow(in) : in.c;
  const std::string cell = (variable ? VariableText(t, array) : RegisterText(array)) + "[" + RegisterText(row) + ", " +
                           RegisterText(column) + "]";
  const bool op = form == VM_T_E2_GETOP || form >= VM_T_E2_SETOP;
  const std::string with = op ? std::string(VM_OpcodeName(in.x)) + " " : "";
  // For a read with an operator, the high half of t names the left operand and the element is the
  // right one, which matters for a subtraction.
  if (get) return RegisterText(in.a) + ", " + (op ? RegisterText(VM_THigh(in)) + " " + with : "") + cell;
  const bool constant = form == VM_T_E2_SETK || form == VM_T_E2_SETOPK;
  const std::string q = constant ? ConstantText(t, VM_THigh(in)) : RegisterText(VM_THigh(in));
  // With an operator, the low half of t is the left operand and q the right; without one, q alone
  // is the value stored.
  return cell + ", " + (op ? RegisterText(VM_TLow(in)) + " " + with : "") + q;
}

}  // namespace

std::string VM_DisassembleTranslated(const VMTranslated& t) {
  std::string text;
  char line[512];
  auto reg = [](int32_t r) { return "r" + std::to_string(r); };
  auto k = [&](int32_t i) {
    char b[48];
    std::snprintf(b, sizeof b, "k%d(%g)", i, i < static_cast<int32_t>(t.k.size()) ? t.k[static_cast<size_t>(i)] : 0.0);
    return std::string(b);
  };
  for (size_t i = 0; i < t.code.size(); ++i) {
    const VMTInstr& in = t.code[i];
    std::string args;
    const uint8_t op = in.op;
    if (op == VM_T_LOADK) {
      args = reg(in.a) + ", " + k(in.c);
    } else if (op == VM_T_MOVE || op == VM_T_NEG) {
      args = reg(in.a) + ", " + reg(in.b);
    } else if (op >= VM_T_ADD && op <= VM_T_ARITHK) {
      // The four constant forms follow the four register forms, so one comparison tells whether c
      // indexes a constant or a register.
      const bool constant = op >= VM_T_ADDK;
      args = reg(in.a) + ", " + reg(in.b) + ", " + (constant ? k(in.c) : reg(in.c));
      if (op == VM_T_ARITH || op == VM_T_ARITHK) args = std::string(VM_OpcodeName(in.x)) + " " + args;
    } else if (op == VM_T_CHAIN || op == VM_T_CHAINK) {
      // a, (b x c) op d: the first operator's value where it stands.
      const uint32_t flags = static_cast<uint32_t>(in.t);
      const std::string first = "(" + reg(in.b) + " " + VM_OpcodeName(in.x) + " " + (op == VM_T_CHAINK ? k(in.c) : reg(in.c)) + ")";
      // Whether d is a constant is a flag in t, independent of CHAIN or CHAINK, which only settle
      // what c is.
      const std::string d = flags & VM_T_CHAIN_CONSTANT ? k(VM_TLow(in)) : reg(VM_TLow(in));
      const std::string second = VM_OpcodeName(VM_TChainOp(in));
      // The flag puts the first result on the right: r4, (r1 add r2) add r3 becomes r4, r3 add (r1
      // add r2). The order counts when the second operator is not commutative.
      args = reg(in.a) + ", " + (flags & VM_T_CHAIN_RIGHT ? d + " " + second + " " + first : first + " " + second + " " + d);
    } else if (op == VM_T_GETELEM || op == VM_T_SETELEM) {
      args = reg(in.a) + ", " + reg(in.b) + ", " + reg(in.c);
    } else if (VM_TIsElement2(op)) {
      args = Element2Text(t, in);
    } else if (op == VM_T_JMP || op == VM_T_WITHNEXT) {
      // Targets are instruction indexes, matching the first column of the listing, not the
      // bytecode offsets in the last.
      args = std::to_string(in.t);
    } else if (op == VM_T_WITHBEGIN) {
      args = reg(in.a) + ", " + std::to_string(in.t);
    } else if (VM_TIsCompareJump(op)) {
      // Each comparison owns four opcodes: J, JN, J with a constant, JN with a constant. JNLTK is
      // at distance 3, and 3 % 4 = 3, so c is a constant; the next comparison's J is at 4,
      // remainder 0, a register.
      const bool constant = (op - VM_T_JLT) % 4 >= 2;
      args = reg(in.a) + ", " + (constant ? k(in.c) : reg(in.c)) + ", " + std::to_string(in.t);
    } else if (VM_TIsForStep(op)) {
      // Here each comparison has two opcodes, the odd one taking a constant bound. The step, b, is
      // a constant in both.
      const bool constant = (op - VM_T_FORSTEP_LT) % 2 == 1;
      args = reg(in.a) + ", " + k(in.b) + ", " + (constant ? k(in.c) : reg(in.c)) + ", " + std::to_string(in.t) +
             (in.x ? "" : " (unless)");
    } else if (op == VM_T_HAND) {
      if (in.x == VM_T_LEAVES) args = "(leaves)";
    } else if (op == VM_T_INT || op == VM_T_INTK || op == VM_T_TEST || op == VM_T_TESTK) {
      const bool constant = op == VM_T_INTK || op == VM_T_TESTK;
      args = std::string(VM_OpcodeName(in.x)) + " " + reg(in.a) + ", " + reg(in.b) + ", " + (constant ? k(in.c) : reg(in.c));
    } else if (op == VM_T_INEG || op == VM_T_NOT || op == VM_T_TOINT || op == VM_T_TOBOOL) {
      args = reg(in.a) + ", " + reg(in.b);
      // The type letter matters because the loop picks a different truth operation by x. The bound
      // keeps the index within the seven letters: 2 gives i, 7 gives a question mark.
      if (op == VM_T_NOT || op == VM_T_TOBOOL) args += std::string(" .") + (in.x < 7 ? "dfilbvs"[in.x] : '?');
    } else if (VM_TIsTruthJump(op)) {
      args = reg(in.a) + ", " + std::to_string(in.t);
    } else if (op == VM_T_ARG) {
      args = reg(in.a) + ", argument" + std::to_string(in.b);
    } else if (op == VM_T_SETARG) {
      args = "argument" + std::to_string(in.b) + ", " + reg(in.c);
    } else if (op == VM_T_GETARGELEM) {
      args = reg(in.a) + ", argument[" + reg(in.c) + "]";
    } else if (op == VM_T_SETARGELEM) {
      args = "argument[" + reg(in.b) + "], " + reg(in.c);
    } else if (VM_TIsVariableOp(op)) {
      // `v(..), r1 add k2(1)`: the variable, its instance's register, the operator.
      const std::string high = VM_TIsVariableOpK(op) ? k(VM_THigh(in)) : reg(VM_THigh(in));
      // Only the SETINST operator forms, which come last in this group, carry an instance register
      // in b.
      args = VariableText(t, in.a) + (op >= VM_T_SETINSTOP ? ", " + reg(in.b) : "") + ", " + reg(VM_TLow(in)) + " " +
             VM_OpcodeName(in.x) + " " + high;
    } else if (VM_TIsVariable(op)) {
      // GET forms write a, SET forms store c.
      const bool get = VM_TIsVariableRead(op);
      const std::string v = VariableText(t, get ? in.b : in.a);
      // These forms carry one more register, an element index or the instance: in c for a read, in
      // b for a write, whose c is the value.
      if (op == VM_T_GETSELFELEM || op == VM_T_GETINST || op == VM_T_GETINSTELEM || op == VM_T_GETINSTBUILTIN)
        args = reg(in.a) + ", " + v + ", " + reg(in.c);
      else if (op == VM_T_SETSELFELEM || op == VM_T_SETINST || op == VM_T_SETINSTELEM || op == VM_T_SETINSTBUILTIN)
        args = v + ", " + reg(in.b) + ", " + reg(in.c);
      else args = get ? reg(in.a) + ", " + v : v + ", " + reg(in.c);
    } else if (op == VM_T_RET) {
      args = reg(in.a);
    } else if (op == VM_T_CALLS) {
      // b is a position in scriptCalls, not the script's own number; a position past that table
      // prints script -1.
      const int32_t script = in.b < t.scriptCalls.size() ? t.scriptCalls[in.b].script : -1;
      args = reg(in.a) + ", script " + std::to_string(script) + "/" + std::to_string(in.c);
    } else if (VM_TIsCall(op)) {
      const VMTCall* call = in.b < t.calls.size() ? &t.calls[in.b] : nullptr;
      // The name is looked up by id when the listing is made, so it reflects the built-in table at
      // that moment.
      const BuiltinFunction* fn = call ? Code_Function_Get(call->id) : nullptr;
      static const char* const kForms[] = {"routine", "real form", "real call", "text call"};
      args = reg(in.a) + ", " + (fn ? fn->name : "?") + "/" + std::to_string(in.c) + " (" +
             (call && call->form < std::size(kForms) ? kForms[call->form] : "?") + ")";
      // The arguments read where they lie, argument0 first.
      if (call && VM_TReadsInPlace(op))
        for (int32_t k = 0; k < in.c && k < 4; ++k) args += " " + reg(call->operands[k]);
      // CALLBZ is left unmarked because dropping its value is already what that opcode means.
      if (VM_TCallDrops(op, in.x) && op != VM_T_CALLBZ) args += " (drops)";
    } else if (op == VM_T_SWITCH && in.b < t.switches.size()) {
      // The search the table takes for a real, and the cases' instructions, then the fall's.
      const VMTSwitch& sw = t.switches[in.b];
      args = reg(in.a) + " [" + (!sw.table->jump.empty() ? "jump" : sw.table->searchNumbers ? "sorted" : "in order") + "]";
      // The last target is where an unmatched value goes, set off by a bar: targets 10, 14 and 20
      // print as 10 14 | 20.
      for (size_t c = 0; c < sw.targets.size(); ++c)
        args += (c + 1 == sw.targets.size() ? " | " : " ") + std::to_string(sw.targets[c]);
    }
    // sites runs parallel to code, so it must hold an entry for each instruction.
    const VMTSite& s = t.sites[i];
    // The index is decimal but the offset is hexadecimal: offset 300 prints as 12c.
    std::snprintf(line, sizeof line, "%-3zu %-10s %-30s ; %02x\n", i, VM_TranslatedOpName(op), args.c_str(), s.offset);
    text += line;
  }
  return text;
}
