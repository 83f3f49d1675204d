// The tree interpreter ("-oldexec"), run through Code_Run with the shared script runner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/constants.h"
#include "core/error_report.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/compiled_code.h"
#include "script/script_table.h"
#include "script/tree_interpreter.h"
#include "support/fake_world.h"
#include "support/scale_builtin.h"
#include "support/script_runner.h"
#include "support/text_scripts.h"

using qvtest::RunExpression;
using qvtest::RunProgram;
using qvtest::RunScript;
using qvtest::ScriptOptions;
using qvtest::ScriptRun;
using qvtest::TextScripts;

namespace {

int g_calls = 0;
void CountCall(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) {
  ++g_calls;
  result = ScriptValue_Real(1);
}

// Code that a built-in runs (an event, say) reads the argument values where they are shared.
void SharedArgument0(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) {
  ScriptValue_Copy(&result, &Core_ScriptArguments()[0]);
}

bool ReadOnlyGet(CInstance*, int32_t, ScriptValue* out) {
  *out = ScriptValue_Real(42);
  return true;
}

// argument0 and argument1 as the runner's built-in variables read and write them.
template <int N>
bool ArgumentGet(CInstance*, int32_t index, ScriptValue* out) {
  return ScriptValue_GetElement(out, &Core_ScriptArguments()[N], index);
}
template <int N>
bool ArgumentSet(CInstance*, int32_t index, const ScriptValue* value) {
  ScriptValue_SetElement(&Core_ScriptArguments()[N], value, index);
  return true;
}

// A built-in that only reads its arguments: 1 when its two texts are one block (a text lent or
// shared twice), 0 when they are two.
void SameText(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(argc == 2 && args[0].kind == VALUE_STRING && args[0].str == args[1].str ? 1 : 0);
}

class TreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Code_Function_Register("f", CountCall, 0);
    Code_Function_Register("shared_argument0", SharedArgument0, 0);
    Code_Function_Register("same_text", SameText, 2, BUILTIN_BORROWS_ARGUMENTS | BUILTIN_RUNS_NO_CODE);
    Code_Function_Register("same_text_kept", SameText, 2);
    Code_Function_Register("same_text_copied", SameText, 2, BUILTIN_RUNS_NO_CODE);
    Code_Constant_RegisterBuiltIns();
    Variable_RegisterBuiltIn("readonly_value", ReadOnlyGet, nullptr);
    if (Variable_LookupBuiltIn("argument0") < 0) {
      Variable_RegisterBuiltIn("argument0", ArgumentGet<0>, ArgumentSet<0>);
      Variable_RegisterBuiltIn("argument1", ArgumentGet<1>, ArgumentSet<1>);
    }
  }
  void SetUp() override {
    Error_ResetState();
    Core_VariableUnsetIsError() = false;
    g_calls = 0;
  }
};

TEST_F(TreeTest, ProgramsPrintAndExpressionsFold) {
  ScriptRun r = RunProgram("x = 1 + 2; show_debug_message(x)");
  ASSERT_TRUE(r.compiled) << r.error;
  EXPECT_TRUE(r.ran) << r.error;
  EXPECT_EQ(r.output, "3\n");

  ScriptRun e = RunExpression("3+4");
  EXPECT_EQ(e.codeKind, CODE_CONSTANT);
  EXPECT_EQ(e.real, 7);
}

// Runs a program that leaves its answer in `r` and returns it (printed).
std::string Output(const std::string& text) {
  ScriptRun r = RunProgram(text);
  EXPECT_TRUE(r.compiled && r.ran) << text << "\n" << r.error;
  return r.output;
}

