// Files that are not what they claim to be: special files named as the game data, as options.ini
// or as the debug file never hang the runner; headers asking for impossible windows are refused
// before any window opens, with the temporary folder removed; log files that cannot be written
// are named on stderr and the run goes on.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qvpack/model.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

using qvtest::RunProgram;
using qvtest::RunResult;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Fixture(int32_t width = 320, int32_t height = 240) {
  qvpack::GameData g;
  g.header.gameName = "Hostile";
  g.header.windowWidth = width;
  g.header.windowHeight = height;
  g.rooms.resize(1);
  g.rooms[0].name = "room0";
  return qvpack::Write(g);
}

// Each kind of file that is not a regular, readable file, made at `path`.
struct SpecialFile {
  const char* kind;
  void (*make)(const fs::path& path);
};

const SpecialFile kSpecialFiles[] = {
    {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
    {"device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    {"folder", [](const fs::path& p) { fs::create_directory(p); }},
    {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere/at/all", p); }},
};

fs::path FreshFolder(const std::string& name) {
  fs::remove_all(name);
  fs::create_directories(name);
  return fs::absolute(name);
}

TEST(HostileFiles, SpecialFilesAsTheGameDataAreRefused) {
  for (const SpecialFile& s : kSpecialFiles) {
    fs::path dir = FreshFolder("special_game");
    s.make(dir / "data.win");
    RunResult r = RunProgram({kRunner, "-game", (dir / "data.win").string()});
    EXPECT_EQ(r.exitCode, 1) << s.kind << "\n" << r.output;
    EXPECT_NE(r.output.find("not a readable regular file"), std::string::npos) << s.kind << "\n" << r.output;
  }
  // An empty file is a regular file whose container is too short.
  fs::path dir = FreshFolder("special_game");
  WriteFile(dir / "data.win", {});
  RunResult r = RunProgram({kRunner, "-game", (dir / "data.win").string()});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Bad game data: the file holds 0 bytes"), std::string::npos) << r.output;
}

// options.ini and the debug file are optional: a special file in their place counts as absent.
// (The FIFO used to block the open for ever; the device is an endless read.)
TEST(HostileFiles, SpecialFilesBesideTheDataAreReadPast) {
  for (const char* name : {"options.ini", "data.zqdebug"}) {
    for (const SpecialFile& s : {kSpecialFiles[0], kSpecialFiles[1]}) {
      fs::path dir = FreshFolder("special_beside");
      WriteFile(dir / "data.win", Fixture());
      s.make(dir / name);
      RunResult r = RunProgram({kRunner, "-game", (dir / "data.win").string()});
      EXPECT_EQ(r.exitCode, 0) << name << " as " << s.kind << "\n" << r.output;
      EXPECT_NE(r.output.find("Game data loaded: Hostile"), std::string::npos) << r.output;
    }
  }
}

TEST(HostileFiles, ImpossibleWindowSizesAreRefusedBeforeAWindowOpens) {
  struct Case {
    int32_t width, height;
    const char* expected;
  } cases[] = {
      {0, 240, "window size 0 x 240"},
      {320, 0x7FFFFFFF, "window size 320 x 2147483647"},
      {-1, 240, "window size 4294967295 x 240"},
      {16385, 16, "window size 16385 x 16"},
  };
  fs::path tmp = FreshFolder("hostile_tmp");
  std::string oldTmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  for (const Case& c : cases) {
    WriteFile("sized.win", Fixture(c.width, c.height));
    RunResult r = RunProgram({kRunner, "-game", "sized.win"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(std::string("Bad game data: ") + c.expected), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(tmp)) << "temporary folder left behind for " << c.expected;
  }
  if (oldTmp.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", oldTmp.c_str(), 1);
}

TEST(HostileFiles, UnwritableLogFilesAreNamedAndTheRunGoesOn) {
  fs::path dir = FreshFolder("unwritable_logs");
  WriteFile(dir / "data.win", Fixture());
  ASSERT_EQ(mkfifo((dir / "pipe.log").c_str(), 0644), 0);
  RunResult r = RunProgram({kRunner, "-game", (dir / "data.win").string(), "-output",
                            (dir / "no/such/folder/errors.log").string(), "-debugoutput",
                            (dir / "pipe.log").string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Cannot write the log file"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("pipe.log"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Game data loaded: Hostile"), std::string::npos) << r.output;
}

TEST(HostileFiles, ControlCharactersInFileNamesAreEscapedInTheLog) {
  fs::path dir = FreshFolder("escaped");
  std::string name = (dir / "evil\nBad game data: forged.win").string();
  RunResult r = RunProgram({kRunner, "-game", name});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output.find("\nBad game data: forged"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("evil\\x0ABad game data: forged.win"), std::string::npos) << r.output;
}

}  // namespace
