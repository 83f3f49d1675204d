// qv-test-link: lib
// Switches in the translated form: a switch's chain of compares is one SWITCH over the table the
// runs recognise, and loops holding switches run exactly as the instructions do one by one
// (clauses, the fall, texts, values the table's lookup declines, the branch count and the pump).
#include <gtest/gtest.h>

#include <string>

#include "core/builtin_table.h"
#include "script/vm.h"
#include "script/script_hooks.h"
#include "support/translate_fixture.h"

namespace {

// The branch counts at which the pump ran.

class TranslateSwitchTest : public qvtest::TranslateFixture {
 protected:
  void SetUp() override {
    TranslateFixture::SetUp();
    // ts_text(x): the text "t<x>", from a built-in that runs no other code (its value stays in
    // a register of the form).
    int32_t unused = -1;
    if (!Code_Function_Lookup("ts_text", &unused))
      Code_Function_Register(
          "ts_text",
          [](ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
            const int x = argc > 0 && args[0].kind == VALUE_REAL ? static_cast<int>(args[0].real) : -1;
            r = ScriptValue_String(("t" + std::to_string(x)).c_str());
          },
          1, BUILTIN_RUNS_NO_CODE);
    Script_SetHook(&ScriptHooks::pumpMessages, NotePump);
  }
  void TearDown() override {
    Script_SetHook(&ScriptHooks::pumpMessages, nullptr);
    TranslateFixture::TearDown();
  }

