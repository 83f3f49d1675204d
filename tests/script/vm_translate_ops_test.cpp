// qv-test-link: lib
// The translated form's integers, truth values, arguments and hand-overs that leave the code: each
// operator over edge values gives what the instructions give one at a time, argument reads and an
// early return inside a loop translate, and such loops are the form's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/core_state.h"
#include "core/error_report.h"
#include "core/text_block.h"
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

class TranslateOpsTest : public qvtest::TranslateFixture {
 protected:
  void TearDown() override {
    SetArguments({});
    TranslateFixture::TearDown();
  }

  // The shared argument values the code reads at its top level.
  static void SetArguments(const std::vector<ScriptValue>& values) {
    for (int32_t k = 0; k < SCRIPT_ARGUMENT_COUNT; ++k) {
      ScriptValue_Free(&Core_ScriptArguments()[k]);
      Core_ScriptArguments()[k] = ScriptValue{};
    }
    for (size_t k = 0; k < values.size(); ++k) ScriptValue_Copy(&Core_ScriptArguments()[k], &values[k]);
    Core_ScriptArgumentCount() = static_cast<int32_t>(values.size());
  }

  using Translated = qvtest::Translated;
  static Translated Translate(const char* program) { return qvtest::TranslationOf(program); }

  // What a program prints and returns, the report it stops with and the branches it passes, run
  // through the translated form or instruction by instruction (as while a breakpoint is set).
  std::string Outcome(const std::string& program, bool oneByOne) {
    const qvtest::TranslatedRun t = RunThrough(program, oneByOne, 100000 + static_cast<int32_t>(oneByOne));
    const qvtest::ScriptRun& r = t.run;
    char result[64];
    std::snprintf(result, sizeof result, "%.17g", r.real);
    return r.output + "|" + result + "|" + std::to_string(t.exits) + "|" + t.report + "|" + std::to_string(t.branches);
  }

  void ExpectSameAsInstructions(const std::string& program) {
    EXPECT_EQ(Outcome(program, false), Outcome(program, true)) << program;
  }
};

// The hand-overs of a translation that control comes back from (all but those that leave the code).
int HandOversBack(const std::string& text) {
  int count = 0;
  for (size_t at = text.find("HAND"); at != std::string::npos; at = text.find("HAND", at + 1))
    if (text.compare(at, 19, "HAND       (leaves)") != 0) ++count;
  return count;
}

// ~x of a local is x made an integer and complemented: the way to put any 32-bit integer in an
// integer operator's operand (~(~v) is v, saturated; ~NaN is -1).
std::string Complement(const char* v) { return std::string("~(") + v + ")"; }

// Integer operators over the edge values, each in a loop the form takes, against the instructions.
TEST_F(TranslateOpsTest, IntegerOperatorsOverEdgeValuesRunAsTheInstructions) {
  const char* const values[] = {"2147483647", "-2147483648", "-1", "0", "1", "7", "31", "32", "33", "-33", "n"};
  const char* const ops[] = {"+", "-", "*", "/", "div", "mod", "&", "|", "^", "<<", ">>",
                             "<", "<=", "==", "!=", ">=", ">"};
  // The operator's statement is entered in the form: its translation has no hand-over in the loop.
  const Translated t = Translate("var a, b, i, r; a = 1; b = 2; for (i = 0; i < 2; i += 1) r = (~a) div (~b); return r;");
  EXPECT_NE(t.text.find("INT        rem"), std::string::npos) << t.text;
  EXPECT_EQ(HandOversBack(t.text), 0) << t.text;
  for (const char* op : ops) {
    std::string program = "var a, b, i, r, s, z, n; z = 1; for (i = 0; i < 400; i += 1) z *= 10; n = z - z; s = \"\";";
    for (const char* x : values)
      for (const char* y : values) {
        // Both sides integers: ~a and ~b; the right one a constant in the K form.
        program += std::string(" a = ") + Complement(x) + "; b = " + Complement(y) + ";";
        program += std::string(" for (i = 0; i < 1; i += 1) r = (~a) ") + op + " (~b); s += string(r) + \",\";";
        if (std::string(y) != "n" && std::string(y)[0] != '-')
          program += std::string(" for (i = 0; i < 1; i += 1) r = (~a) ") + op + " " + y + "; s += string(r) + \";\";";
      }
    ExpectSameAsInstructions(program + " show_debug_message(s)");
  }
  // A divisor of 0 stops in the plain loop, with its report, after what ran before it.
  for (const char* op : {"div", "mod", "/"})
    ExpectSameAsInstructions(std::string("var a, b, i, r; a = 5; b = -1; r = 0; for (i = 0; i < 3; i += 1) r += (~a) ") + op +
                             " (~b); show_debug_message(r)");
}

