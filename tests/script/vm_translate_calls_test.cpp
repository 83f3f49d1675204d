// qv-test-link: lib
// Calls of built-ins in the translated form: what they translate to, and loops making them run
// exactly as the instructions do one by one (values, texts, drops, reports, stops, declined
// faster forms, the pump, a built-in bound anew).
#include <gtest/gtest.h>

#include <string>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "lib/ds_builtins.h"
#include "lib/maths_builtins.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/script_hooks.h"
#include "script/vm.h"
#include "script/vm_fused.h"
#include "script/vm_translated.h"
#include "support/builtin_call.h"
#include "support/fake_world.h"
#include "support/scale_builtin.h"
#include "support/script_runner.h"
#include "support/translate_fixture.h"

namespace {

// What the built-ins below were given, and the branch counts at which the pump ran.
void Note(int argc, const ScriptValue* args) { qvtest::TranslateFixture::notes += qvtest::DescribeArguments(argc, args); }

// Built-ins that run no other code: tc_weigh(...) the sum of each real argument times its place
// (1, 2, 3...), tc_text(x) the text "t<x>", tc_len(t) the length of a text (-1 for a real),
// tc_report(x) x after reporting an error the code goes on past, tc_fail(x) stops the code;
// each notes its arguments. tc_scale has a real call that declines a negative first argument.
void RegisterCallBuiltins() {
  qvtest::RegisterScale("tc_scale");
  int32_t unused = -1;
  if (!Code_Function_Lookup("floor", &unused)) InitMathFunctions();
  if (!Code_Function_Lookup("ds_list_create", &unused)) InitDsFunctions();
  if (Code_Function_Lookup("tc_weigh", &unused)) return;
  const struct {
    const char* name;
    BuiltinRoutine routine;
  } routines[] = {
      {"tc_weigh", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         Note(argc, args);
         double s = 0;
         for (int i = 0; i < argc; ++i) s += args[i].kind == VALUE_REAL ? args[i].real * (i + 1) : 0;
         r = ScriptValue_Real(s);
       }},
      {"tc_text", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         Note(argc, args);
         r = ScriptValue_String(("t" + std::to_string(argc > 0 && args[0].kind == VALUE_REAL ? static_cast<int>(args[0].real) : -1)).c_str());
       }},
      {"tc_len", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         Note(argc, args);
         r = ScriptValue_Real(argc > 0 && args[0].kind == VALUE_STRING && args[0].str ? std::string(args[0].str).size() : -1.0);
       }},
      {"tc_report", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         Note(argc, args);
         Error_ReportRuntime("tc_report :: reported", false);
         r = argc > 0 ? ScriptValue_Real(args[0].real) : ScriptValue_Real(0);
       }},
      {"tc_fail", [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
         Note(argc, args);
         VM_Error(VM_RunningState(), "tc_fail :: refused");
         r = ScriptValue_Real(0);
       }},
  };
  for (const auto& e : routines) Code_Function_Register(e.name, e.routine, -1, BUILTIN_RUNS_NO_CODE);
  // One that may run other code: its calls stay the plain loop's.
  Code_Function_Register("tc_runs_code", routines[0].routine, -1);
}

class TranslateCallsTest : public qvtest::TranslateFixture {
 protected:
  void SetUp() override {
    TranslateFixture::SetUp();
    RegisterCallBuiltins();
    Script_SetHook(&ScriptHooks::pumpMessages, NotePump);
  }
  void TearDown() override {
    Script_SetHook(&ScriptHooks::pumpMessages, nullptr);
    VM_SetTrace(false);
    TranslateFixture::TearDown();
  }

  // What a program prints, the report it stops with, the branches it passes and what the
  // built-ins and the pump noted, through the translated form or instruction by instruction.
  std::string Outcome(const std::string& program, bool oneByOne) {
    notes.clear();
    VM_SetBranchCount(0);  // the pump at the same places both ways
    return RunThrough(program, oneByOne, 100000 + static_cast<int32_t>(oneByOne)).Text(notes);
  }
};

