// What the tests of the script machine's translated form share: a machine set up for bytecode
// with the test built-ins, a fatal report that ends the code and not the test (counted), and a
// program's translation as the disassembler prints it, with the offsets the plain loop enters
// the form at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/error_report.h"
#include "core/variables.h"
#include "lib/string_builtins.h"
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

namespace qvtest {

// A program's run and what the tests compare of it.
struct TranslatedRun {
  ScriptRun run;
  std::string report;  // the last error report, or ""
  uint64_t branches = 0;
  int exits = 0;  // fatal reports

  // All of it in one line, with what the test's hooks noted, for comparing two ways of running.
  std::string Text(const std::string& notes) const {
    return run.output + "|" + std::to_string(exits) + "|" + report + "|" + std::to_string(branches) + "|" + notes + "|" +
           run.text + std::to_string(run.real);
  }
};

struct Translated {
  std::string text;              // the disassembly
  std::vector<int32_t> entries;  // offsets the plain loop enters the form at
};

inline Translated TranslationOf(const char* program) {
  Translated t;
  CCode code(program, false);
  EXPECT_TRUE(code.Compile("translated")) << (Error_LastCompile() ? Error_LastCompile() : "");
  VMBuffer* buffer = code.m_pVM;
  if (!buffer) return t;
  char error[256];
  EXPECT_TRUE(buffer->verified || VM_Verify(buffer, error, sizeof error));
  const VMFusedOp* runs = VM_FuseCode(buffer);
  t.text = VM_DisassembleTranslated(buffer->verified->translated);
  for (int32_t w = 0; w < buffer->length / 4; ++w)
    if (runs[w].kind == VM_FUSED_TRANSLATED) t.entries.push_back(w * 4);
  return t;
}

class TranslateFixture : public ::testing::Test {
 protected:
  FakeWorld world;
  // Fatal reports since the outcome began (the hook is a plain function: it counts here).
  static inline int exits = 0;
  static void RecordExit(int) { ++exits; }

  void SetUp() override {
    VM_Init();
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    Core_VariableUnsetIsError() = false;
    RegisterTestBuiltins();
    InitStringFunctions();  // string(), which the programs print their values through
    Code_SetBytecodeMode(true);
    Script_SetHook(&ScriptHooks::fatalExit, RecordExit);
  }
  void TearDown() override {
    Script_SetHook(&ScriptHooks::fatalExit, nullptr);
    Core_VariableUnsetIsError() = false;
  }

  std::string Translation(const char* program) { return TranslationOf(program).text; }

  // What a test's hooks noted while its program ran (a hook is a plain function, so it is kept
  // here): NotePump, set as the pump's hook, notes the branch count at each pump.
 public:
  static inline std::string notes;
  static void NotePump() { notes += "[pump " + std::to_string(VM_BranchCount()) + "]"; }

 protected:

  // A program run through the translated form, or instruction by instruction (as while a
  // breakpoint is set), as the code of instance `self` (with `other` its other when given).
  TranslatedRun RunThrough(const std::string& program, bool oneByOne, int32_t self, CInstance* other = nullptr) {
    Error_ResetState();
    exits = 0;
    const uint64_t before = VM_BranchCount();
    VM_Break().breakpointsSet = oneByOne;
    ScriptOptions o;
    o.mode = ScriptMode::Bytecode;
    o.self = FakeWorld::ToInstance(world.Add(self, 0));
    o.other = other;
    TranslatedRun r;
    r.run = RunScript(program, o);
    // (Both ways of running would agree on a program that does not compile, and show nothing.)
    EXPECT_TRUE(r.run.compiled) << r.run.error << "\n" << program;
    VM_Break().breakpointsSet = false;
    const char* report = Error_LastText();
    r.report = report ? report : "";
    r.branches = VM_BranchCount() - before;
    r.exits = exits;
    return r;
  }
};

}  // namespace qvtest