// Truth values: of NaN, 0, -0, a half and around it, reals past 32 bits, through not, a test, the
// logical operators and a truth value taken as a number; and of a local that holds a text.
TEST_F(TranslateOpsTest, TruthValuesRunAsTheInstructions) {
  const char* const values[] = {"n", "0", "-0", "0 * -1", "0.5", "0.51", "-0.5", "-0.51", "-1", "2",
                                "z", "-z", "2147483648.5", "-2147483649", "\"t\""};
  for (const char* v : values) {
    const std::string program =
        std::string("var a, i, r, s, z, n; z = 1; for (i = 0; i < 400; i += 1) z *= 10; n = z - z; a = ") + v +
        "; s = 0; r = 0;"
        " for (i = 0; i < 3; i += 1) { r = !a; if (a) s += 1; if (!a) s += 2; s += (a > 0) + (~a & 3);"
        " s += (a && (i < 1)) * 4; s += (a || i) * 8 + (a ^^ (i > 1)) * 16; if (a > i || a < -i) s += 32;"
        " if ((~a & 1) == 0) s += 64; r += (i >= 1) - (i != 2) + not i; }"
        " show_debug_message(string(r) + \" \" + string(s))";
    ExpectSameAsInstructions(program);
  }
  const Translated t = Translate("var a, i, s; a = 1; s = 0; for (i = 0; i < 3; i += 1) { if (a && i) s += 1; s += !a; } return s;");
  for (const char* op : {"TOBOOL", "JFALSE", "NOT", "INT        and"}) EXPECT_NE(t.text.find(op), std::string::npos) << op << "\n" << t.text;
  EXPECT_EQ(HandOversBack(t.text), 0) << t.text;
}

// Two real operators where the second takes the first's value (one CHAIN): every pair, that value
// on either side, the other operand a local or a constant, over NaN, infinity, 0 and texts, give
// what the instructions give (the order of operands kept: a NaN's sign shows which came first).
TEST_F(TranslateOpsTest, ChainedOperatorsRunAsTheInstructions) {
  const char* const ops[] = {"+", "-", "*", "/", "mod"};
  const char* const shapes[] = {"(a % b) ^ c", "c ^ (a % b)", "(a % 2.5) ^ c", "(a % b) ^ 1.5", "-1.5 ^ (a % b)"};
  const char* const values[] = {"1.5", "-2", "0", "n", "z"};
  for (const char* shape : shapes) {
    std::string one = shape;
    one.replace(one.find('%'), 1, "*");
    one.replace(one.find('^'), 1, "+");
    const Translated t = Translate(("var a, b, c, i, r; a = 1; b = 2; c = 3; for (i = 0; i < 2; i += 1) r = " + one + "; return r;").c_str());
    EXPECT_NE(t.text.find("CHAIN"), std::string::npos) << t.text;
    EXPECT_EQ(HandOversBack(t.text), 0) << t.text;
    for (const char* first : ops)
      for (const char* second : ops) {
        std::string statement = shape;
        statement.replace(statement.find('%'), 1, first);
        statement.replace(statement.find('^'), 1, second);
        std::string program = "var a, b, c, i, r, s, z, n; z = 1; for (i = 0; i < 400; i += 1) z *= 10; n = -(z - z); s = \"\";";
        for (const char* x : values)
          for (const char* y : values)
            program += std::string(" a = ") + x + "; b = " + y + "; c = " + values[(x[0] + y[0]) % 5] +
                       "; for (i = 0; i < 1; i += 1) r = " + statement + "; s += string(r) + \",\";";
        ExpectSameAsInstructions(program + " show_debug_message(s)");
      }
  }
  // Texts and an unset local: the plain loop joins, reports or stops as the instructions do.
  for (const char* statement : {"(a + b) + c", "c + (a + b)", "(a * b) + c", "(a - b) * c"})
    for (const char* abc : {"a = \"x\"; b = \"y\"; c = 1", "a = 1; b = 2; c = \"t\"", "a = 1; b = 2"})
      ExpectSameAsInstructions(std::string("var a, b, c, i, r; ") + abc + "; r = 0; for (i = 0; i < 3; i += 1) r = " +
                               statement + "; show_debug_message(r)");
}

