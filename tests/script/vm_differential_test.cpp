// qv-test-link: lib
// The same programs on the virtual machine and on the tree interpreter print the same, apart
// from the documented differences listed below.
#include <gtest/gtest.h>

#include <string>

#include "core/builtin_table.h"
#include "core/builtin_table_state.h"
#include "core/error_report.h"
#include "core/variable_list.h"
#include "lib/ds_builtins.h"
#include "lib/maths_builtins.h"
#include "script/code_run.h"
#include "script/script_state.h"
#include "script/script_table.h"
#include "script/vm.h"
#include "support/fake_world.h"
#include "support/script_runner.h"
#include "support/text_scripts.h"

using qvtest::RunProgram;
using qvtest::ScriptMode;
using qvtest::ScriptRun;

namespace {

class DifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VM_Init();
    // The withs in loops run in the translated form (the runs take them in a build for use,
    // which the process test of every kind of operation runs).
    Script_State().vm.formTakesWith = true;
    Error_ResetState();
    Core_VariableUnsetIsError() = false;
  }
  void TearDown() override { Script_State().vm.formTakesWith = false; }
};

const char* const kPrograms[] = {
    // arithmetic and conversions
    "show_debug_message(1 + 2)",
    "show_debug_message(7 / 2); show_debug_message(7 div 2); show_debug_message(-7 div 2)",
    "show_debug_message(7.5 mod 2); show_debug_message(-7 mod 3); show_debug_message(10 mod 3)",
    "x = 5; y = x * 3 - 1; show_debug_message(y)",
    "x = 0.1 + 0.2; show_debug_message(x)",
    "show_debug_message(70000 * 70000)",
    "show_debug_message(2147483647 + 1)",
    "a = 3; b = -a; show_debug_message(b); show_debug_message(-(-a))",
    "show_debug_message(5 & 3); show_debug_message(5 | 3); show_debug_message(5 ^ 3)",
    "show_debug_message(1 << 4); show_debug_message(-8 >> 1); show_debug_message(~5)",
    "show_debug_message(1 && 0); show_debug_message(1 || 0); show_debug_message(1 ^^ 1)",
    "show_debug_message(!0); show_debug_message(!1); x = 2; show_debug_message(!x)",
    "show_debug_message(3 < 4); show_debug_message(4 <= 4); show_debug_message(5 > 6)",
    "show_debug_message(3 == 3); show_debug_message(3 != 3); show_debug_message(3 = 3)",
    "a = 1; b = 2; show_debug_message(a < b && b < 3)",
    "a = 1; b = 2; show_debug_message(a > b || b == 2); show_debug_message(a > b && b == 2);"
    " show_debug_message(a < b ^^ b < 3); show_debug_message(a < b ^^ b > 3); c = (a < b) + 1;"
    " show_debug_message(c); show_debug_message(a < b || b)",
    "x = 10000000000; show_debug_message(x * 3)",
    "x = 5; x += 2; x -= 1; x *= 3; x /= 2; show_debug_message(x)",
    "x = 12; x |= 1; x &= 7; x ^= 2; show_debug_message(x)",
    // strings
    "s = \"ab\" + \"cd\"; show_debug_message(s)",
    "s = \"x\"; s += \"y\"; show_debug_message(s)",
    "s = 3 * \"ab\"; show_debug_message(s)",
    "show_debug_message(\"a\" < \"b\"); show_debug_message(\"b\" == \"b\")",
    "s = \"\"; for (i = 0; i < 5; i += 1) s += \"z\"; show_debug_message(s)",
    // control flow
    "if (1) show_debug_message(\"yes\") else show_debug_message(\"no\")",
    "if (0) show_debug_message(\"yes\") else show_debug_message(\"no\")",
    "n = 0; while (n < 10) n += 3; show_debug_message(n)",
    "n = 0; do n += 1 until n >= 3; show_debug_message(n)",
    "s = 0; for (i = 0; i < 5; i += 1) { if (i == 3) continue; s += i } show_debug_message(s)",
    "s = 0; for (i = 0; i < 5; i += 1) { if (i == 3) break; s += i } show_debug_message(s)",
    "n = 0; repeat (3) n += 1; show_debug_message(n)",
    "n = 0; repeat (0) n += 1; repeat (-3) n += 1; show_debug_message(n)",
    "n = 0; repeat (3) { repeat (2) n += 1; } show_debug_message(n)",
    "n = 0; repeat (5) { n += 1; if (n == 2) break; } show_debug_message(n)",
    "n = 0; repeat (3) { n += 1; continue; n += 100 } show_debug_message(n)",
    "n = 0; do { n += 1; continue; } until n >= 4; show_debug_message(n)",
    "a = 0; switch (3) { case 1: a = 1; break; case 3: a = 3; case 4: a += 4; break; case 5: a = 5 }"
    " show_debug_message(a)",
    "a = 0; switch (9) { case 1: a = 1; break; default: a = 2 } show_debug_message(a)",
    "a = 0; switch (\"x\") { case \"x\": a = 1 } show_debug_message(a)",
    "s = 0; for (i = 0; i < 4; i += 1) { switch (i) { case 1: continue; default: s += i } }"
    " show_debug_message(s)",
    "s = 0; for (i = 0; i < 3; i += 1) { switch (i) { case 1: switch (i) { case 1: continue } } s += 1 }"
    " show_debug_message(s)",
    "n = 0; while (true) { n += 1; if (n > 4) break } show_debug_message(n)",
    "show_debug_message(1); exit; show_debug_message(2)",
    "repeat (3) repeat (2) exit; show_debug_message(5)",
    // variables, arrays, locals, globals
    "a[3] = 7; show_debug_message(a[3]); show_debug_message(a[0])",
    "a[1, 2] = 5; show_debug_message(a[1, 2])",
    "for (i = 0; i < 10; i += 1) b[i] = i * i; s = 0; for (i = 0; i < 10; i += 1) s += b[i];"
    " show_debug_message(s)",
    "var t; t = 3; show_debug_message(t * 2)",
    // a local array's elements, written while another variable shares the array
    "var a, b; a[0] = 1; a[1] = 2; b = a; a[0] = 5; a[1] += 3; show_debug_message(b[0]);"
    " show_debug_message(b[1]); show_debug_message(a[0] + a[1])",
    "var g, i, s; for (i = 0; i < 3; i += 1) g[i, 2 - i] = i + 0.5; g[1, 1] *= 4;"
    " s = g[0, 2] + g[1, 1] + g[2, 0]; g[2, 0] = \"t\"; g[2, 0] += \"u\"; show_debug_message(s);"
    " show_debug_message(g[2, 0])",
    // loops over grids, which the translated form runs (a grid grown by its writes, an element
    // stepped, a read feeding a sum and a test; an instance's and a global grid; a 1-D array's
    // row 0 read as a grid's)
    "var g, i, j, s, n; for (i = 3; i >= 0; i -= 1) for (j = 0; j < 5; j += 1) g[i, j] = i - j;"
    " for (i = 0; i < 4; i += 1) for (j = 0; j < 5; j += 1) g[i, j] += 2; s = 0; n = 0;"
    " for (i = 0; i < 4; i += 1) for (j = 0; j < 5; j += 1) { s += g[i, j]; if (g[i, j] > 0) n += 1; }"
    " show_debug_message(s); show_debug_message(n)",
    "var i, j, s; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { hg[i, j] = i * j; global.gg[j, i] = hg[i, j] + 1; }"
    " s = 0; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) s += hg[i, j] * global.gg[i, j]; show_debug_message(s)",
    "var a, j, s; for (j = 0; j < 4; j += 1) a[j] = j * j; s = 0; for (j = 0; j < 4; j += 1) s += a[0, j];"
    " show_debug_message(s)",
    // loops over elements at constant indexes (a heap's top; an instance's array; one slot made
    // a text half-way, which the plain loop reads)
    "var h, n, i, s; n = 0; s = 0; for (i = 0; i < 6; i += 1) { h[n] = 10 - i; n += 1; if (h[0] > h[n - 1]) { h[n - 1] = h[0];"
    " h[0] = 10 - i; } s += h[0] * 10 + h[n - 1]; } show_debug_message(s)",
    "var i, s; s = 0; for (i = 0; i < 4; i += 1) { hc[1] = i; hc[0] += 2; s += hc[1] * hc[0]; if (i == 2) hc[1] = \"t\"; }"
    " show_debug_message(s); show_debug_message(hc[1])",
    // a grid's constant and computed columns
    "var g, i, c, s; for (i = 0; i < 3; i += 1) { g[i, 0] = i; g[i, 1] = i * 2; } s = 0; c = 0;"
    " for (i = 0; i < 3; i += 1) { g[i, 2] = g[i, 0] + g[i, 1]; s += g[i, c + 2] * 10 + g[i, 1]; }"
    " show_debug_message(s)",
    // an instance's array reached through a scope computed at run time (self by value)
    "var o, i, s; o = self; for (i = 0; i < 4; i += 1) o.da[i] = i * 2; s = 0;"
    " for (i = 0; i < 4; i += 1) s += o.da[i] * 10 + o.da[0]; show_debug_message(s)",
    "globalvar gv; gv = 4; show_debug_message(global.gv)",
    "global.q = 9; show_debug_message(global.q)",
    "self.z = 2; show_debug_message(z)",
    "x = 1; with (self) x = 5; show_debug_message(x)",
    "k = 0; with (all) k += 1; show_debug_message(k)",
    "with (noone) show_debug_message(1); show_debug_message(2)",
    // withs in loops, which the translated form runs (a break, a continue, nested, other's)
    "var i, k; k = 0; x = 1; for (i = 0; i < 5; i += 1) with (self) { x += i; if (i == 3) break; k += x; }"
    " show_debug_message(k * 100 + x)",
    "var i, k; k = 0; for (i = 0; i < 4; i += 1) with (all) { if (i mod 2 == 0) continue; k += i; }"
    " show_debug_message(k)",
    "var i; y = 1; for (i = 0; i < 3; i += 1) with (self) with (other) { y *= 2; other.y += 1; } show_debug_message(y)",
    "a = 0; switch (2) { default: a += 1; case 2: a += 10 } show_debug_message(a)",
    "n = 0; repeat (2.5) n += 1; show_debug_message(n)",
    "n = 0; while (n < 0.5) n += 0.25; show_debug_message(n)",
    "a = -2147483648; b = -1; show_debug_message(a div b)",
    "s = 0 * \"ab\"; show_debug_message(\"[\" + s + \"]\")",
};

