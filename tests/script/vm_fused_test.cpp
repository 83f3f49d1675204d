// qv-test-link: lib
// Loops over locals: the machine runs plain arithmetic, stores and compare-and-branch over
// locals as single steps. These programs check that it still does exactly what the
// instructions say, including where an operand is not a plain real and the general path runs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/constants.h"
#include "core/error_report.h"
#include "core/text_helpers.h"
#include "lib/ds_builtins.h"
#include "lib/string_builtins.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "lib/ds_builtins.h"
#include "lib/ds_tables.h"
#include "lib/maths_builtins.h"
#include "script/script_hooks.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/script_table.h"
#include "script/vm.h"
#include "support/capture_console.h"
#include "support/builtin_call.h"
#include "support/fake_world.h"
#include "support/scale_builtin.h"
#include "support/script_runner.h"

using qvtest::RunProgram;
using qvtest::RunScript;
using qvtest::ScriptOptions;
using qvtest::ScriptMode;
using qvtest::ScriptRun;

namespace {

int g_exits = 0;
void RecordExit(int) { ++g_exits; }
int g_pauses = 0;
void Pause(VMState*) { ++g_pauses; }

class FusedTest : public ::testing::Test {
 protected:
  FakeWorld world;
  FakeInstance* self = nullptr;
  void SetUp() override {
    VM_Init();
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    Core_VariableUnsetIsError() = false;
    g_exits = 0;
    Script_SetHook(&ScriptHooks::fatalExit, RecordExit);
    self = world.Add(100000, 0);
  }
  // The program's output, run with self as self by the given engine (one instruction at a time
  // when oneByOne).
  std::string RunAsSelf(const char* program, ScriptMode mode, bool oneByOne) {
    ScriptOptions o;
    o.mode = mode;
    o.self = FakeWorld::ToInstance(self);
    VM_Break().breakpointsSet = oneByOne;
    const ScriptRun r = RunScript(program, o);
    VM_Break().breakpointsSet = false;
    EXPECT_TRUE(r.compiled) << r.error << "\n" << program;  // (else both engines show nothing alike)
    return r.output;
  }
  void TearDown() override {
    Script_SetHook(&ScriptHooks::fatalExit, nullptr);
    Script_SetHook(&ScriptHooks::pumpMessages, nullptr);
    Script_SetHook(&ScriptHooks::pauseLoop, nullptr);
    VM_ClearBreakpoints();
    Core_VariableUnsetIsError() = false;
  }
};

void SumArguments(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  double s = 0;
  for (int i = 0; i < argc; ++i) s += args[i].kind == VALUE_REAL ? args[i].real * (i + 1) : 0;
  result = ScriptValue_Real(s);
}
void TextResult(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) {
  result = ScriptValue_String("text");
}
void FailingBuiltin(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) {
  VM_Error(VM_RunningState(), "test_fail :: refused");
  result = ScriptValue_Real(0);
}

// Registers test_sum, test_text and test_fail once.
void RegisterCallTestBuiltins() {
  int32_t id = -1;
  if (Code_Function_Lookup("test_sum", &id)) return;
  Code_Function_Register("test_sum", SumArguments, -1);
  Code_Function_Register("test_text", TextResult, -1);
  Code_Function_Register("test_fail", FailingBuiltin, -1);
}

// Registers the library's maths built-ins (floor, abs, array_length_2d...) once.
void RegisterMathsBuiltins() {
  int32_t id = -1;
  if (!Code_Function_Lookup("floor", &id)) InitMathFunctions();
}

// Each program runs on the machine and on the tree interpreter; both must print the same.
TEST_F(FusedTest, LoopsOverLocalsMatchTheInterpreter) {
  const char* const programs[] = {
      "var i, s; s = 0; for (i = 0; i < 10; i += 1) s += i; show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 10; i += 1) s += i * 0.5 - 1 / 4; show_debug_message(s)",
      "var i, s; s = 1; for (i = 10; i > 0; i -= 3) s *= i; show_debug_message(s)",
      // three operands, nested either way, with constants of both kinds
      "var a, b, c; a = 3; b = 4; c = a * b + 1; show_debug_message(c); c = a - b * 2;"
      " show_debug_message(c); c = (a + 1) / b; show_debug_message(c); c = 10 - a / b;"
      " show_debug_message(c); c = a * 2.5 - b; show_debug_message(c)",
      // every comparison, against constants and locals
      "var i, n, k; n = 0; k = 3; for (i = 0; i <= 5; i += 1) { if (i == 2) n += 1; if (i != k) n += 10;"
      " if (i >= 4) n += 100; if (i > k) n += 1000; if (i < k) n += 10000; } show_debug_message(n)",
      "var a; a = 0.1 + 0.2; if (a == 0.3) show_debug_message(\"eq\") else show_debug_message(\"ne\")",
      // locals that are not plain reals: texts, arrays and never-set locals
      "var a, b; a = \"x\"; b = \"y\"; a = a + b; show_debug_message(a)",
      "var a, b; a = \"x\"; b = 2; if (a == b) show_debug_message(1) else show_debug_message(0)",
      "var a, i; a = 0; for (i = 0; i < 3; i += 1) a[i] = i * 2; show_debug_message(a[2])",
      "var a, i; for (i = 0; i < 3; i += 1) a[1, i] = i + 0.5; show_debug_message(a[1, 2])",
      // texts stored into locals
      "var s, i; s = \"\"; for (i = 0; i < 5; i += 1) s += \"ab\"; show_debug_message(s)",
      "var a, b; a = \"x\"; b = a; a += \"y\"; show_debug_message(b + a)",
      "var a; a[2] = 1; a = \"t\"; show_debug_message(a)",
      // 2-D arrays of locals, filled and summed
      "var a, i, j, s; for (i = 0; i < 4; i += 1) for (j = 0; j < 5; j += 1) a[i, j] = i * 10 + j;"
      " s = 0; for (i = 0; i < 4; i += 1) for (j = 0; j < 5; j += 1) s += a[i, j]; show_debug_message(s)",
      "var a, s; a[0, 0] = \"t\"; s = 0; s += a[0, 0]; show_debug_message(s)",
      // integers that pass the 32-bit range stay reals in locals
      "var a; a = 2147483647; a = a + 1; show_debug_message(a)",
      "var a, b; a = 70000; b = a * 70000; show_debug_message(b)",
  };
  for (const char* p : programs) {
    ScriptRun vm = RunProgram(p, ScriptMode::Bytecode);
    ScriptRun tree = RunProgram(p, ScriptMode::Tree);
    ASSERT_TRUE(vm.compiled) << p << "\n" << vm.error;
    EXPECT_EQ(vm.output, tree.output) << p;
  }
}

// A 2-D index over two locals truncates them as the conversion instructions do, and falls back
// to those instructions when a local is not a plain real.
TEST_F(FusedTest, IndexesFromLocalsTruncateOrTakeTheGeneralPath) {
  struct Case {
    const char* program;
    const char* output;
  } cases[] = {
      {"var a, i, j, s; i = 1.7; j = 2.9; a[i, j] = 5; s = 0; s += a[1, 2]; s += a[i, j];"
       " show_debug_message(s)", "10\n"},
      {"var a, i, j, s; i = -0.5; j = 1; a[i, j] = 4; s = 0; s += a[0, 1]; show_debug_message(s)", "4\n"},
      {"var a, i, j, s; i = \"1\"; j = 0; a[1, 0] = 3; s = 0; s += a[i, j]; show_debug_message(s)", "3\n"},
      // the index alone, of an instance's array, or of a local's after its element read fell
      // back to the instructions
      {"var i, j; i = 1; j = 2; x[0, 0] = 7; x[1, 2] = 5; show_debug_message(x[i, j])", "5\n"},
      {"var a, i, j; a[0, 0] = 7; a[1, 2] = \"t\"; i = 1; j = 2; show_debug_message(a[i, j])", "t\n"},
  };
  for (const Case& c : cases) {
    ScriptRun vm = RunProgram(c.program, ScriptMode::Bytecode);
    EXPECT_EQ(vm.output, c.output) << c.program;
  }
}

TEST_F(FusedTest, ErrorsOfLocalsAreReportedAsBefore) {
  struct Case {
    const char* program;
    const char* report;
  } cases[] = {
      {"var a, b; a = 1; b = 0; a = a / b", "DoDiv :: Divide by zero"},
      {"var a, b, c; a = 1; b = 2; c = a / (b - 2)", "DoDiv :: Divide by zero"},
      {"var a, s; a[2] = 5; s = 0; s += a[0, 7]", "Push :: Execution Error - Variable Index"},
  };
  for (const Case& c : cases) {
    Error_ResetState();
    g_exits = 0;
    RunProgram(c.program, ScriptMode::Bytecode);
    EXPECT_EQ(g_exits, 1) << c.program;
    const char* text = Error_LastText();
    ASSERT_NE(text, nullptr) << c.program;
    EXPECT_NE(std::string(text).find(c.report), std::string::npos) << c.program << "\n" << text;
  }
}

TEST_F(FusedTest, UnsetLocalsReadAsZeroOrFailWhenTheGameSaysSo) {
  EXPECT_EQ(RunProgram("var a, b; b = a + 1; show_debug_message(b)", ScriptMode::Bytecode).output,
            "1\n");
  EXPECT_EQ(g_exits, 0);
  Core_VariableUnsetIsError() = true;
  RunProgram("var a, b; b = 1; b = a + b", ScriptMode::Bytecode);
  EXPECT_EQ(g_exits, 1);
}

// What a program printed and reported, how often it exited and how many branches it passed; one
// by one, the machine runs instruction by instruction (as it does while breakpoints are set).
// The program runs for `self` when given (of the test's world), else in a world of its own.
std::string Outcome(const std::string& program, bool oneByOne, CInstance* self = nullptr) {
  Error_ResetState();
  g_exits = 0;
  const uint64_t before = VM_BranchCount();
  VM_Break().breakpointsSet = oneByOne;
  ScriptOptions o;
  o.mode = ScriptMode::Bytecode;
  o.self = self;
  ScriptRun r = RunScript(program, o);
  VM_Break().breakpointsSet = false;
  EXPECT_TRUE(r.compiled) << r.error << "\n" << program;  // (else both ways would agree on nothing)
  if (!r.compiled) return "does not compile: " + r.error;
  const char* report = Error_LastText();
  return r.output + "|" + std::to_string(g_exits) + "|" + (report ? report : "") + "|" +
         std::to_string(VM_BranchCount() - before);
}

// Runs stand for their instructions exactly: the same programs run instruction by instruction
// (as while a breakpoint is set) print the same, stop with the same report and pass the same
// number of branches, where operands change kind, indexes leave the range or wrap, arrays are
// shared, and there are more locals than the runs cache.
TEST_F(FusedTest, RunsDoWhatTheirInstructionsDoOneByOne) {
  RegisterCallTestBuiltins();
  RegisterMathsBuiltins();
  const char* const programs[] = {
      "var a, i, s; a = 1; s = 0; for (i = 0; i < 5; i += 1) { s = s + a * 2; if (i == 2) a = \"x\"; }",
      "var i, n; n = 0; for (i = 0; i < 5; i += 1) { n += 1; if (i == 2) i = \"x\"; } show_debug_message(n)",
      "var a, b, i; a[0] = 1; b = a; for (i = 0; i < 3; i += 1) b[i] = i + 10;"
      " show_debug_message(a[0]); show_debug_message(b[2])",
      "var a, i; a = 7; for (i = 0; i < 3; i += 1) a[i + 1] = a[i] + 1; show_debug_message(a[3])",
      "var a, i; i = 2.5; a[0] = 1; a[1] = 2; a[2] = 3; show_debug_message(a[i] + a[-i + 4])",
      "var a, i, j; i = 100000; j = 5; a[0] = 1; show_debug_message(a[i, j])",
      "var a, b; a = 3000000000; b[0] = 1; show_debug_message(b[a])",
      "var a, i; for (i = 0; i < 3; i += 1) a[i - 1] = i; show_debug_message(a[1])",
      "var a, i, j; a[0, 0] = 7; a[1, 2] = \"t\"; i = 1; j = 2; show_debug_message(a[i, j])",
      "var i, j; i = 1; j = 2; x[0, 0] = 7; x[1, 2] = 5; show_debug_message(x[i, j] + x[j - 1, i + 1])",
      // an element of a local at an index another local holds: fractional, past row 0, a text,
      // out of range; the element a text
      "var a, i, s; for (i = 0; i < 4; i += 1) a[i] = i; s = 0; for (i = 0; i < 4; i += 0.75)"
      " s = s * 2 + a[i]; i = 32001; a[1, 1] = 5; s += a[i]; show_debug_message(s)",
      "var a, i; a[0] = 1; i = \"0\"; show_debug_message(a[i] * 2)",
      "var a, i; a[0] = 1; i = 5; show_debug_message(a[i] * 2)",
      "var a, i, s; a[0] = \"t\"; i = 0; s = a[i] + 1;",
      // an element of a local written at an index another local holds: fractional, negative,
      // past row 0, a text, into a shared array, over a text element, into a local holding no
      // array, and an index that stops being a real
      "var a, b, i, s; b[0] = 1; a = b; for (i = 0; i < 3; i += 0.75) a[i] = i * 2; a[1] = \"t\";"
      " i = 1; a[i] = 9; i = 32001; a[i] = 4; s = a[0] + a[1] + a[2] + a[1, 1] + b[0]; show_debug_message(s)",
      "var a, i; i = -1; a[0] = 1; a[i] = 2;",
      "var a, i; a = 3; i = 2; a[i] = 5; show_debug_message(a[2] + a[0])",
      "var a, i; a[0] = 1; for (i = 0; i < 3; i += 1) { a[i] = i + 1; if (i == 1) i = \"2\"; }",
      // infinity, NaN and -0
      "var a, b, i; a = 1; for (i = 0; i < 400; i += 1) a *= 10; b = a - a; if (b < 1)"
      " show_debug_message(1); if (b != 0) show_debug_message(2); show_debug_message(-(b * 0 + 0))",
      "var i, s, t; t = \"x\"; s = 0; for (i = 0; i < 3; i += 1) s = t + test_text(test_fail(i * 2), i)",
      "var a, b, c, d, e, f, g, h, k, l, m, n, o, p, q, r, s, t, u, w; a = 1; b = 2; c = 3; d = 4;"
      " e = 5; f = 6; g = 7; h = 8; k = 9; l = 10; m = 11; n = 12; o = 13; p = 14; q = 15; r = 16;"
      " s = 0; w[3] = 1; for (t = 0; t < 4; t += 1) { w[t] = t * r; u = s + w[t]; s = u - q + p;"
      " if (t == 2) q = \"q\"; } show_debug_message(s)",
      // remainders, integer division and bitwise operators, with divisors that fail
      "var a, b, i, s; s = 0; a = -7.5; for (i = -4; i < 5; i += 1) { s += a mod (i + 0.5); s += i mod 3;"
      " s += -i div 2; b = (i | 6) ^ (i << 3); s += b >> 1; s += -0 mod 5; } show_debug_message(s)",
      "var a, i, s; s = 0; a = 0.00000000001; for (i = 0; i < 3; i += 1) s += i mod a; show_debug_message(s)",
      "var a, i, s; s = 0; a = 0.4; for (i = 0; i < 3; i += 1) s += i div a; show_debug_message(s)",
      "var a, i, s; s = 0; a = 2; for (i = 0; i < 3; i += 1) { s += i mod a; a -= 1; } show_debug_message(s)",
      // loops bounded by a local, which changes or stops being a real
      "var i, n, s; n = 7; s = 0; for (i = 0; i < n; i += 1) { s += i; n -= 0.5; } show_debug_message(s)",
      "var i, n, s; n = 5; s = 0; for (i = 0; i < n; i += 1) { s += i; if (i == 2) n = \"x\"; }",
      "var i, n, s; n = 0; s = 0; for (i = 9; i >= n; i -= 2) s += i; show_debug_message(s)",
      // two locals and a constant under two operators, either way round, until an operand turns
      // to text or a divisor to zero
      "var a, b, i, x, y; a = 3; b = 2; x = 0; y = 0; for (i = 0; i < 4; i += 1) { x = (x * b) - 1.5;"
      " y = y - (a mod 2); b -= 1; if (i == 2) a = \"t\"; } show_debug_message(x); show_debug_message(y)",
      "var a, b, i, x; a = 7; b = 3; x = 0; for (i = 0; i < 5; i += 1) { x = x + (a / b); x = (x div b) ^ 3;"
      " b -= 1; } show_debug_message(x)",
      // 2-D elements indexed by two locals, written from one or two operands and read alone or
      // after one: shared, missing, of the wrong kind, out of range, or dividing by zero
      "var g, h, i, j, k, s; k = 0.5; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { g[i, j] = k;"
      " g[i, j] = i - j; h = g; h[i, j] = k * i; if (i == 1) k = \"t\"; } s = 0;"
      " for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { s = 10 - g[i, j]; s = s / h[i, j]; }"
      " show_debug_message(s)",
      "var g, i, j, s; g[1, 1] = \"t\"; g[1, 0] = 2; s = 0; i = 1; for (j = 0; j < 2; j += 1) s = g[i, j];"
      " show_debug_message(s)",
      "var g, i, j, s; g = 3; i = 0; j = 0; s = 0; s += g[i, j]",
      "var g, i, j, s; g[0, 0] = 1; i = -1; j = 0; s = 0; s += g[i, j]",
      "var g, i, j; i = 2; for (j = 0; j < 40000; j += 20000) g[i, j] = i * j; show_debug_message(g[2, 0])",
      "var g, i, j; for (i = 0; i < 2; i += 1) for (j = 0; j < 2; j += 1) g[i, j] = i / j;",
      // the sum of two locals written, and an element added to a local: an operand turning to
      // text, an array shared or no array, the element a text, indexes negative or past the rows
      "var g, h, i, j, k; k = 0.5; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { h = g;"
      " h[i, j] = k + j; if (i == 1 && j == 2) k = \"t\"; } show_debug_message(h[2, 2])",
      "var g, i, j, k; k = 0.5; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { g[i, j] = i + k;"
      " if (i == 1 && j == 2) k = \"t\"; } show_debug_message(g[2, 2])",
      "var g, h, i, j, s, t; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) g[i, j] = i + j; h = g;"
      " h[1, 1] = -0.5; s = 0.25; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { t = s + g[i, j];"
      " s += h[i, j]; } show_debug_message(s); show_debug_message(t); h[2, 1] = \"t\"; i = 2; j = 1;"
      " t = s + h[i, j];",
      "var g, i, j, s, t; g[0, 0] = 1; i = 0; j = 0; s = \"t\"; t = 0; t = s + g[i, j];",
      "var g, i, j, s, t; g[0, 0] = 1; i = 0; j = 0; s = 2; t = \"t\"; t = s + g[i, j];",
      "var g, i, j, s; g[0, 0] = 1; i = 5; j = 0; s = 1; s += g[i, j];",
      "var g, i, j, k; i = 1; j = -1; k = 2; g[i, j] = i + k;",
      "var g, i, j; g = 5; i = 1; j = 2; g[i, j] = i + j; show_debug_message(g[1, 2])",
      // a row grown to the length of the row above, then written past its length with gaps
      "var g, i, j, s; for (i = 0; i < 3; i += 1) for (j = 0; j < 9; j += 1) g[i, j] = i + j; i = 3;"
      " j = 1; g[i, j] = 1; j = 6; g[i, j] = 2; j = 8; g[i, j] = 3; s = 0;"
      " for (j = 0; j < 9; j += 1) s = s * 4 + g[i, j]; show_debug_message(s);"
      " show_debug_message(array_length_2d(g, 3))",
      // a constant right operand of a real operator, in runs whose steps are evaluated: the left
      // operand negative, fractional, -0, past 32 bits, past 2^53, infinite or a text; divisors
      // of -1, a fraction, past 32 bits and zero
      "var a, i, s, t, u, w; a = -7.25; for (i = 0; i < 7; i += 1) { s = ((a * 3 + 1) mod 1000 - 2.5) / 4;"
      " t = (a - 2) mod -1 + 0; u = a * 2 mod 0.75 + 1; w = a * 3 mod 5000000000 + 1;"
      " show_debug_message(s); show_debug_message(t); show_debug_message(u); show_debug_message(w);"
      " if ((a mod 7) * 2 > 3) show_debug_message(\"big\"); a *= -100000; }"
      " a = 1; for (i = 0; i < 400; i += 1) a *= 10; s = (a * 2 + 1) mod 3; show_debug_message(s);"
      " a = -5; s = (a * 3 - 0) mod 5 * 1; show_debug_message(s)",
      "var a, s; a = 5; s = (a * 2 + 1) mod 0;",
      "var a, s; a = 5; s = (a * 2 + 1) / 0;",
      "var a, i, s; a = 2; s = 0; for (i = 0; i < 3; i += 1) { s = (a * 2 + 1) mod 3 - 1; if (i == 1) a = \"t\"; }",
  };
  for (const char* p : programs) EXPECT_EQ(Outcome(p, false), Outcome(p, true)) << p;
}

// Built-ins registered as running no other code, for calls made for their effect:
// test_note(...) notes its arguments, test_note_text(...) notes them and gives a text,
// test_note_report(x) notes x and reports an error the code goes on after, and
// test_note_fail(x) notes x and stops the code.
std::string g_notes;
void Note(int argc, const ScriptValue* args) { g_notes += qvtest::DescribeArguments(argc, args); }
// Outcome, with the arguments the noting built-ins below were called with.
std::string OutcomeWithNotes(const std::string& program, bool oneByOne) {
  g_notes.clear();
  return Outcome(program, oneByOne) + "|" + g_notes;
}

void RegisterNotingBuiltins() {
  int32_t unused = -1;
  if (Code_Function_Lookup("test_note", &unused)) return;
  const struct {
    const char* name;
    BuiltinRoutine routine;
  } routines[] = {
      {"test_note", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         Note(argc, args);
         r = ScriptValue_Real(argc);
       }},
      {"test_note_text", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         Note(argc, args);
         r = ScriptValue_String("text");
       }},
      {"test_note_report", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         Note(argc, args);
         Error_ReportRuntime("test_note_report :: reported", false);
         r = ScriptValue_Real(0);
       }},
      {"test_note_fail", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         Note(argc, args);
         VM_Error(VM_RunningState(), "test_note_fail :: refused");
         r = ScriptValue_Real(0);
       }},
  };
  for (const auto& e : routines) Code_Function_Register(e.name, e.routine, -1, BUILTIN_RUNS_NO_CODE);
  // The same, only reading their arguments: they may be lent texts.
  const char* const readingNames[] = {"test_note_read", "test_note_text_read", "test_note_report_read",
                                      "test_note_fail_read"};
  for (size_t i = 0; i < std::size(routines); ++i)
    Code_Function_Register(readingNames[i], routines[i].routine, -1,
                           BUILTIN_RUNS_NO_CODE | BUILTIN_BORROWS_ARGUMENTS);
}

