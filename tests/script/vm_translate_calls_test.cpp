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
  EXPECT_NE(forms.find("CALLBF     r2, floor/1 (real form)"), std::string::npos) << forms;
  EXPECT_NE(forms.find("CALLBZ     r2, tc_scale/2 (real call)"), std::string::npos) << forms;
  EXPECT_NE(forms.find("CALLBZ     r2, tc_weigh/1 (routine)"), std::string::npos) << forms;
  // A built-in that may run other code stays the plain loop's; a loop calling an element access
  // or a real form, which the runs make themselves, keeps its runs, its calls handed over.
  const std::string plain = Translation("var i; for (i = 0; i < 3; i += 1) tc_runs_code(i); return i;");
  EXPECT_EQ(plain.find("CALLB"), std::string::npos) << plain;
  const std::string list = Translation(
      "var l, i, s; l = ds_list_create(); ds_list_add(l, 1); s = 0;"
      " for (i = 0; i < 3; i += 1) s += ds_list_find_value(l, 0) + floor(i); return s;");
  EXPECT_NE(list.find("CALLB      r3, ds_list_create/0"), std::string::npos) << list;
  EXPECT_EQ(list.find("ds_list_find_value"), std::string::npos) << list;
  EXPECT_EQ(list.find("CALLBF"), std::string::npos) << list;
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
