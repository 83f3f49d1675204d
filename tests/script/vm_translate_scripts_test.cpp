// qv-test-link: lib
// Calls of scripts in the translated form: what they translate to, and loops making them run
// exactly as the instructions do one by one (value scripts computed in the form, scripts that
// need a frame made by the form and run in their own form, returns to the caller's form, texts,
// errors in the callee, exit, endless recursion, the pump, a trace, a breakpoint in the callee).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/builtin_table_state.h"
#include "script/script_hooks.h"
#include "script/script_table.h"
#include "script/vm.h"
#include "core/console.h"
#include "support/capture_console.h"
#include "support/script_runner.h"
#include "support/text_scripts.h"
#include "support/translate_fixture.h"

namespace {

void NoteBox(const char* text, const char* caption) { qvtest::TranslateFixture::notes += std::string("[") + caption + ":" + text + "]"; }

class TranslateScriptsTest : public qvtest::TranslateFixture {
 protected:
  void SetUp() override {
    TranslateFixture::SetUp();
    qvtest::RegisterArgumentVariables();
    FunctionLookupHooks hooks{Script_Find, nullptr, nullptr};
    Code_Function_SetLookupHooks(&hooks);
    const std::vector<uint8_t> form = qvtest::TextScripts({
        // computed without a frame: a value, and a value through a local
        {"ts_twice", "return argument0 * 2 + 1"},
        {"ts_mix", "var t; t = argument0 - argument1 * 0.5; return t * t"},
        {"ts_seven", "return 7"},
        {"ts_div", "return 10 / argument0"},
        // needing a frame: branches, recursion, a text, exit, a call without end
        {"ts_clamp", "if (argument0 < argument1) return argument1; if (argument0 > argument2) return argument2;"
                     " return argument0"},
        {"ts_fib", "if (argument0 < 2) return argument0; return ts_fib(argument0 - 1) + ts_fib(argument0 - 2)"},
        {"ts_text", "if (argument0 > 1) return \"tt\"; return \"t\""},
        {"ts_exit", "if (argument0 > 1) exit; return argument0"},
        {"ts_deep", "return ts_deep(argument0 + 1) + 1"},
        // a body the form takes whole (a loop, a local, a return from inside the loop), calling a
        // script that needs a frame; one made of what the form hands over (a with)
        {"ts_sum", "var kk, tt; tt = 0; for (kk = 0; kk < argument0; kk += 1) { tt += ts_clamp(kk, 1, 3); if (tt > 20) return tt; }"
                   " return tt"},
        {"ts_with", "with (self) { return argument0 + 1; }"},
    });
    ASSERT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false));
    ASSERT_TRUE(Script_Prepare()) << Error_LastCompile();
    Script_SetHook(&ScriptHooks::pumpMessages, NotePump);
    Script_SetHook(&ScriptHooks::messageBox, NoteBox);
  }
  void TearDown() override {
    Script_SetHook(&ScriptHooks::pumpMessages, nullptr);
    Script_SetHook(&ScriptHooks::messageBox, nullptr);
    VM_SetTrace(false);
    Script_ReleaseAll();
    Code_Function_SetLookupHooks(nullptr);
    TranslateFixture::TearDown();
  }

  // What a program prints, the report it stops with, the branches it passes and what the pump
  // and the message boxes noted, through the translated form or instruction by instruction.
  std::string Outcome(const std::string& program, bool oneByOne) {
    notes.clear();
    VM_SetBranchCount(0);  // the pump at the same places both ways
    return RunThrough(program, oneByOne, 100000 + static_cast<int32_t>(oneByOne)).Text(notes);
  }
};

