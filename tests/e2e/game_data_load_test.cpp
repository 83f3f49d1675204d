// The runner finds and loads its game data: "-game", data.win beside the executable, and data
// embedded in the executable (which wins over both); a bad file ends the run with a message.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "qvpack/model.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

using qvtest::RunProgram;
using qvtest::RunResult;

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Fixture(const std::string& name) {
  qvpack::GameData g;
  g.header.gameName = name;
  g.rooms.resize(1);
  g.rooms[0].name = "room0";
  return qvpack::Write(g);
}

std::vector<uint8_t> BadFixture() {
  std::vector<uint8_t> f = Fixture("Broken");
  f.resize(f.size() - 3);  // the length word no longer matches
  return f;
}

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";
const std::string kEmbedded = QV_BINARY_DIR "/src/main/quorvex_embedded_test";

// A copy of a runner in a folder of its own, so that a data.win can lie beside it.
std::string CopyRunner(const std::string& runner, const std::string& folder) {
  fs::create_directories(folder);
  fs::path copy = fs::absolute(folder) / fs::path(runner).filename();
  fs::copy_file(runner, copy, fs::copy_options::overwrite_existing);
  return copy.string();
}

TEST(GameDataLoad, GameOptionNamesTheFile) {
  WriteFile("fixture.win", Fixture("From Option"));
  RunResult r = RunProgram({kRunner, "-game", "fixture.win"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Game data loaded: From Option"), std::string::npos) << r.output;
}

TEST(GameDataLoad, DataBesideTheExecutableIsFound) {
  std::string runner = CopyRunner(kRunner, "beside");
  WriteFile("beside/data.win", Fixture("Beside"));
  RunResult r = RunProgram({runner});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Game data loaded: Beside"), std::string::npos) << r.output;
}

TEST(GameDataLoad, BadOrMissingFilesEndTheRunWithAMessage) {
  WriteFile("bad.win", BadFixture());
  for (const char* file : {"bad.win", "missing.win"}) {
    RunResult r = RunProgram({kRunner, "-game", file, "-output", "errors.log"});
    EXPECT_NE(r.exitCode, 0) << file;
    EXPECT_NE(r.output.find("Failed to load the game"), std::string::npos) << r.output;
  }
  std::ifstream log("errors.log");
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, "Failed to load the game");
}

TEST(GameDataLoad, EmbeddedDataWinsOverBoth) {
  std::string runner = CopyRunner(kEmbedded, "embedded");
  WriteFile("embedded/data.win", BadFixture());
  WriteFile("bad.win", BadFixture());
  RunResult r = RunProgram({runner, "-game", "bad.win"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Game data loaded: Embedded Fixture"), std::string::npos) << r.output;
}

// Scripts stored as text in a file without CODE are compiled at start-up; one that does not
// compile stops the run with its name.
TEST(GameDataLoad, ScriptTextFromTheDataIsCompiled) {
  struct Case {
    const char* source;
    int exitCode;
    const char* expected;
  } cases[] = {
      {"return argument0 + 1;", 0, "Game data loaded: Scripted"},
      {"return ) 1;", 255, "COMPILATION ERROR in Script: scr_one"},  // a fatal error
  };
  for (const Case& c : cases) {
    qvpack::GameData g;
    g.header.gameName = "Scripted";
    g.rooms.resize(1);
    g.writeCode = false;
    qvpack::Script script;
    script.name = "scr_one";
    script.source = c.source;
    g.scripts = {script};
    WriteFile("scripted.win", qvpack::Write(g));
    RunResult r = RunProgram({kRunner, "-game", "scripted.win"});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.source << "\n" << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
  }
}

}  // namespace