template <int N>
bool CopyArgument(CInstance*, int32_t, ScriptValue* out) {
  ScriptValue_Copy(out, &Core_ScriptArguments()[N]);
  return true;
}

// A loop over arguments reads them in the form; one that is no plain real goes to the plain loop,
// which reads it (and reports what it must) as the instructions do.
TEST_F(TranslateOpsTest, ArgumentsAreReadInTheForm) {
  constexpr BuiltinVariableGetter kCopies[] = {CopyArgument<0>, CopyArgument<1>, CopyArgument<2>};
  for (int k = 0; k < 3; ++k) {
    const std::string name = "argument" + std::to_string(k);
    if (Variable_LookupBuiltIn(name.c_str()) < 0) Variable_RegisterBuiltIn(name.c_str(), kCopies[k], nullptr);
  }
  const char* const program =
      "var i, s; s = 0; for (i = 0; i < argument0; i += 1) s += argument1 * i + argument2; return s;";
  ScriptValue three{}, half{}, text{}, nothing{};
  three.real = 3;
  half.real = 0.5;
  text.kind = VALUE_STRING;
  text.str = Text_OfByte('x');  // a static text, as a value's text must be
  const std::vector<std::vector<ScriptValue>> cases = {
      {three, half, three}, {three, half}, {three, text, half}, {three, half, text}, {text, half, half}, {nothing}};
  for (const std::vector<ScriptValue>& arguments : cases) {
    SetArguments(arguments);
    const std::string translated = Outcome(program, false);
    SetArguments(arguments);
    EXPECT_EQ(translated, Outcome(program, true)) << program;
  }
  // (Translated after a run: the arguments' slots are resolved when the machine starts.)
  const Translated t = Translate(program);
  EXPECT_NE(t.text.find("ARG        r"), std::string::npos) << t.text;
  EXPECT_NE(t.text.find("argument1"), std::string::npos) << t.text;
  EXPECT_EQ(HandOversBack(t.text), 0) << t.text;
  EXPECT_EQ(t.entries, (std::vector<int32_t>{0x00, 0x0c, 0x18, 0x30, 0x64, 0x7c})) << t.text;
}

// The argument array as the game's is: a read outside the arguments given reports (and reads 0
// past the sixteen), a write outside the sixteen writes argument0.
bool ArgumentAt(CInstance*, int32_t index, ScriptValue* out) {
  if (index < 0 || index >= Core_ScriptArgumentCount())
    Error_ReportRuntime("illegal access of argument, argument is not provided to script", true);
  if (index < 0 || index >= SCRIPT_ARGUMENT_COUNT) {
    *out = ScriptValue_Real(0);
    return true;
  }
  ScriptValue_Copy(out, &Core_ScriptArguments()[index]);
  return true;
}
bool SetArgumentAt(CInstance*, int32_t index, const ScriptValue* value) {
  ScriptValue_SetElement(&Core_ScriptArguments()[index >= 0 && index < SCRIPT_ARGUMENT_COUNT ? index : 0], value, -1);
  return true;
}
template <int N>
bool SetArgument(CInstance*, int32_t, const ScriptValue* value) {
  ScriptValue_SetElement(&Core_ScriptArguments()[N], value, -1);
  return true;
}