TEST_F(TreeTest, StatementsFollowTheirEdgeCases) {
  struct Case {
    const char* text;
    const char* output;
  } cases[] = {
      {"n = 0; repeat (2.5) n += 1; show_debug_message(n)", "2\n"},
      {"n = 0; repeat (-1) n += 1; show_debug_message(n)", "0\n"},
      {"n = 0; repeat (3.5) n += 1; show_debug_message(n)", "4\n"},
      {"a = 0; switch (2) { default: a += 1; case 2: a += 10 } show_debug_message(a)", "11\n"},
      {"a = 0; switch (3) { case 1: a = 1; break; case 3: a = 3; case 4: a += 4; break; case 5: a = 5 }"
       " show_debug_message(a)",
       "7\n"},
      {"a = 0; switch (\"x\") { case \"x\": a = 1 } show_debug_message(a)", "1\n"},
      {"a = 0; switch (\"\") { case \"\": a = 1 } show_debug_message(a)", "1\n"},
      {"a = 0; switch (1) { case \"1\": a = 1 } show_debug_message(a)", "0\n"},
      {"if (0.5) a = 1 else a = 2; show_debug_message(a)", "2\n"},
      {"n = 0; while (n < 0.5) n += 0.25; show_debug_message(n)", "0.5\n"},
      {"n = 0; do n += 1 until n >= 3; show_debug_message(n)", "3\n"},
      {"s = 0; for (i = 0; i < 5; i += 1) { if (i == 3) continue; s += i } show_debug_message(s)", "7\n"},
      {"s = 0; for (i = 0; i < 5; i += 1) { if (i == 3) break; s += i } show_debug_message(s)", "3\n"},
      {"a[1, 2] = 5; show_debug_message(a[1, 2])", "5\n"},
      {"x = 5; y = x; show_debug_message(y)", "5\n"},
      {"var i; i = 4; show_debug_message(i)", "4\n"},
      {"s = 0 * \"ab\"; show_debug_message(\"[\" + s + \"]\")", "[]\n"},
      {"s = 2.5 * \"ab\"; show_debug_message(s)", "abab\n"},
      {"show_debug_message(-7 div 2); show_debug_message(7.5 mod 2); show_debug_message(-7 mod 3)",
       "-3\n1.5\n-1\n"},
      {"show_debug_message(1 << 33); show_debug_message(1 << -1); show_debug_message(-8 >> 1)",
       "2\n-2147483648\n-4\n"},
      {"show_debug_message(0.4 ^^ 0.3); show_debug_message(1 ^^ 0); show_debug_message(\"b\" < \"a\")",
       "0\n1\n0\n"},
      {"a = -2147483648; b = -1; show_debug_message(a div b)", "2147483648\n"},
      {"show_debug_message(~0)", "-1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Output(c.text), c.output) << c.text;
}

TEST_F(TreeTest, LogicalOperatorsEvaluateBothSides) {
  ScriptRun r = RunProgram("a = 1 || f(); b = 0 && f()");
  ASSERT_TRUE(r.ran) << r.error;
  EXPECT_EQ(g_calls, 2);
}

TEST_F(TreeTest, ReturnAndExitEndTheRun) {
  ScriptRun r = RunProgram("a = 1; return a + 1; a = 5");
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.real, 2);
  ScriptRun s = RunProgram("exit; show_debug_message(1)");
  EXPECT_TRUE(s.ran);
  EXPECT_EQ(s.output, "");
}

TEST_F(TreeTest, RunTimeErrorsAreRecordedAndFailTheRun) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {";", "Statement expected."},
      {"noone.x = 1", "Cannot assign to the variable"},
      {"a = noone.zz", "Unknown variable zz"},
      {"readonly_value = 1", "Cannot assign to the variable"},
      {"a[32000] = 1", "Array index >= 32000"},
      {"i = -1; a[i] = 1", "Negative array index"},
      {"a[\"s\"] = 1", "Wrong type of array index"},
      {"s = \"o\"; s.x = 1", "Wrong type of variable index"},
      {"repeat (\"x\") a = 1", "Repeat count must be a number"},
      {"if (\"x\") a = 1", "Expression expected"},
      {"while (\"x\") a = 1", "bool expression expected"},
      {"with (\"x\") a = 1", "Object id expected"},
      {"with (global) a = 1", "Cannot use global in with statement."},
      {"with (local) a = 1", "Cannot use local in with statement."},
      {"case 1: a = 1", "Case statement only allowed inside switch statement."},
      {"default: a = 1", "Default statement only allowed inside switch statement."},
      {"s = \"a\"; t = s - 1", "Wrong type of arguments to -."},
      {"z = 0; a = 1 / z", "Division by 0."},
      {"s = \"ab\"; s = 100000000 * s", "String repetition result is too long."},
      {"s = 30000000 * \"ab\"; t = s + s", "String concatenation result is too long."},
  };
  for (const Case& c : cases) {
    ScriptRun r = RunProgram(c.text);
    ASSERT_TRUE(r.compiled) << c.text << "\n" << r.error;
    EXPECT_FALSE(r.ran) << c.text;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.text << "\n" << r.error;
  }
}

TEST_F(TreeTest, UnsetVariableOptionDecidesCompoundAssignment) {
  // Option off: the read of a never-written name gives 0, so the write happens.
  EXPECT_EQ(Output("fresh_a += 1; show_debug_message(fresh_a)"), "1\n");
  // Option on: the failed read skips the write.
  Core_VariableUnsetIsError() = true;
  ScriptRun r = RunProgram("fresh_b += 1; show_debug_message(fresh_b)");
  EXPECT_TRUE(r.ran) << r.error;
  EXPECT_EQ(r.output, "0\n");
}

TEST_F(TreeTest, WithVisitsInstancesAndBreakEndsOnlyTheWith) {
  FakeWorld world;
  FakeInstance* runner = world.Add(100001, 5);
  FakeInstance* a = world.Add(100002, 1);
  FakeInstance* b = world.Add(100003, 1);
  FakeInstance* c = world.Add(100004, 2);
  c->deactivated = true;
  ScriptOptions o;
  o.self = FakeWorld::ToInstance(runner);

  auto run = [&](const char* text) {
    ScriptRun r = RunScript(text, o);
    EXPECT_TRUE(r.compiled && r.ran) << text << "\n" << r.error;
    return r.output;
  };
  // Each visited instance writes its own variable; other is the instance running the with.
  run("with (all) { v = 1; other.n += 1 }");
  ScriptValue value{};
  ASSERT_TRUE(Variable_GetOnInstance(FakeWorld::ToInstance(a), Code_Variable_Resolve("v"), -1, &value));
  EXPECT_EQ(value.real, 1);
  ASSERT_TRUE(Variable_GetOnInstance(FakeWorld::ToInstance(b), Code_Variable_Resolve("v"), -1, &value));
  EXPECT_EQ(value.real, 1);
  ASSERT_TRUE(Variable_GetOnInstance(o.self, Code_Variable_Resolve("n"), -1, &value));
  EXPECT_EQ(value.real, 3);  // runner, a and b; the deactivated c is skipped
  // break ends the with after the first visit (the room list is walked in order).
  EXPECT_EQ(run("k = 0; with (all) { other.k += 1; break; } show_debug_message(k)"), "1\n");
  EXPECT_EQ(run("m = 0; c = 0; while (c < 3) { c += 1; with (1) { other.m += 1; break } } show_debug_message(m)"),
            "3\n");
  EXPECT_EQ(run("q = 0; with (1) q = 1; with (noone) q = 2; show_debug_message(q)"), "0\n");
  EXPECT_EQ(run("with (100004) other.r = 1; show_debug_message(r)"), "0\n");
}