// A built-in that runs no other code, called for its effect with arguments its run computes, is
// called from the stretch of runs: the same arguments, values, reports, stops and branch counts
// as one by one, for one to eight arguments, arguments that are no plain reals, a value that is
// a text, an error the code goes on after, one that stops it, and a built-in that may run code.
TEST_F(FusedTest, BuiltinCallsMadeForTheirEffectRunAsTheirInstructions) {
  RegisterCallTestBuiltins();
  RegisterNotingBuiltins();
  const char* const programs[] = {
      "var i, n; n = 0.5; for (i = 0; i < 4; i += 1) { a[i] = i * 3; test_note(n, 0, a[i], i + n); n += i; }"
      " show_debug_message(n)",
      "var i; for (i = 0; i < 3; i += 1) { test_note(i); test_note(i, 1, 2, 3, 4, 5, 6, i * 2); }",
      "var i, t; t = 1; for (i = 0; i < 4; i += 1) { test_note(t, i); if (i == 1) t = \"x\"; }",
      "var i; a[0] = 1; a[1] = \"t\"; for (i = 0; i < 3; i += 1) test_note(a[i], i);",
      "var i; for (i = 0; i < 3; i += 1) test_note_text(i, 2); show_debug_message(i)",
      "var i; for (i = 0; i < 3; i += 1) { test_note_report(i); test_note(i * 2); } show_debug_message(i)",
      "var i; for (i = 0; i < 4; i += 1) { test_note(i); if (i == 2) test_note_fail(i); }"
      " show_debug_message(i)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) { test_sum(i, 2); test_note(i, s); s += i; }"
      " show_debug_message(s)",
      // every argument one read (a local, a constant, an element of self's or other's array at
      // a local index), read into its slot: up to eight of them, then a local or an element that
      // is no plain real, an index out of range, a text value and reports
      "var i, n; n = 0.5; for (i = 0; i < 4; i += 1) { a[i] = i * 3; b[i] = -i; test_note(n, 0, a[i], b[i]);"
      " test_note(a[i], 1, 2, b[i], 4, n, 6, other.a[i]); n += i; } show_debug_message(n)",
      "var i, t; t = 2; a[0] = 1; a[1] = 2; for (i = 0; i < 3; i += 1) { test_note(a[i], t); t = \"x\"; }",
      "var i; a[0] = 1; a[2] = 3; for (i = 0; i < 4; i += 1) test_note(i, a[i]);",
      "var i; a[0] = 1; for (i = -1; i < 1; i += 1) test_note(i, a[i]);",
      "var i; a[0] = 1; a[1] = 2; i = 1.5; test_note(a[i], i); i = 32001; a[i] = 5; test_note(a[i], i)",
      "var i; a[0] = 1; a[1] = 2; for (i = 0; i < 2; i += 1) { test_note_text(a[i], i); test_note_report(i, a[i]); }"
      " show_debug_message(i)",
      "var i; a[0] = 1; a[1] = 2; for (i = 0; i < 2; i += 1) { test_note(a[i], i); if (i == 1) test_note_fail(i, a[i]); }",
  };
  for (const char* p : programs) EXPECT_EQ(OutcomeWithNotes(p, false), OutcomeWithNotes(p, true)) << p;
}

// test_weigh(...) notes its arguments and gives the sum of each real one times its place
// (1, 2, 3...): a built-in that runs no other code, whose value shows its arguments' order.
void RegisterWeighingBuiltin() {
  int32_t unused = -1;
  if (Code_Function_Lookup("test_weigh", &unused)) return;
  Code_Function_Register(
      "test_weigh",
      [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
        Note(argc, args);
        double s = 0;
        for (int i = 0; i < argc; ++i) s += args[i].kind == VALUE_REAL ? args[i].real * (i + 1) : 0;
        r = ScriptValue_Real(s);
      },
      -1, BUILTIN_RUNS_NO_CODE);
}

// Statements over locals, constants and the values of built-ins that run no other code (sums of
// calls, truths as arguments, tests of values) run as their instructions do one by one: the same
// arguments, values, reports, stops and branch counts, where a call gives a text with values of
// every stack type below it, a local read after a call or the local stored to is no plain real,
// an operator after the calls needs its report, and a call reports an error or stops the code.
TEST_F(FusedTest, StatementsOverBuiltinCallsRunAsTheirInstructions) {
  RegisterNotingBuiltins();
  RegisterWeighingBuiltin();
  const char* const programs[] = {
      "var i, j, s, n; s = 0; for (i = 0; i < 4; i += 1) for (j = 0; j < 3; j += 1) {"
      " n = test_weigh(i, j) + test_weigh(j) * 2 + test_weigh(i, 1, j) - test_weigh(-j, i + 0.5); s += n; }"
      " show_debug_message(s)",
      "var i, c, n; for (i = 0; i < 6; i += 1) { n = test_weigh(i mod 4); c = i mod 2;"
      " test_note(n == 3 || (c && n == 2), -i, !(n > 1), i); } show_debug_message(n)",
      "var i, k; k = 0; for (i = 0; i < 6; i += 1) if (test_weigh(i) + test_weigh(1) > 3) k += 1;"
      " show_debug_message(k)",
      "var i, k; k = 0; for (i = 0; i < 6; i += 1) if (test_weigh(i) > 2 && i != 4) k += test_weigh(k, i);"
      " show_debug_message(k)",
      // a text from a call, with values below it of each stack type
      "var i, s; for (i = 0; i < 3; i += 1) { s = test_note_text(i) + test_note_text(i + 1); } show_debug_message(s)",
      "var i; for (i = 0; i < 3; i += 1) test_note(test_weigh(i), test_note_text(i), i > 1, 2.5);",
      "var i, s; for (i = 0; i < 3; i += 1) s = 3 + test_weigh(i) + test_note_text(i);",
      "var i, s; for (i = 0; i < 3; i += 1) s = (i > 1) && test_note_text(i);",
      "var i, s; for (i = 0; i < 3; i += 1) s = test_weigh(i) == test_note_text(i); show_debug_message(s)",
      // a store over a text, a local that stops being a real between calls
      "var s, i; s = \"t\"; for (i = 0; i < 3; i += 1) s = test_weigh(i) + 1; show_debug_message(s)",
      "var i, t; t = 1; for (i = 0; i < 3; i += 1) { test_note(test_weigh(i) + t, i); if (i == 1) t = \"x\"; }",
      "var i, t, s; t = 2; for (i = 0; i < 3; i += 1) { s = t * test_weigh(i); if (i == 1) t = \"x\"; }"
      " show_debug_message(s)",
      // reports and stops in the middle of a statement; a zero divisor after the calls
      "var i, s; s = 1; for (i = 0; i < 3; i += 1) s = test_note_report(i) + test_weigh(i, s); show_debug_message(s)",
      "var i, s; s = 1; for (i = 0; i < 3; i += 1) s = test_weigh(s) + test_note_fail(i) * test_weigh(i);",
      "var s; s = test_weigh(1) / (test_weigh(0) * 0); show_debug_message(s)",
      "var s; s = test_weigh(1) mod test_weigh(0); show_debug_message(s)",
      // integer and bitwise operators, negation, eight arguments with values below them
      "var i, s; for (i = 0; i < 5; i += 1) { s = test_weigh((i + 1) mod 3, i & 1, i << 2, -i, i div 2) | 1;"
      " show_debug_message(s); }",
      "var i; for (i = 0; i < 2; i += 1) test_note(1, test_weigh(1, 2, 3, 4, 5, i, 7, 8), 3 - test_weigh(i), i);",
  };
  for (const char* p : programs) EXPECT_EQ(OutcomeWithNotes(p, false), OutcomeWithNotes(p, true)) << p;
}

// Loops whose every statement is over built-ins that run no other code (a sort's scans and
// swaps, nested counted loops, break and continue) run whole inside one register run, as their
// instructions do one by one: the same arguments, values, reports, stops and branch counts where
// a local is first written inside the loop, turns to a text part way (from a call, or written
// over a text), an operator after a store needs its report, and a call reports or stops.
TEST_F(FusedTest, LoopsCarriedByARegisterRunRunAsTheirInstructions) {
  RegisterNotingBuiltins();
  RegisterWeighingBuiltin();
  qvtest::RegisterScale("test_scale");
  const char* const programs[] = {
      "var i, p; p = 5; i = 0; while (test_scale(i, 2) < p) i += 1; show_debug_message(i)",
      // a sort's partition: t is first written inside the loop, in an if
      "var i, j, t, k; i = 0; j = 9; k = 0; while (i <= j) { while (test_scale(i) < 3) i += 1;"
      " while (test_scale(j) > 6) j -= 1; if (i <= j) { t = test_scale(i); test_note(i, j, t); i += 1;"
      " j -= 1; } k += 1; } show_debug_message(k); show_debug_message(t)",
      // nested counted loops, locals swapped between turns
      "var g, i, j, a, b, t, c, n, x; a = 1; b = 2; c = 0; for (g = 0; g < 3; g += 1) { for (i = 0; i < 4; i += 1)"
      " { x = (i + 3) mod 4; for (j = 0; j < 4; j += 1) { n = test_weigh(a, x, j) + test_weigh(i, j);"
      " test_note(b, n == 3 || (c && n == 2)); c = n mod 2; } } t = a; a = b; b = t; } show_debug_message(n)",
      "var i, s; s = 0; for (i = 0; i < 6; i += 1) { if (test_weigh(i) == 2) continue;"
      " if (test_weigh(i) > 4) break; s += test_weigh(i, s); } show_debug_message(s); show_debug_message(i)",
      // a local turned to a text by a call, then read; written over a text; never written
      "var i, t; t = 0; for (i = 0; i < 4; i += 1) { test_note(t, i); if (i == 1) t = test_note_text(i); }",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) { s += test_weigh(i); if (i == 2) s = test_note_text(i); }"
      " show_debug_message(s)",
      "var i, s; s = \"t\"; for (i = 0; i < 3; i += 1) { test_note(i); s = i * 2; } show_debug_message(s)",
      "var i, u, s; for (i = 0; i < 3; i += 1) s = test_weigh(i) + u;",
      // a zero divisor after a store, and reports and stops part way through a turn
      "var i, s, x; s = 0; for (i = 0; i < 4; i += 1) { s += test_weigh(i); x = 1 / (2 - i); test_note(x, s); }",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) { s += test_note_report(i) + 1; test_note(s); } show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) { s += test_weigh(i); if (s > 3) test_note_fail(s); }",
  };
  for (const char* p : programs) EXPECT_EQ(OutcomeWithNotes(p, false), OutcomeWithNotes(p, true)) << p;
  // The loop goes on after a routine bound anew part way (taken to run any code from then on):
  // the next turn calls the new one. (test_scale_loop is Scale under a name of its own, bound
  // again and made to run no other code before each run.)
  int32_t id = -1;
  if (!Code_Function_Lookup("test_scale_loop", &id)) {
    Code_Function_Register("test_scale_loop", qvtest::Scale, -1, BUILTIN_RUNS_NO_CODE);
    Code_Function_Register("test_rebind", [](ScriptValue& r, CInstance*, CInstance*, int, ScriptValue*) {
      Code_Function_SetRoutine("test_scale_loop", [](ScriptValue& v, CInstance*, CInstance*, int, ScriptValue* args) {
        v = ScriptValue_Real(args[0].real * 10);
      });
      r = ScriptValue_Real(0);
    }, 0, BUILTIN_RUNS_NO_CODE);
    Code_Function_Lookup("test_scale_loop", &id);
  }
  const char* rebinding =
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) { s += test_scale_loop(i, 2); if (i == 1) test_rebind(); }"
      " show_debug_message(s)";
  std::string outcomes[2];
  for (int k = 0; k < 2; ++k) {
    Code_Function_SetRoutine("test_scale_loop", qvtest::Scale);
    Code_Function_GetMutable(id)->runsNoCode = true;
    Code_Function_SetRealCall("test_scale_loop", qvtest::ScaleReals);
    qvtest::g_scaleRealCalls = 0;
    outcomes[k] = Outcome(rebinding, k == 1);
    if (k == 0) EXPECT_EQ(qvtest::g_scaleRealCalls, 2);  // the turns before the rebinding
  }
  EXPECT_EQ(outcomes[0], outcomes[1]);
  EXPECT_EQ(outcomes[0].substr(0, 6), "52\n|0|");
}

