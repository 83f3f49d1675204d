// The count of mutable state and OS calls (tools/state_count.py) run on a fixture whose lines
// each say what the scan must make of them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/run_program.h"

namespace {

const std::string kFixture = std::string(QV_SOURCE_DIR) + "/tests/tools/fixtures/state_count";

TEST(StateCount, CountsMutableStateAndSystemCallsOutsideThePlatform) {
  std::ofstream("compile_commands.json")
      << "[{\"directory\":\"" << kFixture << "\",\"file\":\"src/core/scanned.cpp\",\"command\":\"c++\"},"
      << "{\"directory\":\"" << kFixture << "\",\"file\":\"" << kFixture
      << "/src/platform/platform_side.cpp\",\"command\":\"c++\"},"
      << "{\"directory\":\"" << kFixture << "\",\"file\":\"src/core/deleted.cpp\",\"command\":\"c++\"}]";
  qvtest::RunResult r = qvtest::RunProgram(
      {"/usr/bin/python3", std::string(QV_SOURCE_DIR) + "/tools/state_count.py", "--list", "--root", kFixture, "."});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string& out = r.output;
  // area, globals, class statics, function-local statics, OS calls; the platform's own calls are
  // not counted.
  EXPECT_NE(out.find("src/core              4        1        1        4"), std::string::npos) << out;
  EXPECT_NE(out.find("src/platform          1        0        0        -"), std::string::npos) << out;
  EXPECT_NE(out.find("by kind: console 1, environment 1, file 2"), std::string::npos) << out;
  for (const char* counted : {"int g_counter", "const char * g_name", "( * g_hook )", "g_options",
                              "static int s_count", "static int calls", "file fopen", "console fprintf",
                              "file fprintf", "environment getenv"})
    EXPECT_NE(out.find(counted), std::string::npos) << counted << "\n" << out;
  for (const char* passed : {"kLimit", "kPi", "kName", "Helper", "Plain", "g_elsewhere", "kMax", "Size",
                             "member", "kOnce", "file open", "remove", "g_alias"})
    EXPECT_EQ(out.find(passed), std::string::npos) << passed << "\n" << out;
}

}  // namespace
