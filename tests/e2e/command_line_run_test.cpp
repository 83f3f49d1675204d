// What a person sees who starts the runner by hand: the usage text, hints for words the runner
// does not take, one plain line on standard error for a file it cannot run, and the open-file
// dialog when no game data is named.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

using qvtest::RunProgram;
using qvtest::RunResult;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

// Runs the runner with its standard output and standard error kept apart.
Outcome RunRunner(const std::string& arguments) {
  const RunResult r = RunProgram({"/bin/sh", "-c", kRunner + " " + arguments + " >cl_out.txt 2>cl_err.txt"});
  return {r.exitCode, qvtest::ReadTextFile("cl_out.txt"), qvtest::ReadTextFile("cl_err.txt")};
}

TEST(CommandLineRun, HelpPrintsTheOptionsAndRunsNothing) {
  for (const char* flag : {"-h", "--help"}) {
    const Outcome o = RunRunner(flag);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    for (const char* option : {"-game FILE", "-noaudio", "-oldexec", "-trace", "-h, --help"})
      EXPECT_NE(o.out.find(option), std::string::npos) << flag << ": " << option << "\n" << o.out;
    EXPECT_EQ(o.out.find("RunnerLoadGame"), std::string::npos) << o.out;
  }
}

// Each kind of file the runner cannot run gives exit code 1 and one plain line on stderr.
TEST(CommandLineRun, FilesThatAreNoGameSayWhyInOneLine) {
  fs::create_directories("cl_folder");
  std::ofstream("cl_empty.win").close();
  std::ofstream("cl_text.win") << "this is a text file, not a game\n";
  fs::remove("cl_missing.win");
  const struct {
    const char* file;
    const char* says;
  } cases[] = {
      {"cl_empty.win", "quorvex: cl_empty.win is empty\n"},
      {"cl_text.win", "quorvex: cl_text.win is not a game-data file: it does not start with FORM\n"},
      {"cl_folder", "quorvex: cl_folder is a folder, not a game-data file\n"},
      {"cl_missing.win", "quorvex: cl_missing.win does not exist\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunRunner(std::string("-game ") + c.file);
    EXPECT_EQ(o.exitCode, 1) << c.file << "\n" << o.out;
    EXPECT_EQ(o.err, c.says) << c.file;
  }
}

TEST(CommandLineRun, WordsTheRunnerDoesNotTakeArePointedOut) {
  std::ofstream("cl_bare.win") << "x";
  const Outcome o = RunRunner("-frobnicate cl_bare.win");
  EXPECT_NE(o.err.find("quorvex: -frobnicate is no option of the runner"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("quorvex: to run cl_bare.win, give -game cl_bare.win"), std::string::npos) << o.err;
}

TEST(CommandLineRun, WithoutGameDataTheChosenFileRuns) {
  qvpack::GameData g;
  g.header.gameName = "Chosen";
  g.rooms.resize(1);
  g.rooms[0].name = "chosen_room";
  qvtest::WriteGameFile(g, "cl_chosen.win");
  const std::string chosen = fs::absolute("cl_chosen.win").string();
  setenv("QV_DIALOG_ANSWERS", ("ok=" + chosen).c_str(), 1);
  Outcome o = RunRunner("");
  EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("Game data loaded: Chosen"), std::string::npos) << o.out;
  // Cancelled: nothing to run.
  setenv("QV_DIALOG_ANSWERS", "cancel", 1);
  o = RunRunner("");
  unsetenv("QV_DIALOG_ANSWERS");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("quorvex: no game data: give -game FILE"), std::string::npos) << o.err;
}

}  // namespace