// Variables of self, of other and of instances reached by id, read and written as plain reals
// and as anything else, and the failures of each way.
// A program run and what it should give: its output, or (output null) a failure with `error`.
struct RunCase {
  const char* text;
  const char* output;
  const char* error;
};
void ExpectRun(const RunCase& c, const ScriptRun& r) {
  ASSERT_TRUE(r.compiled) << c.text << "\n" << r.error;
  if (c.output) {
    EXPECT_TRUE(r.ran) << c.text << "\n" << r.error;
    EXPECT_EQ(r.output, c.output) << c.text;
  } else {
    EXPECT_FALSE(r.ran) << c.text;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.text << "\n" << r.error;
  }
}

TEST_F(TreeTest, InstanceVariablesReadAndWriteEveryWay) {
  FakeWorld world;
  ScriptOptions o;
  o.self = FakeWorld::ToInstance(world.Add(100001, 0));
  world.Add(100002, 0);
  world.Add(100003, 0)->deactivated = true;
  world.Add(100004, 0)->markedDestroyed = true;
  const RunCase cases[] = {
      {"hp = 1; hp += 2.5; hp *= 2; show_debug_message(hp)", "7\n", nullptr},
      {"hp = \"a\"; hp += \"b\"; show_debug_message(hp + hp)", "abab\n", nullptr},
      {"var o; o = 100002; o.hp = 2; o.hp = o.hp * 3 + hq; show_debug_message(o.hp); show_debug_message(hq)",
       "6\n0\n", nullptr},
      {"var o; o = 100002; o.s = \"x\"; o.s += 2 * \"y\"; show_debug_message(o.s)", "xyy\n", nullptr},
      {"var o; o = 100003; o.hp = 4; o.hp -= 1; show_debug_message(o.hp)", "3\n", nullptr},
      {"(100002).q = 7; with (100002) other.r = q + 1; show_debug_message(r)", "8\n", nullptr},
      {"x = 1; globalvar x; x += 2; show_debug_message(x); show_debug_message(self.x)", "2\n1\n", nullptr},
      // One access reaching a different instance each turn, and a bare name turning global.
      {"var o, i, s; s = 0; for (i = 0; i < 4; i += 1) { o = 100001 + i mod 2; o.c += 1; s += o.c; }"
       " show_debug_message(s); show_debug_message(c)",
       "6\n2\n", nullptr},
      {"var i; gw = 10; for (i = 0; i < 2; i += 1) { if (i == 1) globalvar gw; gw += 1; }"
       " show_debug_message(gw); show_debug_message(self.gw)",
       "1\n11\n", nullptr},
      // The same name of self read and written in a with body, around it and in a with inside it.
      {"v = 100; with (100002) { v = 5; other.v += v; with (other) v += 1; v += 1; }"
       " show_debug_message(v); show_debug_message((100002).v)",
       "106\n6\n", nullptr},
      {"var i; w = 0; (100002).w = 0; for (i = 0; i < 3; i += 1) { w += 1; with (100002) { w += 2; other.w += w; } }"
       " show_debug_message(w); show_debug_message((100002).w)",
       "15\n6\n", nullptr},
      {"var o; o = 100002; show_debug_message(o.never + 1)", "1\n", nullptr},
      {"var o; o = 100004; o.hp = 1; show_debug_message(1)", "1\n", nullptr},
      {"var o; o = 100004; t = o.hp + 1", nullptr, "Unknown variable hp"},
      {"var o; o = 100099; o.hp += 1", nullptr, "Unknown variable hp"},
      {"hp = 1; hp /= 0", nullptr, "Division by 0."},
      {"var o; o = 100002; o.hp = 1; o.hp = o.hp mod 0", nullptr, "Modulo by 0."},
      {"var o; o = \"s\"; t = o.hp + 1", nullptr, "Wrong type of variable index"},
      // Compound assignments made where the value lies, and those they leave to the general path.
      {"var o; o = 100002; o.hp = 12; o.hp |= 3; o.hp ^= 5; o.hp &= 6; o.hp -= 0.5; show_debug_message(o.hp)",
       "1.5\n", nullptr},
      {"hq = 0; with (100002) { hq = 1; other.hq = 2; other.hq += hq * 10; } show_debug_message(hq)", "12\n",
       nullptr},
      {"var o; o = 100002; o.hp = 6; o.hp /= 0", nullptr, "Division by 0."},
      {"var o; o = 100002; o.hs = \"x\"; o.hs -= 1", nullptr, "Wrong type of arguments to -."},
      {"var o; o = \"s\"; o.hp = 1", nullptr, "Wrong type of variable index"},
  };
  for (const RunCase& c : cases) ExpectRun(c, RunScript(c.text, o));
  // With unset variables as errors, a read of a destroyed instance's variable gives 0.
  Core_VariableUnsetIsError() = true;
  ScriptRun r = RunScript("var o; o = 100004; show_debug_message(o.hp + 1)", o);
  EXPECT_TRUE(r.ran) << r.error;
  EXPECT_EQ(r.output, "1\n");
}

