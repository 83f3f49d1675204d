// qv-test-link: lib
// The machine reads its runs without checks while they run; test builds assert what it relies
// on when code starts with a table of runs: frame slots and registers inside their frame and
// file, branches inside the code and at the runs they name, operators as their kinds say. Each
// case compiles a program, breaks one of those on purpose in its runs, and runs it.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "core/builtin_table.h"
#include "core/builtin_table_state.h"
#include "core/error_report.h"
#include "core/qv_assert.h"
#include "lib/ds_builtins.h"
#include "script/bytecode.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/script_table.h"
#include "script/vm.h"
#include "script/vm_fused.h"
#include "script/vm_switch.h"
#include "support/fake_world.h"
#include "support/script_runner.h"
#include "support/text_scripts.h"

namespace {

// Adds 2i + 1 for i from 0 to 9, so the unbroken program prints 100. Many breakers look for the
// shapes this text produces (a constant load, the multiply chained with its add, the loop step,
// the branches), so rewording it can leave them nothing to pick.
constexpr const char* kLoop = "var i, s; s = 0; for (i = 0; i < 10; i += 1) s += i * 2 + 1; show_debug_message(s)";
// Stores to elements, which runs of steps take.
constexpr const char* kElements =
    "var a, i, s; s = 1; for (i = 0; i < 10; i += 1) a[i] = i * 2 + s; show_debug_message(a[3])";
// The list holds 0 to 5, the while stops at i = 4, and s becomes 1 + 2, so the unbroken program
// prints 7. Both the register-run cases and the cases about calls of built-ins use it.
constexpr const char* kRegisters =
    "var l, i, s; l = ds_list_create(); for (i = 0; i < 6; i += 1) ds_list_add(l, i);"
    " s = 0; i = 0; while (ds_list_find_value(l, i) < 4) i += 1;"
    " s = ds_list_find_value(l, 1) + ds_list_find_value(l, 2); ds_list_destroy(l); show_debug_message(s + i)";

// Loops over a grid: 2-D element instructions, with operators and constants taken along.
constexpr const char* kGrid =
    "var g, i, j, s; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) g[i, j] = i + 1; s = 0;"
    " for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { g[i, j] += 1; s += g[i, j]; } show_debug_message(s)";
// A loop holding a switch (one SWITCH in the translated form).
constexpr const char* kSwitchLoop =
    "var i, s; s = 0; for (i = 0; i < 6; i += 1) switch (i mod 3) { case 0: s += 1; break; case 1: s += 2; break;"
    " default: s += 4; } show_debug_message(s)";

// A loop over a variable of self.
constexpr const char* kSelfLoop = "var i; hp = 0; for (i = 0; i < 10; i += 1) hp += i; show_debug_message(hp)";

// A loop over a variable of the instance a local names (the code's own).
constexpr const char* kInstanceLoop =
    "var i, o; o = 100000; o.hp = 0; for (i = 0; i < 10; i += 1) o.hp += i; show_debug_message(o.hp)";
// A loop over an element of the instance a local names, and over a variable of one named by id.
constexpr const char* kInstanceElementLoop =
    "var i, o; o = 100000; o.a[0] = 0; for (i = 0; i < 10; i += 1) o.a[0] += i; show_debug_message(o.a[0])";
// The literal id has to match the instance the test body adds. Nothing is printed, because the
// test never compares output.
constexpr const char* kIdLoop = "var i; (100000).hp = 0; for (i = 0; i < 10; i += 1) (100000).hp += i;";
// A loop calling a script (va_twice, loaded by the fixture).
constexpr const char* kScriptLoop =
    "var i, s; s = 0; for (i = 0; i < 10; i += 1) s += va_twice(i); show_debug_message(s)";

// Breaks one invariant in the runs of `v`; false when the program has no run to break.
using Breaker = std::function<bool(VMVerifyInfo& v, int32_t length)>;

// Offers the operations to `pick` in order and applies `change` to the first one accepted, then
// stops. Altering a single operation keeps the expected message tied to one broken rule. `pick`
// gets a mutable reference too, but should only look.
bool BreakFirst(VMVerifyInfo& v, const std::function<bool(VMFusedOp&)>& pick,
                const std::function<void(VMFusedOp&)>& change) {
  // Entries of kind NONE and END are dropped before `pick` sees them, so a predicate that tests
  // just one field, such as `next > 0`, cannot land on one of them.
  for (VMFusedOp& f : v.fused)
    if (f.kind != VM_FUSED_NONE && f.kind != VM_FUSED_END && pick(f)) {
      change(f);
      return true;
    }
  return false;
}

// These two kinds index `regOps` with `firstStep` and `stepCount`, while the steps of other runs
// lie in `fusedSteps`. Breakers use this test to avoid reading one table with the other's indexes.
bool IsRegisterRun(const VMFusedOp& f) {
  return f.kind == VM_FUSED_REGISTERS || f.kind == VM_FUSED_REGISTER_LOOP;
}

// Breaks the first translated instruction `pick` chooses.
bool BreakTranslated(VMVerifyInfo& v, const std::function<bool(const VMTInstr&)>& pick,
                     const std::function<void(VMTInstr&)>& change) {
  for (VMTInstr& in : v.translated.code)
    if (pick(in)) {
      change(in);
      return true;
    }
  return false;
}

// One row of the table: a program, the damage done to it, and the assert that has to notice. The
// name is also turned into the test's name, so two names must still differ once their punctuation
// has become underscores.
struct Case {
  const char* name;
  const char* program;
  Breaker breakIt;
  // Matched as a regular expression against what the dying process writes to stderr. A distinctive
  // part of the assert's text is enough, but it has to follow the assert's wording when that
  // changes.
  const char* message;  // what the failed assert says
};

const Case kCases[] = {
    {"translated register past the frame", kLoop,
     [](VMVerifyInfo& v, int32_t) {
       // Registers are numbered from 0, so the count itself is the first invalid index: with 5
       // registers, 0 to 4 are valid and 5 is written. The other cases "past" a table or frame
       // mostly use the same nearest bad value, which also catches a bound check that is off by
       // one.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_LOADK; },
                              [&](VMTInstr& in) { in.a = static_cast<uint16_t>(v.translated.registers); });
     },
     "registers lie in its frame"},
    {"translated branch past the code", kLoop,
     [](VMVerifyInfo& v, int32_t) {
       // A translated branch's target is an index into `translated.code`, not a byte offset, so
       // the size of that vector is one past its last instruction.
       return BreakTranslated(v, [](const VMTInstr& in) { return VM_TIsBranch(in.op); },
                              [&](VMTInstr& in) { in.t = static_cast<int32_t>(v.translated.code.size()); });
     },
     "lands on an instruction of the code"},
    {"translated constant past the table", kLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_CHAINK; },
                              [&](VMTInstr& in) { in.c = static_cast<uint16_t>(v.translated.k.size()); });
     },
     "constant lies in the table"},
    {"translated chain's operand past the frame", kLoop,
     [](VMVerifyInfo& v, int32_t) {
       // (s += i * 2 + 1: the multiply and the add of 1 are one CHAINK; its 1 made a register's)
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_CHAINK; },
                              [&](VMTInstr& in) {
                                // The operand and its operator are packed together in `t`, so the
                                // whole field is rebuilt. OP_ADD is kept so that only the operand
                                // is at fault.
                                in.t = VM_TChain(static_cast<uint16_t>(v.translated.registers), OP_ADD, 0);
                              });
     },
     "last operand is a register of its frame"},
    {"translated entry with a stack", kLoop,
     [](VMVerifyInfo& v, int32_t) {
       // `entry` has one element for every 4 bytes of code, and a negative one means that the form
       // cannot be entered there. A site at offset 12 is looked up in entry[3]. Only a site that
       // is an entry and has an empty stack is changed, so its count of 1 contradicts the verified
       // shape.
       for (VMTSite& s : v.translated.sites)
         if (s.slotCount == 0 && v.translated.entry[static_cast<size_t>(s.offset / 4)] >= 0) {
           s.slotCount = 1;
           return true;
         }
       return false;
     },
     "an entry's stack is the verifier's shape"},
    {"translated start elsewhere than the code's start", kLoop,
     [](VMVerifyInfo& v, int32_t) {
       // Needs a second instruction so that 1 is still a valid index. The assert then fails
       // because the instruction belongs to another offset, not because the index is out of range.
       if (v.translated.start != 0 || v.translated.code.size() < 2) return false;
       v.translated.start = 1;  // (the second statement's)
       return true;
     },
     "the form goes on in a code at an instruction at its offset"},
    {"local operand past the frame", kLoop,
     [](VMVerifyInfo& v, int32_t) {
       // Takes an operation whose `a` is in use, is not flagged by `argA`, and does not belong to
       // a register run, so that `a` can be measured against the frame's locals. The count of
       // locals is the first index outside.
       return BreakFirst(v, [](VMFusedOp& f) { return f.a >= 0 && !f.argA && !IsRegisterRun(f); },
                         [&](VMFusedOp& f) { f.a = static_cast<int32_t>(v.localIds.size()); });
     },
     "operands lie in the frame"},
    {"step's local past the frame", kElements,
     [](VMVerifyInfo& v, int32_t) {
       // The operation itself stays untouched: its steps live in the shared `fusedSteps` table,
       // from `firstStep` on for `stepCount` entries, and the damage is done there. Register runs
       // are left out because their steps are in `regOps`.
       for (const VMFusedOp& f : v.fused)
         for (int32_t i = 0; i < f.stepCount && !IsRegisterRun(f) && f.kind != VM_FUSED_END; ++i) {
           VMFusedStep& s = v.fusedSteps[static_cast<size_t>(f.firstStep + i)];
           if (s.kind != VM_STEP_LOCAL) continue;
           s.id = static_cast<int32_t>(v.localIds.size()) + 3;
           return true;
         }
       return false;
     },
     "step's local lies in the code's frame"},
    {"branch past the code's end", kLoop,
     [](VMVerifyInfo& v, int32_t length) {
       // Targets in the runs are byte offsets. With a length of 80 the branch goes to 84, a
       // multiple of 4 as a proper target would be, so its being beyond the end is what is wrong.
       return BreakFirst(v, [](VMFusedOp& f) { return f.kind == VM_FUSED_BRANCH; },
                         [&](VMFusedOp& f) { f.target = length + 4; });
     },
     "branches land inside the code"},
    {"branch into an instruction's middle", kLoop,
     [](VMVerifyInfo& v, int32_t) {
       // Code offsets are multiples of 4, so adding 2 gives a place where no instruction starts:
       // 40 becomes 42. This tests alignment, where the case before tests the range.
       return BreakFirst(v, [](VMFusedOp& f) { return f.kind == VM_FUSED_BRANCH; },
                         [](VMFusedOp& f) { f.target += 2; });
     },
     "branches land inside the code"},
    {"following run not the one at its offset", kLoop,
     [](VMVerifyInfo& v, int32_t) {
       // The following run is recorded twice, as the offset `next` and as the pointer `nextOp`.
       // Only the pointer is moved, to the last entry of `fused`, so that the two disagree.
       return BreakFirst(v, [](VMFusedOp& f) { return f.next > 0; },
                         [&](VMFusedOp& f) { f.nextOp = &v.fused.back(); });
     },
     "following runs are those at its offsets"},
    {"translated loop step of a stack register", kLoop,
     [](VMVerifyInfo& v, int32_t) {
       // The last register is still inside the frame, so a range check alone would accept it. The
       // step must be refused because that register belongs to the stack and not to a local.
       return BreakTranslated(v, [](const VMTInstr& in) { return VM_TIsForStep(in.op); },
                              [&](VMTInstr& in) { in.a = static_cast<uint16_t>(v.translated.registers - 1); });
     },
     "loop step steps a local"},
    {"register past the run's file", kRegisters,
     [](VMVerifyInfo& v, int32_t) {
       // Damages the last counted operation of the run: with `firstStep` 4 and `stepCount` 3 that
       // is regOps[6]. Register numbers stop below VM_REG_MAX, which makes it the first invalid
       // destination.
       return BreakFirst(v, IsRegisterRun, [&](VMFusedOp& f) {
         v.regOps[static_cast<size_t>(f.firstStep + f.stepCount - 1)].dst = VM_REG_MAX;
       });
     },
     "registers lie in the run's file"},
    {"register run without its end", kRegisters,
     [](VMVerifyInfo& v, int32_t) {
       // The end operation is not included in `stepCount`; it sits right after the counted ones,
       // at regOps[7] for a first step of 4 and a count of 3. Giving it another kind leaves the
       // run with nothing to stop it.
       return BreakFirst(v, IsRegisterRun, [&](VMFusedOp& f) {
         v.regOps[static_cast<size_t>(f.firstStep + f.stepCount)].kind = VM_REG_CONST;
       });
     },
     "ends in its end operation"},
    {"register run's local past the frame", kRegisters,
     [](VMVerifyInfo& v, int32_t) {
       // Asks for a run with `regLocals` above 0, since its first operation then names a local and
       // its `id` can be pushed past the frame.
       return BreakFirst(v, [](VMFusedOp& f) { return IsRegisterRun(f) && f.regLocals > 0; }, [&](VMFusedOp& f) {
         v.regOps[static_cast<size_t>(f.firstStep)].id = static_cast<int32_t>(v.localIds.size());
       });
     },
     "register run's local lies in the code's frame"},
    {"switch case into code without its value",
     "var i, r; for (i = 0; i < 3; i += 1) switch (i) { case 0: r = 1; break; case 1: r = 2; } show_debug_message(r)",
     [](VMVerifyInfo& v, int32_t) {
       // The operation holds its switch table through a pointer to const, hence the cast to change
       // the table in place.
       return BreakFirst(v, [](VMFusedOp& f) { return f.kind == VM_FUSED_SWITCH; }, [](VMFusedOp& f) {
         const_cast<VMSwitchTable*>(f.switchTable)->cases[0].target = 0;  // the code's start: an empty stack
       });
     },
     "cases lead to code with its value on top"},
    // integers, truth values and arguments in the translated form
    {"translated integer operator of another kind",
     "var a, i, s; a = 3; s = 0; for (i = 0; i < 4; i += 1) if (a && i) s += ~a & 1; show_debug_message(s)",
     [](VMVerifyInfo& v, int32_t) {
       // OP_NOT is a real operator, but it takes one operand, whereas this instruction combines
       // two. The program's `~a & 1` supplies the integer instruction to damage.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_INT || in.op == VM_T_INTK; },
                              [](VMTInstr& in) { in.x = OP_NOT; });
     },
     "integer operator is an arithmetic one"},
    {"translated truth value of a truth value",
     "var a, i, s; a = 3; s = 0; for (i = 0; i < 4; i += 1) if (a && i) s += 1; show_debug_message(s)",
     [](VMVerifyInfo& v, int32_t) {
       // `x` carries the stack type of the value being converted. The `a && i` in the program is
       // what brings this conversion into the loop.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_TOBOOL; },
                              [](VMTInstr& in) { in.x = VM_TYPE_BOOL; });
     },
     "is of a number's stack type"},
    {"translated loop step of another sense", kLoop,
     [](VMVerifyInfo& v, int32_t) {
       // 2 is the smallest value that is neither of the two senses.
       return BreakTranslated(v, [](const VMTInstr& in) { return VM_TIsForStep(in.op); },
                              [](VMTInstr& in) { in.x = 2; });
     },
     "loop step's sense is 0 or 1"},
    // 2-D elements in the translated form
    {"translated element operator of another kind", kGrid,
     [](VMVerifyInfo& v, int32_t) {
       // OP_SLT is a comparison, so the value is a known operator and is still of the wrong kind
       // for an instruction that computes with an element.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETELEM2OP; },
                              [](VMTInstr& in) { in.x = OP_SLT; });
     },
     "element's operator is an arithmetic one"},
    {"translated element constant past the table", kGrid,
     [](VMVerifyInfo& v, int32_t) {
       // `t` packs two 16-bit halves. The low half is put back unchanged, so the constant's index
       // in the high half is the only thing that goes wrong.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_SETELEM2OPK; }, [&](VMTInstr& in) {
         in.t = VM_TPair(VM_TLow(in), static_cast<uint16_t>(v.translated.k.size()));
       });
     },
     "are registers of its frame, or a constant"},
    {"translated element column past the frame", kGrid,
     [](VMVerifyInfo& v, int32_t) {
       // The mirror of the case above: here the low half holds the column's register and is
       // replaced, while the high half is kept.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETELEM2; }, [&](VMTInstr& in) {
         in.t = VM_TPair(static_cast<uint16_t>(v.translated.registers), VM_THigh(in));
       });
     },
     "are registers of its frame"},
    // Variables of self and globals in the translated form.
    {"translated variable past the table", kSelfLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETSELF; },
                              [&](VMTInstr& in) { in.b = static_cast<uint16_t>(v.translated.variables.size()); });
     },
     "is an entry of the code's table"},
    {"translated self variable read as a global", kSelfLoop,
     [](VMVerifyInfo& v, int32_t) {
       // Only the opcode changes. Its table entry still describes a variable of self, so the index
       // remains valid and the disagreement over scope is what has to be caught. The cases below
       // that swap an opcode on kSelfLoop work the same way.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETSELF; },
                              [](VMTInstr& in) { in.op = VM_T_GETGLOBAL; });
     },
     "one of the scope its instruction names"},
    {"translated built-in variable without its plain-real access", kSelfLoop,
     [](VMVerifyInfo& v, int32_t) {
       // `hp` is created by the program's own assignment, so its entry offers no built-in access
       // for the new opcode to use.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETSELF; },
                              [](VMTInstr& in) { in.op = VM_T_GETBUILTIN; });
     },
     "one of self with plain-real access"},
    // Variables of other and of instances named at run time.
    {"translated variable of other naming self's", kSelfLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETSELF; },
                              [](VMTInstr& in) { in.op = VM_T_GETOTHER; });
     },
     "one of the scope its instruction names"},
    {"translated instance variable naming self's", kSelfLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETSELF; },
                              [](VMTInstr& in) { in.op = VM_T_GETINST; });
     },
     "one of the scope its instruction names"},
    {"translated instance variable's scope outside the frame", kInstanceLoop,
     [](VMVerifyInfo& v, int32_t) {
       // This read keeps the register holding the instance in `c`; in kInstanceLoop that is the
       // value of `o`.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETINST; },
                              [&](VMTInstr& in) { in.c = static_cast<uint16_t>(v.translated.registers); });
     },
     "registers lie in its frame"},
    {"translated instance element's scope apart from its entry's", kInstanceElementLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETINSTELEM; },
                              [](VMTInstr& in) { in.t = VM_TPair(in.a, 0); });
     },
     "one of the scope its instruction names"},
    {"translated variable by id naming self's", kSelfLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETSELF; },
                              [](VMTInstr& in) { in.op = VM_T_GETBYID; });
     },
     "one of the scope its instruction names"},
    {"translated variable by id's register past the frame", kIdLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETBYID; },
                              [&](VMTInstr& in) { in.a = static_cast<uint16_t>(v.translated.registers); });
     },
     "registers lie in its frame"},
    {"translated built-in variable of an instance naming a user variable", kInstanceLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETINST; },
                              [](VMTInstr& in) { in.op = VM_T_GETINSTBUILTIN; });
     },
     "has plain-real access and names its instance"},
    {"translated built-in variable of other naming self's", kSelfLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_GETSELF; },
                              [](VMTInstr& in) { in.op = VM_T_GETOTHERBUILTIN; });
     },
     "has plain-real access and names its instance"},
    // Writes taking their operator along (`hp += i`, `o.hp += i`).
    {"translated write's operator no arithmetic one", kSelfLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_SETSELFOP; },
                              [](VMTInstr& in) { in.x = OP_SLT; });
     },
     "operator is an arithmetic one"},
    {"translated write's operand past the frame", kInstanceLoop,
     [](VMVerifyInfo& v, int32_t) {
       // The right-hand operand of the `+=` is in the high half of `t`; the low half is written
       // back as it was.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_SETINSTOP; }, [&](VMTInstr& in) {
         in.t = VM_TPair(VM_TLow(in), static_cast<uint16_t>(v.translated.registers));
       });
     },
     "over registers of its frame, or a constant"},
    {"translated write's instance outside the frame", kInstanceLoop,
     [](VMVerifyInfo& v, int32_t) {
       // The write keeps its instance's register in `b`, where the matching read keeps it in `c`.
       // It expects the same message as the operand case because one assert covers both.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_SETINSTOP; },
                              [&](VMTInstr& in) { in.b = static_cast<uint16_t>(v.translated.registers); });
     },
     "over registers of its frame, or a constant"},
    // calls of built-ins in the translated form
    {"translated call past its records", kRegisters,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return VM_TIsCall(in.op); },
                              [&](VMTInstr& in) { in.b = static_cast<uint16_t>(v.translated.calls.size()); });
     },
     "names a record of the code's calls"},
    {"translated call's stack after it without its value", kRegisters,
     [](VMVerifyInfo& v, int32_t) {
       // `after` describes the stack once the call has returned, with the result as its topmost
       // slot. Taking one slot off the count makes that result disappear from the description.
       if (v.translated.calls.empty()) return false;
       v.translated.calls[0].after.slotCount -= 1;
       return true;
     },
     "stack after it lies past it, its value on top"},
    // switches in the translated form
    {"translated switch past its table", kSwitchLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_SWITCH; },
                              [&](VMTInstr& in) { in.b = static_cast<uint16_t>(v.translated.switches.size()); });
     },
     "names a table of the code's switches"},
    {"translated switch's clause past the code", kSwitchLoop,
     [](VMVerifyInfo& v, int32_t) {
       // kSwitchLoop has two cases and a default, so its table has three targets, and index 1 is
       // the second case's.
       if (v.translated.switches.empty()) return false;
       v.translated.switches[0].targets[1] = static_cast<int32_t>(v.translated.code.size());
       return true;
     },
     "switch lands on an instruction of the code"},
    {"translated switch's fall missing", kSwitchLoop,
     [](VMVerifyInfo& v, int32_t) {
       // Removes the last of the three targets, leaving two for two cases and nowhere to go when
       // neither matches.
       if (v.translated.switches.empty()) return false;
       v.translated.switches[0].targets.pop_back();
       return true;
     },
     "a target for each case and the fall"},
    {"translated switch over a local", kSwitchLoop,
     [](VMVerifyInfo& v, int32_t) {
       // Register 0 is within the frame but holds a local. The switch has to read the value on top
       // of the stack, so a range check would not notice this.
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_SWITCH; },
                              [](VMTInstr& in) { in.a = 0; });
     },
     "the stack register on top"},
    // calls of scripts, and the entry past them
    {"translated script call past its records", kScriptLoop,
     [](VMVerifyInfo& v, int32_t) {
       return BreakTranslated(v, [](const VMTInstr& in) { return in.op == VM_T_CALLS; },
                              [&](VMTInstr& in) { in.b = static_cast<uint16_t>(v.translated.scriptCalls.size()); });
     },
     "names its record and its arguments' registers"},
    {"translated entry with its stack in other registers", kScriptLoop,
     [](VMVerifyInfo& v, int32_t) {
       // Goes from an entry to its site, and from the site's `firstSlot` to the slots describing
       // its stack. An entry with an empty stack has no slot to move, so one with at least one
       // value is needed; moving its first slot by one register makes the form look for that value
       // in the wrong place.
       VMTranslated& t = v.translated;
       for (int32_t e : t.entry)
         if (e >= 0 && t.sites[static_cast<size_t>(e)].slotCount > 0) {
           t.slots[static_cast<size_t>(t.sites[static_cast<size_t>(e)].firstSlot)].index += 1;
           return true;
         }
       return false;
     },
     "each value in its own register"},
};