// A built-in's value goes to the register of its first argument; a dropped one is one CALLBZ;
// the arguments (and a local below them) are made into registers first. The form is the one
// chosen at translation.
TEST_F(TranslateCallsTest, CallsOfBuiltinsTranslateToOneInstruction) {
  EXPECT_EQ(Translation("var i, s; s = 0; for (i = 0; i < 10; i += 1) s += tc_weigh(i, 2); return s;"),
            "0   LOADK      r1, k0(0)                      ; 00\n"
            "1   LOADK      r0, k0(0)                      ; 0c\n"
            "2   JNLTK      r0, k1(10), 9                  ; 18\n"
            "3   MOVE       r2, r1                         ; 2c\n"
            "4   LOADK      r3, k2(2)                      ; 2c\n"
            "5   MOVE       r4, r0                         ; 2c\n"
            "6   CALLB      r3, tc_weigh/2 (routine)       ; 2c\n"
            "7   ADD        r1, r2, r3                     ; 4c\n"
            "8   FORSTEPLTK r0, k3(1), k1(10), 3           ; 58\n"
            "9   MOVE       r2, r1                         ; 74\n"
            "10  RET        r2                             ; 7c\n"
            "11  HAND       (leaves)                       ; 80\n");
  const std::string forms = Translation(
      "var i, j; j = floor(i + 0.5); for (i = 0; i < 3; i += 1) { tc_scale(i, 2); tc_weigh(j); } return i;");
  EXPECT_NE(forms.find("CALLBF     r2, floor/1 (real form) r2"), std::string::npos) << forms;
  EXPECT_NE(forms.find("CALLBZ     r2, tc_scale/2 (real call)"), std::string::npos) << forms;
  EXPECT_NE(forms.find("CALLBZ     r2, tc_weigh/1 (routine)"), std::string::npos) << forms;
  // A built-in that may run other code stays the plain loop's; a loop calling an element access,
  // which a register run makes faster, keeps its runs, its calls handed over; a real form's call
  // is the form's, reading its argument where it lies (nothing made into registers below it).
  const std::string plain = Translation("var i; for (i = 0; i < 3; i += 1) tc_runs_code(i); return i;");
  EXPECT_EQ(plain.find("CALLB"), std::string::npos) << plain;
  const std::string list = Translation(
      "var l, i, s; l = ds_list_create(); ds_list_add(l, 1); s = 0;"
      " for (i = 0; i < 3; i += 1) s += ds_list_find_value(l, 0) + floor(i); return s;");
  EXPECT_NE(list.find("CALLB      r3, ds_list_create/0"), std::string::npos) << list;
  EXPECT_EQ(list.find("ds_list_find_value"), std::string::npos) << list;
  EXPECT_EQ(Translation("var i, s; s = 0; for (i = 0; i < 3; i += 1) s += floor(i / 2); return s;"),
            "0   LOADK      r1, k0(0)                      ; 00\n"
            "1   LOADK      r0, k0(0)                      ; 0c\n"
            "2   JNLTK      r0, k1(3), 7                   ; 18\n"
            "3   ARITHK     div r3, r0, k2(2)              ; 2c\n"
            "4   CALLBF     r3, floor/1 (real form) r3     ; 44\n"
            "5   ADD        r1, r1, r3                     ; 4c\n"
            "6   FORSTEPLTK r0, k3(1), k1(3), 3            ; 58\n"
            "7   MOVE       r2, r1                         ; 74\n"
            "8   RET        r2                             ; 7c\n"
            "9   HAND       (leaves)                       ; 80\n");
  // Outside loops, one element's access reads its arguments where they lie (a constant made into
  // its register); a write makes what lies below them into registers (it is an effect).
  const std::string elements = Translation(
      "var l, g, s, v; l = ds_list_create(); g = ds_grid_create(2, 2); s = 1; v = ds_list_find_value(l, 0) + s;"
      " ds_grid_set(g, 1, 0, v); s = s + ds_list_replace(l, 0, ds_grid_get(g, 1, s - 1)); return s;");
  for (const char* line : {"CALLBE     r4, ds_list_find_value/2 (real call) r1 r4",
                           "CALLBW     r4, ds_grid_set/4 (real call) r2 r6 r5 r3 (drops)",
                           "MOVE       r4, r0", "CALLBE     r5, ds_grid_get/3 (real call) r2 r6 r5",
                           "CALLBW     r5, ds_list_replace/3 (real call) r1 r6 r5"})
    EXPECT_NE(elements.find(line), std::string::npos) << line << "\n" << elements;
}

