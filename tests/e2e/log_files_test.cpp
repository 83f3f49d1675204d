// The runner's "-debugoutput" and "-output" options route the general log and the error log to
// their own files, appended message by message; without them no log file is made.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

using qvtest::RunProgram;
using qvtest::RunResult;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFixture(const fs::path& p, const std::string& gameName) {
  qvpack::GameData g;
  g.header.gameName = gameName;
  g.rooms.resize(1);
  g.rooms[0].name = "room0";
  qvtest::WriteGameFile(g, p);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A loaded game is reported on the general log only: it reaches the "-debugoutput" file (with a
// "%" of the game's name intact) and never the "-output" file.
TEST(LogFiles, GeneralLogGoesToTheDebugOutputFile) {
  WriteFixture("logged.win", "Logged 100%s");
  fs::remove("general.log");
  fs::remove("errors.log");
  RunResult r = RunProgram({kRunner, "-game", "logged.win", "-debugoutput", "general.log",
                            "-output", "errors.log"});
  ASSERT_TRUE(Contains(r.output, "Game data loaded: Logged 100%s")) << r.output;
  std::string general = ReadFile("general.log");
  EXPECT_TRUE(Contains(general, "Game data loaded: Logged 100%s,")) << general;
  EXPECT_FALSE(Contains(ReadFile("errors.log"), "Game data loaded")) << ReadFile("errors.log");
}

// An error reaches the "-output" file, appended run after run; the general log's own file gets
// only what the general log says.
TEST(LogFiles, ErrorLogGoesToTheOutputFileAndAppends) {
  fs::remove("errors.log");
  fs::remove("general.log");
  for (int run = 0; run < 2; ++run) {
    RunResult r = RunProgram({kRunner, "-game", "missing.win", "-output", "errors.log"});
    EXPECT_NE(r.exitCode, 0) << r.output;
  }
  EXPECT_EQ(ReadFile("errors.log"), "Failed to load the game\nFailed to load the game\n");
  EXPECT_FALSE(fs::exists("general.log"));
}

TEST(LogFiles, NoFileWithoutTheOptions) {
  fs::create_directories("quiet");
  fs::path runDir = fs::absolute("quiet");
  fs::path before = fs::current_path();
  fs::current_path(runDir);
  RunResult r = RunProgram({kRunner, "-game", "missing.win"});
  fs::current_path(before);
  EXPECT_TRUE(Contains(r.output, "Failed to load the game")) << r.output;
  EXPECT_TRUE(fs::is_empty(runDir)) << "the run left files behind";
}

}  // namespace
