// qv-test-link: lib
// Variables other than locals in the translated form: what loops over self's variables, globals,
// built-in variables with plain-real access and elements of self's arrays translate to, and that
// each hands over to the instructions exactly where they would act otherwise (a variable not made
// yet, a text, an index out of range, the pump).
#include <gtest/gtest.h>

#include <string>

#include "core/constants.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/script_hooks.h"
#include "script/vm.h"
#include "script/vm_fused.h"
#include "script/vm_translated.h"
#include "support/fake_world.h"
#include "support/script_runner.h"
#include "support/translate_fixture.h"

namespace {

int g_pumps = 0;
void CountPump() { ++g_pumps; }

double g_field = 0;
bool FieldGet(CInstance*, int32_t, ScriptValue* out) {
  *out = ScriptValue_Real(g_field);
  return true;
}
bool FieldSet(CInstance*, int32_t, const ScriptValue* v) {
  g_field = v->real;
  return true;
}

class TranslateVarsTest : public qvtest::TranslateFixture {
 protected:
  void SetUp() override {
    TranslateFixture::SetUp();
    Code_Constant_RegisterBuiltIns();  // self, other, global
    if (Variable_LookupBuiltIn("tv_field") < 0) {
      static const BuiltinVariableEntry entries[] = {
          {"tv_field", FieldGet, FieldSet, [](const CInstance*) { return g_field; },
           [](CInstance*, double d) { g_field = d; }},
          {"tv_general", FieldGet, FieldSet},  // no plain-real forms
      };
      Variable_RegisterBuiltIns(entries);
    }
    Script_SetHook(&ScriptHooks::pumpMessages, CountPump);
  }
  void TearDown() override {
    Script_SetHook(&ScriptHooks::pumpMessages, nullptr);
    TranslateFixture::TearDown();
  }