// Gives every case a fresh world and a machine able to run built-ins, ds functions and one script,
// and takes the script and the lookup hook away again afterwards.
class VMAssertTest : public ::testing::TestWithParam<Case> {
 protected:
  FakeWorld world;
  void SetUp() override {
    VM_Init();
    Error_ResetState();
    qvtest::RegisterTestBuiltins();
    int32_t unused = -1;
    // The lookup tells whether the ds functions are already in the table, so a repeated set-up in
    // one process does not register them again. Only the result of the lookup matters, not the
    // index it fills in.
    if (!Code_Function_Lookup("ds_list_create", &unused)) InitDsFunctions();
    Code_SetBytecodeMode(true);
    // With this hook a name such as va_twice can be resolved to a loaded script, so it is
    // installed before the test body compiles anything.
    FunctionLookupHooks hooks{Script_Find, nullptr, nullptr};
    Code_Function_SetLookupHooks(&hooks);
    // va_twice gives 2i + 1, so kScriptLoop sums to 100 just as kLoop does, but by way of a script
    // call in each turn.
    const std::vector<uint8_t> form = qvtest::TextScripts({{"va_twice", "return argument0 * 2 + 1"}});
    ASSERT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false));
    ASSERT_TRUE(Script_Prepare());
  }
  void TearDown() override {
    Script_ReleaseAll();
    Code_Function_SetLookupHooks(nullptr);
  }
};