// Locals' texts lent to a built-in that only reads its arguments stay the locals': changed,
// replaced by reals, passed twice, below the arguments (kept on the stack), and with an error.
TEST_F(FusedTest, TextsLentToBuiltinCallsRunAsTheirInstructions) {
  RegisterNotingBuiltins();
  const char* const programs[] = {
      "var i, t, s; t = \"ab\"; s = 0; for (i = 0; i < 4; i += 1) { s += test_note_read(t, i);"
      " test_note_read(i, t); if (i == 1) t += \"c\"; if (i == 2) t = 5; } show_debug_message(t);"
      " show_debug_message(s)",
      "var i, t, s; t = \"x\"; for (i = 0; i < 3; i += 1) { s = t + test_note_text_read(t, t);"
      " test_note_read(t, s); t += s; } show_debug_message(t)",
      "var i, t, u; t = \"p\"; for (i = 0; i < 3; i += 1) { u = test_note_text_read(t, i);"
      " test_note_text_read(u, t); t = u + t; } show_debug_message(t)",
      "var i, t; t = \"q\"; for (i = 0; i < 2; i += 1) { test_note_report_read(t, i); test_note_read(i, t); }"
      " show_debug_message(t)",
      "var i, t; t = \"r\"; for (i = 0; i < 3; i += 1) { test_note_read(t, i); if (i == 1) test_note_fail_read(t); }",
  };
  for (const char* p : programs) EXPECT_EQ(OutcomeWithNotes(p, false), OutcomeWithNotes(p, true)) << p;
}

// Text built-ins as the library's are registered (running no code, only reading their
// arguments): test_char_at(t, i) the i-th character (from 1; "" outside), test_ord(t) the code
// of the first, test_length(t) the characters, test_upper(t) the text in capitals.
const char* TextOf(int argc, const ScriptValue* args) {
  return argc > 0 && args[0].kind == VALUE_STRING && args[0].str ? args[0].str : "";
}
void RegisterTextBuiltins() {
  int32_t unused = -1;
  if (Code_Function_Lookup("test_char_at", &unused)) return;
  const struct {
    const char* name;
    BuiltinRoutine routine;
  } routines[] = {
      {"test_char_at", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         const char* p = TextOf(argc, args);
         for (int i = argc > 1 ? static_cast<int>(args[1].real) : 0; i > 1 && *p; --i) UTF8_ReadChar(&p);
         const char* from = p;
         if (*p && (argc < 2 || args[1].real >= 1)) UTF8_ReadChar(&p);
         r = ScriptValue_String(std::string(from, p).c_str());
       }},
      {"test_ord", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         const char* p = TextOf(argc, args);
         r = ScriptValue_Real(*p ? UTF8_ReadChar(&p) : 0);
       }},
      {"test_length", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         r = ScriptValue_Real(UTF8_CountChars(TextOf(argc, args)));
       }},
      {"test_upper", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         std::string t = TextOf(argc, args);
         for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         r = ScriptValue_String(t.c_str());
       }},
  };
  for (const auto& e : routines)
    Code_Function_Register(e.name, e.routine, -1, BUILTIN_RUNS_NO_CODE | BUILTIN_BORROWS_ARGUMENTS);
}

// Texts held in statements over built-ins' values: a text one built-in makes and the next only
// reads, a local's text lent to them, scans over texts with characters of two and three bytes,
// empty texts, positions out of range, a text changed or made a real between calls, a text
// held below a later call's arguments, and hand-overs after a call that gives a text where a
// real is wanted, that reports an error or that stops the code.
TEST_F(FusedTest, TextsInStatementsOverBuiltinsRunAsTheirInstructions) {
  RegisterNotingBuiltins();
  RegisterTextBuiltins();
  const char* const programs[] = {
      "var t, j, c, s; t = \"a\xC3\xA9" "b \xE2\x82\xAC" "1\"; s = 0; for (j = -1; j <= 9; j += 1)"
      " { c = test_ord(test_char_at(t, j)); s = s * 3 + c; show_debug_message(c); } show_debug_message(s)",
      "var t, j, c; t = \"\"; for (j = 0; j < 3; j += 1) { c = test_ord(test_char_at(t, j)); show_debug_message(c);"
      " if (j == 1) t = \"xy\"; }",
      // changed, appended to and made a real between calls
      "var t, j, c; t = \"abcdefghijklmnopqrstuvwxyz\"; for (j = 1; j < 30; j += 1) { c = test_ord(test_char_at(t, j));"
      " show_debug_message(c); if (j == 18) t = \"\xC3\xA9\xC3\xA9\" + t; if (j == 24) t += \"\xE2\x82\xAC\";"
      " if (j == 28) t = 7; }",
      "var t, i, n; t = \"ab\xC3\xA9" "cd\"; for (i = 0; i < 4; i += 1) { n = test_length(t) + test_ord(t);"
      " show_debug_message(n); t = test_upper(t) + test_char_at(t, i); }",
      "var t, i; t = \"q\xC3\xA9q\"; for (i = 0; i < 4; i += 1) if (test_ord(test_char_at(t, i)) > 200)"
      " show_debug_message(i);",
      // a text held below a later call's arguments; its reader stops the code
      "var t, i; t = \"hello\"; for (i = 0; i < 3; i += 1) test_note_read(test_note(i), test_upper(t), i);",
      "var t, i; t = \"hi\"; for (i = 0; i < 3; i += 1) test_note_read(test_note_fail(i - 1), test_char_at(t, i));",
      // a text where a real is wanted, or handed to a built-in that keeps its arguments
      "var t, i, x; t = \"ab\"; for (i = 0; i < 2; i += 1) { x = test_char_at(t, i) + 1; show_debug_message(x); }",
      "var t, i, x; t = \"ab\"; for (i = 0; i < 2; i += 1) { x = test_note(test_char_at(t, i), i); }",
      "var t, i, w; t = \"ab\xC3\xA9\"; for (i = 0; i < 4; i += 1) { w = test_upper(test_char_at(t, i));"
      " show_debug_message(w); }",
      // the reader reports an error, or stops the code, with the made text and a lent one
      "var t, i; t = \"r\xC3\xA9\"; for (i = 0; i < 3; i += 1) test_note_report_read(test_char_at(t, i), t, i);"
      " show_debug_message(t)",
      "var t, i; t = \"rs\"; for (i = 0; i < 3; i += 1) if (test_note_fail_read(test_char_at(t, i), t) > 0)"
      " show_debug_message(i);",
      // a made text read twice by one call, and a lent local also read as a real
      "var t, i, c; t = \"ab\"; for (i = 0; i < 3; i += 1) { c = test_note_read(test_char_at(t, i), t, t);"
      " show_debug_message(c); }",
      "var t, i, c; t = 2; for (i = 0; i < 3; i += 1) { c = test_length(t) + t; show_debug_message(c);"
      " if (i == 1) t = \"x\"; }",
  };
  for (const char* p : programs) EXPECT_EQ(OutcomeWithNotes(p, false), OutcomeWithNotes(p, true)) << p;
}

// Loops that scan texts with the library's text built-ins, carried whole by one run: codes of
// characters of one, two and three bytes, positions out of range, empty texts and a real where a
// text is read, words copied out short and long and read by the next built-in, a text changed
// between the loop's runs; hand-overs mid-loop after a text (one a built-in keeps, one held below
// a call that reports), an error and a stop mid-loop.
TEST_F(FusedTest, TextScanningLoopsRunAsTheirInstructions) {
  RegisterNotingBuiltins();
  int32_t unused = -1;
  if (!Code_Function_Lookup("string_char_at", &unused)) InitStringFunctions();
  if (!Code_Function_Lookup("ds_map_create", &unused)) InitDsFunctions();
  const char* const programs[] = {
      "var t, j, c, s; t = \"a\xC3\xA9" "b \xE2\x82\xAC" "1\"; s = 0; j = -1;"
      " while (j <= 9) { c = ord(string_char_at(t, j)); s = (s * 3 + c) mod 1000003; j += 1; } show_debug_message(s)",
      "var t, u, j, s; t = \"\"; u = 5; s = 0; for (j = 0; j < 3; j += 1)"
      " s += ord(string_char_at(t, j)) + string_length(t) * 2 + ord(string_char_at(u, j)) + string_pos(\"5\", u) + 1;"
      " show_debug_message(s)",
      "var t, j, len, k, s; t = \"alpha be\xC3\xA9ta abcdefghijklmnopqrstuvwxyz x \xE2\x82\xAC\xE2\x82\xAC" "9\";"
      " len = string_length(t); j = 1; s = 0;"
      " while (j <= len) { k = j; while (j <= len && ord(string_char_at(t, j)) != 32) j += 1;"
      "  s = (s * 7 + string_length(string_copy(t, k, j - k)) * 100 + ord(string_copy(t, k + 1, 20))"
      "   + string_pos(string_copy(t, k, 2), t)) mod 1000003; j += 1; } show_debug_message(s)",
      "var t, i, j, s; t = \"ab\"; s = 0; for (i = 0; i < 3; i += 1) {"
      " for (j = 1; j <= 3; j += 1) s = (s * 5 + ord(string_char_at(t, j))) mod 1000003; t += \"\xC3\xA9\"; }"
      " show_debug_message(s)",
      // a map's id given to built-ins that read and that keep their arguments, then no map; a
      // local given to a built-in and an operator, then a text
      "var m, k, t, i, j; k = ds_map_create(); m = k; t = \"ab\xC3\xA9\"; for (i = 0; i < 3; i += 1) {"
      " for (j = 1; j <= 4; j += 1) if (ds_map_exists(m, string_char_at(t, j))) ds_map_replace(m,"
      " string_char_at(t, j), ds_map_find_value(m, string_char_at(t, j)) + 1); else ds_map_add(m, string_char_at(t, j), j);"
      " show_debug_message(ds_map_find_value(m, \"a\")); if (i == 1) m = 99; } ds_map_destroy(k)",
      "var u, t, j, n; u = 3; t = \"ab\"; n = 0; for (j = 0; j < 4; j += 1) { n += string_length(u) + u"
      " + ord(string_char_at(t, j)); if (j == 2) u = \"\xC3\xA9\"; } show_debug_message(n)",
      // a local's text given to built-ins that read it and to ones that keep it (a copy each),
      // then changed: the map keeps what it was given
      "var m, w, i, k, s; m = ds_map_create(); s = 0; for (i = 0; i < 12; i += 1) { w = chr(97 + i mod 3);"
      " if (i == 7) w = \"\xC3\xA9\xC3\xA9\"; if (ds_map_exists(m, w)) ds_map_replace(m, w, ds_map_find_value(m, w) + 1);"
      " else ds_map_add(m, w, 1); for (k = 0; k < 2; k += 1) { s += string_length(w) + ds_map_find_value(m, w);"
      " ds_map_replace(m, w, ds_map_find_value(m, w) + 1); } w += \"z\"; } show_debug_message(s);"
      " show_debug_message(ds_map_find_value(m, \"b\")); show_debug_message(ds_map_size(m)); ds_map_destroy(m)",
      // a text a built-in keeps, made in the run's room and not
      "var t, j; t = \"a\xC3\xA9\xE2\x82\xAC\"; for (j = 0; j < 5; j += 1) test_note(ord(string_char_at(t, j)), j);"
      " for (j = 0; j < 5; j += 1) test_note(string_char_at(t, j), j);",
      "var t, j; t = \"\xC3\xA9x\xE2\x82\xAC\"; for (j = 0; j < 4; j += 1)"
      " test_note_read(test_note_report_read(j), string_char_at(t, j), string_copy(t, 1, j));",
      // an error (a copy past the end) and a stop mid-loop
      "var t, j, n; t = \"abc\"; n = 0; for (j = 1; j < 7; j += 1) n += string_length(string_copy(t, j, 2));"
      " show_debug_message(n)",
      "var t, j, n; t = \"ab\xC3\xA9\"; n = 0; for (j = 0; j < 5; j += 1) { n += ord(string_char_at(t, j));"
      " if (j == 2) n += test_note_fail_read(string_char_at(t, j), n); } show_debug_message(n)",
  };
  for (const char* p : programs) {
    const std::string whole = OutcomeWithNotes(p, false);
    EXPECT_EQ(whole.find("does not compile"), std::string::npos) << whole;
    EXPECT_EQ(whole, OutcomeWithNotes(p, true)) << p;
  }
}

