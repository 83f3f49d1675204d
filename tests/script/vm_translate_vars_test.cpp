// qv-test-link: lib
// Variables other than locals in the translated form: what loops over self's variables, globals,
// built-in variables with plain-real access, elements of self's arrays, variables of other and of
// instances named at run time translate to, and that
// each hands over to the instructions exactly where they would act otherwise (a variable not made
// yet, a text, an index out of range, the pump).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

// tv_destroy(id) marks the instance destroyed, as instance_destroy would (its event runs code);
// tv_destroy_reported(id) also reports an error the code goes on past, and is taken to run no
// other code (its call is the form's; the report forgets the instances' stores).
void DestroyInstance(ScriptValue& r, CInstance*, CInstance*, int, ScriptValue* args) {
  FakeWorld::Current()->MarkDestroyed(static_cast<int32_t>(args[0].real));
  r = ScriptValue_Real(0);
}
void DestroyReported(ScriptValue& r, CInstance* self, CInstance* other, int argc, ScriptValue* args) {
  DestroyInstance(r, self, other, argc, args);
  Error_ReportRuntime("tv_destroy_reported :: reported", false);
}

double g_field = 0;
bool FieldGet(CInstance*, int32_t, ScriptValue* out) {
  *out = ScriptValue_Real(g_field);
  return true;
}
bool FieldSet(CInstance*, int32_t, const ScriptValue* v) {
  g_field = v->real;
  return true;
}

// tv_tag: a built-in variable of each instance with plain-real forms (0 until written).
std::map<const CInstance*, double> g_tags;
bool TagGet(CInstance* i, int32_t, ScriptValue* out) {
  *out = ScriptValue_Real(g_tags[i]);
  return true;
}
bool TagSet(CInstance* i, int32_t, const ScriptValue* v) {
  g_tags[i] = v->real;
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
          {"tv_tag", TagGet, TagSet, [](const CInstance* i) { return g_tags[i]; },
           [](CInstance* i, double d) { g_tags[i] = d; }},
      };
      Variable_RegisterBuiltIns(entries);
    }
    Script_SetHook(&ScriptHooks::pumpMessages, CountPump);
    int32_t id;
    if (!Code_Function_Lookup("tv_destroy", &id)) {
      Code_Function_Register("tv_destroy", DestroyInstance, 1);
      Code_Function_Register("tv_destroy_reported", DestroyReported, 1, BUILTIN_RUNS_NO_CODE);
    }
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
      {"var i, s; for (i = 0; i < 9; i += 1) { hp = i; s = hp; } return 0;", {"GETSELF ", "SETSELF "}},
      {"var i; global.g = 0; for (i = 0; i < 9; i += 1) { global.g = i; i = global.g; } return 0;",
       {"GETGLOBAL ", "SETGLOBAL "}},
      // A write takes along the real operator that computed its value (of self's and globals).
      {"var i; hp = 0; for (i = 0; i < 9; i += 1) hp += rate; return 0;", {"SETSELFOP ", " add r"}},
      {"var i; self.hp = 0; for (i = 0; i < 9; i += 1) self.hp = self.hp * 2; return 0;",
       {"SETSELFOPK ", " mul k"}},
      {"var i; global.g = 0; for (i = 0; i < 9; i += 1) global.g += i; return 0;", {"GETGLOBAL ", "SETSELFOP "}},
      {"var i, d; d = 3; for (i = 0; i < 9; i += 1) hp = i mod d; return 0;", {"SETSELFOP ", " mod r"}},
      {"var i; for (i = 0; i < 9; i += 1) tv_field += 0.5; return 0;", {"GETBUILTIN ", "SETBUILTIN "}},
      {"var i, s; s = 0; for (i = 0; i < 9; i += 1) { ax[i] = i; s += ax[i]; } return 0;",
       {"GETSELFELEM ", "SETSELFELEM "}},
      {"var i, s; s = 0; for (i = 0; i < 9; i += 1) { global.ag[i] = i; s += global.ag[i]; } return 0;",
       {"GETSELFELEM ", "SETSELFELEM "}},
  };
  for (const auto& c : kCases) {
    const std::string t = Translation(c.program);
    for (const char* in : c.instructions) EXPECT_NE(t.find(in), std::string::npos) << c.program << "\n" << t;
    EXPECT_EQ(Count(t, "HAND"), 1u) << c.program << "\n" << t;  // the end
    // (the operator taken along is no instruction of its own)
    if (std::string(c.instructions[0]).find("OP") != std::string::npos)
      EXPECT_EQ(Count(t, "ADD") + Count(t, "MUL") + Count(t, "ARITH"), 0u) << t;
  }
  // A value read into a local goes straight there.
  const std::string t = Translation("var i, s; for (i = 0; i < 9; i += 1) s = hp; return 0;");
  EXPECT_NE(t.find("GETSELF "), std::string::npos) << t;
  EXPECT_EQ(t.find("GETSELF    r2"), std::string::npos) << t;  // (r2: the first stack register)
  // A built-in without plain-real access stays the plain loop's.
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
      // a write taking its operator along: over a text, an operand turning into a text (an error
      // of the operator), a divisor of 0, an operator through the general one
      "var i; hp = \"t\"; rate = 2; for (i = 0; i < 3; i += 1) hp = rate * i; show_debug_message(hp)",
      "var i, v; v = 1; for (i = 0; i < 4; i += 1) { hp = v + 1; if (i == 1) v = \"x\"; } show_debug_message(hp)",
      "var i, d; hp = 9; d = 2; for (i = 0; i < 4; i += 1) { hp = hp / d; if (i == 1) d = 0; } show_debug_message(hp)",
      "var i; hp = 1; for (i = 0; i < 9; i += 1) hp = (hp * 7 + i) mod 5; show_debug_message(hp)",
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