  // What a program prints, its report, the branches it passes, the pumps and the built-in's
  // field, run through the form or one instruction at a time, on a fresh instance each.
  std::string Outcome(const std::string& program, bool oneByOne) {
    g_pumps = 0;
    g_field = 0;
    VM_SetBranchCount(0);  // both runs meet the pump at the same places
    const qvtest::TranslatedRun r = RunThrough(program, oneByOne, 100100 + (++made));
    return r.run.output + "|" + std::to_string(r.exits) + "|" + r.report + "|" + std::to_string(r.branches) + "|" +
           std::to_string(g_pumps) + "|" + std::to_string(g_field);
  }
  int32_t made = 0;
};

size_t Count(const std::string& text, const char* what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each variable is one instruction of its kind, and the code holds no hand-over but the return
// and the end.
TEST_F(TranslateVarsTest, VariablesOfSelfGlobalsAndBuiltInsTranslateToTheirInstructions) {
  const struct {
    const char* program;
    const char* instructions[2];
  } kCases[] = {
      {"var i; hp = 0; for (i = 0; i < 9; i += 1) hp += rate; return 0;", {"GETSELF ", "SETSELF "}},
      {"var i; self.hp = 0; for (i = 0; i < 9; i += 1) self.hp = self.hp * 2; return 0;", {"GETSELF ", "SETSELF "}},
      {"var i; global.g = 0; for (i = 0; i < 9; i += 1) global.g += i; return 0;",
       {"GETGLOBAL ", "SETGLOBAL "}},
      {"var i; for (i = 0; i < 9; i += 1) tv_field += 0.5; return 0;", {"GETBUILTIN ", "SETBUILTIN "}},
      {"var i, s; s = 0; for (i = 0; i < 9; i += 1) { ax[i] = i; s += ax[i]; } return 0;",
       {"GETSELFELEM ", "SETSELFELEM "}},
      {"var i, s; s = 0; for (i = 0; i < 9; i += 1) { global.ag[i] = i; s += global.ag[i]; } return 0;",
       {"GETSELFELEM ", "SETSELFELEM "}},
  };
  for (const auto& c : kCases) {
    const std::string t = Translation(c.program);
    for (const char* in : c.instructions) EXPECT_NE(t.find(in), std::string::npos) << c.program << "\n" << t;
    EXPECT_EQ(Count(t, "HAND"), 2u) << c.program << "\n" << t;
  }
  // A value read into a local goes straight there.
  const std::string t = Translation("var i, s; for (i = 0; i < 9; i += 1) s = hp; return 0;");
  EXPECT_NE(t.find("GETSELF "), std::string::npos) << t;
  EXPECT_EQ(t.find("GETSELF    r2"), std::string::npos) << t;  // (r2: the first stack register)
  // Another instance's variable, and a built-in without plain-real access, stay the plain loop's.
  EXPECT_EQ(Translation("var i; for (i = 0; i < 9; i += 1) other.hp += 1;").find("SELF"), std::string::npos);
  EXPECT_EQ(Count(Translation("var i; for (i = 0; i < 9; i += 1) tv_general += 1;"), "BUILTIN"), 0u);
}

// Each program hands over somewhere in the middle of its loop and must go on exactly as the
// instructions would.
TEST_F(TranslateVarsTest, HandOversRunAsTheInstructions) {
  const char* const programs[] = {
      // read and written past the pump, in the loop's test too
      "var i; hp = 0; rate = 0.5; for (i = 0; i < 9000; i += 1) { hp += rate; if (hp > 100) hp -= 100; }"
      " show_debug_message(hp)",
      "var i; hp = 0; while (hp < 5000) hp += 1; show_debug_message(hp)",
      // a variable made by the loop's first write, and one never made (read as 0)
      "var i; for (i = 0; i < 5; i += 1) fresh = i * 2; show_debug_message(fresh)",
      "var i, s; s = 0; for (i = 0; i < 5; i += 1) s += nothere; show_debug_message(s)",
      // read straight into locals never set (each claimed, then read again), self's variable met
      // for the first time there
      "var i, s, t; hp = 2; for (i = 0; i < 3; i += 1) { s = hp; t = tv_field; }"
      " show_debug_message(s + t)",
      // a text in an instance variable, read into arithmetic and stored over
      "var i, s; hp = 1; s = 0; for (i = 0; i < 5; i += 1) { s += hp; if (i == 2) hp = \"t\"; } show_debug_message(s)",
      "var i; hp = 1; for (i = 0; i < 5; i += 1) { hp = hp + 1; if (i == 2) hp = \"t\"; } show_debug_message(hp)",
      "var i, s; hp = \"a\"; for (i = 0; i < 3; i += 1) hp = i; show_debug_message(hp)",
      // a local that stops being a real stored into a variable of self
      "var i, v; v = 1; for (i = 0; i < 4; i += 1) { hp = v; if (i == 1) v = \"x\"; } show_debug_message(hp)",
      // globals: global., and a bare name declared global
      "var i; global.g = 0; for (i = 0; i < 5000; i += 1) global.g += i mod 3; show_debug_message(global.g)",
      "globalvar gv; var i; gv = 1; for (i = 0; i < 9; i += 1) gv *= 2; show_debug_message(gv + global.gv)",
      // a built-in with plain-real access
      "var i; tv_field = 1; for (i = 0; i < 5000; i += 1) tv_field += 0.25; show_debug_message(tv_field)",
      // elements of self's array: made by the loop, in and out of range, negative, a text
      "var i, s; s = 0; for (i = 0; i < 6; i += 1) { ax[i] = i * 2; s += ax[i]; } show_debug_message(s)",
      "var i, s; ax[0] = 1; s = 0; for (i = 0; i < 4; i += 1) s += ax[i]; show_debug_message(s)",
      "var i; ax[0] = 1; for (i = 1; i > -2; i -= 1) ax[i - 1] = 2; show_debug_message(ax[0])",
      "var i, s; s = 0; ax[0] = 1; ax[1] = \"t\"; for (i = 0; i < 3; i += 1) s += ax[i]; show_debug_message(s)",
      "var i; hp = 3; for (i = 0; i < 3; i += 1) hp[i] = i; show_debug_message(hp[2])",
      "var i, s; s = 0; for (i = 0; i < 5; i += 1) { global.ag[i] = i; s += global.ag[i]; } show_debug_message(s)",
  };
  for (const char* program : programs) EXPECT_EQ(Outcome(program, false), Outcome(program, true)) << program;
  // A variable never set reads as an error when the game says so.
  Core_VariableUnsetIsError() = true;
  const char* unset = "var i, s; s = 0; for (i = 0; i < 5; i += 1) s += nothere; show_debug_message(s)";
  const std::string translated = Outcome(unset, false);
  EXPECT_EQ(translated, Outcome(unset, true));
  EXPECT_NE(translated.find("Variable Get"), std::string::npos) << translated;
}

}  // namespace
