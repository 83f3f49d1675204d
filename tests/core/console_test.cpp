/*
 * Checks where log text goes: each log writes to standard output and to its own file if one is
 * named, and passes the text to the debug hooks. File names and hooks are global settings, so the
 * fixture resets them after each test. A separate console collects its output in a growing memory
 * buffer.
 */
#include "core/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> g_hooked;

class ConsoleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Logs append, so files left by an earlier test would add to the expected text.
    std::remove("general.log");
    std::remove("errors.log");
    g_hooked.clear();
  }
  void TearDown() override {
    Console_SetLogFiles(nullptr, nullptr);
    Console_SetDebugHooks(nullptr, nullptr);
  }
};

TEST_F(ConsoleFiles, EachLogAppendsToItsOwnFile) {
  Console_SetLogFiles("general.log", "errors.log");
  Core_GeneralLog()->Output("step %d\n", 1);
  Core_ErrorLog()->Output("bad %s\n", "thing");
  Core_GeneralLog()->Output("step %d\n", 2);
  EXPECT_EQ(ReadFile("general.log"), "step 1\nstep 2\n");
  EXPECT_EQ(ReadFile("errors.log"), "bad thing\n");
}

TEST_F(ConsoleFiles, OnlyTheNamedFileIsWritten) {
  Console_SetLogFiles(nullptr, "errors.log");
  Core_GeneralLog()->Output("general only\n");
  Core_ErrorLog()->Output("%s", "100% sure\n");  // a "%" in the text arrives intact
  EXPECT_FALSE(std::filesystem::exists("general.log"));
  EXPECT_EQ(ReadFile("errors.log"), "100% sure\n");

  // Empty names switch the files off just as null does, and leave what was written before.
  Console_SetLogFiles("", "");
  Core_ErrorLog()->Output("dropped\n");
  EXPECT_EQ(ReadFile("errors.log"), "100% sure\n");
}

TEST_F(ConsoleFiles, LongMessagesAreCutForFilesAndDebuggerButWholeOnStdout) {
  Console_SetLogFiles("general.log", nullptr);
  Console_SetDebugHooks([](const char* t) { g_hooked.emplace_back(t); },
                        [](const char* t) { g_hooked.emplace_back(t); });
  std::string big(5000, 'x');
  ::testing::internal::CaptureStdout();
  Core_GeneralLog()->Output("%s", big.c_str());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, big);  // the whole text: the argument list was not spent by the first pass
  // Of 5000 characters the file and both hooks get the first 4095; only standard output gets them
  // all.
  EXPECT_EQ(ReadFile("general.log"), std::string(4095, 'x'));
  ASSERT_EQ(g_hooked.size(), 2u);
  EXPECT_EQ(g_hooked[0].size(), 4095u);
  EXPECT_EQ(g_hooked[1].size(), 4095u);
}

TEST_F(ConsoleFiles, NullFormatWritesNothing) {
  Console_SetLogFiles("general.log", "errors.log");
  ::testing::internal::CaptureStdout();
  Core_GeneralLog()->Output(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(std::filesystem::exists("general.log"));
}

TEST(ErrStreamConsole, CollectsEverythingAndGrowsByMessagePlus1024) {
  TErrStreamConsole stream;
  EXPECT_EQ(stream.Capacity(), 102400);
  EXPECT_STREQ(stream.Text(), "");
  std::string chunk(1000, 'm');
  int32_t previous = stream.Capacity();
  // 200 messages of 1000 characters overflow the initial 102400, so the buffer has to grow several
  // times, by 1000 + 1024 = 2024 each time.
  for (int i = 0; i < 200; ++i) {
    stream.Output("%s", chunk.c_str());
    if (stream.Capacity() != previous) {
      EXPECT_EQ(stream.Capacity(), previous + 1000 + 1024);
      previous = stream.Capacity();
    }
  }
  // No text may be lost when the buffer grows.
  EXPECT_EQ(std::string(stream.Text()).size(), 200000u);
}

}  // namespace