// Variables and arrays of self (bare names and `self.`) read and written inside runs: the same
// as one by one where they are plain reals, and where they are texts, never set, out of range,
// shared arrays, or names a declared global takes over.
TEST_F(FusedTest, VariablesOfSelfRunAsTheirInstructions) {
  RegisterCallTestBuiltins();
  const char* const programs[] = {
      "var i; n = 0; for (i = 0; i < 5; i += 1) n += i * 0.5; show_debug_message(n)",
      "var i; self.n = 1; for (i = 0; i < 5; i += 1) self.n = self.n * 2 - i; show_debug_message(n)",
      "var i, s; for (i = 0; i < 5; i += 1) a[i] = i * 3; s = 0; for (i = 0; i < 5; i += 1)"
      " s += a[i] - self.a[i]; show_debug_message(s + a[4])",
      "var i, j; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) g[i, j] = i * 10 + j;"
      " show_debug_message(g[2, 1] + g[1, 2])",
      // through an instance id: self's, then one that does not exist
      "var me, i; me = 100000; me.h = 1; for (i = 0; i < 3; i += 1) me.h = me.h * 2 + i;"
      " show_debug_message(h); me = 100005; me.h = 3; show_debug_message(me.h)",
      "var o, i; o = -1; for (i = 0; i < 3; i += 1) o.h = o.h * 2 + 1; o = -5; o.h = 0;"
      " for (i = 0; i < 3; i += 1) o.h = o.h - 1; show_debug_message(h); show_debug_message(o.h)",
      // elements and integer constants as a built-in's arguments
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) { b[i] = i + 0.5; s += test_sum(b[i], 2, -1, i); }"
      " show_debug_message(s)",
      // operands that are no plain reals
      "var i; n = 0; for (i = 0; i < 4; i += 1) { n += i; if (i == 1) n = \"t\"; }",
      "var i; a[1] = \"t\"; a[0] = 1; for (i = 0; i < 3; i += 1) a[0] += a[i];",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += never_set + i; show_debug_message(s)",
      "var i, s; a[0] = 1; s = 0; for (i = 0; i < 3; i += 1) s += a[i];",
      "var i; a[0] = 1; for (i = -1; i < 2; i += 1) a[i] = i;",
      // indexes past row 0 (a 1-D index of 32000 and more names a later row), past the int
      // range, and NaN
      "var i, s; s = 0; for (i = 31998; i < 32003; i += 1) { a[i] = i; s += a[i]; } show_debug_message(s + a[32001])",
      "var i, b, k, s; b = 1; for (i = 0; i < 400; i += 1) b *= 10; a[0] = 3; s = 0;"
      " for (i = 0; i < 2; i += 1) { k = b - b; s += a[k]; k = 3000000000 + i; s += a[k]; } show_debug_message(s)",
      // an array shared with a local is copied on its first write, as before
      "var i, b; a[0] = 1; b = a; for (i = 0; i < 3; i += 1) a[i] = i + 5;"
      " show_debug_message(b[0]); show_debug_message(a[2])",
      "globalvar gv; var i; gv = 1; for (i = 0; i < 4; i += 1) gv = gv * 3 + a0;"
      " show_debug_message(global.gv); show_debug_message(self.gv)",
      // elements at an index a local holds, read alone or before an operand and written from a
      // local or a constant: one not yet made, a text, an index that is a text, negative or
      // fractional, an array shared with a local, and other's
      "var i, x, c; for (i = 0; i < 4; i += 1) a[i] = i; c = a; for (i = 0; i < 4; i += 1) { x = a[i];"
      " x = a[i] * 2 + x; a[i] = x; b[i] = 7; } show_debug_message(a[3] + b[2] + c[3])",
      "var i, x; a[0] = 5; a[1] = \"t\"; for (i = 0; i < 2; i += 1) x = a[i]; show_debug_message(x)",
      "var i, x; a[0] = 5; i = \"0\"; x = a[i]; show_debug_message(x)",
      "var i, x; a[0] = 5; x = \"t\"; i = 0; x = a[i]; show_debug_message(x)",
      "var i, x; a[0] = 5; i = -1; x = a[i] - 1; show_debug_message(x)",
      "var i; a[0] = 5; i = -1; a[i] = 2;",
      "var i, x; a[0] = 5; a[1] = 6; i = 1.75; x = a[i]; a[i] = 1; show_debug_message(x + a[1])",
      "var i; for (i = 0; i < 3; i += 1) other.q[i] = i; show_debug_message(q[2])",
      // an element plus a local, and a local written to an element: the local a text or unset,
      // the element a text, an index past the first row or past any row
      "var i, x, y; y = 0.5; for (i = 0; i < 3; i += 1) { a[i] = i; x = a[i] + y; a[i] = x; y = x; }"
      " show_debug_message(a[2] + y)",
      "var i, x, y; a[0] = 1; y = \"t\"; i = 0; x = a[i] + y;",
      "var i, x, y; a[0] = \"t\"; y = 1; i = 0; x = a[i] + y;",
      "var i, x; x = \"t\"; i = 1; a[i] = x; show_debug_message(a[1])",
      "var i, x; a[0] = \"t\"; x = 2; i = 0; a[i] = x; show_debug_message(a[0] + 1)",
      "var i, x; i = 32001; x = 4; a[i] = x; x = a[i] + x; show_debug_message(x + a[1, 1])",
      "var i, x; i = 1000000000000; x = 4; a[i] = x;",
      "var i, x, y; a[0] = 1; y = 1; i = -0.5; x = a[i] + y; show_debug_message(x)",
      // stores whose value builds on itself step by step (reads, each with its operator, and
      // operators with a constant): a read turning to text, one never set, divisors of zero
      "var i; p = 7; q = 2; for (i = 0; i < 4; i += 1) { p = (p * 3 - q) mod 5 - i; other.r = other.r * 2 - p;"
      " show_debug_message(r); if (i == 2) q = \"t\"; }",
      "var i; p = 1; for (i = 0; i < 3; i += 1) p = p * 2 + unset_q; show_debug_message(p)",
      "var i; p = 1; for (i = 0; i < 3; i += 1) p = (p + i) / (1 - i);",
      "var i; p = 1; for (i = 0; i < 3; i += 1) p = (p + i) mod 0;",
      "var i; p = 1; q = 2; for (i = 0; i < 3; i += 1) { p = p mod q + 4; q -= 1; }",
      // two operands, one or both read by their own step (an element at a local's index,
      // self's variable), under an operator or a comparison: each turning to a text, an index
      // turning to a text or past the end
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) { a[i] = i * 2; n = i; if (a[i] < n + 1) s += 1;"
      " s = s + a[i] * n; if (n >= a[i]) s += 10; } show_debug_message(s)",
      "var i, s; a[0] = 1; a[1] = \"t\"; s = 0; for (i = 0; i < 2; i += 1) if (a[i] > 0) s += 1;",
      "var i, s; a[0] = 1; s = 0; for (i = 0; i < 3; i += 1) s = a[i] - 1;",
      "var i, s; a[0] = 1; a[1] = 2; s = 0; for (i = 0; i < 2; i += 1) { if (a[i] != s) s = a[i] * 3;"
      " if (i == 0) i = \"0\"; }",
      "var i, s; n = 1; s = 0; for (i = 0; i < 3; i += 1) { s = n + i; if (n < s) n += 1; if (i == 1) n = \"t\"; }",
      // an element at a local's index written with two operands: the array not yet made or
      // shared with another local, the element, an operand or the index turning to a text, an
      // index negative, fractional or past the first row, a division by zero
      "var i, a, b, c, s; s = 0.5; for (i = 0; i < 4; i += 1) { a[i] = i; b[i] = i + s; } c = a;"
      " for (i = 0; i < 4; i += 1) { a[i] += 1; b[i] = a[i] * s; a[i] = b[i] - a[i]; c[i] = c[i] + a[i]; }"
      " show_debug_message(a[3] + b[3] * 10 + c[3] * 100)",
      "var i, a; for (i = 0; i < 3; i += 1) a[i] = i + 2; show_debug_message(a[2])",
      "var i, a; a[0] = 1; a[1] = \"t\"; for (i = 0; i < 2; i += 1) a[i] += 1;",
      "var i, a, s; a[0] = 1; s = 2; for (i = 0; i < 2; i += 1) { a[i] = s * 3; s = \"t\"; }",
      "var i, a; a[0] = 1; i = \"0\"; a[i] = 1 + 2 * i;",
      "var i, a; a[0] = 1; i = -1; a[i] = a[0] + 1;",
      "var i, a; a[0] = 1; i = 0.75; a[i] = a[i] - 3; i = 32001; a[i] = a[0] + 4;"
      " show_debug_message(a[0] + a[1, 1])",
      "var i, a; a[0] = 1; for (i = 0; i < 2; i += 1) a[i] = a[0] / i;",
      // a local naming the instance holds a text, or no instance
      "var o; o = \"x\"; o.h = 1;",
      "var o, s; o = 100005; s = o.h + 1;",
  };
  for (const char* p : programs) EXPECT_EQ(Outcome(p, false), Outcome(p, true)) << p;
  Core_VariableUnsetIsError() = true;
  const char* unset = "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += never_set; show_debug_message(s)";
  EXPECT_EQ(Outcome(unset, false), Outcome(unset, true));
}

// A run that names a bare variable as self's finds the global once code compiled after it
// declares that name global, as the instructions would.
TEST_F(FusedTest, AGlobalDeclaredLaterTakesOverABareName) {
  const bool saved = Code_BytecodeMode();
  Code_SetBytecodeMode(true);
  CCode first("var i; for (i = 0; i < 3; i += 1) late = late * 2 + 1;", false);
  ASSERT_TRUE(first.Compile("first"));
  ScriptValue result{};
  CInstance* me = FakeWorld::ToInstance(self);
  ASSERT_TRUE(Code_Run(me, me, &first, &result));
  CCode second("globalvar late; late = 100;", false);
  ASSERT_TRUE(second.Compile("second"));
  ASSERT_TRUE(Code_Run(me, me, &second, &result));
  ASSERT_TRUE(Code_Run(me, me, &first, &result));
  Code_SetBytecodeMode(saved);
  ASSERT_NE(first.m_pVM, nullptr);
  ScriptValue global{}, own{};
  ASSERT_TRUE(Variable_GetGlobal(Code_Variable_FindUser("late"), -1, &global));
  ASSERT_TRUE(self->variables->Get(Code_Variable_FindUser("late"), -1, &own));
  EXPECT_EQ(global.real, 807);
  EXPECT_EQ(own.real, 7);
}