// Reads and writes of a local array's elements, deep expressions over locals and built-in calls
// on locals give what the general path gives, whatever the values hold.
TEST_F(TreeTest, LocalsAndTheirElementsGiveWhatTheGeneralPathGives) {
  const RunCase cases[] = {
      // Indexes round halves to even; a compound write reads the element where it lies.
      {"var a, i, j; a[2, 2] = 7; i = 2.5; j = 1.5; show_debug_message(a[i, j]); a[i, j] += 1;"
       " show_debug_message(a[2, 2])",
       "7\n8\n", nullptr},
      {"var a, i; a[0] = 1; i = -0.4; a[i] *= 3; show_debug_message(a[i])", "3\n", nullptr},
      // An element past the end, or holding text, takes the general path.
      {"var a, i; a[0] = 1; i = 3; a[i] = 2; show_debug_message(a[2]); show_debug_message(a[i])", "0\n2\n",
       nullptr},
      {"var a, i; i = 1; a[i] = \"x\"; a[i] += \"y\"; show_debug_message(a[i])", "xy\n", nullptr},
      {"var a, i; a[0] = 1; i = -0.6; a[i] = 2", nullptr, "Negative array index"},
      {"var a, i; a[0] = 1; i = 31999.5; a[i] = 2", nullptr, "Array index >= 32000"},
      {"var a, i; a[0] = 1; i = 10000000000; t = a[i]", nullptr, "Array index >= 32000"},
      {"var a, i; a[0] = 1; i = \"s\"; t = a[i]", nullptr, "Wrong type of array index"},
      // Expressions deeper than a few operators, over reals and over texts.
      {"var x; x = 1; show_debug_message(x + x * 2 - x / 1 + (x + 1) * (x + 2) - (x mod 3) + x div 1 + x)",
       "9\n", nullptr},
      {"var s, t; s = \"a\"; t = \"b\"; show_debug_message(s + t + s + t + s + t + s + t + s)", "ababababa\n",
       nullptr},
      {"var x, z; x = 7; z = 0.4; show_debug_message(x div 2 + x div -2); t = x div z", nullptr,
       "Division by 0."},
      // Built-in calls whose arguments are locals holding reals, texts or arrays.
      {"var a, n; a = \"xyz\"; n = 2; show_debug_message(same_text(a, a) + n)", "3\n", nullptr},
      {"var a, n; a[0] = 1; n = 2; show_debug_message(same_text(n, a) + f())", "1\n", nullptr},
  };
  for (const RunCase& c : cases) ExpectRun(c, RunProgram(c.text));
}

// Accesses by id that walk more instances than the look-up remembers reach each its own.
TEST_F(TreeTest, AccessesByIdWalkingManyInstancesReachEachItsOwn) {
  FakeWorld world;
  ScriptOptions o;
  o.self = FakeWorld::ToInstance(world.Add(100001, 0));
  for (int32_t id = 100002; id <= 100006; ++id) world.Add(id, 0);
  ScriptRun r = RunScript(
      "var o, i, r, s; for (i = 0; i < 5; i += 1) { o = 100002 + i; o.v = i; o.n = 0; }"
      " for (r = 0; r < 3; r += 1) for (i = 0; i < 5; i += 1) { o = 100002 + (i * 3) mod 5; o.n += o.v; }"
      " s = 0; for (i = 0; i < 5; i += 1) { o = 100002 + i; s = s * 10 + o.n; } show_debug_message(s)",
      o);
  EXPECT_TRUE(r.ran) << r.error;
  EXPECT_EQ(r.output, "3702\n");
}

CCode* g_readFirst = nullptr;
// test_destroy(id): runs g_readFirst, if any (an event of the instance, say), then marks the
// instance destroyed, as instance_destroy would.
void DestroyById(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args) {
  if (g_readFirst) {
    ScriptValue read{};
    EXPECT_TRUE(Code_Run(self, other, g_readFirst, &read)) << Error_LastCompile();
    ScriptValue_Free(&read);
  }
  if (argc > 0) FakeWorld::Current()->MarkDestroyed(static_cast<int32_t>(args[0].real));
  result = ScriptValue_Real(0);
}