// Runs the program once intact, applies the case's damage, and runs it again expecting the process
// to die with the case's message.
TEST_P(VMAssertTest, BrokenRunTripsItsAssertWhenTheCodeStarts) {
  // Without asserts nothing would stop the machine from executing the damaged runs, so the test
  // must not go on.
  if (!QV_ASSERTS_ON) GTEST_SKIP() << "asserts are compiled out of this build";
  const Case& c = GetParam();
  // The id is the one the programs write as 100000, both in `o = 100000` and in `(100000).hp`.
  CInstance* self = FakeWorld::ToInstance(world.Add(100000, 0));
  CCode code(c.program, false);
  ASSERT_TRUE(code.Compile("broken"));
  VMBuffer* buffer = code.m_pVM;
  ASSERT_NE(buffer, nullptr);
  char error[256];
  // The breakers write into `buffer->verified`, so it has to exist. If compiling has not already
  // verified the code, it is done here.
  ASSERT_TRUE(buffer->verified || VM_Verify(buffer, error, sizeof error));
  // Builds the runs from the verified code; the breakers search what this leaves behind.
  VM_FuseCode(buffer);
  // Unbroken, the program runs through its checks.
  ScriptValue result{};
  // An assert failing here would end the test process, so getting past this line shows that the
  // later death comes from the damage and not from the program.
  VM_Execute("broken", self, self, buffer, &result, nullptr, nullptr);
  ScriptValue_Free(&result);
  // The first execution leaves the runs marked as checked. Unless the mark is cleared, the second
  // would skip the asserts and run the damaged code.
  buffer->verified->runsChecked = false;  // as runs made anew are
  // Stops the test when the pattern is not found, for instance because the translation no longer
  // emits the opcode a breaker looks for. Otherwise the case would run undamaged code and fail
  // with a misleading message.
  ASSERT_TRUE(c.breakIt(*buffer->verified, buffer->length)) << c.name << ": no run to break";
  // The statement runs in a child process, so its abort does not end the test program. The broken
  // code is also never executed in the parent.
  EXPECT_DEATH(VM_Execute("broken", self, self, buffer, &result, nullptr, nullptr), c.message) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Invariants, VMAssertTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "step's local past the frame" becomes "step_s_local_past_the_frame".
                           // The cast to unsigned char is needed because isalnum is undefined for
                           // negative values.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