// Each program calls built-ins in a loop the form takes and must go on exactly as the
// instructions would.
TEST_F(TranslateCallsTest, CallsRunAsTheInstructions) {
  const char* const programs[] = {
      // real values, of the routine, the real form and the real call, with arithmetic around them
      "var i, s; s = 0; for (i = 0; i < 6; i += 1) s += tc_weigh(i, 2, s) * 2 - floor(i / 4) + tc_scale(i, 3);"
      " show_debug_message(s)",
      // no arguments, and eight
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += tc_weigh() + tc_weigh(i, 1, 2, 3, 4, 5, 6, i);"
      " show_debug_message(s)",
      // a text value given to the next call, stored into a local, and met by an operator
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) s += tc_len(tc_text(i * 11)) + 1; show_debug_message(s)",
      "var i, t; for (i = 0; i < 3; i += 1) { t = tc_text(i); tc_len(t); } show_debug_message(t)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s = tc_text(i) + tc_text(i + 1); show_debug_message(s)",
      "var i, s; s = 1; for (i = 0; i < 3; i += 1) s += tc_text(i); show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) if (tc_text(i) == \"t1\") s += 1; show_debug_message(s)",
      // a text left below a later call's arguments, and a text value an index is made of
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s = tc_weigh(tc_text(i), tc_len(tc_text(i)), i);"
      " show_debug_message(s)",
      "var a, i; a[0] = 1; for (i = 0; i < 3; i += 1) a[tc_weigh(i)] = tc_text(i); show_debug_message(a[2])",
      // dropped values: reals and texts
      "var i; for (i = 0; i < 4; i += 1) { tc_weigh(i, i * 2); tc_text(i); } show_debug_message(i)",
      // a faster form that declines (a negative first argument), a real form given a text
      "var i, s; s = 0; for (i = -3; i < 3; i += 1) s += tc_scale(i, 2) + tc_scale(i); show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += floor(tc_text(i)); show_debug_message(s)",
      // errors: reported and gone on past, and one that stops the code (its value dropped or not)
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += tc_report(i) * 2; show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 5; i += 1) { s += i; if (i == 2) s += tc_fail(i); } show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 5; i += 1) { s += i; if (i == 2) tc_fail(i); } show_debug_message(s)",
      // arguments that are locals: unchanged, stored to by the call's value, never set, a text
      "var i, a, b; a = 1; for (i = 0; i < 4; i += 1) { a = tc_weigh(a, i); b = tc_weigh(a, a); }"
      " show_debug_message(a + b)",
      "var i, u, s; s = 0; for (i = 0; i < 3; i += 1) s += tc_weigh(i, u); show_debug_message(s)",
      "var i, t, s; t = \"x\"; s = 0; for (i = 0; i < 3; i += 1) { s += tc_weigh(i, t); if (i == 1) t = 4; }"
      " show_debug_message(s)",
      // a real form given an unset local, a number made from a text, a NaN
      "var i, u, s; s = 0; for (i = 0; i < 3; i += 1) s += floor(u) + floor(i - 0.5); show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) { s += floor(i * 1.5); if (i == 1) s = \"7\"; } show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s = floor(sqrt(i - 1)); show_debug_message(s)",
      // one element's access outside a loop: reads and writes of lists and grids, kept and
      // dropped values, positions rounded (halves to even), arguments where they lie
      "var l, g, s; s = 0; l = ds_list_create(); ds_list_add(l, 5); ds_list_add(l, \"t\"); ds_list_add(l, 7);"
      " g = ds_grid_create(3, 2); ds_grid_set(g, 2, 1, 4); ds_grid_set(g, 2.5, 0.5, 3);"
      " s = ds_list_find_value(l, 0) + ds_grid_get(g, 2, 1) * 10 + ds_grid_get(g, 1.5, 0.5) * 100;"
      " ds_list_replace(l, 2, s); s += ds_list_find_value(l, 2.5) + ds_list_replace(l, 0, 1) + ds_list_find_value(l, 0);"
      " show_debug_message(s)",
      // what the real call declines, which the plain loop's call takes: a text element, positions
      // outside, a container that is none, a text argument, a text written, a write over a text
      "var l, g, s; s = 0; l = ds_list_create(); ds_list_add(l, \"t\"); g = ds_grid_create(2, 2);"
      " s = string(ds_list_find_value(l, 0)) + string(ds_list_find_value(l, 3)) + string(ds_list_find_value(l, -1))"
      " + string(ds_grid_get(g, 2, 0)) + string(ds_grid_get(g, 0, -1)) + string(ds_list_find_value(77, 0))"
      " + string(ds_grid_get(g, \"0\", 0)); ds_grid_set(g, 1, 1, \"x\"); ds_list_replace(l, 0, 2);"
      " s += string(ds_grid_get(g, 1, 1)) + string(ds_list_find_value(l, 0)); show_debug_message(s)",
      // a list destroyed between accesses
      "var l, s; s = 0; l = ds_list_create(); ds_list_add(l, 3); s = ds_list_find_value(l, 0); ds_list_destroy(l);"
      " s += ds_list_find_value(l, 0); show_debug_message(s)",
      // a call in a loop that meets the pump
      "var i, s; s = 0; for (i = 0; i < 5000; i += 1) s += tc_scale(i mod 7, 2); show_debug_message(s)",
      "var i, j, s; s = 0; for (i = 0; i < 3000; i += 1) { j = 0; while (j < 2) { tc_scale(j); j += 1; } }"
      " show_debug_message(s)",
  };
  for (const char* program : programs) {
    const std::string translated = Outcome(program, false);
    EXPECT_EQ(translated, Outcome(program, true)) << program;
  }
}