// An instance reached by id that a built-in destroys is no longer reached, even when code the
// built-in ran reached it just before; nor is a store that changed between runs kept.
TEST_F(TreeTest, InstancesChangedByOutsideCodeAreLookedUpAgain) {
  int32_t unused = -1;
  if (!Code_Function_Lookup("test_destroy", &unused)) Code_Function_Register("test_destroy", DestroyById, 1);
  FakeWorld world;
  ScriptOptions o;
  FakeInstance* self = world.Add(100001, 0);
  o.self = FakeWorld::ToInstance(self);
  FakeInstance* target = world.Add(100002, 0);
  CCode readFirst("var o; o = 100002; return o.h", false);
  ASSERT_TRUE(readFirst.Compile("read_first"));
  const char* program =
      "var o, i, s; o = 100002; o.h = 1; s = 0; for (i = 0; i < 4; i += 1) { s += o.h;"
      " show_debug_message(s); if (i == 1) test_destroy(o); }";
  for (CCode* first : {static_cast<CCode*>(nullptr), &readFirst}) {
    target->markedDestroyed = false;
    g_readFirst = first;
    ScriptRun r = RunScript(program, o);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(r.output, "1\n2\n");
    EXPECT_NE(r.error.find("Unknown variable h"), std::string::npos) << r.error;
  }
  g_readFirst = nullptr;

  EXPECT_TRUE(RunScript("hp = 1", o).ran);
  CVariableList* replaced = self->variables;
  self->variables = new CVariableList();
  EXPECT_EQ(RunScript("hp += 2; show_debug_message(hp)", o).output, "2\n");
  delete self->variables;
  self->variables = replaced;
}

// A built-in that only reads its arguments is lent a local's text, which stays the local's
// however the call ends; any other built-in gets copies.
TEST_F(TreeTest, ALocalsTextIsLentOnlyToABuiltInThatOnlyReads) {
  EXPECT_EQ(RunProgram("var s; s = \"abc\"; show_debug_message(same_text(s, s)); show_debug_message(s)").output,
            "1\nabc\n");
  // Copies share the one immutable text as well: a built-in that keeps its arguments, and a
  // second local, hold the same text as the first.
  EXPECT_EQ(RunProgram("var s; s = \"abc\"; show_debug_message(same_text_kept(s, s))").output, "1\n");
  EXPECT_EQ(RunProgram("var s; s = \"abc\"; show_debug_message(same_text_copied(s, s))").output, "1\n");
  EXPECT_EQ(RunProgram("var s, t; s = \"abc\"; t = s; show_debug_message(same_text(s, t))").output, "1\n");
  // A later argument fails: the call gives back what it made, not the lent text.
  ScriptRun r = RunProgram("var s; s = \"abc\"; same_text(s, noone.zz)");
  EXPECT_FALSE(r.ran);
  EXPECT_NE(r.error.find("Unknown variable zz"), std::string::npos) << r.error;
  EXPECT_EQ(RunProgram("var s; s = \"ab\"; s = same_text(s + \"c\", s); show_debug_message(s)").output, "0\n");
}

// Plain-real arguments (locals, constants, or computed) take the real call, declined or not, and
// give what the routine gives; a text argument, a real call dropped or a routine bound anew
// (taken to run any code) all reach the routine.
TEST_F(TreeTest, ARealCallServesPlainRealArgumentsAsTheRoutineWould) {
  qvtest::RegisterScale("tree_scale");
  const struct {
    const char* program;
    const char* output;
    int realCalls;
  } cases[] = {
      {"var i, s; s = 0; for (i = -2; i < 3; i += 1) s += tree_scale(i, 2) + tree_scale(i); show_debug_message(s)",
       "0\n", 6},
      {"var i; i = 3; show_debug_message(tree_scale(i + 1, i * 2, 1, 1, 1, 1, 1, 1))", "48\n", 1},
      {"var s; s = \"x\"; show_debug_message(tree_scale(2, s))", "0\n", 0},
      {"show_debug_message(tree_scale(-4, 3) + tree_scale(4, 3))", "0\n", 1},
  };
  for (const auto& c : cases) {
    qvtest::g_scaleRealCalls = 0;
    EXPECT_EQ(Output(c.program), c.output) << c.program;
    EXPECT_EQ(qvtest::g_scaleRealCalls, c.realCalls) << c.program;
  }
  const char* program = "var i, r; r = 0; for (i = 0; i < 3; i += 1) r += tree_scale(i, 2) + 1; show_debug_message(r)";
  for (BuiltinRealCall realCall : {BuiltinRealCall{nullptr}, qvtest::ScaleReals}) {
    Code_Function_SetRealCall("tree_scale", realCall);
    qvtest::g_scaleRealCalls = 0;
    EXPECT_EQ(Output(program), "9\n");
    EXPECT_EQ(qvtest::g_scaleRealCalls, realCall ? 3 : 0);
  }
  Code_Function_SetRoutine("tree_scale", [](ScriptValue& r, CInstance*, CInstance*, int, ScriptValue* args) {
    r = ScriptValue_Real(args[0].real * 10);
  });
  qvtest::g_scaleRealCalls = 0;
  EXPECT_EQ(Output(program), "33\n");
  EXPECT_EQ(qvtest::g_scaleRealCalls, 0);
  Code_Function_SetRoutine("tree_scale", qvtest::Scale);
}

// A text from a built-in that runs no other code.
void TextAb(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) { result = ScriptValue_String("ab"); }

