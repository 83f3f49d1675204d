// qv-test-link: lib
// A switch's chain of compares (`dup; push; seq; bt` per case, then `b`) runs as one step of the
// machine. It must do exactly what the chain does instruction by instruction: the same clause,
// the same errors, the same number of branches and the message pump at the same places, under
// any comparison epsilon, for the generator's chains and for hand-made ones of game data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/script_value.h"
#include "lib/maths_builtins.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/script_hooks.h"
#include "script/vm.h"
#include "script/vm_fused.h"
#include "script/vm_operators.h"
#include "script/vm_switch.h"
#include "support/fake_world.h"
#include "support/script_runner.h"

using qvtest::RunScript;
using qvtest::ScriptMode;
using qvtest::ScriptOptions;
using qvtest::ScriptRun;

namespace {

int g_exits = 0;
void RecordExit(int) { ++g_exits; }

void NotANumber(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) {
  result = ScriptValue_Real(std::numeric_limits<double>::quiet_NaN());
}

class SwitchTest : public ::testing::Test {
 protected:
  FakeWorld world;
  double epsilon = 0;
  void SetUp() override {
    VM_Init();
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    Script_SetHook(&ScriptHooks::fatalExit, RecordExit);
    qvtest::RegisterTestBuiltins();
    int32_t unused = -1;
    if (!Code_Function_Lookup("math_set_epsilon", &unused)) InitMathFunctions();
    if (!Code_Function_Lookup("test_nan", &unused)) Code_Function_Register("test_nan", NotANumber, 0);
    epsilon = VM_CompareEpsilon();
  }
  void TearDown() override {
    VM_SetCompareEpsilon(epsilon);
    Script_SetHook(&ScriptHooks::fatalExit, nullptr);
    Script_SetHook(&ScriptHooks::pumpMessages, nullptr);
    VM_SetCaptureErrors(false);
  }
};

// What a program printed and reported, how often it exited and how many branches it passed; one
// by one, the machine runs instruction by instruction (as while breakpoints are set).
std::string Outcome(const std::string& program, bool oneByOne, double epsilon) {
  Error_ResetState();
  VM_SetCompareEpsilon(epsilon);  // each run starts alike: programs change it
  g_exits = 0;
  const uint64_t before = VM_BranchCount();
  VM_Break().breakpointsSet = oneByOne;
  ScriptOptions o;
  o.mode = ScriptMode::Bytecode;
  const ScriptRun r = RunScript(program, o);
  VM_Break().breakpointsSet = false;
  EXPECT_TRUE(r.compiled) << r.error << "\n" << program;  // (else both ways would agree on nothing)
  if (!r.compiled) return "does not compile: " + r.error;
  const char* report = Error_LastText();
  return r.output + "|" + std::to_string(g_exits) + "|" + (report ? report : "") + "|" +
         std::to_string(VM_BranchCount() - before);
}

// Copies of the tables of the switch runs made for a program's code.
std::vector<VMSwitchTable> SwitchTables(const std::string& program) {
  Code_SetBytecodeMode(true);
  CCode code(program.c_str(), false);
  std::vector<VMSwitchTable> tables;
  if (!code.Compile("switch_code") || !code.m_pVM) return tables;
  char error[256];
  if (!code.m_pVM->verified && !VM_Verify(code.m_pVM, error, sizeof error)) return tables;
  const VMFusedOp* runs = VM_FuseCode(code.m_pVM);
  for (int32_t w = 0; w <= code.m_pVM->length / 4; ++w)
    if (runs[w].kind == VM_FUSED_SWITCH) tables.push_back(*runs[w].switchTable);
  return tables;
}

// A program that switches over each of `values` (script expressions) with the given clauses,
// printing what each left in r.
std::string OverValues(const std::vector<std::string>& values, const std::string& clauses) {
  std::string p = "var vs, i, r, k; k = 2; ";
  for (size_t i = 0; i < values.size(); ++i) p += "vs[" + std::to_string(i) + "] = " + values[i] + "; ";
  p += "for (i = 0; i < " + std::to_string(values.size()) + "; i += 1) { r = \"-\"; switch (vs[i]) { " + clauses +
       " } show_debug_message(r); }";
  return p;
}

const std::string kDense = "case 0: r = \"a\"; break; case 1: r = \"b\"; break; case 2: r = \"c\"; break; "
                           "case 3: r = \"d\"; break; default: r = \"z\";";
const std::vector<std::string> kNumbers = {"-1", "0", "1", "2", "3", "4", "1.5", "2.0000001", "0.00000000000000001",
                                           "-0.00000000000000001", "3000000000", "-3000000000", "test_nan()"};

struct Case {
  const char* name;
  std::string program;
  double epsilon = 1e-16;
};

// Programs whose switches the machine takes as one step each, run both ways.
std::vector<Case> Cases() {
  return {
      {"dense whole numbers", OverValues(kNumbers, kDense)},
      {"sparse numbers", OverValues({"7", "100", "5000", "-40", "1000000", "8", "99.5", "0"},
                                    "case 7: r = 1; break; case 100: r = 2; break; case 5000: r = 3; break; "
                                    "case -40: r = 4; break; case 1000000: r = 5; break; default: r = 6;")},
      {"negative numbers", OverValues({"-3", "-2", "-1", "0", "-2.5"},
                                      "case -1: r = 1; break; case -2: r = 2; break; case -3: r = 3; break;")},
      {"reals with fractions", OverValues({"0.5", "0.25 + 0.25", "1.25", "0.1 + 0.2", "-2.75", "0.3000001"},
                                          "case 0.5: r = 1; break; case 1.25: r = 2; break; case -2.75: r = 3; break; "
                                          "case 0.3: r = 4; break; default: r = 5;")},
      {"texts", OverValues({"\"a\"", "\"ab\"", "\"\"", "\"c\"", "\"A\"", "\"b\""},
                           "case \"b\": r = 1; break; case \"a\": r = 2; break; case \"\": r = 3; break; "
                           "case \"ab\": r = 4; break; default: r = 5;")},
      {"a real meeting its case before a text", OverValues({"1", "\"x\"" }, "case 1: r = 1; break; case \"x\": r = 2; break;")},
      {"a real meeting a text case first", OverValues({"2"}, "case 1: r = 1; break; case \"x\": r = 2; break; case 2: r = 3;")},
      {"a text meeting a number case first", OverValues({"\"x\""}, "case 1: r = 1; break; case \"x\": r = 2; break;")},
      {"a real not matching past a text case", OverValues({"5"}, "case 1: r = 1; break; case \"x\": r = 2; break;")},
      {"duplicate cases", OverValues({"1", "2", "3"},
                                     "case 1: r = \"first\"; break; case 2: r = 2; break; case 1.0: r = \"second\"; break; "
                                     "case 0.5 + 0.5: r = \"third\"; break; case 3: r = 3; break; case 2: r = 4;")},
      {"default in the middle", OverValues({"1", "2", "3"},
                                           "case 1: r = \"a\"; break; default: r = \"d\"; break; case 2: r = \"b\";")},
      {"no default", OverValues({"1", "2", "3"}, "case 1: r = \"a\"; break; case 2: r = \"b\"; break;")},
      {"fallthrough", OverValues({"1", "2", "3", "4"},
                                 "case 1: r += \"a\"; case 2: r += \"b\"; break; case 3: r += \"c\"; default: r += \"d\";")},
      {"a case that is no constant", OverValues({"1", "2", "3", "4", "2.5"},
                                                "case 1: r = 1; break; case k: r = 2; break; case 3: r = 3; break; "
                                                "case k + 2: r = 4; break; case 5: r = 5;")},
      {"a huge epsilon", "math_set_epsilon(0.9); " +
                             OverValues({"1.5", "2.5", "0.2", "3.95", "-0.8", "4", "test_nan()"},
                                        "case 3: r = 3; break; case 1: r = 1; break; case 2: r = 2; break; "
                                        "case 1.2: r = 4; break;")},
      {"texts under a huge epsilon", "math_set_epsilon(0.9); " + OverValues({"\"a\"", "\"b\""}, "case \"b\": r = 1; break; case \"a\": r = 2;")},
      {"an epsilon of 0", "math_set_epsilon(0); " + OverValues({"1", "\"a\""}, "case 1: r = 1; break; case \"a\": r = 2; break; default: r = 3;")},
      {"an epsilon set before the code runs", OverValues({"1.5", "2", "2.4"}, kDense), 0.5},
      {"not a number", OverValues({"test_nan()", "0"}, "case 0: r = 0; break; case 1: r = 1; break; default: r = 9;")},
      {"an array", "var a, r; a[0] = 1; switch (a) { case 1: r = 1; break; default: r = 2; } show_debug_message(r)"},
      {"an integer value", "var r; switch (2) { case 1: r = 1; break; case 2: r = 2; break; } show_debug_message(r)"},
      {"a truth value", "var i, r; for (i = 0; i < 3; i += 1) { switch (i < 1) { case 0: r = \"no\"; break; case 1: r = \"yes\"; } "
                        "show_debug_message(r); }"},
      {"nested switches and continue",
       "var i, s; s = \"\"; for (i = 0; i < 6; i += 1) { switch (i mod 3) { case 0: switch (i) { case 0: s += \"z\"; "
       "break; case 3: s += \"t\"; continue; } s += \"0\"; break; case 1: continue; default: s += \"d\"; } s += \".\"; } "
       "show_debug_message(s)"},
  };
}

TEST_F(SwitchTest, ChainsRunAsTheirInstructions) {
  for (const Case& c : Cases()) {
    EXPECT_FALSE(SwitchTables(c.program).empty()) << c.name << ": no switch run";
    const std::string fused = Outcome(c.program, false, c.epsilon);
    EXPECT_EQ(fused, Outcome(c.program, true, c.epsilon)) << c.name;
    EXPECT_EQ(fused.find("does not compile"), std::string::npos) << c.name;
  }
  // What some of them mean: the first of equal cases wins, and under a huge epsilon the first
  // case within it, in source order.
  EXPECT_EQ(Outcome(OverValues({"1", "2", "3"}, "case 1: r = \"first\"; break; case 2: r = 2; break; "
                                              "case 1: r = \"second\"; break; case 3: r = 3; break; case 2: r = 4;"),
                    false, 1e-16)
                .substr(0, 11),
            "first\n2\n3\n|");
  EXPECT_EQ(Outcome("math_set_epsilon(0.9); " + OverValues({"1.5", "2.5", "0.2", "3.95", "test_nan()"},
                                                            "case 3: r = 3; break; case 1: r = 1; break; case 2: r = 2;"),
                    false, 1e-16)
                .substr(0, 11),
            "1\n3\n1\n-\n-\n|");
}

// The table's shape: a jump table for dense whole numbers only, and each table covers its
// constant cases up to one that is no constant.
TEST_F(SwitchTest, TablesTakeTheShapeOfTheirCases) {
  struct Shape {
    const char* clauses;
    std::vector<size_t> cases;  // per table
    bool jump;                  // the first table's
  };
  const Shape shapes[] = {
      {"case 0: case 1: case 2: case 3: r = 1;", {4}, true},
      {"case 7: case 100: case 5000: r = 1;", {3}, false},
      {"case 1: case 2.5: r = 1;", {2}, false},
      {"case \"a\": case \"b\": r = 1;", {2}, false},
      {"case 1: case k: case 3: case 4: r = 1;", {1, 2}, true},
  };
  for (const Shape& s : shapes) {
    const std::vector<VMSwitchTable> tables = SwitchTables(OverValues({"1"}, s.clauses));
    ASSERT_EQ(tables.size(), s.cases.size()) << s.clauses;
    for (size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(tables[i].cases.size(), s.cases[i]) << s.clauses;
    EXPECT_EQ(!tables[0].jump.empty(), s.jump) << s.clauses;
  }
}

// Where the pump falls inside a chain the instructions run it: it runs at the same branches, with
// the code just past each, from every starting count of a chain's length.
std::vector<int32_t> g_pumpPlaces;
void NotePump() {
  const VMState* st = VM_RunningState();
  g_pumpPlaces.push_back(st ? st->pc : -1);
}

TEST_F(SwitchTest, ThePumpRunsWhereTheChainWouldMeetIt) {
  Script_SetHook(&ScriptHooks::pumpMessages, NotePump);
  const std::string program =
      "var i, s; s = 0; for (i = 0; i < 3000; i += 1) switch (i mod 5) { case 0: s += 1; break; case 1: s += 2; break; "
      "case 2: s += 3; break; case 3: s += 4; break; } show_debug_message(s)";
  for (uint64_t start = VM_BRANCHES_PER_PUMP - 6; start < VM_BRANCHES_PER_PUMP; ++start) {
    std::vector<int32_t> places[2];
    std::string outcome[2];
    for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
      g_pumpPlaces.clear();
      VM_SetBranchCount(start);
      outcome[oneByOne] = Outcome(program, oneByOne != 0, 1e-16);
      places[oneByOne] = g_pumpPlaces;
    }
    EXPECT_EQ(outcome[0], outcome[1]) << start;
    EXPECT_EQ(places[0], places[1]) << start;
    EXPECT_GE(places[0].size(), 2u) << start;
  }
}

// Chains as game data may hold them, with constants of every type the generator does not write
// and values of every stack type, some without a final `b`: the value is pushed, the chain
// runs, and each clause (and the fall) drops it and returns its own number.
struct Constant {
  uint8_t type;  // .e .d .i .l .b .s
  double real = 0;
  int64_t integer = 0;
};
Constant Imm(int64_t v) { return {VM_TYPE_IMM, 0, v}; }
Constant Real(double v) { return {VM_TYPE_DOUBLE, v, 0}; }
Constant Int(int64_t v) { return {VM_TYPE_INT, 0, v}; }
Constant Long(int64_t v) { return {VM_TYPE_LONG, 0, v}; }
Constant Bool(int64_t v) { return {VM_TYPE_BOOL, 0, v}; }
Constant Text(int64_t n) { return {VM_TYPE_STRING, 0, n}; }  // a string number

uint8_t StackType(const Constant& c) { return c.type == VM_TYPE_IMM ? VM_TYPE_INT : c.type; }

void PushConstant(std::vector<uint32_t>* w, const Constant& c) {
  if (c.type == VM_TYPE_IMM) {
    w->push_back(VM_MakeWord(OP_PUSH, VM_TYPE_IMM, 0, static_cast<int32_t>(c.integer)));
    return;
  }
  w->push_back(VM_MakeWord(OP_PUSH, c.type));
  uint32_t operand[2] = {0, 0};
  if (c.type == VM_TYPE_DOUBLE) std::memcpy(operand, &c.real, 8);
  else std::memcpy(operand, &c.integer, c.type == VM_TYPE_LONG ? 8 : 4);
  w->push_back(operand[0]);
  if (c.type == VM_TYPE_DOUBLE || c.type == VM_TYPE_LONG) w->push_back(operand[1]);
}

std::vector<uint32_t> Chain(const Constant& value, const std::vector<Constant>& cases, bool finalB) {
  const uint8_t t = StackType(value);
  std::vector<uint32_t> w;
  PushConstant(&w, value);
  std::vector<size_t> bts;
  for (const Constant& c : cases) {
    w.push_back(VM_MakeWord(OP_DUP, t));
    PushConstant(&w, c);
    w.push_back(VM_MakeWord(OP_SEQ, StackType(c), t));
    bts.push_back(w.size());
    w.push_back(0);
  }
  const size_t b = w.size();
  if (finalB) w.push_back(0);
  // The clauses: the fall's first, then one per case.
  std::vector<size_t> clauses;
  for (size_t i = 0; i <= cases.size(); ++i) {
    clauses.push_back(w.size());
    w.push_back(VM_MakeWord(OP_POPZ, t));
    w.push_back(VM_MakeWord(OP_PUSH, VM_TYPE_IMM, 0, static_cast<int32_t>(i == 0 ? 100 : i)));
    w.push_back(VM_MakeWord(OP_CONV, VM_TYPE_INT, VM_TYPE_VAR));
    w.push_back(VM_MakeWord(OP_RET, VM_TYPE_VAR));
  }
  for (size_t i = 0; i < bts.size(); ++i)
    w[bts[i]] = VM_MakeBranch(OP_BT, static_cast<int32_t>(clauses[i + 1]) - static_cast<int32_t>(bts[i]));
  if (finalB) w[b] = VM_MakeBranch(OP_B, static_cast<int32_t>(clauses[0]) - static_cast<int32_t>(b));
  return w;
}

struct Ending {
  double value = 0;
  bool error = false;
  uint64_t branches = 0;
};

Ending RunChain(VMBuffer* code, bool oneByOne) {
  Core_ErrorState().pending = false;
  const uint64_t before = VM_BranchCount();
  VM_Break().breakpointsSet = oneByOne;
  ScriptValue result{};
  VM_Execute("chain", nullptr, nullptr, code, &result, nullptr, nullptr);
  VM_Break().breakpointsSet = false;
  Ending e{result.kind == VALUE_REAL ? result.real : -1, Core_ErrorState().pending, VM_BranchCount() - before};
  ScriptValue_Free(&result);
  return e;
}

TEST_F(SwitchTest, ChainsOfGameDataRunAsTheirInstructions) {
  VM_SetCaptureErrors(true);
  const char* pool[] = {"a", "text", nullptr, ""};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    Constant value;
    std::vector<Constant> cases;
    bool finalB;
    double clause;  // the clause it goes to (100: the fall), -1 for an error
  };
  const Row rows[] = {
      {"an integer meets a long first", Int(5), {Long(5), Imm(5)}, true, 1},
      {"a long past every int", Long(int64_t(1) << 40), {Imm(0), Int(1), Real(1099511627776.0)}, true, 3},
      {"longs apart by one", Long((int64_t(1) << 60) + 1), {Long(int64_t(1) << 60), Long((int64_t(1) << 60) + 1)}, true, 2},
      {"a truth against integers", Bool(7), {Imm(0), Imm(1)}, true, 2},
      {"a truth against a long", Bool(1), {Long(1)}, true, -1},
      {"a real half way to a truth", Real(0.5), {Bool(1), Real(0.5)}, true, 1},
      {"a real against truths and reals", Real(2), {Bool(0), Real(2), Imm(2)}, false, 2},
      {"texts by their bytes", Text(1), {Text(0), Text(2), Text(1)}, true, 3},
      {"a missing text is empty", Text(3), {Text(0), Text(2)}, true, 2},
      {"a text meets a number", Text(0), {Imm(1), Text(0)}, true, -1},
      {"a real meets a text", Real(1), {Text(0), Imm(1)}, true, -1},
      {"not a number", Real(nan), {Real(nan), Imm(0)}, true, 100},
      {"no final b", Real(9), {Imm(1), Imm(2), Imm(3)}, false, 100},
      {"dense with no final b", Real(2), {Imm(1), Imm(2), Imm(3)}, false, 2},
  };
  for (const Row& r : rows) {
    std::vector<uint32_t> words = Chain(r.value, r.cases, r.finalB);
    VMBuffer code(reinterpret_cast<uint8_t*>(words.data()), static_cast<int32_t>(words.size() * 4));
    code.strings = pool;
    code.stringCount = 4;
    char error[256];
    ASSERT_TRUE(VM_Verify(&code, error, sizeof error)) << r.name << ": " << error;
    const VMFusedOp* runs = VM_FuseCode(&code);
    const int32_t dup = 4 + VM_OperandSize(words[0] >> 16);
    ASSERT_EQ(runs[dup / 4].kind, VM_FUSED_SWITCH) << r.name;
    EXPECT_EQ(runs[dup / 4].switchTable->cases.size(), r.cases.size()) << r.name;
    const Ending fused = RunChain(&code, false), oneByOne = RunChain(&code, true);
    EXPECT_EQ(fused.error, r.clause < 0) << r.name;
    if (r.clause >= 0) EXPECT_EQ(fused.value, r.clause) << r.name;
    EXPECT_EQ(fused.error, oneByOne.error) << r.name;
    EXPECT_EQ(fused.value, oneByOne.value) << r.name;
    EXPECT_EQ(fused.branches, oneByOne.branches) << r.name;
  }
}

// Not the pattern, not a table: a dup whose chain has no constant case, and a chain whose
// compare is not seq.
TEST_F(SwitchTest, OnlyTheExactPatternIsTaken) {
  EXPECT_TRUE(SwitchTables("var a, b; a = 1; b = 2; switch (a) { case b: a = 3; }").empty());
  std::vector<uint32_t> words = Chain(Imm(1), {Imm(1), Imm(2)}, true);
  words[3] = VM_MakeWord(OP_SNE, VM_TYPE_INT, VM_TYPE_INT);  // the first case's seq
  VMBuffer code(reinterpret_cast<uint8_t*>(words.data()), static_cast<int32_t>(words.size() * 4));
  char error[256];
  ASSERT_TRUE(VM_Verify(&code, error, sizeof error)) << error;
  const VMFusedOp* runs = VM_FuseCode(&code);
  EXPECT_NE(runs[1].kind, VM_FUSED_SWITCH);
  EXPECT_EQ(runs[5].kind, VM_FUSED_SWITCH);  // the second case's chain is one still
}

}  // namespace
