// qv-test-link: lib
// With statements in the translated form: what `with` translates to, and that a with run in the
// form visits the same instances, with self and other changed as the instructions change them
// (self's variables found anew at every visit), and goes on exactly as the instructions would at
// break, continue, exit, an instance destroyed, a with over none, nested withs, the pump and the
// errors the instructions report.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "core/error_report.h"
#include "script/code_run.h"
#include "script/script_hooks.h"
#include "script/script_state.h"
#include "script/vm.h"
#include "support/fake_world.h"
#include "support/translate_fixture.h"

namespace {

int g_pumps = 0;
void CountPump() { ++g_pumps; }

// tw_destroy(id) marks the instance destroyed and runs no other code (its call is the form's; the
// error it reports makes the machine forget the instances' stores).
void DestroyReported(ScriptValue& r, CInstance*, CInstance*, int, ScriptValue* args) {
  FakeWorld::Current()->MarkDestroyed(static_cast<int32_t>(args[0].real));
  Error_ReportRuntime("tw_destroy :: reported", false);
  r = ScriptValue_Real(0);
}

// Each program runs on its own instances: $A, $B and $C of one object ($K), $D alone of another
// ($L), $O the code's other (of a third), and the code's self (of none of them, made anew for
// each run); every `$X` is replaced by its id or index. The instances' variables are cleared
// before each of the program's two runs.
class TranslateWithTest : public qvtest::TranslateFixture {
 protected:
  void SetUp() override {
    TranslateFixture::SetUp();
    Script_State().vm.formTakesWith = true;  // (a build for use keeps the runs there for now)
    Code_Constant_RegisterBuiltIns();  // self, other, all, noone, global, local
    Script_SetHook(&ScriptHooks::pumpMessages, CountPump);
    if (int32_t id; !Code_Function_Lookup("tw_destroy", &id))
      Code_Function_Register("tw_destroy", DestroyReported, 1, BUILTIN_RUNS_NO_CODE);
  }
  void TearDown() override {
    Script_SetHook(&ScriptHooks::pumpMessages, nullptr);
    Script_State().vm.formTakesWith = false;
    TranslateFixture::TearDown();
  }

  std::string Named(std::string program) {
    base = 100700 + 10 * (++made);
    object = 40 + 3 * made;
    const std::vector<std::pair<std::string, int32_t>> names = {
        {"$A", base + 1}, {"$B", base + 2}, {"$C", base + 3}, {"$D", base + 4},
        {"$O", base + 5}, {"$K", object},   {"$L", object + 1}};
    for (const auto& [name, value] : names)
      for (size_t at = program.find(name); at != std::string::npos; at = program.find(name))
        program.replace(at, name.size(), std::to_string(value));
    return program;
  }