// Where the machine and the tree interpreter differ by design: the program's text, what the
// machine prints, what the tree interpreter prints, and why.
struct Difference {
  const char* program;
  const char* vm;
  const char* tree;
  const char* why;
};
const Difference kDifferences[] = {
    {"n = 3.7; s = n * \"ab\"; show_debug_message(s)", "ababab\n", "abababab\n",
     "the machine truncates a repeat count, the interpreter rounds it"},
    {"h = 0.5; show_debug_message(h && 1)", "0\n", "1\n",
     "truth is x > 0.5 on the machine and x >= 0.5 in the interpreter"},
    {"x = 6.7; show_debug_message(x & 3)", "2\n", "3\n",
     "bitwise operands are truncated on the machine and rounded in the interpreter"},
    {"x = 4294967296; show_debug_message(x div 3)", "1431655765\n", "715827882\n",
     "div works on 64-bit integers on the machine and 32-bit ones in the interpreter"},
    {"c = 3.5; n = 0; repeat (c) n += 1; show_debug_message(n)", "3\n", "4\n",
     "a repeat count is truncated on the machine and rounded in the interpreter"},
    {"a[0] = 1; i = -1; show_debug_message(a[i])", "<array>\n", "",
     "a computed index of -1 names the whole value on the machine; the interpreter reports it"},
    {"a[1, 0] = 5; show_debug_message(a[32000])", "5\n", "",
     "a 1-D index of 32000 or more names a row and column on the machine; the interpreter "
     "reports it out of range"},
};