// Declared globals are read and written in the global store on every path (runs, instructions
// one by one, the tree interpreter): never in self's store of the same name, from a with body,
// as arrays, and with texts and reals taking turns.
TEST_F(FusedTest, GlobalsInLoopsReachTheGlobalStore) {
  struct Case {
    const char* program;
    const char* printed;
  } cases[] = {
      {"globalvar g; var i; g = 0; for (i = 0; i < 4; i += 1) g = g * 2 + i; self.g = 5;"
       " show_debug_message(g); show_debug_message(self.g)",
       "11\n5\n"},
      {"globalvar gk; gk = 0; with (all) gk += 100; show_debug_message(gk)", "100\n"},
      {"globalvar ga; var i, s; for (i = 0; i < 3; i += 1) ga[i] = i * 2; s = 0;"
       " for (i = 0; i < 3; i += 1) { ga[i] = ga[i] + 1; s += ga[i]; } show_debug_message(s)",
       "9\n"},
      {"globalvar gt; var i; gt = 1; for (i = 0; i < 3; i += 1) { if (i == 1) gt = \"t\";"
       " else if (i == 2) gt += \"u\"; else gt = gt + 1; } show_debug_message(gt)",
       "tu\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunAsSelf(c.program, ScriptMode::Bytecode, false), c.printed) << c.program;
    EXPECT_EQ(RunAsSelf(c.program, ScriptMode::Bytecode, true), c.printed) << c.program;
    EXPECT_EQ(RunAsSelf(c.program, ScriptMode::Tree, false), c.printed) << c.program;
  }
}

// `with` over several instances: each visit reads and writes that instance's own variables,
// and `other` the instance the with started from.
TEST_F(FusedTest, WithVisitsEachInstancesOwnVariables) {
  const int32_t v = Code_Variable_FindOrAdd("v");
  std::vector<FakeInstance*> visited;
  for (int32_t k = 1; k <= 3; ++k) visited.push_back(world.Add(100000 + k, 1));
  const char* program =
      "var i; t = 0; with (1) { for (i = 0; i < 3; i += 1) { v = v * 2 + i; w[i] = v; }"
      " other.t += w[2]; } show_debug_message(t); with (100002) show_debug_message(v + w[1])";
  auto run = [&](ScriptMode mode, bool oneByOne) {
    for (size_t k = 0; k < visited.size(); ++k) {
      const ScriptValue start = ScriptValue_Real(static_cast<double>(k + 1));
      visited[k]->variables->Set(v, -1, &start);
    }
    return RunAsSelf(program, mode, oneByOne);
  };
  EXPECT_EQ(run(ScriptMode::Bytecode, false), "60\n29\n");
  EXPECT_EQ(run(ScriptMode::Bytecode, true), "60\n29\n");
  EXPECT_EQ(run(ScriptMode::Tree, false), "60\n29\n");
}

// Elements of self's and of other's arrays in a with body (other: the instance the with started
// from), read alone or before a local and written from a local: each reaches its own instance's.
TEST_F(FusedTest, ElementsOfOtherInAWithBodyAreOthers) {
  for (int32_t k = 1; k <= 3; ++k) world.Add(100000 + k, 1);
  const char* program =
      "var i, x, y; for (i = 0; i < 3; i += 1) q[i] = i + 1; with (1) for (i = 0; i < 3; i += 1) {"
      " q[i] = i * 10; x = other.q[i]; y = other.q[i] + x; other.q[i] = y; x = q[i]; y = q[i] + x;"
      " q[i] = y; } show_debug_message(q[0] + q[1] * 100 + q[2] * 10000); with (100002)"
      " show_debug_message(q[2])";
  EXPECT_EQ(RunAsSelf(program, ScriptMode::Bytecode, false), "241608\n40\n");
  EXPECT_EQ(RunAsSelf(program, ScriptMode::Bytecode, true), "241608\n40\n");
  EXPECT_EQ(RunAsSelf(program, ScriptMode::Tree, false), "241608\n40\n");
}

// test_renew(): empties the caller's variables (h and a) and makes two others before `h`, so
// that the places h and a were kept in now hold those.
void RenewVariables(ScriptValue& result, CInstance* self, CInstance*, int, ScriptValue*) {
  CVariableList* store = FakeWorld::FromInstance(self)->variables;
  store->Clear();
  const ScriptValue filler = ScriptValue_Real(100), h = ScriptValue_Real(5);
  store->Set(Code_Variable_FindOrAdd("filler1"), -1, &filler);
  store->Set(Code_Variable_FindOrAdd("filler2"), -1, &filler);
  store->Set(Code_Variable_FindOrAdd("h"), -1, &h);
  result = ScriptValue_Real(0);
}

// test_renew_on_report(): registered as running no other code, it reports an error, and the
// error display (here the debugger's refresh) gives the caller a new store holding h = 5 and
// frees the old one.
FakeInstance* g_renewedOnReport = nullptr;
void ReplaceStore() {
  CVariableList* old = g_renewedOnReport->variables;
  g_renewedOnReport->variables = new CVariableList();
  const ScriptValue h = ScriptValue_Real(5);
  g_renewedOnReport->variables->Set(Code_Variable_FindOrAdd("h"), -1, &h);
  delete old;
}
void RenewOnReport(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) {
  Error_ReportRuntime("test_renew_on_report :: reported", false);
  result = ScriptValue_Real(0);
}
// test_compute(x): runs no other code and changes nothing.
void Compute(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(argc > 0 && args[0].kind == VALUE_REAL ? args[0].real * 2 : 0);
}

// Runs remember where they found an instance's variable; a built-in that empties the store
// (and so lets its places hold other variables) makes them look again, even one that runs no
// code of its own when an error it reports lets other code run. Across one that only
// computes they find the same variables.
TEST_F(FusedTest, VariablesAreFoundAnewAfterABuiltinRenewsTheStore) {
  int32_t unused = -1;
  if (!Code_Function_Lookup("test_renew", &unused)) {
    Code_Function_Register("test_renew", RenewVariables, 0);
    Code_Function_Register("test_renew_on_report", RenewOnReport, 0, BUILTIN_RUNS_NO_CODE);
    Code_Function_Register("test_compute", Compute, 1, BUILTIN_RUNS_NO_CODE);
  }
  ErrorHooks hooks{};
  hooks.debuggerRefresh = ReplaceStore;
  Error_SetHooks(&hooks);
  g_renewedOnReport = self;
  struct Case {
    const char* program;
    const char* output;
  } cases[] = {
      {"var i, s; h = 1; a[0] = 2; s = 0; for (i = 0; i < 3; i += 1) { s = s * 10 + h; self.h = h + 1;"
       " if (i == 0) test_renew(); } show_debug_message(s); show_debug_message(h)",
       "156\n7\n"},
      {"var i, s; h = 1; s = 0; for (i = 0; i < 3; i += 1) { s = s * 10 + h; test_renew_on_report(); }"
       " show_debug_message(s); show_debug_message(h)",
       "155\n5\n"},
      {"var i, s; h = 1; a[0] = 2; a[1] = 3; s = 0; for (i = 0; i < 4; i += 1) { s += test_compute(h) + a[i % 2];"
       " test_compute(a[0]); h += a[1]; a[i % 2] += 1; } show_debug_message(s); show_debug_message(h)",
       "58\n15\n"},
  };
  for (const Case& c : cases) {
    auto run = [&](bool oneByOne) {
      self->variables->Clear();
      Error_ResetState();
      ScriptOptions o;
      o.mode = ScriptMode::Bytecode;
      o.self = FakeWorld::ToInstance(self);
      VM_Break().breakpointsSet = oneByOne;
      const ScriptRun r = RunScript(c.program, o);
      VM_Break().breakpointsSet = false;
      return r.output;
    };
    EXPECT_EQ(run(false), c.output) << c.program;
    EXPECT_EQ(run(true), c.output) << c.program;
  }
  Error_SetHooks(nullptr);
}

// With bodies of runs go on from one instance to the next inside a stretch of runs (or, after a
// body that ends in an instruction, from the machine's loop): the same visits, values, reports
// and branch counts as one by one, over one, two and several instances, nested, through other,
// with break and continue, and past the pump.
TEST_F(FusedTest, WithBodiesOfRunsMatchTheInstructions) {
  RegisterCallTestBuiltins();
  Code_Constant_RegisterBuiltIns();  // all, self, other
  for (int32_t id : {100001, 100002}) world.Add(id, 1);
  for (int32_t id : {100003, 100004, 100005}) world.Add(id, 2);
  world.Add(100006, 3);
  const std::string start = "var i, k; k = 1; with (all) { v = k; t = 0; k += 2; } ";
  const char* const programs[] = {
      "with (1) { v = v * 3 + 1; other.t += v; } with (1) show_debug_message(v); show_debug_message(t)",
      "with (2) { v = v * 3 + 1; other.t += v; } with (2) show_debug_message(v); show_debug_message(t)",
      "with (3) { v = v * 3 + 1; other.t += v; } with (3) show_debug_message(v); show_debug_message(t)",
      "with (all) { v = (v * 3 + 1) mod 7; other.t += v; } show_debug_message(t)",
      "with (2) { with (1) { v += other.v; other.t += 1; } t += v mod 7; }"
      " with (all) show_debug_message(v + t * 1000)",
      "with (2) { if (v > 8) break; v += 5; } with (2) { if (v < 6) continue; v -= 1; }"
      " with (all) show_debug_message(v)",
      "with (100004) { v *= 2; with (other) t += v; } with (self) t += 1; show_debug_message(t)",
      "with (1) { v += 1; test_sum(v); } with (2) { test_sum(v); v += 1; } with (all) show_debug_message(v)",
      "with (2) { v += 1; if (v > 8) v = \"x\"; } with (2) show_debug_message(v)",
      "for (i = 0; i < 2000; i += 1) with (2) v = (v * 3 + 1) mod 1000; with (all) show_debug_message(v)",
  };
  for (const char* p : programs) {
    const std::string program = start + p;
    const std::string fused = Outcome(program, false, FakeWorld::ToInstance(self));
    EXPECT_EQ(fused, Outcome(program, true, FakeWorld::ToInstance(self))) << p;
    EXPECT_EQ(fused.find("does not compile"), std::string::npos) << fused;
  }
}

int g_pumpedAt = 0;
std::string g_pumpLog;

// The pump, reached at a with's step to its next instance, sees the code past the step and the
// next instance as self, as it does one by one.
TEST_F(FusedTest, ThePumpAtAWithStepSeesTheNextInstance) {
  for (int32_t id : {100001, 100002, 100003}) world.Add(id, 1);
  Script_SetHook(&ScriptHooks::pumpMessages, [] {
    const VMState* st = VM_RunningState();
    g_pumpedAt += VM_WordOpcode(st->code->Word(st->pc - 4)) == OP_POPENV;
    g_pumpLog += std::to_string(st->pc) + "/" + std::to_string(FakeWorld::FromInstance(st->self)->id) + " ";
  });
  const char* program = "var i; for (i = 0; i < 3000; i += 1) with (1) v += 1;";
  g_pumpedAt = 0;
  for (uint64_t at = 0; at < 5; ++at) {
    std::string logs[2];
    for (bool oneByOne : {false, true}) {
      g_pumpLog.clear();
      VM_SetBranchCount(at);
      VM_Break().breakpointsSet = oneByOne;
      ScriptOptions o;
      o.mode = ScriptMode::Bytecode;
      o.self = FakeWorld::ToInstance(self);
      RunScript(program, o);
      VM_Break().breakpointsSet = false;
      logs[oneByOne] = g_pumpLog;
    }
    EXPECT_EQ(logs[0], logs[1]) << at;
    EXPECT_FALSE(logs[0].empty());
  }
  EXPECT_GT(g_pumpedAt, 0);
}

// An error while the pump runs at a with's step stops the code, and the with is left. (Five
// branches a turn: the pump comes to each of them in turn.)
TEST_F(FusedTest, AnErrorWhileThePumpRunsAtAWithStepStopsTheCode) {
  for (int32_t id : {100001, 100002, 100003, 100004}) world.Add(id, 1);
  Script_SetHook(&ScriptHooks::pumpMessages, [] {
    const VMState* st = VM_RunningState();
    if (VM_WordOpcode(st->code->Word(st->pc - 4)) == OP_POPENV) VM_Error(VM_RunningState(), "stopped");
  });
  VM_SetCaptureErrors(true);
  for (bool oneByOne : {false, true}) {
    Core_ErrorState().pending = false;
    VM_Break().breakpointsSet = oneByOne;
    ScriptOptions o;
    o.mode = ScriptMode::Bytecode;
    o.self = FakeWorld::ToInstance(self);
    const ScriptRun r = RunScript("var n; n = 0; while (n < 100000) with (1) n += 1;", o);
    VM_Break().breakpointsSet = false;
    EXPECT_TRUE(Core_ErrorState().pending) << oneByOne;
    EXPECT_TRUE(r.compiled);
  }
  VM_SetCaptureErrors(false);
  Core_ErrorState().pending = false;
}

// test_destroy(id): marks the instance destroyed, as instance_destroy would.
void DestroyById(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (argc > 0) FakeWorld::Current()->MarkDestroyed(static_cast<int32_t>(args[0].real));
  result = ScriptValue_Real(0);
}

// An instance reached by id that a built-in destroys is no longer reached, fused or not.
TEST_F(FusedTest, AnInstanceDestroyedByABuiltinIsNoLongerReached) {
  int32_t unused = -1;
  if (!Code_Function_Lookup("test_destroy", &unused)) Code_Function_Register("test_destroy", DestroyById, 1);
  FakeInstance* target = world.Add(100001, 0);
  const char* program =
      "var o, i, s; o = 100001; o.h = 1; s = 0; for (i = 0; i < 4; i += 1) { s += o.h;"
      " if (i == 1) test_destroy(o); show_debug_message(s); }";
  auto run = [&](bool oneByOne) {
    target->markedDestroyed = false;
    Error_ResetState();
    g_exits = 0;
    ScriptOptions o;
    o.mode = ScriptMode::Bytecode;
    o.self = FakeWorld::ToInstance(self);
    VM_Break().breakpointsSet = oneByOne;
    const ScriptRun r = RunScript(program, o);
    VM_Break().breakpointsSet = false;
    const char* report = Error_LastText();
    return r.output + "|" + std::to_string(g_exits) + "|" + (report ? report : "");
  };
  const std::string fused = run(false);
  EXPECT_EQ(fused, run(true));
  EXPECT_EQ(fused.substr(0, 7), "1\n2\n|1|");
}

// Variables reached through a local that names an instance (`o.h`) share what they found last
// while the local names the same instance: a local that moves between instances, to one that
// does not exist and to a text, reads, writes and tests in one condition as one by one.
TEST_F(FusedTest, VariablesThroughALocalFollowTheInstanceItNames) {
  world.Add(100001, 0);
  world.Add(100002, 0);
  const char* const programs[] = {
      "var o, i, s; s = 0; for (i = 0; i < 9; i += 1) { o = 100000 + i mod 3; o.h = i; o.k = 10 - i; }"
      " for (i = 0; i < 12; i += 1) { o = 100000 + (i * 7) mod 3; o.h += o.k; if (o.h > 20 || o.h < 0 && o.k != 1)"
      " { o.k = -o.k; s += 1; } s = s * 3 + o.h; } show_debug_message(s); show_debug_message(h)",
      "var o, i, s; s = 0; h = 1; for (i = 0; i < 4; i += 1) { o = 100000 + i * 5; s += o.h; }",
      "var o, i; h = 1; for (i = 0; i < 3; i += 1) { o = 100000; if (i == 2) o = \"t\"; o.h = o.h * 2; }"
      " show_debug_message(h)",
      // both operands through the local, and the instance it names gone or a text
      "var o, i, s; s = 0; h = 1; k = 2; for (i = 0; i < 4; i += 1) { o = 100000; s += o.h; s = o.h * o.k + s;"
      " if (o.h < o.k) h += 2; if (i == 2) o = 100005; if (o.k != s) s -= 1; } show_debug_message(s)",
      "var o, i, s; s = 0; h = 1; for (i = 0; i < 3; i += 1) { o = 100000; if (i == 2) o = \"t\"; s = o.h + s; }",
      // stores of two operands into a variable through the local, of self and of other: the
      // local moving between instances, the stored variable, an operand or the local turning to
      // a text, the instance gone, an operand never set, a division by zero
      "var o, i, s; s = 0; for (i = 0; i < 9; i += 1) { o = 100000 + i mod 3; o.h = i; o.k = 2 - i; }"
      " for (i = 0; i < 12; i += 1) { o = 100000 + (i * 5) mod 3; o.h += o.k; o.k = o.h * 0.5; o.h = s - o.k;"
      " self.h = h + o.k; other.k = k * 2; s += o.h; } show_debug_message(s); show_debug_message(h + k)",
      "var o, i; h = 1; k = 2; for (i = 0; i < 4; i += 1) { o = 100000; o.h += o.k; if (i == 1) h = \"t\"; }",
      "var o, i; h = 1; k = 2; for (i = 0; i < 4; i += 1) { o = 100000; o.h = o.k + i; if (i == 1) k = \"t\"; }",
      "var o, i; h = 1; for (i = 0; i < 4; i += 1) { o = 100000; if (i == 2) o = \"t\"; o.h = o.h - 1; }"
      " show_debug_message(h)",
      "var o, i; h = 1; for (i = 0; i < 4; i += 1) { o = 100000 + i * 5; o.h = o.h + 1; } show_debug_message(h)",
      "var o, i; h = 1; for (i = 0; i < 3; i += 1) { o = 100000; o.h = o.h + never_set; }",
      "var o, i; h = 1; for (i = 0; i < 3; i += 1) { o = 100000; o.h = o.h / (1 - i); }",
  };
  for (const char* p : programs) {
    EXPECT_EQ(Outcome(p, false, FakeWorld::ToInstance(self)), Outcome(p, true, FakeWorld::ToInstance(self)))
        << p;
  }
}

// Whether a generated expression is of constants only (its only words the operators mod and div).
bool IsConstant(std::string e) {
  for (const char* word : {"mod", "div"})
    for (size_t at = e.find(word); at != std::string::npos; at = e.find(word)) e.erase(at, 3);
  for (char c : e)
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return false;
  return true;
}

// Random programs over locals, arrays and built-ins, with loops of a few turns, texts that make
// operands fall back and divisions (/, mod, div) that may fail: fused and one by one, they do
// the same.
TEST_F(FusedTest, RandomProgramsRunAsTheirInstructions) {
  RegisterCallTestBuiltins();
  std::mt19937 random(20261214);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const locals[] = {"a", "b", "c", "d"};
  std::function<std::string(int)> expr;
  // Mostly indexes the program filled; now and then one computed, which may be out of range.
  auto index = [&]() -> std::string {
    static const char* const within[] = {"0", "1", "2", "3", "i", "j"};
    return pick(20) ? within[pick(6)] : expr(3);
  };
  expr = [&](int depth) -> std::string {
    switch (depth > 2 ? pick(4) : pick(11)) {
      case 0: return locals[pick(4)];
      case 1: return std::to_string(pick(10));
      case 2: {
        // Tiny divisors sit either side of the divide-by-zero bound.
        static const char* const reals[] = {"0.5", "2.25", "-2.25", "0.00000000001", "0.0000000001", "9007199254740993"};
        return reals[pick(6)];
      }
      case 3: return pick(2) ? "i" : "j";
      case 4: return "v[" + index() + "]";
      case 5: return "w[" + index() + ", " + index() + "]";
      case 6: return "-" + expr(depth + 1);
      case 7: return "test_sum(" + expr(depth + 1) + ", " + expr(depth + 1) + ")";
      case 8: {
        if (pick(8) == 0) return "test_text(1)";
        static const char* const divisions[] = {" + ", " / ", " mod ", " div ", " | ", " << ",
                                                 " & ", " ^ ", " >> "};
        std::string left = expr(depth + 1);
        const int op = pick(9);
        const std::string right = expr(depth + 1);
        // The compiler computes an operator of two constants, and a division of them by zero
        // does not compile: such a division divides a local, at run time.
        const bool divides = op >= 1 && op <= 3;  // /, mod, div
        if (divides && IsConstant(left) && IsConstant(right)) left = locals[pick(4)];
        return "(" + left + divisions[op] + right + ")";
      }
      default: {
        static const char* const ops[] = {" + ", " - ", " * "};
        return "(" + expr(depth + 1) + ops[pick(3)] + expr(depth + 1) + ")";
      }
    }
  };
  // A comparison, a value's truth, or those negated and joined by and, or and xor.
  std::function<std::string(int)> condition = [&](int depth) -> std::string {
    switch (depth > 1 ? pick(2) : pick(6)) {
      case 0: {
        static const char* const tests[] = {" < ", " <= ", " == ", " != ", " >= ", " > "};
        return expr(1) + tests[pick(6)] + expr(1);
      }
      case 1: return expr(1);
      case 2: return "!(" + condition(depth + 1) + ")";
      default: {
        static const char* const joins[] = {" && ", " || ", " ^^ "};
        return "(" + condition(depth + 1) + joins[pick(3)] + condition(depth + 1) + ")";
      }
    }
  };
  std::function<std::string(int)> statement = [&](int depth) -> std::string {
    switch (depth > 1 ? pick(4) : pick(7)) {
      case 0: case 1: return std::string(locals[pick(4)]) + (pick(2) ? " = " : " += ") + expr(0) + "; ";
      case 2: return "v[" + std::to_string(pick(4)) + "] = " + expr(1) + "; ";
      case 3: {
        const std::string column = pick(2) ? std::to_string(pick(3)) : index();
        return "w[" + index() + ", " + column + "] = " + expr(pick(2)) + "; ";
      }
      case 4: {
        const char* v = depth == 0 ? "i" : "j";
        return std::string("for (") + v + " = 0; " + v + " < " + std::to_string(1 + pick(4)) + "; " +
               v + " += 1) { " + statement(depth + 1) + statement(depth + 1) + "} ";
      }
      case 5: return "if (" + condition(0) + ") " + statement(depth + 1);
      default:
        if (pick(12) == 0) return std::string(locals[pick(4)]) + " = \"t\"; ";
        return "show_debug_message(" + expr(0) + "); ";
    }
  };
  for (int n = 0; n < 400; ++n) {
    std::string program =
        "var a, b, c, d, i, j, v, w; a = 1; b = 2.5; c = -3; d = 0;"
        " for (i = 0; i < 5; i += 1) { v[i] = i; for (j = 0; j < 5; j += 1) w[i, j] = i - j; } i = 0; j = 0; ";
    for (int k = 0; k < 6; ++k) program += statement(0);
    program += "show_debug_message(a); show_debug_message(b); show_debug_message(c); show_debug_message(d);";
    ASSERT_EQ(Outcome(program, false), Outcome(program, true)) << program;
  }
}

TEST_F(FusedTest, EveryBranchIsCountedForTheMessagePump) {
  RegisterCallTestBuiltins();
  // 10000 turns of a not-taken bf and a b, then the taken bf; with a call in the loop the step
  // is taken outside a stretch of runs.
  for (const char* program :
       {"var n; n = 0; while (n < 10000) n += 1; show_debug_message(n)",
        "var n, s; n = 0; while (n < 10000) { s = test_sum(n); n += 1; } show_debug_message(n)"}) {
    const uint64_t before = VM_BranchCount();
    ScriptRun r = RunProgram(program, ScriptMode::Bytecode);
    EXPECT_EQ(r.output, "10000\n") << program;
    EXPECT_EQ(VM_BranchCount() - before, 20001u) << program;
  }
}

// The pump sees the code just past the branch it runs at, as it would instruction by instruction.


int g_pumps = 0;
int g_pumpsAfterBranch = 0;
void CheckPump() {
  ++g_pumps;
  const VMState* st = VM_RunningState();
  if (!st || st->pc < 4) return;
  const uint8_t op = VM_WordOpcode(st->code->Word(st->pc - 4));
  g_pumpsAfterBranch += op == OP_B || op == OP_BT || op == OP_BF;
}

TEST_F(FusedTest, MessagePumpRunsJustPastABranch) {
  Script_SetHook(&ScriptHooks::pumpMessages, CheckPump);
  g_pumps = g_pumpsAfterBranch = 0;
  // An odd number of branches per run: the second run meets the pump at the other branch of
  // each turn of the loop.
  RegisterCallTestBuiltins();
  for (int run = 0; run < 2; ++run) {
    ScriptRun r = RunProgram(
        "var i, s; s = 0; for (i = 0; i < 20000; i += 1) s += i * 2; show_debug_message(s)",
        ScriptMode::Bytecode);
    EXPECT_EQ(r.output, "399980000\n");
  }
  // The same with a call in the loop, whose step is taken outside a stretch of runs.
  for (int run = 0; run < 2; ++run) {
    ScriptRun r = RunProgram(
        "var i, s; s = 0; for (i = 0; i < 20000; i += 1) s += test_sum(i * 2); show_debug_message(s)",
        ScriptMode::Bytecode);
    EXPECT_EQ(r.output, "399980000\n");
  }
  // And with a test of a built-in's value, one register run ending in its branch.
  RegisterNotingBuiltins();
  RegisterWeighingBuiltin();
  const int pumpsBefore = g_pumps;
  ScriptRun tested = RunProgram(
      "var i, s; s = 0; for (i = 0; i < 20000; i += 1) if (test_weigh(i) >= 1) s += 2; show_debug_message(s)",
      ScriptMode::Bytecode);
  EXPECT_EQ(tested.output, "39998\n");
  // And a loop of loops carried whole by one register run, meeting the pump at each of its
  // branches in turn.
  for (int run = 0; run < 2; ++run) {
    ScriptRun nested = RunProgram(
        "var i, j, s; s = 0; for (i = 0; i < 200; i += 1) for (j = 0; j < " + std::to_string(100 + run) +
            "; j += 1) if (test_weigh(j) >= 1) s += 1; else s -= 1; show_debug_message(s)",
        ScriptMode::Bytecode);
    EXPECT_EQ(nested.output, run ? "19800\n" : "19600\n");
  }
  g_notes.clear();
  EXPECT_GE(g_pumps - pumpsBefore, 14);  // three branches a turn
  EXPECT_GE(g_pumps, 36);
  EXPECT_EQ(g_pumpsAfterBranch, g_pumps);
}

TEST_F(FusedTest, BreakpointInsideAFusedRunStopsThere) {
  RunProgram("", ScriptMode::Bytecode);  // registers show_debug_message
  Code_SetBytecodeMode(true);
  CCode code("var n, i; n = 0; for (i = 0; i < 3; i += 1) n += i * 2; show_debug_message(n)", false);
  ASSERT_TRUE(code.Compile("bp"));
  // The second push of the loop body (`i` in `n += i * 2`): the middle of a run.
  int32_t at = -1;
  for (int32_t o = 0; o < code.m_pVM->length; o += 4) {
    if (VM_WordOpcode(code.m_pVM->Word(o)) == OP_BF) {
      at = o + 12;
      break;
    }
  }
  ASSERT_GE(at, 0);
  ASSERT_TRUE(VM_SetBreakpoint(code.m_pVM, at));
  Script_SetHook(&ScriptHooks::pauseLoop, Pause);
  g_pauses = 0;
  VM_ArmBreakpoints();
  qvtest::CapturedOutput().clear();
  CInstance* me = FakeWorld::ToInstance(self);
  VM_Execute("bp", me, me, code.m_pVM, nullptr, nullptr, nullptr);
  EXPECT_EQ(g_pauses, 3);
  EXPECT_EQ(qvtest::CapturedOutput(), "6\n");
  // With the breakpoint gone the same code runs fused again, to the same result.
  VM_ClearBreakpoints();
  qvtest::CapturedOutput().clear();
  VM_Execute("bp", me, me, code.m_pVM, nullptr, nullptr, nullptr);
  EXPECT_EQ(g_pauses, 3);
  EXPECT_EQ(qvtest::CapturedOutput(), "6\n");
}

// ---- scripts: arguments as operands of runs, and computed values pushed for calls ----

template <int N>
bool CopyArgument(CInstance*, int32_t, ScriptValue* out) {
  ScriptValue_Copy(out, &Core_ScriptArguments()[N]);
  return true;
}

// Registers argument0 .. argument<count - 1> (at most four) as the tests' built-in variables,
// unless a test before registered them.
void RegisterArguments(int count) {
  constexpr BuiltinVariableGetter kCopies[] = {CopyArgument<0>, CopyArgument<1>, CopyArgument<2>, CopyArgument<3>};
  for (int k = 0; k < count; ++k) {
    const std::string name = "argument" + std::to_string(k);
    if (Variable_LookupBuiltIn(name.c_str()) < 0) Variable_RegisterBuiltIn(name.c_str(), kCopies[k], nullptr);
  }
}

// Scripts "f" (the first text), "g" (the second) from a script chunk, compiled in the mode given.
void LoadScripts(const char* f, const char* g, ScriptMode mode) {
  std::vector<uint8_t> form;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) form.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const char* texts[] = {"f", f, "g", g};
  u32(2);
  u32(12);
  u32(20);
  const size_t refs = form.size();
  form.resize(form.size() + 16);
  for (int i = 0; i < 4; ++i) {
    const uint32_t len = static_cast<uint32_t>(std::strlen(texts[i]));
    u32(len);
    const uint32_t at = static_cast<uint32_t>(form.size());
    std::memcpy(&form[refs + 4 * i], &at, 4);
    form.insert(form.end(), texts[i], texts[i] + len + 1);
  }
  static const FunctionLookupHooks hooks{
      [](const char* n) { return std::strcmp(n, "f") == 0 ? 0 : std::strcmp(n, "g") == 0 ? 1 : -1; },
      nullptr, nullptr};
  Code_Function_SetLookupHooks(&hooks);
  const bool saved = Code_BytecodeMode();
  Code_SetBytecodeMode(mode == ScriptMode::Bytecode);
  EXPECT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false));
  EXPECT_TRUE(Script_Prepare()) << f << "\n" << g;
  Code_SetBytecodeMode(saved);
}