  // What the program prints, its reports, branches and pumps, run through the form and one
  // instruction at a time.
  void ExpectSameAsInstructions(const std::string& text) {
    const std::string program = Named(text);
    FakeInstance* instances[] = {world.Add(base + 1, object), world.Add(base + 2, object),
                                 world.Add(base + 3, object), world.Add(base + 4, object + 1),
                                 world.Add(base + 5, object + 2)};
    std::string outcomes[2];
    for (const bool oneByOne : {false, true}) {
      for (FakeInstance* i : instances) {
        i->variables->Clear();
        i->markedDestroyed = false;
      }
      g_pumps = 0;
      VM_SetBranchCount(0);
      const qvtest::TranslatedRun r = RunThrough(program, oneByOne, base, FakeWorld::ToInstance(instances[4]));
      outcomes[oneByOne] = r.run.output + "|" + std::to_string(r.exits) + "|" + r.report + "|" +
                           std::to_string(r.branches) + "|" + std::to_string(g_pumps);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << text;
  }
  int32_t made = 0, base = 0, object = 0;
};

size_t Count(const std::string& text, const char* what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A with is WITHBEGIN over the register its target is in, WITHNEXT back into the body and, for a
// break, WITHEND; a loop holding one runs whole in the form.
TEST_F(TranslateWithTest, WithTranslatesToItsInstructions) {
  const struct {
    const char* program;
    const char* instructions[3];
  } kCases[] = {
      {"var r; for (r = 0; r < 9; r += 1) with (7) hp += r; return 0;", {"WITHBEGIN  r1", "WITHNEXT ", "SETSELFOP"}},
      {"var r, o; o = 100001; for (r = 0; r < 9; r += 1) with (o) other.n += hp; return 0;",
       {"WITHBEGIN  r1,", "GETOTHER ", "WITHNEXT "}},
      {"var r; for (r = 0; r < 9; r += 1) with (all) { if (hp > r) break; hp += 1; } return 0;",
       {"WITHBEGIN ", "WITHNEXT ", "WITHEND "}},
      {"var r; for (r = 0; r < 9; r += 1) with (7) with (other) hp += 1; return 0;", {"WITHBEGIN ", "WITHNEXT ", "GETSELF "}},
  };
  for (const auto& c : kCases) {
    const qvtest::Translated t = qvtest::TranslationOf(c.program);
    for (const char* in : c.instructions) EXPECT_NE(t.text.find(in), std::string::npos) << c.program << "\n" << t.text;
    EXPECT_EQ(Count(t.text, "HAND"), 1u) << c.program << "\n" << t.text;  // (the code's end)
    EXPECT_FALSE(t.entries.empty()) << c.program << "\n" << t.text;
  }
}

// Each program runs a with in the form (inside a loop, which the form takes whole) and must go on
// exactly as the instructions would.
TEST_F(TranslateWithTest, WithsRunAsTheInstructions) {
  const char* const programs[] = {
      // the instances of an object, each its own variables (the sites of self's variables are
      // the instance's), in the order the instructions visit them; other the code's self
      "var r, s; ($A).hp = 1; ($B).hp = 2; ($C).hp = 3; s = 0; total = 0;"
      " for (r = 0; r < 3; r += 1) with ($K) { hp = hp * 2 + r; other.total += hp; s = s * 10 + hp mod 10; }"
      " show_debug_message(s); show_debug_message(total); show_debug_message(($A).hp + ($B).hp * 100)",
      // one instance, self, other (self and other swapped), an instance by id, a local holding
      // the target, an object of no instances, noone, an instance not there
      "var r, s; ($D).hp = 5; s = 0; for (r = 0; r < 4; r += 1) with ($L) { hp += 1; s += hp; } show_debug_message(s)",
      "var r; hp = 1; for (r = 0; r < 4; r += 1) with (self) { hp += r; other.hp += 1; } show_debug_message(hp)",
      "var r; hp = 1; other.hp = 10; for (r = 0; r < 3; r += 1) with (other) { hp += 1; other.hp += hp; }"
      " show_debug_message(hp); show_debug_message(other.hp)",
      "var r, o; o = $B; ($B).v = 0; for (r = 0; r < 3; r += 1) with (o) { v += r; o = $C; } show_debug_message(($B).v)",
      "var r, n; n = 0; for (r = 0; r < 4; r += 1) { with (99) n += 1; with (noone) n += 10; with (123456) n += 100; }"
      " show_debug_message(n)",
      // break (the frame closed at once), continue, a with inside a switch's clause (a value on
      // the stack below the with), nested withs (other the outer with's instance)
      "var r, n; n = 0; for (r = 0; r < 3; r += 1) with ($K) { n += 1; if (n mod 2 == 0) break; } show_debug_message(n)",
      "var r, n; n = 0; for (r = 0; r < 3; r += 1) with ($K) { if (id == $B) continue; n += 1; } show_debug_message(n)",
      "var r, n; n = 0; for (r = 0; r < 4; r += 1) switch (r) { case 1: case 2: with ($K) n += r; break; default: n += 100; }"
      " show_debug_message(n)",
      "var r, s; ($A).hp = 1; ($B).hp = 2; ($C).hp = 3; ($D).hp = 7; s = 0;"
      " for (r = 0; r < 2; r += 1) with ($K) with ($L) s = s * 10 + hp + other.hp; show_debug_message(s)",
      // exit and return inside a with (the frames popped as the code leaves)
      "var r, n; n = 0; for (r = 0; r < 3; r += 1) with ($K) { n += 1; if (n == 2) exit; } show_debug_message(n)",
      "var r, n; n = 0; for (r = 0; r < 3; r += 1) with ($K) { n += 1; if (n == 4) return n; } return -1",
      // a variable not made yet on one instance, a text on another: the plain loop's, mid-with
      "var r, s; ($A).hp = 1; ($C).hp = 3; s = 0; for (r = 0; r < 2; r += 1) with ($K) s += hp; show_debug_message(s)",
      "var r, s; ($A).hp = 1; ($B).hp = \"t\"; ($C).hp = 3; s = 0; for (r = 0; r < 2; r += 1) with ($K) { hp += 1; s += 1; }"
      " show_debug_message(s); show_debug_message(($B).hp)",
      // an instance destroyed inside (the next visits go on over the instances collected), and
      // the stores forgotten by the report of a call the form makes
      "var r, s; ($A).hp = 1; ($B).hp = 2; ($C).hp = 3; s = 0;"
      " for (r = 0; r < 2; r += 1) with ($K) { s += hp; if (hp == 2) tw_destroy(id); hp += 10; } show_debug_message(s)",
      // the pump: at the with's steps and at a with over none
      "var r; ($A).hp = 0; for (r = 0; r < 3000; r += 1) with ($K) hp += 1; show_debug_message(($A).hp)",
      "var r, n; n = 0; for (r = 0; r < 5000; r += 1) with (noone) n += 1; show_debug_message(n)",
      // (the pump met at every kind of branch in turn: the count's phase moves at each pass)
      "var k, r, n; n = 0; for (k = 0; k < 7; k += 1) for (r = 0; r < 1500 + k; r += 1) { with (noone) n += 1;"
      " with ($K) n += 1; } show_debug_message(n)",
      // the errors the instructions report: a local or a global scope, a target that is no number
      "var r, n; n = 0; for (r = 0; r < 2; r += 1) with (local) n += 1; show_debug_message(n)",
      "var r, n; n = 0; for (r = 0; r < 2; r += 1) with (global) n += 1; show_debug_message(n)",
      "var r, o, n; o = \"99\"; n = 0; for (r = 0; r < 2; r += 1) with (o) n += 1; show_debug_message(n)",
  };
  for (const char* program : programs) ExpectSameAsInstructions(program);
}

}  // namespace
