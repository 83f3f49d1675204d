// What the world does to a running quorvex: kill -9 in the middle of its writes, and SIGTERM
// while its start-up waits on a display that never answers, or while its loop runs.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/game_processes.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

using qvtest::GameProcess;
using qvtest::ControllerGame;
using qvtest::On;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

qvtest::ProcessSpec Runner(const std::string& name, const std::string& game,
                           std::vector<std::pair<std::string, std::string>> env = {}) {
  qvtest::ProcessSpec spec;
  spec.name = name;
  spec.executable = kRunner;
  spec.args = {"-game", fs::absolute(game).string()};
  spec.env = std::move(env);
  return spec;
}

// The temporaries of whole-file writes under a folder.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().string().find(".qvtmp.") != std::string::npos) out.push_back(it->path().string());
  return out;
}

// ---- killed writers ----

constexpr int kPadBytes = 64 * 1024;

// Every step writes an INI file and a saved game, each holding 64 KiB of padding (the global
// `pad`); with "verify" it reads both back once instead and says what it found.
qvpack::GameData WriterGame(bool verify) {
  qvpack::GameData g = ControllerGame("KilledWriter");
  const std::string pad = "global.pad = string_repeat(\"x\", " + std::to_string(kPadBytes) + ");";
  if (!verify) {
    On(&g.objects[0], 0, 0, pad + "global.k = 0;");
    On(&g.objects[0], 3, 0,
       "global.k += 1; ini_open(\"cfg.ini\"); ini_write_string(\"s\", \"pad\", global.pad);"
       "ini_write_real(\"s\", \"k\", global.k); ini_close(); game_save(\"slot.sav\");");
    return g;
  }
  On(&g.objects[0], 0, 0,
     "ini_open(\"cfg.ini\"); show_debug_message(\"ini pad \" + string(string_length(ini_read_string(\"s\", \"pad\", \"\"))));"
     "ini_close(); global.pad = \"\"; global.k = 0; game_load(\"slot.sav\"); global.t = 0;");
  On(&g.objects[0], 3, 0,
     "global.t += 1; if (global.t == 2) show_debug_message(\"saved pad \" + string(string_length(global.pad)) +"
     "\" after \" + string(global.k) + \" steps\");");
  return g;
}

// Writers killed at random moments, over and over; each start removes what the killed ones left,
// and the files are whole throughout.
TEST(HostileProcess, WritesKilledHalfWayLeaveNoTemporariesAfterARestart) {
  qvtest::WriteGameFile(WriterGame(false), "writer.win");
  qvtest::WriteGameFile(WriterGame(true), "writer_verify.win");
  qvtest::GameProcesses runs("WritesKilledHalfWay");
  const std::string data = fs::absolute("killed_writer_data").string();
  fs::remove_all(data);
  fs::create_directories(data);
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_DATA_HOME", data}, {"QV_VIRTUAL_CLOCK", "1"}};
  std::mt19937 random(76);
  int leftBehind = 0;
  for (int kill = 0; kill < 30 && leftBehind == 0; ++kill) {
    GameProcess* p = runs.Start(Runner("writer" + std::to_string(kill), "writer.win", env));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(runs.WaitUntil("a first save", 180, [&] { return p->Dump()["globals"]["k"].Number() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
    p->Kill();
    if (!Temporaries(data).empty()) ++leftBehind;
  }
  ASSERT_GT(leftBehind, 0) << "no kill fell inside a write";

  GameProcess* v = runs.Start(Runner("verify", "writer_verify.win",
                                     {{"XDG_DATA_HOME", data}, {"QV_VIRTUAL_CLOCK", "1"}, {"QV_STOP_AFTER_FRAMES", "5"}}));
  ASSERT_NE(v, nullptr);
  v->ExpectEnd();
  ASSERT_TRUE(v->WaitExit(180)) << runs.Report();
  EXPECT_EQ(v->ExitCode(), 0) << v->Log();
  EXPECT_NE(v->Log().find("ini pad " + std::to_string(kPadBytes)), std::string::npos) << v->Log();
  EXPECT_NE(v->Log().find("saved pad " + std::to_string(kPadBytes)), std::string::npos) << v->Log();
  EXPECT_NE(v->Log().find("Removed "), std::string::npos) << v->Log();
  EXPECT_EQ(Temporaries(data), std::vector<std::string>{});
}

// ---- SIGTERM ----

// A display server on 127.0.0.1 that accepts connections and never answers; its display number.
int SilentDisplay(int* listener) {
  for (int n = 100; n < 1000; ++n) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(6000 + n));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0) {
      *listener = fd;
      return n;
    }
    close(fd);
  }
  return -1;
}

TEST(HostileProcess, SigtermEndsAStartUpBlockedOnADisplayAtOnce) {
  qvtest::WriteGameFile(ControllerGame("Blocked"), "blocked.win");
  int listener = -1;
  const int display = SilentDisplay(&listener);
  ASSERT_GE(display, 0);
  qvtest::GameProcesses runs("SigtermBlockedStartUp");
  GameProcess* p = runs.Start(Runner("blocked", "blocked.win", {{"DISPLAY", "127.0.0.1:" + std::to_string(display)}}));
  ASSERT_NE(p, nullptr);
  // The runner has reached the display: its start-up now waits for an answer that never comes.
  pollfd w{listener, POLLIN, 0};
  ASSERT_EQ(poll(&w, 1, 60000), 1) << runs.Report();
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(p->Running()) << p->Log();
  p->ExpectEnd();
  kill(p->Pid(), SIGTERM);
  EXPECT_TRUE(p->WaitExit(2)) << "SIGTERM was not acted on\n" << p->Log();
  EXPECT_EQ(p->Signal(), SIGTERM);
  close(connection);
  close(listener);
}

// Once the loop runs, SIGTERM is the loop's to act on: the run ends as a closed window ends it,
// through its shutdown (the state dump of the end is written) and with exit code 0.
TEST(HostileProcess, SigtermInTheLoopEndsTheRunThroughItsShutdown) {
  qvpack::GameData g = ControllerGame("Terminated");
  On(&g.objects[0], 3, 0, "global.k += 1;");
  qvtest::WriteGameFile(g, "terminated.win");
  qvtest::GameProcesses runs("SigtermInTheLoop");
  GameProcess* p = runs.Start(Runner("loop", "terminated.win"));
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(runs.WaitUntil("the loop running", 60, [&] { return p->Dump()["step"].Number() >= 20; }));
  p->ExpectEnd();
  kill(p->Pid(), SIGTERM);
  ASSERT_TRUE(p->WaitExit(30)) << p->Log();
  EXPECT_EQ(p->Signal(), 0) << p->Log();
  EXPECT_EQ(p->ExitCode(), 0) << p->Log();
  EXPECT_EQ(p->Dump()["exit_code"].Number(), 0) << p->DumpText();
}

}  // namespace