TEST_F(FusedTest, ScriptsReadingTheirArgumentsMatchTheInterpreter) {
  RegisterArguments(2);
  struct Case {
    const char* f;
    const char* g;
    const char* program;
  } cases[] = {
      {"if (argument0 < 2) return argument0; return f(argument0 - 1) + f(argument0 - 2);", "",
       "show_debug_message(f(15)); show_debug_message(f(1.5)); show_debug_message(f(-3))"},
      // texts as arguments take the general path at every operand
      {"if (argument0 > argument1) return argument0; return argument1;",
       "var t; t = argument0 * 2 + argument1; return f(t, argument1 + 0.5) + t;",
       "show_debug_message(f(3, 7)); show_debug_message(f(\"b\", \"a\"));"
       " show_debug_message(f(\"a\", \"b\")); show_debug_message(g(2, 1)); show_debug_message(g(-1, 10))"},
      // values computed from arguments and locals, pushed for calls and returns
      {"return argument0 + argument1;",
       "var i, s; s = 0; for (i = 0; i < argument0; i += 1) s += f(i + 1, s * 2); return s;",
       "var k; k = 3; show_debug_message(g(k + 2)); show_debug_message(f(k, k - 1));"
       " show_debug_message(f(\"x\", \"y\")); show_debug_message(f(\"x\" + \"y\", \"z\"))"},
      // longer values pushed: elements of locals, integer constants, more than one operator
      {"var a; a[0] = 2; a[1] = 0.5; return a[0] * argument0 + a[1] - argument1 * 3;", "",
       "show_debug_message(f(4, 1)); show_debug_message(f(-1.5, 0.25) + f(1, 1))"},
      // a script that takes its locals only once a call that has its own returned
      {"var a; a = g(argument0); return a + g(a) + a;", "var t; t = argument0 * 3; return t;",
       "var k; k = f(2); show_debug_message(k); show_debug_message(f(k) + k)"},
      // every comparison of an argument with a constant, each reached through a script's own
      // calls (at the bound, too), an argument the call did not pass, and calls of scripts and
      // a built-in on an argument plus or minus a constant
      {"if (argument0 <= 1) return argument0 + 2; if (argument0 == 3) return 30 + f(argument0 - 1);"
       " if (argument0 != 4) return argument0 * f(argument0 - 1); show_debug_message(argument0 + 0.5);"
       " return 4 + f(argument0 - 1);",
       "if (argument1 > 0) return -1; if (argument0 >= 2.5) return g(argument0 + -1) + 1;"
       " if (argument0 > 0) return 7 + g(argument0 - 2); if (argument0 < -2) return f(argument0 + 9);"
       " return 2 + g(argument0 - 1.5);",
       "show_debug_message(f(6)); show_debug_message(f(0.5)); show_debug_message(g(4.5));"
       " show_debug_message(g(2)); show_debug_message(g(-0.5)); show_debug_message(g());"
       " show_debug_message(g(1, 2))"},
      // the same tests inside a loop
      {"var i, s; s = 0; for (i = 0; i < 3; i += 1) { if (argument0 > 2) s += 1; if (argument0 == 1)"
       " s += 10; if (argument0 <= 0) s += 100; if (argument0 < 1) s += 1000; if (argument0 >= 2)"
       " s += 10000; if (argument0 != 3) s += 100000; } return s;", "",
       "show_debug_message(f(0)); show_debug_message(f(1)); show_debug_message(f(2));"
       " show_debug_message(f(3)); show_debug_message(f(-1)); show_debug_message(f())"},
      // the same id read as an argument and pushed without operators
      {"var r; r = argument0; if (r == argument0) return argument0; return -1;", "",
       "show_debug_message(f(4)); show_debug_message(f(\"t\")); show_debug_message(f())"},
  };
  for (const Case& c : cases) {
    std::string out[2];
    g_exits = 0;
    for (ScriptMode mode : {ScriptMode::Bytecode, ScriptMode::Tree}) {
      LoadScripts(c.f, *c.g ? c.g : "return 0;", mode);
      ScriptRun r = RunProgram(c.program, mode);
      EXPECT_TRUE(r.compiled && r.ran) << c.program << "\n" << r.error;
      out[mode == ScriptMode::Tree] = r.output;
      Script_ReleaseAll();
    }
    EXPECT_EQ(out[0], out[1]) << c.f << "\n" << c.g << "\n" << c.program;
    EXPECT_EQ(g_exits, 0) << c.program;
  }
  Code_Function_SetLookupHooks(nullptr);
}

// Scripts that end without a value (real 0), called for their effect and for their value: from
// stretches of runs and from the machine's loop, with texts as arguments, an exit, a globalvar
// they write and a with at their end, run as their instructions one by one do.
TEST_F(FusedTest, ScriptsEndingWithoutAValueRunAsTheirInstructions) {
  RegisterArguments(1);
  struct Case {
    const char* f;
    const char* g;
    const char* program;
    const char* output;
  } cases[] = {
      {"total += argument0;", "var t; t = argument0 * 2; if (t > 5) exit; total += t;",
       "globalvar total; total = 0; var i, s; s = 0; for (i = 0; i < 6; i += 1) { f(i); g(i);"
       " s += f(i mod 2) + 1; s += g(i) * 2; } show_debug_message(total); show_debug_message(s)",
       "30\n6\n"},
      {"var t; t = argument0;", "total += 1; f(argument0); with (self) total += 2;",
       "globalvar total; total = 0; var i, a; a = \"x\"; for (i = 0; i < 3; i += 1) { f(a); g(a + \"y\");"
       " f(i); a += \"z\"; show_debug_message(f(a)); show_debug_message(a); } show_debug_message(total)",
       "0\nxz\n0\nxzz\n0\nxzzz\n9\n"},
  };
  for (const Case& c : cases) {
    LoadScripts(c.f, c.g, ScriptMode::Bytecode);
    for (bool oneByOne : {false, true}) {
      g_exits = 0;
      VM_Break().breakpointsSet = oneByOne;
      ScriptOptions o;
      o.mode = ScriptMode::Bytecode;
      o.self = FakeWorld::ToInstance(self);
      const ScriptRun r = RunScript(c.program, o);
      VM_Break().breakpointsSet = false;
      EXPECT_TRUE(r.compiled && r.ran) << c.program << "\n" << r.error;
      EXPECT_EQ(r.output, c.output) << c.program << (oneByOne ? " (one by one)" : "");
      EXPECT_EQ(g_exits, 0) << c.program;
    }
    Script_ReleaseAll();
  }
  Code_Function_SetLookupHooks(nullptr);
}

// Statements over built-ins' values inside called scripts, which run in the stretch of calls:
// finished there, and handed to the instructions part way (a text from a call) and stopped by
// an error in the middle, all as one by one.
TEST_F(FusedTest, StatementsOverBuiltinCallsInCalledScriptsRunAsTheirInstructions) {
  RegisterArguments(1);
  RegisterNotingBuiltins();
  RegisterWeighingBuiltin();
  struct Case {
    const char* f;
    const char* g;
    const char* program;
  } cases[] = {
      {"var t; t = test_weigh(argument0) + test_weigh(1) * 2; total += t;",
       "var s; s = test_note_text(argument0) + test_note_text(1); total += 1; return s;",
       "globalvar total; total = 0; var i, s; for (i = 0; i < 5; i += 1) { f(i); s = g(i); f(i + 1); }"
       " show_debug_message(total); show_debug_message(s)"},
      {"var t; t = test_weigh(argument0) + test_note_text(argument0); return t;",
       "var t; t = test_weigh(argument0) + test_note_fail(argument0) * 2; total += t;",
       "globalvar total; total = 0; var i; for (i = 0; i < 3; i += 1) { f(i); show_debug_message(total); g(i); }"},
  };
  for (const Case& c : cases) {
    LoadScripts(c.f, c.g, ScriptMode::Bytecode);
    std::string outputs[2];
    for (bool oneByOne : {false, true}) {
      g_notes.clear();
      VM_Break().breakpointsSet = oneByOne;
      ScriptOptions o;
      o.mode = ScriptMode::Bytecode;
      o.self = FakeWorld::ToInstance(self);
      const ScriptRun r = RunScript(c.program, o);
      VM_Break().breakpointsSet = false;
      EXPECT_TRUE(r.compiled) << c.program << "\n" << r.error;
      outputs[oneByOne] = r.output + "|" + r.error + "|" + g_notes;
    }
    EXPECT_EQ(outputs[0], outputs[1]) << c.program;
    Script_ReleaseAll();
  }
  Code_Function_SetLookupHooks(nullptr);
}

// Scripts whose only statement returns a value of their arguments and constants, which a call
// computes without a frame: with arguments not passed or passed past what the script reads, texts,
// a zero divisor (reported in the script), arguments pushed by the instructions, values below the
// arguments and no arguments at all, all as one by one.
TEST_F(FusedTest, ScriptsReturningAValueOfTheirArgumentsRunAsTheirInstructions) {
  RegisterCallTestBuiltins();
  RegisterArguments(4);
  struct Case {
    const char* f;
    const char* g;
    const char* program;
  } cases[] = {
      {"return argument0 * 2 + 1;", "return argument0 + argument2 - argument1 * 0.5 + argument3;",
       "var i, s; s = 0; for (i = 0; i < 6; i += 1) { s += f(i); s += g(i, s, 3, i mod 5); }"
       " show_debug_message(s); show_debug_message(g(1)); show_debug_message(g(1, 2, 3, 4, 5));"
       " show_debug_message(f(i) - g(i, 1, 2) * f(2))"},
      {"return argument0 + argument1;", "return argument0 / argument1;",
       "var t; t = \"x\"; show_debug_message(f(\"a\", \"b\")); show_debug_message(f(t, t));"
       " show_debug_message(f(2, 3) + g(6, 4)); show_debug_message(f(test_sum(1, 2), 3));"
       " show_debug_message(f(t + \"y\", \"z\")); show_debug_message(g(1, 0))"},
      {"return 7;", "return argument1;",
       "var a, s; a = 1; s = f() + g(a, a + 1) + g(a); show_debug_message(s); show_debug_message(f(a) * 2);"
       " show_debug_message(g(a, \"t\")); s = 0; repeat (3) s += g(s, s + 1); show_debug_message(s)"},
      {"return argument0 mod argument1 + (argument0 div 2);", "return -argument0 + (argument1 > 2);",
       "var i; for (i = -3; i < 4; i += 1) show_debug_message(f(i * 3.5, 4) + g(i, i)); show_debug_message(f(5, 0))"},
  };
  for (const Case& c : cases) {
    LoadScripts(c.f, c.g, ScriptMode::Bytecode);
    std::string outputs[2];
    for (bool oneByOne : {false, true}) {
      Error_ResetState();
      VM_Break().breakpointsSet = oneByOne;
      ScriptOptions o;
      o.mode = ScriptMode::Bytecode;
      const ScriptRun r = RunScript(c.program, o);
      VM_Break().breakpointsSet = false;
      EXPECT_TRUE(r.compiled) << c.program << "\n" << r.error;
      const char* report = Error_LastText();
      outputs[oneByOne] = r.output + "|" + r.error + "|" + (report ? report : "");
    }
    EXPECT_EQ(outputs[0], outputs[1]) << c.f << "\n" << c.g << "\n" << c.program;
    Script_ReleaseAll();
  }
  Code_Function_SetLookupHooks(nullptr);
}

