// Text compiled to bytecode: the listing of a small program and what it does on the machine.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/console.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "script/bytecode.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/vm.h"
#include "support/script_runner.h"

namespace {

struct TextConsole : tagIConsole {
  std::string text;
  void Output(const char* format, ...) override {
    char buffer[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    text += buffer;
  }
};

std::string Listing(const char* source, bool expression = false) {
  VM_Init();
  Code_SetBytecodeMode(true);
  CCode code(source, expression);
  EXPECT_TRUE(code.Compile("golden")) << source << "\n" << (Error_LastCompile() ? Error_LastCompile() : "");
  TextConsole out;
  VM_Disassemble(code.m_pVM, &out);
  return out.text;
}

TEST(CodegenGolden, SmallProgramListsAndPrintsThree) {
  const char* source = "var a; a = 1; b = a + 2; show_debug_message(b)";
  // Register show_debug_message first so that its id is fixed in the listing.
  qvtest::RunProgram("", qvtest::ScriptMode::Bytecode);
  std::string listing = Listing(source);
  std::printf("%s", listing.c_str());
  VM_Init();
  qvtest::ScriptRun r = qvtest::RunProgram(source, qvtest::ScriptMode::Bytecode);
  ASSERT_TRUE(r.compiled) << r.error;
  EXPECT_EQ(r.output, "3\n");
}

}  // namespace