TEST_F(DifferentialTest, MachineAndInterpreterPrintTheSame) {
  for (const char* p : kPrograms) {
    ScriptRun vm = RunProgram(p, ScriptMode::Bytecode);
    ScriptRun tree = RunProgram(p, ScriptMode::Tree);
    ASSERT_TRUE(vm.compiled) << p << "\n" << vm.error;
    EXPECT_TRUE(vm.ran) << p;
    EXPECT_TRUE(tree.ran) << p << "\n" << tree.error;
    EXPECT_EQ(vm.output, tree.output) << p;
  }
}

// Calls of real forms and of one element's access of a list or a grid, which the translated
// form makes in its loop (declining to the plain loop's call): in loops and in straight code.
TEST_F(DifferentialTest, RealFormsAndElementAccessesPrintTheSame) {
  InitMathFunctions();
  InitDsFunctions();
  const char* const programs[] = {
      "var i, s; s = 0; for (i = 0; i < 9; i += 1) s += floor(i / 2) * 3 + abs(i - 4); show_debug_message(s)",
      "var l, g, i, j, s; s = 0; l = ds_list_create(); g = ds_grid_create(4, 3);"
      " for (i = 0; i < 4; i += 1) { ds_list_add(l, i * i); for (j = 0; j < 3; j += 1) ds_grid_set(g, i, j, i - j); }"
      " for (i = 0; i < 4; i += 1) { ds_list_replace(l, i, ds_list_find_value(l, i) + ds_grid_get(g, i, 2));"
      " s += ds_list_find_value(l, i) * ds_grid_get(g, 3 - i, i mod 3); }"
      " s += ds_list_find_value(l, 1.5) + ds_grid_get(g, 0.5, 2.5); show_debug_message(s)",
      "var l, s; s = 0; l = ds_list_create(); ds_list_add(l, \"a\"); ds_list_add(l, 2);"
      " s = string(ds_list_find_value(l, 0)) + string(ds_list_find_value(l, 1) + 1); ds_list_replace(l, 1, \"b\");"
      " s += string(ds_list_find_value(l, 1)); show_debug_message(s)",
  };
  for (const char* p : programs) {
    const ScriptRun vm = RunProgram(p, ScriptMode::Bytecode);
    const ScriptRun tree = RunProgram(p, ScriptMode::Tree);
    EXPECT_TRUE(vm.ran) << p << "\n" << vm.error;
    EXPECT_EQ(vm.output, tree.output) << p;
    EXPECT_NE(vm.output, "") << p;
  }
}