// Results of built-in calls met by operators, conditions, assignments and other calls: a real
// call's result is carried as a plain real, a routine's (tree_scale declines a negative x) as a
// value; mixed with each other and with texts they give what the routine's values give, and
// fail alike.
TEST_F(TreeTest, CallResultsInExpressionsGiveWhatTheRoutinesValuesGive) {
  qvtest::RegisterScale("tree_scale");
  Code_Function_Register("text_ab", TextAb, 0, BUILTIN_RUNS_NO_CODE);
  const RunCase cases[] = {
      {"var a, b; a = 2; b = -2; show_debug_message(tree_scale(a, 3) + tree_scale(b, 3) * 2 - tree_scale(a))",
       "-8\n", nullptr},
      {"var a; a = 1; show_debug_message(tree_scale(a, 2) * text_ab() + tree_scale(-a, -2) * text_ab())",
       "abababab\n", nullptr},
      {"var a; a = 1; t = text_ab() * tree_scale(a, 2)", nullptr, "Wrong type of arguments to *."},
      {"var a; a = 1; t = tree_scale(a, 2) - text_ab()", nullptr, "Wrong type of arguments to -."},
      {"var a; a = 1; t = text_ab() - tree_scale(a, 2)", nullptr, "Wrong type of arguments to -."},
      {"var a, b; a = 2; b = 0; t = tree_scale(a, 3) / tree_scale(b, 1)", nullptr, "Division by 0."},
      {"var a, b; a = -2; b = 0; t = tree_scale(a, 3) mod tree_scale(b)", nullptr, "Modulo by 0."},
      // Conditions, each side taken either way.
      {"var i, k; k = 0; for (i = -2; i < 3; i += 1) if (tree_scale(i, 2) < tree_scale(-i, 2)) k += 1;"
       " i = -3; while (tree_scale(i, 1) < 2) i += 1; show_debug_message(k * 10 + i)",
       "22\n", nullptr},
      {"var a; a = 1; if (tree_scale(a, 1) < text_ab()) t = 1", nullptr, "Cannot compare arguments."},
      {"if (text_ab()) t = 1", nullptr, "Expression expected"},
      {"var s; s = \"a\"; while (s + text_ab()) t = 1", nullptr, "bool expression expected"},
      {"var a; a = 1; while (tree_scale(a, 1) / 0) t = 1", nullptr, "Division by 0."},
      // Assignments of results to locals, and results as other calls' arguments.
      {"var a, b, t; a = 2; b = -1; t = tree_scale(a, 3); t += tree_scale(b, 2); t -= tree_scale(a) * 2;"
       " show_debug_message(t)",
       "0\n", nullptr},
      {"var a, t; a = 2; t = \"s\"; t -= tree_scale(a, 3)", nullptr, "Wrong type of arguments to -."},
      {"var a, s; a = 2; s = \"x\"; show_debug_message(tree_scale(tree_scale(a, 3), s, 1) + tree_scale(-a, a + 1))",
       "0\n", nullptr},
      // A text among the arguments at each place: the routine takes them all.
      {"var s; s = \"x\"; show_debug_message(tree_scale(3, s) + tree_scale(3, 1, s) + tree_scale(3, 1, 1, s) +"
       " tree_scale(3, 1, 1, 1, s, 1) + tree_scale(s, 1))",
       "21\n", nullptr},
  };
  for (const RunCase& c : cases) ExpectRun(c, RunProgram(c.text));

  // Long chains of operators over calls, taken left to right past any depth, switching from
  // plain reals to texts midway; a failure midway evaluates nothing to its right.
  std::string chain = "var a; a = 1; show_debug_message(tree_scale(a, 1)";
  for (int k = 2; k <= 20; ++k) chain += " - tree_scale(" + std::string(k % 2 ? "a" : "-a") + ", " + std::to_string(k) + ")";
  ExpectRun({(chain + ")").c_str(), "12\n", nullptr}, RunProgram(chain + ")"));
  ExpectRun({"", "abababab\n", nullptr},
            RunProgram("var a; a = 1; show_debug_message(tree_scale(a, 2) * text_ab() + text_ab() + tree_scale(-a, -1) *"
                       " text_ab())"));
  ExpectRun({"", nullptr, "Wrong type of arguments to -."},
            RunProgram("var a; a = 1; t = tree_scale(a) + tree_scale(a) - text_ab() + f() + f()"));
  EXPECT_EQ(g_calls, 0);
}

TEST_F(TreeTest, LocalsLiveForOneRun) {
  EXPECT_EQ(Output("var t; t = 3; show_debug_message(t)"), "3\n");
  ScriptRun r = RunProgram("var t; show_debug_message(t)");
  EXPECT_FALSE(r.ran);
  EXPECT_NE(r.error.find("Unknown variable t"), std::string::npos) << r.error;
}