// argument[k] read and written in a loop, and an argument written by name, are the form's; an
// index out of range, negative or no number, an argument not given or no plain real go to the
// plain loop, which reads, writes and reports as the instructions do.
TEST_F(TranslateOpsTest, ArgumentsByIndexAndWritesToArgumentsAreTheForms) {
  if (Variable_LookupBuiltIn("argument") < 0) {
    Variable_RegisterBuiltIn("argument", ArgumentAt, SetArgumentAt);
    Variable_RegisterBuiltIn("argument4", CopyArgument<4>, SetArgument<4>);
  }
  for (const char* name : {"argument0", "argument1"})
    if (Variable_LookupBuiltIn(name) < 0)
      Variable_RegisterBuiltIn(name, name[8] == '0' ? CopyArgument<0> : CopyArgument<1>, nullptr);
  const char* const sum = "var i, s; s = 0; for (i = argument0; i < argument1; i += 1) s += argument[i]; return s;";
  const char* const programs[] = {
      sum,
      "var i, s; for (i = 0; i < 4; i += 1) argument[i] = argument[i] * 2 + i;"
      " s = 0; for (i = 0; i < 4; i += 1) s = s * 10 + argument[i]; return s;",
      "var i; for (i = -1; i < 2; i += 1) argument[i] = i + 10; return argument0;",
      "var i; for (i = 0; i < 20; i += 7) argument[i] = i; return argument0;",
      "var i, k, s; k = \"x\"; s = 0; for (i = 0; i < 2; i += 1) s += argument[k]; return s;",
      "var i; for (i = 0; i < 3; i += 1) argument4 = argument4 + i; return argument4;",
      // constant indexes
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) { argument[1] = argument[0] + i; s += argument[1] + argument[3]; }"
      " return s;",
  };
  ScriptValue text{};
  text.kind = VALUE_STRING;
  text.str = Text_OfByte('x');  // a static text, as a value's text must be
  const auto real = [](double x) { return ScriptValue_Real(x); };
  const std::vector<std::vector<ScriptValue>> cases = {
      {real(0), real(4), real(2), real(3), real(0.5)},        // all given
      {real(1), real(7), real(2), real(3)},                   // past the arguments given
      {real(-1), real(2), real(5)},                           // negative
      {real(0), real(3), text, real(1)},                      // a text among them
      {real(0), real(4), real(1), real(2), real(3), text},    // a text written over
  };
  for (const char* program : programs)
    for (const std::vector<ScriptValue>& arguments : cases) {
      SetArguments(arguments);
      const std::string translated = Outcome(program, false);
      SetArguments(arguments);
      EXPECT_EQ(translated, Outcome(program, true)) << program << " (" << arguments.size() << " arguments)";
    }
  const struct {
    const char* program;
    const char* instruction;
  } kTranslations[] = {{sum, "GETARGELEM "}, {programs[1], "SETARGELEM "}, {programs[5], "SETARG "}, {programs[6], "SETARGELEM "}};
  for (const auto& c : kTranslations) {
    const Translated t = Translate(c.program);
    EXPECT_NE(t.text.find(c.instruction), std::string::npos) << t.text;
    EXPECT_EQ(HandOversBack(t.text), 0) << t.text;
  }
}

// A return inside a loop is the form's RET (the outermost code's hands over there): the loop is the form's.
TEST_F(TranslateOpsTest, AnEarlyReturnLeavesTheLoopInTheForm) {
  const char* const program =
      "var i, s; s = 0; for (i = 0; i < 100; i += 1) { s += i; if (s > 50) return s; } return -1;";
  const Translated t = Translate(program);
  EXPECT_EQ(t.text,
            "0   LOADK      r1, k0(0)                      ; 00\n"
            "1   LOADK      r0, k0(0)                      ; 0c\n"
            "2   JNLTK      r0, k1(100), 8                 ; 18\n"
            "3   ADD        r1, r1, r0                     ; 2c\n"
            "4   JNGTK      r1, k2(50), 7                  ; 48\n"
            "5   MOVE       r2, r1                         ; 5c\n"
            "6   RET        r2                             ; 64\n"
            "7   FORSTEPLTK r0, k3(1), k1(100), 3          ; 68\n"
            "8   LOADK      r2, k4(-1)                     ; 84\n"
            "9   RET        r2                             ; 8c\n"
            "10  HAND       (leaves)                       ; 90\n");
  EXPECT_EQ(t.entries, (std::vector<int32_t>{0x00, 0x0c, 0x18, 0x2c, 0x48, 0x68}));
  ExpectSameAsInstructions(program);
  ExpectSameAsInstructions("var i, s; s = 0; for (i = 0; i < 100; i += 1) { s += i; if (s > 50) exit; } return s;");
  // A hand-over that comes back (a call) still keeps the loop's runs: its body is not entered.
  const Translated call = Translate("var i, s; s = 0; for (i = 0; i < 9; i += 1) { s += i; show_debug_message(s); } return s;");
  EXPECT_EQ(call.entries, (std::vector<int32_t>{0x00, 0x0c, 0x18})) << call.text;
}

}  // namespace