// A script's call is one CALLS over its argument registers (argument0 in the last), what lies
// below made into registers first, standing at the call instruction (where the plain loop makes a
// call the form does not); past it is an entry with the stack in registers, where the plain loop
// comes back when it made the call. Outside a loop the runs go on past the call.
TEST_F(TranslateScriptsTest, ScriptCallsTranslateToOneInstructionWithAnEntryPastThem) {
  const qvtest::Translated t =
      qvtest::TranslationOf("var i, s; s = 0; for (i = 0; i < 10; i += 1) s += ts_mix(i, 3); return s;");
  EXPECT_EQ(t.text,
            "0   LOADK      r1, k0(0)                      ; 00\n"
            "1   LOADK      r0, k0(0)                      ; 0c\n"
            "2   JNLTK      r0, k1(10), 9                  ; 18\n"
            "3   MOVE       r2, r1                         ; 2c\n"
            "4   LOADK      r3, k2(3)                      ; 2c\n"
            "5   MOVE       r4, r0                         ; 2c\n"
            "6   CALLS      r3, script 1/2                 ; 44\n"
            "7   ADD        r1, r2, r3                     ; 4c\n"
            "8   FORSTEPLTK r0, k3(1), k1(10), 3           ; 58\n"
            "9   MOVE       r2, r1                         ; 74\n"
            "10  RET        r2                             ; 7c\n"
            "11  HAND       (leaves)                       ; 80\n");
  EXPECT_EQ(t.entries, (std::vector<int32_t>{0x00, 0x0c, 0x18, 0x4c, 0x58})) << t.text;
  const qvtest::Translated outside = qvtest::TranslationOf("var s; s = ts_mix(1, 2) * 3; return s;");
  EXPECT_NE(outside.text.find("CALLS      r1, script 1/2"), std::string::npos) << outside.text;
  EXPECT_TRUE(outside.entries.empty()) << outside.text;
}

// Each program calls scripts in a loop the form takes and must go on exactly as the
// instructions would.
TEST_F(TranslateScriptsTest, ScriptCallsRunAsTheInstructions) {
  const char* const programs[] = {
      // value scripts, with and without a local, of no arguments, nested, dropped
      "var i, s; s = 0; for (i = 0; i < 6; i += 1) s += ts_twice(i) + ts_mix(i, s) * 2 - ts_seven();"
      " show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) s += ts_twice(ts_twice(i)); show_debug_message(s)",
      "var i; for (i = 0; i < 4; i += 1) { ts_twice(i); ts_clamp(i, 1, 2); } show_debug_message(i)",
      // scripts needing a frame, the caller coming back past the call with values below
      "var i, s; s = 0; for (i = -2; i < 6; i += 1) s += ts_clamp(i, 0, 3) * 10 + ts_fib(i mod 5);"
      " show_debug_message(s)",
      "var a, i; for (i = 0; i < 4; i += 1) a[i] = ts_clamp(i, 1, 2) + i; show_debug_message(a[0] + a[3])",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) if (ts_clamp(i, 1, 2) == 2) s += 1; show_debug_message(s)",
      // a text value: kept, given to the next call, met by an operator that reports; text
      // arguments and a text below the call's arguments
      "var i, s; s = \"\"; for (i = 0; i < 3; i += 1) s += ts_text(i); show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += ts_text(i); show_debug_message(s)",
      "var i, s; s = \"\"; for (i = 0; i < 3; i += 1) s = ts_text(ts_text(i)); show_debug_message(s)",
      "var i, s; s = \"\"; for (i = 0; i < 4; i += 1) s = ts_text(i) + ts_text(i + 1); show_debug_message(s)",
      // errors inside the callee (a value script given a text, a division by zero) with its line
      // information, and exit in the callee
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += ts_twice(\"a\"); show_debug_message(s)",
      "var i, s; s = 0; for (i = 3; i > -2; i -= 1) s += ts_div(i); show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) s += ts_exit(i) + 1; show_debug_message(s)",
      // a call without end: the depth limit's report, the same from the form
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += ts_deep(i); show_debug_message(s)",
      // a loop of calls that meets the pump
      "var i, s; s = 0; for (i = 0; i < 5000; i += 1) s += ts_twice(i mod 7) + ts_clamp(i, 2, 9);"
      " show_debug_message(s)",
      // calls and returns the form makes through several levels: recursion, a callee's loop
      // calling scripts and returning from inside it, a callee the form hands over at its start,
      // an empty stack below the call and values below it, a text left in a register below a call
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += ts_fib(i + 8); show_debug_message(s)",
      "var i, s; s = 0; for (i = 0; i < 12; i += 3) s = s * 100 + ts_sum(i) + ts_with(i); show_debug_message(s)",
      "var i, s; s = \"\"; for (i = 0; i < 3; i += 1) s = ts_text(i) + string(ts_fib(i + 3)); show_debug_message(s)",
  };
  for (const char* program : programs) {
    const std::string translated = Outcome(program, false);
    EXPECT_EQ(translated, Outcome(program, true)) << program;
  }
}