// Locals act as one store made by the first write to any of them: before it a read is an
// unknown variable; after it a local never written reads 0.
TEST_F(TreeTest, LocalsBehaveAsOneStoreMadeByTheFirstWrite) {
  struct Case {
    const char* text;
    const char* output;
  } cases[] = {
      {"var a, b; a = 1; show_debug_message(b); b += 2; show_debug_message(b)", "0\n2\n"},
      {"var a, b, c, d, e, f, g, h, i, j; a = 1; b = 2; c = 3; d = 4; e = 5; f = 6; g = 7; h = 8;"
       " i = 9; j = 10; show_debug_message(a + b + c + d + e + f + g + h + i + j)",
       "55\n"},
      {"var a, b; a[2] = 5; a[1, 3] = 7; b = a; b[2] = 1; show_debug_message(a[2]);"
       " show_debug_message(b[2]); show_debug_message(a[1, 3])",
       "5\n1\n7\n"},
      {"var v; v = 1; v = \"x\"; v += \"y\"; v = v + v; show_debug_message(v); v = 2; v *= 3;"
       " show_debug_message(v)",
       "xyxy\n6\n"},
      // A computed target of local reaches the same variables, and others of its own.
      {"var t; t = 3; k = local; show_debug_message(k.t); k.t = 4; show_debug_message(t); k.u = 5;"
       " show_debug_message(k.u)",
       "3\n4\n5\n"},
      {"var i, s; s = 0; for (i = 0; i < 4; i += 1) s += i mod 3 - -i * 0.5; show_debug_message(s)",
       "6\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Output(c.text), c.output) << c.text;

  const Case errors[] = {
      {"var a; a = 1; a /= 0", "Division by 0."},
      {"var a, b; a = 1; b = 0; c = a mod b", "Modulo by 0."},
      {"var a, b; a = \"s\"; b = 2; c = b - a", "Wrong type of arguments to -."},
  };
  for (const Case& e : errors) {
    ScriptRun r = RunProgram(e.text);
    EXPECT_FALSE(r.ran) << e.text;
    EXPECT_NE(r.error.find(e.output), std::string::npos) << e.text << "\n" << r.error;
  }
  ScriptRun k = RunProgram("k = local; show_debug_message(k.t)");
  EXPECT_FALSE(k.ran);
  EXPECT_NE(k.error.find("Unknown variable t"), std::string::npos) << k.error;

  // With unset variables as errors, a failed read gives 0 and a compound assignment writes nothing.
  Core_VariableUnsetIsError() = true;
  EXPECT_EQ(Output("var t; show_debug_message(t)"), "0\n");
  EXPECT_EQ(Output("var a, b; a = 1; b += 1; show_debug_message(b); show_debug_message(a)"), "0\n1\n");
}

TEST_F(TreeTest, NonCompiledAndNilInstanceAreRefused) {
  CCode code("a = 1", false);
  ScriptValue result{};
  Code_SetBytecodeMode(false);
  EXPECT_FALSE(Code_Run(nullptr, nullptr, &code, &result));
  EXPECT_NE(std::string(Error_LastCompile()).find("Internal Error: Executing non-compiled code->"),
            std::string::npos);
  ASSERT_TRUE(code.Compile("nil"));
  EXPECT_FALSE(Code_RunOrErrorString(nullptr, nullptr, &code, &result));
  EXPECT_NE(std::string(Error_LastCompile()).find("Internal Error: Executing code for nil instance."),
            std::string::npos);
  EXPECT_STREQ(ScriptValue_Text(result), "ERROR");
  ScriptValue_Free(&result);
  Code_SetBytecodeMode(true);
}

TEST_F(TreeTest, RunOrReportShowsTheErrorAndGoesOn) {
  FakeWorld world;
  CInstance* self = FakeWorld::ToInstance(world.Add(100000, 0));
  Code_SetBytecodeMode(false);
  CCode code("a = noone.zz", false);
  ASSERT_TRUE(code.Compile("report"));
  ScriptValue result{};
  EXPECT_FALSE(Code_RunOrReport(self, self, &code, &result));
  std::string shown = Error_LastText() ? Error_LastText() : "";
  EXPECT_NE(shown.find("Unknown variable zz"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("FATAL"), std::string::npos) << shown;
  EXPECT_FALSE(Core_ErrorState().pending);
  ScriptValue_Free(&result);
  Code_SetBytecodeMode(true);
}


class ScriptTextTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    FunctionLookupHooks hooks{Script_Find, nullptr, nullptr};
    Code_Function_SetLookupHooks(&hooks);
    Code_SetBytecodeMode(false);
  }
  void TearDown() override {
    Script_ReleaseAll();
    Code_Function_SetLookupHooks(nullptr);
    Code_SetBytecodeMode(true);
  }
};

// Scripts compiled from text that call themselves without end stop with an error.
TEST_F(ScriptTextTest, EndlessRecursionIsAStackOverflowError) {
  std::vector<uint8_t> form = TextScripts({{"recurse", "return recurse()"}});
  ASSERT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false));
  ASSERT_TRUE(Script_Prepare()) << Error_LastCompile();
  ScriptRun r = RunProgram("a = recurse()");
  EXPECT_FALSE(r.ran);
  EXPECT_NE(r.error.find(TREE_STACK_OVERFLOW), std::string::npos) << r.error;
  EXPECT_EQ(std::string(Script_LastRunError()).rfind("In script recurse:\n", 0), 0u);
}

TEST_F(ScriptTextTest, ScriptCallsReturnTheirValueAndRestoreTheArgumentCount) {
  std::vector<uint8_t> sum = TextScripts({{"count_args", "return 7"}, {"call", "return count_args(1, 2)"}});
  ASSERT_TRUE(Script_Load(sum.data(), sum.size(), 0, sum.size(), false));
  ASSERT_TRUE(Script_Prepare()) << Error_LastCompile();
  Core_ScriptArgumentCount() = 5;
  ScriptRun r = RunProgram("return call()");
  EXPECT_TRUE(r.ran) << r.error;
  EXPECT_EQ(r.real, 7);
  EXPECT_EQ(Core_ScriptArgumentCount(), 5);
  Core_ScriptArgumentCount() = 0;
}

