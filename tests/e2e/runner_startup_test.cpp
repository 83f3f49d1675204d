// What start-up registers before any game code runs: the built-in constants and the index-error
// hook, in both execution modes of code made from text.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/run_program.h"

namespace {

// Runs short pieces of game code in a fresh runner process and judges them by exit code, printed
// output and state dump. RunCode wraps the code in a one-room game, writes it to disk, starts the
// runner and gathers all three into an Outcome. The file names are fixed, so two calls must not
// overlap in one working directory.
const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

// A one-room game whose single instance runs `code` in its create event.
std::vector<uint8_t> OneRoomGame(const std::string& code) {
  qvpack::GameData g;
  g.header.gameName = "OneRoom";
  g.header.roomOrder = {0};
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "o";
  qvpack::Action a;
  a.codeText = code;
  g.objects[0].events[0].push_back({0, {a}});
  g.rooms.resize(1);
  g.rooms[0].name = "r";
  g.rooms[0].instances.resize(1);
  return qvpack::Write(g);
}

struct Outcome {
  int exitCode;
  std::string dump;
  std::string output;
};

Outcome RunCode(const std::string& code, const std::vector<std::string>& extra) {
  std::vector<uint8_t> bytes = OneRoomGame(code);
  std::ofstream("one.win", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A dump from the previous call would otherwise be read as this one's. If the run writes none,
  // the stream below fails to open and the dump stays empty.
  std::remove("one.json");
  setenv("QV_STATE_DUMP", "one.json", 1);
  std::vector<std::string> args{kRunner, "-game", "one.win", "-noerrors"};
  args.insert(args.end(), extra.begin(), extra.end());
  qvtest::RunResult r = qvtest::RunProgram(args);
  unsetenv("QV_STATE_DUMP");
  std::ifstream in("one.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return {r.exitCode, ss.str(), r.output};
}

TEST(RunnerStartup, BuiltInConstantsAreKnownInBothModes) {
  for (const char* mode : {"", "-oldexec"}) {
    // true counts as 1, so v is 1 + 3.14159...; the search matches only the leading digits,
    // whatever precision follows. An empty mode adds no argument at all, rather than an empty one.
    Outcome o = RunCode("global.v = true + pi; global.c = c_white;", *mode ? std::vector<std::string>{mode} : std::vector<std::string>{});
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_NE(o.dump.find("\"v\":4.14159"), std::string::npos) << mode << " " << o.dump;
    EXPECT_NE(o.dump.find("\"c\":16777215"), std::string::npos) << mode << " " << o.dump;
  }
}

// A fatal error ends the game with -1, which the process reports as 255.
TEST(RunnerStartup, IndexingANonArrayEndsTheGameWithAFatalError) {
  for (const char* mode : {"", "-oldexec"}) {
    Outcome o = RunCode("global.a = 5; global.b = global.a[2]; global.after = 1;",
                    *mode ? std::vector<std::string>{mode} : std::vector<std::string>{});
    EXPECT_EQ(o.exitCode, 255) << mode << o.output;
    EXPECT_NE(o.output.find("FATAL ERROR"), std::string::npos) << mode << o.output;
    // The assignment after the bad index must not have run, so its name may not appear in the
    // dump.
    EXPECT_EQ(o.dump.find("\"after\""), std::string::npos) << mode << o.dump;
  }
}

TEST(RunnerStartup, GameEndLeavesWithZeroAndNoDataWithOne) {
  EXPECT_EQ(RunCode("game_end();", {}).exitCode, 0);
  // This relies on no missing.win being in the working directory.
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "missing.win"});
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