// Scripts that store values of their arguments in locals and return a value of them, which a
// call computes without a frame: chains of locals, arguments not passed or passed past what the
// script reads, texts, a local read before it is written, zero divisors reported in the script,
// and a recursion whose frames fill a block of locals between the calls; all as one by one.
TEST_F(FusedTest, ScriptsKeepingValuesInLocalsRunAsTheirInstructions) {
  RegisterCallTestBuiltins();
  RegisterArguments(4);
  struct Case {
    const char* f;
    const char* g;
    const char* program;
  } cases[] = {
      {"var t; t = argument0 + argument2 - argument1 * 0.5 + argument3; return t;",
       "var a, b; a = argument0 - argument1; b = a * a + argument0; return a * b;",
       "var i, s; s = 0; for (i = 0; i < 6; i += 1) { s += f(i, s, 3, i mod 5); s += g(i, 2); }"
       " show_debug_message(s); show_debug_message(f(1)); show_debug_message(f(1, 2, 3, 4, 5));"
       " show_debug_message(g(f(1, 2), 3) - f(g(2, 1), 1)); show_debug_message(g(\"a\", \"b\"))"},
      {"var t, u; u = argument0; return t + u;", "var d; d = argument1; return argument0 / d;",
       "show_debug_message(f(2)); show_debug_message(g(6, 4)); show_debug_message(g(1, 0))"},
      {"var span; span = argument2 - argument1; return argument1 + (argument0 - argument1) mod span;",
       "var s; s = argument0; return s + argument1;",
       "var t; t = \"x\"; show_debug_message(f(17, 2, 7)); show_debug_message(g(\"a\", \"b\"));"
       " show_debug_message(g(1, 2)); show_debug_message(g(t, t)); show_debug_message(f(3, 1, 1))"},
      {"var k; k = argument0; if (k <= 0) return 0; return g(k, 1) + f(k - 1);",
       "var a; a = argument0 * argument1; return a + 0.5;", "show_debug_message(f(5000))"},
  };
  for (const Case& c : cases) {
    LoadScripts(c.f, c.g, ScriptMode::Bytecode);
    EXPECT_EQ(Outcome(c.program, false), Outcome(c.program, true)) << c.f << "\n" << c.g << "\n" << c.program;
    Script_ReleaseAll();
  }
  Code_Function_SetLookupHooks(nullptr);
}

// A built-in that runs no other code, called for its effect on a script's arguments read as they
// are (with a constant and an element of self's at a local index): the same arguments as the
// interpreter passes, where an argument is a text or was not passed.
TEST_F(FusedTest, BuiltinCallsOnArgumentsPassThemAsTheInterpreterDoes) {
  RegisterNotingBuiltins();
  RegisterArguments(2);
  const char* f = "var i; i = 0; a[0] = argument1; for (i = 0; i < 1; i += 1) test_note(argument0, 2, argument1, a[i]);"
                  " return 0;";
  const char* program = "f(1, 2); f(\"t\", 3); f(4, \"u\"); f(5);";
  std::string notes[2];
  for (ScriptMode mode : {ScriptMode::Bytecode, ScriptMode::Tree}) {
    g_notes.clear();
    LoadScripts(f, "return 0;", mode);
    const ScriptRun r = RunProgram(program, mode);
    EXPECT_TRUE(r.compiled && r.ran) << r.error;
    notes[mode == ScriptMode::Tree] = r.output + "|" + g_notes;
    Script_ReleaseAll();
  }
  EXPECT_EQ(notes[0], notes[1]);
  EXPECT_NE(g_notes.find("(1.000000,2.000000,2.000000,2.000000)"), std::string::npos) << g_notes;
  Code_Function_SetLookupHooks(nullptr);
}

// An argument's test against a constant, and a call on an argument plus a constant, where the
// argument is a text or an array: as one by one, whatever the instructions then report.
TEST_F(FusedTest, TestsAndCallsOnArgumentsThatAreNoRealsRunAsTheirInstructions) {
  RegisterArguments(1);
  LoadScripts("if (argument0 < 2) return 1; return f(argument0 - 1);",
              "if (argument0 == 5) return 0; return g(argument0 + 1);", ScriptMode::Bytecode);
  for (const char* program : {"show_debug_message(f(\"t\"))", "show_debug_message(g(\"t\"))",
                              "var a; a[0] = 1; show_debug_message(f(a))",
                              "var a; a[0] = 1; show_debug_message(g(a))",
                              "show_debug_message(f(4.5) + g(2))"})
    EXPECT_EQ(Outcome(program, false), Outcome(program, true)) << program;
  Script_ReleaseAll();
  // An argument handed back alone, and the sum of two calls' values, of every kind.
  RegisterArguments(2);
  LoadScripts("return argument0;", "return f(argument0) + f(argument1);", ScriptMode::Bytecode);
  for (const char* program : {"show_debug_message(g(1.5, 2))", "show_debug_message(g(\"a\", \"b\"))",
                              "show_debug_message(g(\"a\", 2))", "show_debug_message(g(1))",
                              "var a; a[0] = 1; show_debug_message(g(a, 1))"})
    EXPECT_EQ(Outcome(program, false), Outcome(program, true)) << program;
  Script_ReleaseAll();
  Code_Function_SetLookupHooks(nullptr);
}

// Calls whose values are each one read go straight into the argument slots: a built-in that
// runs no other code whose value the code uses (with a value computed before it below the
// arguments), a pure maths built-in, a built-in that may run code, and a script; the same
// values, reports, stops and branch counts as one by one where a read is no plain real.
TEST_F(FusedTest, CallsOfReadValuesRunAsTheirInstructions) {
  RegisterCallTestBuiltins();
  RegisterMathsBuiltins();
  RegisterNotingBuiltins();
  RegisterArguments(2);
  LoadScripts("return argument0 - argument1 * 2;", "return f(argument1, argument0) + 1;", ScriptMode::Bytecode);
  const char* const programs[] = {
      "var i, s, t; s = 0; t = 0.5; for (i = 0; i < 4; i += 1) s += test_note(i, t, 3) * test_note(t, s);"
      " show_debug_message(s)",
      "var i, s, t; s = 0; t = 1; for (i = 0; i < 4; i += 1) { s += test_note(t, i); if (i == 1) t = \"x\"; }"
      " show_debug_message(s)",
      "var i, s; s = 0; a[0] = 1; a[1] = \"t\"; for (i = 0; i < 3; i += 1) s += test_sum(a[i], i) + test_note(i, a[i]);"
      " show_debug_message(s)",
      "var i, s; s = \"\"; for (i = 0; i < 3; i += 1) s += test_note_text(i, s); show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) { s += test_note_report(i, s); } show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) s += 2 * test_note_fail(s, i);",
      "var i, s; s = 0; for (i = -2; i < 3; i += 1) s += floor(i / 4) + abs(i); show_debug_message(s)",
      "var i, s, t; s = 0; t = 2; for (i = 0; i < 5; i += 1) { s += f(i, t) + g(s, i); if (i == 2) t = \"x\"; }"
      " show_debug_message(s)",
      "var i, s, t; s = 0; t[0] = 1; for (i = 0; i < 3; i += 1) { s += f(s, i); if (i == 1) s = t; } show_debug_message(s)",
  };
  for (const char* p : programs) EXPECT_EQ(OutcomeWithNotes(p, false), OutcomeWithNotes(p, true)) << p;
  Script_ReleaseAll();
  Code_Function_SetLookupHooks(nullptr);
}

// Scripts loaded anew by a built-in while code runs: the calls after it reach the new ones,
// though the machine remembers the scripts it looked up across built-in calls.
TEST_F(FusedTest, ScriptsLoadedAnewWhileCodeRunsAreTheOnesCalled) {
  RegisterArguments(1);
  int32_t id = -1;
  if (!Code_Function_Lookup("test_reload", &id))
    Code_Function_Register("test_reload", [](ScriptValue& r, CInstance*, CInstance*, int, ScriptValue*) {
      LoadScripts("return argument0 * 2;", "return 20;", ScriptMode::Bytecode);
      r = ScriptValue_Real(0);
    }, 0);
  LoadScripts("return argument0;", "return 10;", ScriptMode::Bytecode);
  ScriptRun r = RunProgram(
      "var i; for (i = 0; i < 2; i += 1) { show_debug_message(f(i + 1) + g(1)); test_reload(); }",
      ScriptMode::Bytecode);
  EXPECT_EQ(r.output, "11\n24\n");
  Script_ReleaseAll();
  Code_Function_SetLookupHooks(nullptr);
}

// Runs keep the argument slot an id named when they were made; a built-in table registered
// anew, where the same id names another argument, has them made again.
TEST_F(FusedTest, RunsFollowABuiltinTableRegisteredAnew) {
  auto registerArguments = [](bool swapped) {
    Variable_ReleaseBuiltIns();
    Variable_RegisterBuiltIn(swapped ? "argument1" : "argument0",
                             swapped ? CopyArgument<1> : CopyArgument<0>, nullptr);
    Variable_RegisterBuiltIn(swapped ? "argument0" : "argument1",
                             swapped ? CopyArgument<0> : CopyArgument<1>, nullptr);
  };
  registerArguments(false);
  LoadScripts("return argument1 * 2;", "return 0;", ScriptMode::Bytecode);
  EXPECT_EQ(RunProgram("show_debug_message(f(3, 5))", ScriptMode::Bytecode).output, "10\n");
  registerArguments(true);  // f's id of argument1 now names argument0
  EXPECT_EQ(RunProgram("show_debug_message(f(3, 5))", ScriptMode::Bytecode).output, "6\n");
  registerArguments(false);
  Script_ReleaseAll();
  Code_Function_SetLookupHooks(nullptr);
}

// test_scale: qvtest::Scale, whose real call takes x >= 0 only.
using qvtest::g_scaleRealCalls;
using qvtest::Scale;
using qvtest::ScaleReals;
void RegisterScale() { qvtest::RegisterScale("test_scale"); }

// Calls of a built-in with a real call, taken or declined (a negative first argument), with up to
// eight arguments, run as their instructions do one by one (which always call the routine).
TEST_F(FusedTest, RealCallsOfBuiltinsRunAsTheirInstructions) {
  RegisterNotingBuiltins();
  RegisterScale();
  const char* const programs[] = {
      "var i, s; s = 0; for (i = -3; i < 4; i += 1) s += test_scale(i, 2) + test_scale(i); show_debug_message(s)",
      "var i, k; k = 0; for (i = -2; i < 3; i += 1) if (test_scale(i, i, 1) > 1) k += 1; show_debug_message(k)",
      "var i, s; for (i = -1; i < 2; i += 1) { s = test_scale(i, 1, 2, 3, 4, 5, 6, 7) - test_scale(1, i); test_note(s); }",
      "var i, t; t = 1; for (i = -1; i < 3; i += 1) { test_note(test_scale(i, 3) + t, i); if (i == 1) t = \"x\"; }",
  };
  for (const char* p : programs) {
    g_scaleRealCalls = 0;
    const std::string fused = OutcomeWithNotes(p, false);
    EXPECT_GT(g_scaleRealCalls, 0) << p;
    EXPECT_EQ(fused, OutcomeWithNotes(p, true)) << p;
  }
}

// A script's runs keep the built-ins they called while the table is unchanged; a real call set
// anew or dropped, or a routine bound anew (taken to run any code), is what the next run calls.
// (test_scale_bound is test_scale under a name of its own: this test rebinds it.)
TEST_F(FusedTest, RunsFollowABuiltinRoutineBoundAnew) {
  int32_t unused = -1;
  if (!Code_Function_Lookup("test_scale_bound", &unused))
    Code_Function_Register("test_scale_bound", Scale, -1, BUILTIN_RUNS_NO_CODE);
  RunProgram("show_debug_message(0)", ScriptMode::Bytecode);  // (registers the printing built-in)
  // Run by the runs, and one by one: the call instruction keeps its record as the runs do.
  for (const bool oneByOne : {false, true}) {
    Code_Function_SetRoutine("test_scale_bound", Scale);
    Code_Function_SetRealCall("test_scale_bound", ScaleReals);
    LoadScripts("var i, r; r = 0; for (i = 0; i < 3; i += 1) r += test_scale_bound(i, 2) + 1; return r;", "return 0;",
                ScriptMode::Bytecode);
    VM_Break().breakpointsSet = oneByOne;
    const char* program = "show_debug_message(f())";
    for (BuiltinRealCall realCall : {ScaleReals, BuiltinRealCall{nullptr}, ScaleReals}) {
      Code_Function_SetRealCall("test_scale_bound", realCall);
      g_scaleRealCalls = 0;
      EXPECT_EQ(RunProgram(program, ScriptMode::Bytecode).output, "9\n") << oneByOne;
      EXPECT_EQ(g_scaleRealCalls, realCall ? 3 : 0) << oneByOne;
    }
    Code_Function_SetRoutine("test_scale_bound", [](ScriptValue& r, CInstance*, CInstance*, int, ScriptValue* args) {
      r = ScriptValue_Real(args[0].real * 10);
    });
    g_scaleRealCalls = 0;
    EXPECT_EQ(RunProgram(program, ScriptMode::Bytecode).output, "33\n") << oneByOne;
    EXPECT_EQ(g_scaleRealCalls, 0) << oneByOne;
    VM_Break().breakpointsSet = false;
    Script_ReleaseAll();
  }
  Code_Function_SetLookupHooks(nullptr);
}

// Built-ins with each faster form, which take plain reals (and texts) only, and whose routine
// reports an error for what the faster form declines (stopping the code
// below -5): test_form_real, 2x by its real form (its routine reports a text; it keeps its
// arguments, so a local holding a text is never lent to it); test_form_call,
// 2x plus the other arguments by its real call, which takes x >= 0; test_form_text, the same by
// its text call, x being a text's length, and by its real call, which take x >= 0 too.
int g_formCalls = 0;  // the faster forms' calls taken
double FormArgument(const ScriptValue& v) {
  return v.kind == VALUE_STRING ? static_cast<double>(std::strlen(v.str ? v.str : "")) : v.real;
}
void FormRoutine(ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
  const double x = argc > 0 ? FormArgument(args[0]) : 0;
  if (x < -5) VM_Error(VM_RunningState(), "test_form :: refused");
  else if (x < 0 || (argc == 1 && args[0].kind != VALUE_REAL)) Error_ReportRuntime("test_form :: reported", false);
  double sum = 2 * x;
  for (int i = 1; i < argc; ++i) sum += FormArgument(args[i]);
  r = ScriptValue_Real(sum);
}
bool FormReals(const double* args, int32_t argc, double* result) {
  if (argc < 1 || args[0] < 0) return false;
  double sum = 2 * args[0];
  for (int32_t i = 1; i < argc; ++i) sum += args[i];
  *result = sum;
  ++g_formCalls;
  return true;
}
void RegisterFormBuiltins() {
  int32_t unused = -1;
  if (Code_Function_Lookup("test_form_real", &unused)) return;
  const uint32_t reading = BUILTIN_RUNS_NO_CODE | BUILTIN_BORROWS_ARGUMENTS;
  Code_Function_Register("test_form_real", FormRoutine, 1, BUILTIN_RUNS_NO_CODE);
  Code_Function_SetRealForm("test_form_real", [](double x) {
    ++g_formCalls;
    return 2 * x;
  });
  Code_Function_Register("test_form_call", FormRoutine, -1, reading);
  Code_Function_SetRealCall("test_form_call", FormReals);
  Code_Function_Register("test_form_text", FormRoutine, -1, reading);
  Code_Function_SetRealCall("test_form_text", FormReals);
  Code_Function_SetTextCall("test_form_text", [](const double* reals, const char* const* texts, int32_t argc,
                                                 BuiltinTextValue* out) {
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) {
      const double x = texts[i] ? static_cast<double>(std::strlen(texts[i])) : reals[i];
      if (i == 0 && x < 0) return false;
      sum += i == 0 ? 2 * x : x;
    }
    if (argc < 1) return false;
    out->real = sum;
    out->text = nullptr;
    ++g_formCalls;
    return true;
  });
}

// Each faster form declining (a text to a real form, a negative first argument) falls to the
// routine, whose values, error reports and stops are as one by one: in statements, in loops
// carried whole, in calls made for their effect, with texts lent, and through the call
// instruction. (Which calls take a faster form differs between the two, as it may.)
TEST_F(FusedTest, CallsByEachFormFallToTheRoutineAsTheirInstructions) {
  RegisterNotingBuiltins();
  RegisterFormBuiltins();
  const char* const programs[] = {
      "var i, s, t; s = 0; t = 3; for (i = 0; i < 4; i += 1) { s += test_form_real(t); if (i == 1) t = \"ab\"; }"
      " show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += test_form_real(i + 0.5) * 2; show_debug_message(s)",
      "var i, s; s = 0; for (i = -2; i < 3; i += 1) s += test_form_call(i, 1); show_debug_message(s)",
      "var i, s; s = 0; for (i = 2; i > -9; i -= 3) s = s * 2 + test_form_call(i); show_debug_message(s)",
      "var i; for (i = -2; i < 3; i += 1) test_form_call(i, i, 2); show_debug_message(i)",
      "var i; for (i = 4; i > -9; i -= 4) test_form_text(i); show_debug_message(i)",
      "var i, s; s = 0; for (i = -2; i < 3; i += 1) s += test_form_text(i, 1) + test_form_call(i + 1);"
      " show_debug_message(s)",
      "var t, i, s; t = \"abc\"; s = 0; for (i = -2; i < 3; i += 1) s += test_form_text(t, i) + test_form_text(i, t);"
      " show_debug_message(s)",
      "var t, i, s; t = \"abc\"; s = 0; for (i = 0; i < 3; i += 1) { s += test_form_text(i - 1, t); if (i == 1) t = 4; }"
      " show_debug_message(s)",
  };
  for (const char* p : programs) {
    g_formCalls = 0;
    const std::string fused = Outcome(p, false);
    EXPECT_GT(g_formCalls, 0) << p;
    EXPECT_EQ(fused, Outcome(p, true)) << p;
  }
}