// A script gets its own arguments; the caller's are whole again after the call, and an array
// passed in is copied on the script's write.
TEST_F(ScriptTextTest, ArgumentsBelongToOneCallAtATime) {
  std::vector<uint8_t> form = TextScripts({
      {"inner", "argument0 += \"!\"; return argument1 + argument0"},
      {"outer", "var r; r = inner(argument0 + \"x\", \"y\"); return r + argument0"},
      {"setter", "argument0[1] = 5; return argument0[1]"},
      {"fib", "if (argument0 < 2) return argument0; return fib(argument0 - 1) + fib(argument0 - 2)"},
  });
  ASSERT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false));
  ASSERT_TRUE(Script_Prepare()) << Error_LastCompile();
  ScriptRun r = RunProgram("show_debug_message(outer(\"a\")); var a; a[1] = 2; show_debug_message(setter(a));"
                           " show_debug_message(a[1]); show_debug_message(fib(15))");
  EXPECT_TRUE(r.ran) << r.error;
  EXPECT_EQ(r.output, "yax!a\n5\n2\n610\n");
}

// Arguments past those given read 0, and a getter or a built-in run from the script (other.argument0
// reads through the getter) finds the script's own values, before and after a built-in call and a
// nested call.
TEST_F(ScriptTextTest, AScriptSeesOnlyItsOwnArgumentsHoweverItReadsThem) {
  std::vector<uint8_t> form = TextScripts({
      {"sum", "return argument0 * 10 + argument1"},
      {"second", "return argument1"},
      {"second_after_builtin", "f(); return argument1"},
      {"via_getter", "return other.argument0 * 10 + argument1"},
      {"via_getter_after_call", "var r; r = second(5); return other.argument0 * 10 + argument1 + r"},
      {"via_builtin", "return shared_argument0() * 10 + argument0"},
      {"outer", "var a, b; a = second(5) * 100 + via_getter(3, 4); f();"
                " b = second_after_builtin(5) * 100 + via_getter_after_call(3, 4); return a * 100000 + b * 10 + argument1"},
  });
  ASSERT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false));
  ASSERT_TRUE(Script_Prepare()) << Error_LastCompile();
  ScriptValue_Free(&Core_ScriptArguments()[1]);
  Core_ScriptArguments()[1] = ScriptValue_Real(99);
  ScriptRun r = RunProgram("show_debug_message(sum(1, 2)); show_debug_message(second(5));"
                           " show_debug_message(via_builtin(6)); show_debug_message(outer(7, 8));"
                           " show_debug_message(argument1)");
  EXPECT_TRUE(r.ran) << r.error;
  EXPECT_EQ(r.output, "12\n0\n66\n3400348\n99\n");
  Core_ScriptArguments()[1] = ScriptValue_Real(0);
}

// An array without owner that a script's argument came to own (by a read through it) loses
// that owner at any call the script makes, so that the script's later write through the
// argument copies the array rather than changing it where others see it.
TEST_F(ScriptTextTest, ACallInBetweenMakesAnArgumentsArrayCopyOnWrite) {
  std::vector<uint8_t> form = TextScripts({
      {"make", "var m; m[0] = 1; global.kept = m; return m"},
      {"touch", "return 0"},
      {"keep", "var t; t = argument0[0]; touch(1); argument0[0] = 9; return argument0[0]"},
  });
  ASSERT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false));
  ASSERT_TRUE(Script_Prepare()) << Error_LastCompile();
  ScriptRun r = RunProgram("show_debug_message(keep(make())); show_debug_message(global.kept[0])");
  EXPECT_TRUE(r.ran) << r.error;
  EXPECT_EQ(r.output, "9\n1\n");
}

// Compiling a script again replaces its code (the leak checker sees the old code if it stays).
TEST_F(ScriptTextTest, CompilingAgainReplacesTheCode) {
  std::vector<uint8_t> form = TextScripts({{"seven", "return 7"}});
  ASSERT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false));
  ASSERT_TRUE(Script_Prepare()) << Error_LastCompile();
  ASSERT_TRUE(Script_Data(0)->Compile()) << Error_LastCompile();
  ScriptRun r = RunProgram("return seven()");
  EXPECT_TRUE(r.ran) << r.error;
  EXPECT_EQ(r.real, 7);
}

TEST_F(ScriptTextTest, AScriptThatDoesNotCompileStopsPreparation) {
  std::vector<uint8_t> form = TextScripts({{"good", "a = 1"}, {"bad one", "a = "}});
  ASSERT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false));
  EXPECT_FALSE(Script_Prepare());
  std::string shown = Error_LastText() ? Error_LastText() : "";
  EXPECT_EQ(shown.rfind("COMPILATION ERROR in Script: bad one\nError in code at line 1:", 0), 0u) << shown;
  EXPECT_STREQ(Script_Data(1)->m_pCode->m_name, "Script.bad_one");
}

}  // namespace