// Swaps the code of ts_twice (a value script) and ts_clamp (one that needs a frame), saying so as
// whatever replaces a script's code must: a call record that kept what it found of a script finds
// the other code at its next call.
void SwapScripts(ScriptValue& r, CInstance*, CInstance*, int, ScriptValue*) {
  std::swap(Script_Data(Script_Find("ts_twice"))->m_pCode->m_pVM, Script_Data(Script_Find("ts_clamp"))->m_pCode->m_pVM);
  Script_NoteChange();
  r = ScriptValue_Real(0);
}

// Scripts replaced while a loop in the form calls them: each call runs the code its script has
// at that call (a value script becoming one that needs a frame and back), the second run put
// back as it was.
TEST_F(TranslateScriptsTest, AScriptReplacedInTheLoopIsWhatTheNextCallRuns) {
  int32_t unused;
  if (!Code_Function_Lookup("ts_swap", &unused)) Code_Function_Register("ts_swap", SwapScripts, 0, BUILTIN_RUNS_NO_CODE);
  const std::string program =
      "var i, s; s = 0; for (i = 0; i < 8; i += 1) { s = s * 2 + ts_twice(i, 1, 3) + ts_clamp(i, 1, 5);"
      " if (i == 2 || i == 5) ts_swap(); } show_debug_message(s)";
  const qvtest::Translated t = qvtest::TranslationOf(program.c_str());
  EXPECT_NE(t.text.find("CALLB"), std::string::npos) << t.text;  // the swap is the form's call
  // twice(i) = 2i + 1 and clamp(i, 1, 5) for i = 0..2 and 6..7; the other way round for 3..5.
  int64_t s = 0;
  for (int64_t i = 0; i < 8; ++i) {
    const bool swapped = i >= 3 && i <= 5;
    const int64_t clamp = i < 1 ? 1 : i > (swapped ? 3 : 5) ? (swapped ? 3 : 5) : i;
    s = s * 2 + (2 * i + 1) + clamp;
  }
  const std::string translated = Outcome(program, false);
  EXPECT_NE(translated.find(std::to_string(s)), std::string::npos) << translated << " " << s;
  EXPECT_EQ(translated, Outcome(program, true)) << program;
}

// While script calls are traced the plain loop makes each, value scripts too, and logs it.
TEST_F(TranslateScriptsTest, ATracedCallIsLogged) {
  const std::string program =
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += ts_twice(i) + ts_clamp(i, 1, 2); show_debug_message(s)";
  const std::string plain = Outcome(program, false);
  qvtest::CaptureConsole log(&Core_GeneralLog());
  VM_SetTrace(true);
  EXPECT_EQ(Outcome(program, false), plain);
  VM_SetTrace(false);
  const auto calls = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = 0; (at = log.text.find(line, at)) != std::string::npos; at += line.size()) ++n;
    return n;
  };
  EXPECT_EQ(calls("script call = Script.ts_twice\n"), 3u) << log.text;
  EXPECT_EQ(calls("script call = Script.ts_clamp\n"), 3u) << log.text;
}

}  // namespace