namespace {

// Variables of other and of instances named at run time: each program runs on its own instances,
// $A and $B of one object ($K), $C alone of another ($L), and $O the code's other (every `$X` is
// replaced by its id or index), made anew for each of its two runs.
class TranslateInstancesTest : public TranslateVarsTest {
 protected:
  void ExpectSameAsInstructions(std::string program) {
    const int32_t base = 100500 + 10 * (++made), object = 10 + 2 * made;
    const std::vector<std::pair<std::string, int32_t>> names = {
        {"$A", base + 1}, {"$B", base + 2}, {"$C", base + 3}, {"$O", base + 4}, {"$K", object}, {"$L", object + 1}};
    FakeInstance* instances[] = {world.Add(base + 1, object), world.Add(base + 2, object), world.Add(base + 3, object + 1),
                            world.Add(base + 4, object + 1)};
    for (const auto& [name, value] : names)
      for (size_t at = program.find(name); at != std::string::npos; at = program.find(name))
        program.replace(at, name.size(), std::to_string(value));
    std::string outcomes[2];
    for (const bool oneByOne : {false, true}) {
      for (FakeInstance* i : instances) {
        i->variables->Clear();
        i->markedDestroyed = false;
      }
      g_tags.clear();
      g_pumps = 0;
      VM_SetBranchCount(0);
      const qvtest::TranslatedRun r = RunThrough(program, oneByOne, base, FakeWorld::ToInstance(instances[3]));
      outcomes[oneByOne] = r.run.output + "|" + std::to_string(r.exits) + "|" + r.report + "|" +
                           std::to_string(r.branches) + "|" + std::to_string(g_pumps);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << program;
  }
};

TEST_F(TranslateInstancesTest, VariablesOfOtherAndOfInstancesTranslateToTheirInstructions) {
  const struct {
    const char* program;
    const char* instructions[2];
  } kCases[] = {
      {"var i; other.hp = 0; for (i = 0; i < 9; i += 1) other.hp += i; return 0;", {"GETOTHER ", "SETOTHER "}},
      {"var i, o; o = 100001; for (i = 0; i < 9; i += 1) o.hp = i; return 0;", {"SETINST ", "SETINST "}},
      {"var i, o; o = 100001; for (i = 0; i < 9; i += 1) o.hp = o.hp * 2; return 0;",
       {"SETINSTOPK ", " mul k"}},
      {"var i, o; o = 100001; for (i = 0; i < 9; i += 1) o.hp = o.hp + o.rate; return 0;",
       {"SETINSTOP ", " add r"}},
      // an id computed, read from an array: the instance the register names
      {"var i, a, s; s = 0; for (i = 0; i < 9; i += 1) s += a[i].hp; return 0;", {"GETINST ", "GETELEM "}},
  };
  for (const auto& c : kCases) {
    const std::string t = Translation(c.program);
    for (const char* in : c.instructions) EXPECT_NE(t.find(in), std::string::npos) << c.program << "\n" << t;
    EXPECT_EQ(Count(t, "HAND"), 1u) << c.program << "\n" << t;  // the end
  }
  // Two locals naming instances keep a site each (the node of a.hp is not b.hp's); their reads and
  // writes share it.
  const std::string t = Translation("var i, a, b; for (i = 0; i < 9; i += 1) { a.hp += 1; b.hp += a.hp; } return 0;");
  EXPECT_EQ(Count(t, "v0(r2."), 3u) << t;
  EXPECT_EQ(Count(t, "v1(r3."), 2u) << t;
  EXPECT_EQ(Count(t, "v2("), 0u) << t;
  // A built-in variable of another instance is read and written through its plain-real forms;
  // one without them stays the plain loop's.
  const std::string field = Translation("var i, o; for (i = 0; i < 9; i += 1) o.tv_field += 1; return 0;");
  EXPECT_EQ(Count(field, "GETINSTBUILTIN "), 1u) << field;
  EXPECT_EQ(Count(field, "SETINSTBUILTIN "), 1u) << field;
  EXPECT_EQ(Count(field, "HAND"), 1u) << field;  // (the code's end)
  const std::string other = Translation("var i; for (i = 0; i < 9; i += 1) other.tv_field += 1; return 0;");
  EXPECT_EQ(Count(other, "GETOTHERBUILTIN "), 1u) << other;
  EXPECT_EQ(Count(other, "SETOTHERBUILTIN "), 1u) << other;
  EXPECT_EQ(Count(Translation("var i, o; for (i = 0; i < 9; i += 1) o.tv_general += 1;"), "INST"), 0u);
  EXPECT_EQ(Count(Translation("var i; for (i = 0; i < 9; i += 1) other.tv_general += 1;"), "OTHER"), 0u);
}

TEST_F(TranslateInstancesTest, ElementsOfInstancesAndInstancesByIdTranslateToTheirInstructions) {
  const struct {
    const char* program;
    const char* instructions[2];
  } kCases[] = {
      {"var i, o; o = 100001; for (i = 0; i < 9; i += 1) o.a[i] = i; return 0;", {"SETINSTELEM ", "v0(r1."}},
      {"var i, o, s; s = 0; for (i = 0; i < 9; i += 1) s += o.a[i]; return 0;", {"GETINSTELEM ", "v0(r1."}},
      // a constant index, and the instance an id read from an array
      {"var i, o; for (i = 0; i < 9; i += 1) o.a[2] = o.a[0] + o.a[1]; return 0;", {"GETINSTELEM ", "SETINSTELEM "}},
      {"var i, a, s; s = 0; for (i = 0; i < 9; i += 1) s += a[i].g[0]; return 0;", {"GETINSTELEM ", "GETELEM "}},
      // an instance the code names by id
      {"var i; for (i = 0; i < 9; i += 1) (100001).hp += i; return 0;", {"GETBYID ", "SETBYID    v0(100001."}},
  };
  for (const auto& c : kCases) {
    const std::string t = Translation(c.program);
    for (const char* in : c.instructions) EXPECT_NE(t.find(in), std::string::npos) << c.program << "\n" << t;
    EXPECT_EQ(Count(t, "HAND"), 1u) << c.program << "\n" << t;  // (the code's end)
  }
  // A 2-D element of another instance stays the plain loop's.
  EXPECT_EQ(Count(Translation("var i, o; for (i = 0; i < 9; i += 1) o.g[i, i] = 1;"), "INST"), 0u);
}

// Each program hands over somewhere in its loop (or stays in the form throughout) and must go on
// exactly as the instructions would: the same prints, reports, branches and pumps.
TEST_F(TranslateInstancesTest, HandOversRunAsTheInstructions) {
  const char* const programs[] = {
      // two instances by local, past the pump; a walk over ids whose site goes stale at every step
      "var i, a, b; a = $A; b = $B; a.hp = 0; b.hp = 1;"
      " for (i = 0; i < 5000; i += 1) { a.hp += 0.5; if (a.hp > b.hp) b.hp += a.hp; } show_debug_message(a.hp + b.hp)",
      "var i, o, ids, s; ids[0] = $A; ids[1] = $B; ids[2] = $C; for (i = 0; i < 3; i += 1) { o = ids[i]; o.v = i; }"
      " s = 0; for (i = 0; i < 30; i += 1) { o = ids[i mod 3]; o.v += 1; s += o.v; } show_debug_message(s)",
      "var i, a, s; a[0] = $A; a[1] = $C; ($A).w = 1; ($C).w = 2; s = 0; for (i = 0; i < 6; i += 1) s += a[i mod 2].w;"
      " show_debug_message(s)",
      // other: read and written, a variable not made yet, made by the loop, a text
      "var i; other.hp = 0; for (i = 0; i < 5000; i += 1) other.hp += 2; show_debug_message(other.hp)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += other.nothere; show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) { other.made = i; s += other.made; } show_debug_message(s)",
      "var i, s; other.t = 1; s = 0; for (i = 0; i < 4; i += 1) { s += other.t; if (i == 1) other.t = \"x\"; }"
      " show_debug_message(s)",
      "var i; other.t = \"x\"; for (i = 0; i < 3; i += 1) other.t = i; show_debug_message(other.t)",
      // an instance not there, noone, an object with two instances and with one, self and other by value
      "var i, o, s; o = 123456; s = 0; for (i = 0; i < 3; i += 1) s += o.hp; show_debug_message(s)",
      "var i, o; o = 123456; for (i = 0; i < 3; i += 1) o.hp = i; show_debug_message(1)",
      "var i, o, s; o = noone; s = 0; for (i = 0; i < 3; i += 1) { o.hp = i; s += o.hp; } show_debug_message(s)",
      "var i, o; o = noone; for (i = 0; i < 3; i += 1) o.hp = i * 2; show_debug_message(1)",
      // a write taking its operator along over a text, its operand a text, a divisor of 0
      "var i, o; o = $A; o.hp = \"t\"; o.r = 1; for (i = 0; i < 3; i += 1) o.hp = o.r + i; show_debug_message(o.hp)",
      "var i, o; o = $A; o.hp = 1; o.r = 1; for (i = 0; i < 4; i += 1) { o.hp = o.hp + o.r; if (i == 1) o.r = \"x\"; }"
      " show_debug_message(o.hp)",
      "var i, o, d; o = $A; o.hp = 8; d = 2; for (i = 0; i < 4; i += 1) { o.hp = o.hp / d; if (i == 1) d = 0; }"
      " show_debug_message(o.hp)",
      "var i, o, s; ($A).hp = 1; ($B).hp = 2; o = $K; s = 0; for (i = 0; i < 3; i += 1) { s += o.hp; o.hp += 1; }"
      " show_debug_message(s); show_debug_message(($A).hp + ($B).hp * 10)",
      "var i, o, s; ($C).hp = 4; o = $L; s = 0; for (i = 0; i < 3; i += 1) { o.hp += 1; s += o.hp; } show_debug_message(s)",
      "var i, o, s; hp = 2; o = self; s = 0; for (i = 0; i < 3; i += 1) { o.hp += 1; s += o.hp; } show_debug_message(s)",
      "var i, o, s; other.hp = 3; o = other; s = 0; for (i = 0; i < 3; i += 1) s += o.hp; show_debug_message(s)",
      // a variable of an instance that is not there yet, a text, a scope that is no number
      "var i, o, s; o = $A; s = 0; for (i = 0; i < 3; i += 1) s += o.fresh; show_debug_message(s)",
      "var i, o, s; o = $A; o.hp = 1; s = 0; for (i = 0; i < 4; i += 1) { s += o.hp; if (i == 2) o.hp = \"t\"; }"
      " show_debug_message(s)",
      "var i, o, s; o = \"x\"; s = 0; for (i = 0; i < 3; i += 1) s += o.hp; show_debug_message(s)",
      // the instance destroyed between two loops over it: the site filled by the first is stale
      "var i, o, s; o = $A; o.hp = 1; s = 0; for (i = 0; i < 3; i += 1) s += o.hp; tv_destroy(o);"
      " for (i = 0; i < 3; i += 1) s += o.hp; show_debug_message(s)",
      "var i, o, s; o = $A; o.hp = 1; s = 0; for (i = 0; i < 3; i += 1) s += o.hp; tv_destroy(o);"
      " for (i = 0; i < 3; i += 1) o.hp = i; show_debug_message(s)",
      "var i, o, s; o = $A; o.hp = 1; s = 0; for (i = 0; i < 3; i += 1) o.hp += 2; tv_destroy(o);"
      " for (i = 0; i < 3; i += 1) o.hp = i + 1; show_debug_message(s)",
      "var i, o, s; o = $A; o.hp = 1; s = 0; for (i = 0; i < 4; i += 1) { o.hp = s + 1; if (i == 1) tv_destroy_reported(o); }"
      " show_debug_message(s)",
      // ... and inside the loop, by a call the form makes
      "var i, o, s; o = $A; o.hp = 1; s = 0; for (i = 0; i < 4; i += 1) { s += o.hp; if (i == 1) tv_destroy_reported(o); }"
      " show_debug_message(s)",
      // elements of instances' arrays: made by the loop, past the pump, over instances walked by id
      "var i, o, s; o = $A; s = 0; for (i = 0; i < 5000; i += 1) { o.a[i mod 7] = i; s += o.a[(i * 3) mod 7]; }"
      " show_debug_message(s)",
      "var i, o, ids, s; ids[0] = $A; ids[1] = $B; ids[2] = $C; for (i = 0; i < 3; i += 1) { o = ids[i]; o.a[0] = i; }"
      " s = 0; for (i = 0; i < 30; i += 1) { ids[i mod 3].a[1] = i; s += ids[(i + 1) mod 3].a[0] + ids[i mod 3].a[1]; }"
      " show_debug_message(s)",
      // out of range, negative, an index that is a text, an element that is a text, no array, no variable
      "var i, o, s; o = $A; o.a[2] = 1; s = 0; for (i = 0; i < 5; i += 1) s += o.a[i]; show_debug_message(s)",
      "var i, o, s; o = $A; o.a[2] = 1; s = 0; for (i = 2; i > -3; i -= 1) s += o.a[i]; show_debug_message(s)",
      "var i, o; o = $A; for (i = 2; i > -3; i -= 1) o.a[i] = i; show_debug_message(o.a[0])",
      "var i, o, k, s; o = $A; o.a[0] = 1; k = 0; s = 0; for (i = 0; i < 3; i += 1) { s += o.a[k]; k = \"0\"; }"
      " show_debug_message(s)",
      "var i, o, s; o = $A; o.a[0] = 1; o.a[1] = \"t\"; s = 0; for (i = 0; i < 2; i += 1) s += o.a[i]; show_debug_message(s)",
      "var i, o, s; o = $A; o.a[1] = \"t\"; for (i = 0; i < 3; i += 1) o.a[1] = i; show_debug_message(o.a[1])",
      "var i, o, s; o = $A; o.a = 4; s = 0; for (i = 0; i < 3; i += 1) s += o.a[0]; show_debug_message(s)",
      "var i, o, s; o = $A; o.a = 4; for (i = 0; i < 3; i += 1) o.a[i] = i; show_debug_message(o.a[2])",
      "var i, o, s; o = $A; s = 0; for (i = 0; i < 3; i += 1) s += o.nothere[i]; show_debug_message(s)",
      // an array another variable shares: the write copies it, as the instructions' does
      "var i, o, b; o = $A; o.a[0] = 1; o.a[1] = 2; b = o.a; for (i = 0; i < 3; i += 1) o.a[i] = i * 10;"
      " show_debug_message(b[0] + b[1] * 100 + o.a[0] + o.a[2])",
      // instances not there, noone, an object with two instances and with one, self by value, destroyed
      "var i, o, s; o = 123456; s = 0; for (i = 0; i < 3; i += 1) s += o.a[i]; show_debug_message(s)",
      "var i, o; o = noone; for (i = 0; i < 3; i += 1) o.a[i] = i; show_debug_message(1)",
      "var i, o, s; ($A).a[0] = 1; ($B).a[0] = 2; o = $K; s = 0; for (i = 0; i < 3; i += 1) { s += o.a[0]; o.a[0] = s; }"
      " show_debug_message(s); show_debug_message(($A).a[0] + ($B).a[0] * 10)",
      "var i, o, s; ($C).a[0] = 4; o = $L; s = 0; for (i = 0; i < 3; i += 1) { o.a[0] += 1; s += o.a[0]; } show_debug_message(s)",
      "var i, o, s; a[0] = 2; o = self; s = 0; for (i = 0; i < 3; i += 1) { o.a[0] += 1; s += o.a[0]; } show_debug_message(s)",
      "var i, o, s; o = $A; o.a[0] = 1; s = 0; for (i = 0; i < 3; i += 1) s += o.a[0]; tv_destroy(o);"
      " for (i = 0; i < 3; i += 1) s += o.a[0]; show_debug_message(s)",
      "var i, o, s; o = $A; o.a[0] = 1; s = 0; for (i = 0; i < 4; i += 1) { s += o.a[0]; if (i == 1) tv_destroy_reported(o); }"
      " show_debug_message(s)",
      // instances the code names by id: past the pump, not there, a variable not made yet, a text, destroyed
      "var i; ($A).hp = 0; for (i = 0; i < 5000; i += 1) ($A).hp += 0.5; show_debug_message(($A).hp)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += (123456).hp; show_debug_message(s)",
      "var i; for (i = 0; i < 3; i += 1) (123456).hp = i; show_debug_message(1)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) { ($B).made = i; s += ($B).made; } show_debug_message(s)",
      "var i, s; ($A).t = 1; s = 0; for (i = 0; i < 4; i += 1) { s += ($A).t; if (i == 1) ($A).t = \"x\"; }"
      " show_debug_message(s)",
      "var i, s; ($A).hp = 1; s = 0; for (i = 0; i < 3; i += 1) s += ($A).hp; tv_destroy($A);"
      " for (i = 0; i < 3; i += 1) s += ($A).hp; show_debug_message(s)",
      // built-in variables of instances by id and of other: each instance's own, past the pump, an
      // instance not there, noone, an object, self by value, a destroyed one, a scope that is a text
      "var i, a, b, s; a = $A; b = $B; s = 0; for (i = 0; i < 5000; i += 1) { a.tv_tag = i; b.tv_tag += a.tv_tag mod 3; }"
      " show_debug_message(a.tv_tag + b.tv_tag * 10000 + tv_tag)",
      "var i, o, ids, s; ids[0] = $A; ids[1] = $C; s = 0; for (i = 0; i < 6; i += 1) { o = ids[i mod 2]; o.tv_tag += i;"
      " s += o.tv_tag; } show_debug_message(s); show_debug_message(($A).tv_tag * 100 + ($C).tv_tag)",
      "var i; for (i = 0; i < 5000; i += 1) other.tv_tag += 0.5; show_debug_message(other.tv_tag * 10 + tv_tag)",
      "var i, o, s; o = 123456; s = 0; for (i = 0; i < 3; i += 1) s += o.tv_tag; show_debug_message(s)",
      "var i, o; o = 123456; for (i = 0; i < 3; i += 1) o.tv_tag = i; show_debug_message(1)",
      "var i, o, s; o = noone; s = 0; for (i = 0; i < 3; i += 1) { o.tv_tag = i; s += o.tv_tag; } show_debug_message(s)",
      "var i, o, s; o = $K; s = 0; for (i = 0; i < 3; i += 1) { o.tv_tag += 1; s += o.tv_tag; } show_debug_message(s);"
      " show_debug_message(($A).tv_tag * 10 + ($B).tv_tag)",
      "var i, o, s; o = self; s = 0; for (i = 0; i < 3; i += 1) { o.tv_tag += 2; s += o.tv_tag; } show_debug_message(s)",
      "var i, o, s; o = $A; s = 0; for (i = 0; i < 4; i += 1) { o.tv_tag = i; s += o.tv_tag; if (i == 1) tv_destroy_reported(o); }"
      " show_debug_message(s)",
      "var i, o, s; o = \"x\"; s = 0; for (i = 0; i < 3; i += 1) s += o.tv_tag; show_debug_message(s)",
  };
  for (const char* program : programs) ExpectSameAsInstructions(program);
}

}  // namespace