// A built-in bound anew between runs of the same code, and calls while calls are traced.
TEST_F(TranslateCallsTest, ABuiltinBoundAnewOrATraceIsSeenByTheCall) {
  const std::string program =
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) s += tc_scale(i, 2) + floor(i / 2); show_debug_message(s)";
  CCode code(program.c_str(), false);
  ASSERT_TRUE(code.Compile("rebound")) << (Error_LastCompile() ? Error_LastCompile() : "");
  const auto run = [&] {
    qvtest::CapturedOutput().clear();
    ScriptValue result{};
    EXPECT_TRUE(Code_Run(FakeWorld::ToInstance(world.Add(100005, 0)), FakeWorld::ToInstance(world.Add(100006, 0)), &code, &result));
    ScriptValue_Free(&result);
    return qvtest::CapturedOutput();
  };
  EXPECT_EQ(run(), "14\n");
  Code_Function_SetRoutine("tc_scale", [](ScriptValue& r, CInstance*, CInstance*, int, ScriptValue*) {
    r = ScriptValue_Real(100);
  });
  EXPECT_EQ(run(), "402\n");
  qvtest::RegisterScale("tc_scale");
  VM_SetTrace(true);
  EXPECT_EQ(run(), "14\n");
  VM_SetTrace(false);
}

}  // namespace