  // What a program prints, the report it stops with, the branches it passes and where the pump
  // ran, through the translated form or instruction by instruction.
  std::string Outcome(const std::string& program, bool oneByOne) {
    notes.clear();
    VM_SetBranchCount(0);  // the pump at the same places both ways
    const qvtest::TranslatedRun r = RunThrough(program, oneByOne, 100000 + static_cast<int32_t>(oneByOne));
    return r.run.output + "|" + std::to_string(r.exits) + "|" + r.report + "|" + std::to_string(r.branches) + "|" +
           notes;
  }
};

// The chain is one SWITCH searching as the table chose (a jump table for dense whole numbers, a
// sorted compare otherwise, taken for many cases or a text among them); the clauses are the form's,
// so the loop holding it is the form's too. A case that is no constant ends the table: the
// compares from it are instructions, and the constant cases after it another SWITCH.
TEST_F(TranslateSwitchTest, AChainIsOneSwitchOverTheRecognisedTable) {
  const struct {
    const char* program;
    const char* expected;  // in the translation
  } cases[] = {
      {"var i, s; s = 0; for (i = 0; i < 9; i += 1) switch (i mod 4) { case 0: s += 1; break; case 1: case 2: s += 2;"
       " break; case 3: s += 3; break; default: s += 4; } return s;",
       "SWITCH     r2 [jump] 5 8 8 11 | 14"},
      {"var i, s; s = 0; for (i = 0; i < 9; i += 1) switch (i * 100) { case -300: s += 1; break; case 0.5: s += 2; break;"
       " case 100000: case 7: case 200: case 300: case 500: s += 3; break; case 900: s = -1; } return s;",
       "[sorted]"},
      // a few sparse cases stay compares, none of them a switch of its own
      {"var i, s; s = 0; for (i = 0; i < 9; i += 1) switch (i * 100) { case -300: s += 1; break; case 0.5: s += 2; break;"
       " case 100000: s += 3; } return s;",
       "JEQK       r3, k5(100000)"},
      {"var i, s; s = 0; for (i = 0; i < 9; i += 1) switch (i) { case \"a\": s += 1; break; case 1: case 1000: s += 2; }"
       " return s;",
       "[sorted]"},
      {"var i, k, s; s = 0; k = 2; for (i = 0; i < 9; i += 1) switch (i) { case 0: s += 1; break; case k: s += 2; break;"
       " case 5: case 6: s += 3; } return s;",
       "JEQ "},
  };
  for (const auto& c : cases) {
    const qvtest::Translated t = qvtest::TranslationOf(c.program);
    EXPECT_NE(t.text.find(c.expected), std::string::npos) << c.program << "\n" << t.text;
    // Only the end hands over: the loop is entered at its first statement.
    size_t hands = 0;
    for (size_t at = t.text.find("HAND "); at != std::string::npos; at = t.text.find("HAND ", at + 1)) ++hands;
    EXPECT_EQ(hands, 1u) << c.program << "\n" << t.text;
    EXPECT_FALSE(t.entries.empty()) << c.program;
  }
  const std::string compared = qvtest::TranslationOf(cases[2].program).text;
  EXPECT_EQ(compared.find("SWITCH"), std::string::npos) << compared;
  const std::string afterComputed = qvtest::TranslationOf(cases[4].program).text;
  EXPECT_NE(afterComputed.find("5   SWITCH     r3 [jump] 9 | 6 "), std::string::npos) << afterComputed;
  EXPECT_NE(afterComputed.find("8   SWITCH     r3 [jump] 15 15 | 17 "), std::string::npos) << afterComputed;
}

// Each program runs a switch in a loop the form takes, and must go on exactly as the instructions
// would, pump and branch count included.
TEST_F(TranslateSwitchTest, SwitchesRunAsTheInstructions) {
  const char* const programs[] = {
      // dense cases, one clause for two, the default; a sorted compare with fractions and
      // negatives; no case matching with a default and without one
      "var i, s; s = 0; for (i = 0; i < 12; i += 1) switch (i mod 5) { case 0: s += 1; break; case 1: case 2: s += 10;"
      " break; case 3: s += 100; break; default: s += 1000; } show_debug_message(s)",
      "var i, s; s = 0; for (i = -4; i < 4; i += 0.5) switch (i * 100) { case -300: s += 1; break; case 50: s += 10;"
      " break; case 250: case 251: case 260: case 350: s += 100; break; case 0.25: case 100000: s = -1; }"
      " show_debug_message(s)",
      "var i, s; s = 0; for (i = -4; i < 4; i += 0.5) switch (i * 100) { case -300: s += 1; break; case 50: s += 10;"
      " break; case 250: s += 100; break; case 100000: s = -1; } show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 6; i += 1) switch (i + 10) { case 1: s = -1; break; default: s += i; }"
      " show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 6; i += 1) { switch (i + 10) { case 1: case 2: s = -1; } s += 1; }"
      " show_debug_message(s)",
      // falling through clauses, a switch in a clause, continue and break in a loop
      "var i, s; s = 0; for (i = 0; i < 5; i += 1) switch (i) { case 0: s += 1; case 1: s += 2; case 2: s *= 3; break;"
      " default: switch (i mod 2) { case 0: s += 7; break; case 1: s -= 1; } } show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 9; i += 1) { switch (i mod 3) { case 0: continue; case 1: s += 1; break; }"
      " s += 10; } show_debug_message(s)",
      // a case that is no constant ends the table; the constant cases after it are another one
      "var i, k, s; s = 0; k = 2; for (i = 0; i < 8; i += 1) switch (i) { case 0: s += 1; break; case k: s += 10; break;"
      " case 5: case 6: s += 100; break; default: s += 1000; } show_debug_message(s)",
      // a truth value switched on, and truth values as cases
      "var i, s; s = 0; for (i = 0; i < 6; i += 1) switch (i < 3) { case true: s += 1; break; case false: s += 10; }"
      " show_debug_message(s)",
      // texts: a call's value (kept in a register, popped by the clause), a local holding a text
      // (the plain loop's), a text meeting only number cases, and numbers among text cases
      "var i, s; s = \"\"; for (i = 0; i < 5; i += 1) switch (ts_text(i mod 3)) { case \"t0\": s += \"a\"; break;"
      " case \"t2\": s += \"c\"; break; default: s += \"-\"; } show_debug_message(s)",
      "var i, t, s; s = 0; t = \"go\"; for (i = 0; i < 4; i += 1) { switch (t) { case \"go\": s += 1; t = \"no\"; break;"
      " case \"no\": s += 10; t = \"go\"; } } show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) switch (ts_text(i)) { case \"t9\": s = -1; break; default: s += 1; }"
      " show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) switch (i) { case 0: s += 1; break; case 3: s += 2; break;"
      " case \"x\": s = -1; } show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) switch (ts_text(i)) { case \"t3\": s += 1; break; case \"t0\": s += 2;"
      " break; case 0: s = -1; } show_debug_message(s)",
      // values the lookup declines: a number meeting a text case first, a text meeting a number
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) switch (i) { case \"x\": s = -1; break; case 2: s += 1; }"
      " show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) switch (ts_text(i)) { case \"t1\": s += 1; break; case 5: s = -1; }"
      " show_debug_message(s)",
      // the pump: a loop whose switches count past it many times, at every place in a chain
      "var i, s; s = 0; for (i = 0; i < 5000; i += 1) switch (i mod 7) { case 0: s += 1; break; case 1: s += 2; break;"
      " case 2: s += 3; break; case 3: s += 4; break; case 4: s += 5; } show_debug_message(s)",
      "var i, s; s = \"\"; for (i = 0; i < 3000; i += 1) switch (ts_text(i mod 3)) { case \"t0\": s = 1; break;"
      " case \"t1\": case \"t9\": s = 2; break; default: s = 3; } show_debug_message(s)",
  };
  for (const char* program : programs) {
    const std::string translated = Outcome(program, false);
    EXPECT_EQ(translated, Outcome(program, true)) << program;
  }
}

}  // namespace