// Loops calling scripts, which the machine computes in the translated form (value scripts) or
// makes in its plain loop (scripts that need a frame, texts, exit, recursion).
TEST_F(DifferentialTest, LoopsCallingScriptsPrintTheSame) {
  const char* const programs[] = {
      "var i, s; s = 0; for (i = 0; i < 6; i += 1) s += d_twice(i) + d_mix(i, s) * 2; show_debug_message(s)",
      "var i, s; s = 0; for (i = -2; i < 6; i += 1) s += d_clamp(i, 0, 3) + d_fib(i mod 5); show_debug_message(s)",
      "var i, s; s = \"\"; for (i = 0; i < 4; i += 1) s += d_text(i); show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) { d_twice(i); s += d_exit(i) + 1; } show_debug_message(s)",
      // text arguments read again and again between reads of a global and of self's variables
      // (which a read must not make the machine look up anew), and an array argument
      ("var i, s, a; s = \"\"; hx = 0; for (i = 0; i < 3; i += 1) s += d_scan(\"a\", i) + d_scan(\"b\", 2) + d_scan(\"cd\", 3);"
       " a[0] = 4; a[1] = 5; show_debug_message(s); show_debug_message(hx + global.at + d_array(a))"),
  };
  std::string printed[2];
  for (const ScriptMode mode : {ScriptMode::Bytecode, ScriptMode::Tree}) {
    Code_SetBytecodeMode(mode == ScriptMode::Bytecode);
    qvtest::RegisterArgumentVariables();
    FunctionLookupHooks hooks{Script_Find, nullptr, nullptr};
    Code_Function_SetLookupHooks(&hooks);
    const std::vector<uint8_t> form = qvtest::TextScripts({
        {"d_twice", "return argument0 * 2 + 1"},
        {"d_mix", "var t; t = argument0 - argument1 * 0.5; return t * t"},
        {"d_clamp", "if (argument0 < argument1) return argument1; if (argument0 > argument2) return argument2;"
                    " return argument0"},
        {"d_fib", "if (argument0 < 2) return argument0; return d_fib(argument0 - 1) + d_fib(argument0 - 2)"},
        {"d_text", "if (argument0 > 1) return \"tt\"; return \"t\""},
        {"d_exit", "if (argument0 > 1) exit; return argument0"},
        {"d_scan", "var i, t; t = \"\"; for (i = 0; i < argument1; i += 1) { global.at = i; hx += 1;"
                   " if (argument0 != \"b\") t += argument0 + \"-\"; } return t + argument0"},
        {"d_array", "var a; a = argument0; return a[1] * 10 + a[0]"},
    });
    ASSERT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false));
    ASSERT_TRUE(Script_Prepare());
    for (const char* p : programs) {
      const ScriptRun r = RunProgram(p, mode);
      EXPECT_TRUE(r.ran) << p << "\n" << r.error;
      printed[mode == ScriptMode::Tree] += r.output;
    }
    Script_ReleaseAll();
    Code_Function_SetLookupHooks(nullptr);
  }
  Code_SetBytecodeMode(true);
  EXPECT_EQ(printed[0], printed[1]);
  EXPECT_NE(printed[0], "");
}

TEST_F(DifferentialTest, DocumentedDifferencesHold) {
  for (const Difference& d : kDifferences) {
    ScriptRun vm = RunProgram(d.program, ScriptMode::Bytecode);
    ScriptRun tree = RunProgram(d.program, ScriptMode::Tree);
    EXPECT_EQ(vm.output, d.vm) << d.program << " (" << d.why << ")";
    EXPECT_EQ(tree.output, d.tree) << d.program << " (" << d.why << ")";
  }
}

}  // namespace