// Lists' elements and grids' cells read and written in register runs (found without the
// built-ins' calls where those would read or write a plain real) do what the instructions do one
// by one: positions outside, negative, fractional and too large for the quick rounding, ids of no
// container, a text or a marked element read or written over, and containers grown, shrunk,
// resized or destroyed by a call inside the loop. Each run starts from no containers.
TEST_F(FusedTest, ContainerElementsInRegisterRunsRunAsTheirInstructions) {
  RegisterNotingBuiltins();
  int32_t unused = -1;
  if (!Code_Function_Lookup("ds_list_create", &unused)) InitDsFunctions();
  const std::string list = "l = ds_list_create(); for (i = 0; i < 6; i += 1) ds_list_add(l, i * 10 + 1);";
  const std::string grid = "g = ds_grid_create(3, 3); for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1)"
                           " ds_grid_set(g, i, j, i * 3 + j + 1);";
  const std::string programs[] = {
      // the common accesses: a partition's scans and swaps
      "var l, i, j, p, t; " + list + " p = 31; i = 0; j = 5; while (i <= j) {"
      " while (ds_list_find_value(l, i) < p) i += 1; while (ds_list_find_value(l, j) > p) j -= 1;"
      " if (i <= j) { t = ds_list_find_value(l, i); ds_list_replace(l, i, ds_list_find_value(l, j));"
      " ds_list_replace(l, j, t); i += 1; j -= 1; } } for (i = 0; i < 6; i += 1) test_note(ds_list_find_value(l, i));",
      // positions outside, negative and fractional (halves to even); ids of no list; huge positions
      "var l, i, s; " + list + " s = 0; for (i = -3; i < 9; i += 1) { test_note(ds_list_find_value(l, i / 2));"
      " s += ds_list_find_value(l, i); } show_debug_message(s)",
      "var l, i, s; " + list + " s = 0; for (i = -2; i < 3; i += 1) s += ds_list_find_value(i + l + 0.4, 1);"
      " show_debug_message(s)",
      "var l, i; " + list + " for (i = 0; i < 3; i += 1) { test_note(ds_list_find_value(l, i * 10000000000));"
      " ds_list_replace(l, i * 3000000000, 5); ds_list_set(l, i + 6.5, i); } test_note(ds_list_size(l));",
      // a text and a marked element read and written over; the mark goes with the real written
      "var l, m, i, t; " + list + " m = ds_list_create(); ds_list_add(l, m); ds_list_mark_as_list(l, 6);"
      " ds_list_replace(l, 2, \"two\"); for (i = 0; i < 7; i += 1) { t = ds_list_find_value(l, i); test_note(t);"
      " if (i == 2) ds_list_replace(l, i, i); } for (i = 5; i < 7; i += 1) ds_list_replace(l, i, -i);"
      " ds_list_destroy(l); test_note(ds_list_size(m));",
      "var l, i, s; " + list + " ds_list_set(l, 3, \"x\"); s = 0; for (i = 0; i < 6; i += 1)"
      " s += ds_list_find_value(l, i); show_debug_message(s)",
      // a list grown, shrunk, cleared and destroyed by calls inside the loop
      "var l, i, s; " + list + " s = 0; for (i = 0; i < 40; i += 1) { ds_list_add(l, i); s += ds_list_find_value(l, i);"
      " ds_list_replace(l, i + 1, s); } show_debug_message(s)",
      "var l, i, s; " + list + " s = 0; for (i = 0; i < 6; i += 1) { s += ds_list_find_value(l, 4);"
      " if (i == 1) ds_list_delete(l, 0); if (i == 3) ds_list_clear(l); } show_debug_message(s)",
      "var l, i, s; " + list + " s = 0; for (i = 0; i < 5; i += 1) { s += ds_list_find_value(l, i);"
      " ds_list_replace(l, i, 0); if (i == 2) ds_list_destroy(l); } show_debug_message(s)",
      // grids: positions outside and fractional, a text cell, a resize and a destroy part way
      "var g, i, j, s; " + grid + " s = 0; for (i = -1; i < 4; i += 1) for (j = -1; j < 5; j += 1)"
      " s += ds_grid_get(g, i, j / 2) * 10 + ds_grid_get(g - 0.4, j, i); show_debug_message(s)",
      "var g, i, j, t; " + grid + " ds_grid_set(g, 1, 1, \"c\"); for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1)"
      " { t = ds_grid_get(g, i, j); test_note(t); ds_grid_set(g, j, i, i - j); } test_note(ds_grid_get(g, 1, 1));",
      "var g, i, j, s; " + grid + " s = 0; for (i = 0; i < 3; i += 1) { for (j = 0; j < 3; j += 1) {"
      " s += ds_grid_get(g, i, j); ds_grid_set(g, j, i, s); } if (i == 0) ds_grid_resize(g, 2, 4); }"
      " show_debug_message(s)",
      "var g, i, s; " + grid + " s = 0; for (i = 0; i < 3; i += 1) { s += ds_grid_get(g, i, i);"
      " ds_grid_set(g, i, 0, 9); if (i == 1) ds_grid_destroy(g); } show_debug_message(s)",
  };
  for (const std::string& p : programs) {
    std::string outcomes[2];
    for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
      Ds_FreeAll();
      outcomes[oneByOne] = OutcomeWithNotes(p, oneByOne == 1);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << p;
  }
  // ds_list_find_value bound anew part way through a loop is the routine the next turn calls,
  // never the element found in line. (The table's record is put back after.)
  int32_t id = -1;
  Code_Function_Lookup("ds_list_find_value", &id);
  const BuiltinFunction saved = *Code_Function_Get(id);
  if (!Code_Function_Lookup("test_rebind_find", &unused))
    Code_Function_Register("test_rebind_find", [](ScriptValue& r, CInstance*, CInstance*, int, ScriptValue* args) {
      Code_Function_SetRoutine("ds_list_find_value", [](ScriptValue& v, CInstance*, CInstance*, int, ScriptValue* a) {
        v = ScriptValue_Real(a[1].real * 100);
      });
      r = ScriptValue_Real(0);
    }, 0, BUILTIN_RUNS_NO_CODE);
  const std::string rebinding = "var l, i, s; " + list + " s = 0; for (i = 0; i < 4; i += 1) {"
                                " s += ds_list_find_value(l, i); if (i == 1) test_rebind_find(); } show_debug_message(s)";
  std::string outcomes[2];
  for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
    Ds_FreeAll();
    *Code_Function_GetMutable(id) = saved;
    ++Core_BuiltinTable().changes;
    outcomes[oneByOne] = Outcome(rebinding, oneByOne == 1);
  }
  *Code_Function_GetMutable(id) = saved;
  ++Core_BuiltinTable().changes;
  Ds_FreeAll();
  EXPECT_EQ(outcomes[0], outcomes[1]);
  EXPECT_EQ(outcomes[0].substr(0, 7), "512\n|0|");  // 1 + 11, then 200 + 300
  // With the trace on, every access is a call the log names.
  qvtest::CaptureConsole log(&Core_GeneralLog());
  VM_SetTrace(true);
  const std::string traced = Outcome(programs[0], false);
  VM_SetTrace(false);
  Ds_FreeAll();
  EXPECT_EQ(traced, Outcome(programs[0], false));
  size_t named = 0;
  for (size_t at = log.text.find("func call = ds_list_"); at != std::string::npos;
       at = log.text.find("func call = ds_list_", at + 1))
    ++named;
  Ds_FreeAll();
  EXPECT_EQ(named, 24u);  // the create, 6 adds, 11 accesses of the partition, 6 reads
}

TEST_F(FusedTest, TestsOnArgumentsCountTheirBranchesAndMeetThePump) {
  RegisterArguments(1);
  LoadScripts("if (argument0 > 2.5) return 1; return 0;", "return 0;", ScriptMode::Bytecode);
  Script_SetHook(&ScriptHooks::pumpMessages, CheckPump);
  g_pumps = g_pumpsAfterBranch = 0;
  const uint64_t before = VM_BranchCount();
  // Per turn: the loop's test and its jump back, and the script's test.
  ScriptRun r = RunProgram(
      "var i, s; s = 0; for (i = 0; i < 5000; i += 1) s += f(i mod 5); show_debug_message(s)",
      ScriptMode::Bytecode);
  EXPECT_EQ(r.output, "2000\n");
  EXPECT_EQ(VM_BranchCount() - before, 3u * 5000 + 1);
  EXPECT_GE(g_pumps, 3);
  EXPECT_EQ(g_pumpsAfterBranch, g_pumps);
  Script_ReleaseAll();
  Code_Function_SetLookupHooks(nullptr);
}

// Breakpoints the message pump sets on every instruction: from then on the code stops before
// each instruction it runs, fused or one by one. (Runs go on past a branch without a second look
// at the flags only when the pump did not run there.)
int g_stops = 0;
void BreakEverywhereOnce() {
  if (g_pumps++ > 0) return;
  for (VMBuffer* code : {VM_RunningState()->code, Script_Data(0)->m_pCode->m_pVM})
    for (int32_t o = 0; o < code->length; o += 4) VM_SetBreakpoint(code, o);
  VM_ArmBreakpoints();
}

TEST_F(FusedTest, BreakpointsThePumpSetsStopTheNextInstruction) {
  RegisterArguments(1);
  // Past the script's test, taken or not, a run computes what it returns.
  LoadScripts("if (argument0 < 2.5) return argument0 * 2; return argument0 + 1;", "return 0;",
              ScriptMode::Bytecode);
  Script_SetHook(&ScriptHooks::pumpMessages, BreakEverywhereOnce);
  Script_SetHook(&ScriptHooks::pauseLoop, [](VMState*) { ++g_stops; });
  // Three branches a turn (the loop's jump back and test, the script's test) over five values
  // of the argument: each start meets the pump at another branch of another turn.
  for (uint64_t start = 0; start < 15; ++start) {
    int stops[2] = {0, 0};
    for (bool oneByOne : {false, true}) {
      g_pumps = g_stops = 0;
      VM_SetBranchCount(VM_BRANCHES_PER_PUMP - 20 - start);  // both meet the pump alike
      VM_Break().breakpointsSet = oneByOne;
      ScriptRun r = RunProgram(
          "var i, s; s = 0; for (i = 0; i < 20; i += 1) s += f(i mod 5); show_debug_message(s)",
          ScriptMode::Bytecode);
      VM_ClearBreakpoints();
      EXPECT_EQ(r.output, "60\n");
      stops[oneByOne] = g_stops;
    }
    EXPECT_GT(stops[0], 0);
    EXPECT_EQ(stops[0], stops[1]) << "from branch " << start;
  }
  Script_ReleaseAll();
  Code_Function_SetLookupHooks(nullptr);
}

}  // namespace


// Built-ins whose arguments a fused run computes get them in order, whatever they return, and an
// error inside one unwinds what lies on the stack below the call.
TEST_F(FusedTest, BuiltinCallsWithComputedArguments) {
  RegisterCallTestBuiltins();
  struct Case {
    const char* program;
    const char* output;
  } cases[] = {
      // weights 1, 2, 3 show the order: -i + 2 * (2 * i) + 3 * 0.5
      {"var i, s; s = 0; for (i = 0; i < 5; i += 1) s += test_sum(-i, i * 2, 0.5); show_debug_message(s)",
       "37.5\n"},
      {"var i; i = 2; show_debug_message(test_text(-i) + \"!\")", "text!\n"},
      {"var a, i; a = 3; i = 1; if (test_sum(a - i) > 1) show_debug_message(\"yes\")", "yes\n"},
      // stores of what calls left on the stack: reals, texts, and over a local holding a text
      {"var i, s; i = 2; s = test_sum(i) * test_sum(-i, 1) + 1; show_debug_message(s)", "1\n"},
      {"var s, t; t = \"a\"; s = t + test_text(1); show_debug_message(s)", "atext\n"},
      {"var s; s = \"x\"; s = test_sum(1) + test_sum(2); show_debug_message(s)", "3\n"},
      // an operator over the two results keeps their order
      {"var s; s = test_sum(5) - test_sum(2); show_debug_message(s)", "3\n"},
      {"var s; s = test_sum(6) / test_sum(4); show_debug_message(s)", "1.5\n"},
      // and pushes of it for an instance variable
      {"x = test_sum(1) + test_sum(2); show_debug_message(x)", "3\n"},
      {"x = test_text(1) + test_text(2); show_debug_message(x)", "texttext\n"},
  };
  for (const Case& c : cases) {
    ScriptRun vm = RunProgram(c.program, ScriptMode::Bytecode);
    ASSERT_TRUE(vm.compiled) << c.program << "\n" << vm.error;
    EXPECT_EQ(vm.output, c.output) << c.program;
  }
  // A text or a real below the arguments when the built-in fails.
  for (const char* below : {"\"below\"", "5"}) {
    Error_ResetState();
    g_exits = 0;
    const std::string program = std::string("var i, t; i = 1; t = ") + below +
                                "; show_debug_message(t + test_text(test_fail(-i)))";
    ScriptRun failed = RunProgram(program, ScriptMode::Bytecode);
    EXPECT_EQ(failed.output, "") << program;
    EXPECT_EQ(g_exits, 1) << program;
    ASSERT_NE(Error_LastText(), nullptr);
    EXPECT_NE(std::string(Error_LastText()).find("test_fail :: refused"), std::string::npos);
  }
  // A zero divisor between two results is the general path's report.
  Error_ResetState();
  g_exits = 0;
  ScriptRun divided = RunProgram("var s; s = test_sum(1) / test_sum(0); show_debug_message(s)",
                                 ScriptMode::Bytecode);
  EXPECT_EQ(divided.output, "");
  EXPECT_EQ(g_exits, 1);
  ASSERT_NE(Error_LastText(), nullptr);
  EXPECT_NE(std::string(Error_LastText()).find("DoDiv :: Divide by zero"), std::string::npos);
}

// A value computed for `ret` is handed back by its run, with whatever lies below it released.
TEST_F(FusedTest, ComputedReturnValues) {
  RegisterCallTestBuiltins();
  struct Case {
    const char* program;
    double result;
  } cases[] = {
      {"var a; a = 2; return a * 3;", 6},
      {"var a; a = 5; repeat (2) { return a + 1; }", 6},
      {"var a; a = 1; return test_sum(a) + test_sum(2);", 3},
      {"var t; t = \"x\"; repeat (3) return test_sum(1) + test_sum(t);", 1},
  };
  for (const Case& c : cases) {
    for (bool oneByOne : {false, true}) {
      VM_Break().breakpointsSet = oneByOne;
      ScriptRun r = RunProgram(c.program, ScriptMode::Bytecode);
      VM_Break().breakpointsSet = false;
      ASSERT_TRUE(r.compiled) << c.program << "\n" << r.error;
      EXPECT_EQ(r.kind, VALUE_REAL) << c.program;
      EXPECT_EQ(r.real, c.result) << c.program << (oneByOne ? " (one by one)" : "");
    }
  }
}

// An error raised while the message pump runs stops the code there, even in a loop that would
// never end: in a stretch of runs, with a loop step taken outside one, and one by one.
TEST_F(FusedTest, AnErrorWhileThePumpRunsStopsTheCode) {
  RegisterCallTestBuiltins();
  Script_SetHook(&ScriptHooks::pumpMessages, [] { VM_Error(VM_RunningState(), "stopped by the pump"); });
  VM_SetCaptureErrors(true);
  for (const char* program : {"var n; n = 0; while (n >= 0) n += 1;",
                              "var n, s; n = 0; while (n >= 0) { s = test_sum(n); n += 1; }"}) {
    for (bool oneByOne : {false, true}) {
      Core_ErrorState().pending = false;
      VM_Break().breakpointsSet = oneByOne;
      RunProgram(program, ScriptMode::Bytecode);
      VM_Break().breakpointsSet = false;
      EXPECT_TRUE(Core_ErrorState().pending) << program << (oneByOne ? " (one by one)" : "");
    }
  }
  VM_SetCaptureErrors(false);
  Core_ErrorState().pending = false;
}
