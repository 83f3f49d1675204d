// A runner whose game data turns the debugger on, driven by a test client over loopback: the
// handshake, the game data, a breakpoint hit in code compiled from text and in code qvpack
// compiled (whose lines come from the debug file beside it), the paused VM state, a step by line,
// watches, a disconnect after which the game runs on, and malformed requests that close the link
// without stopping the game.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/net_framing.h"
#include "platform/platform_socket.h"
#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/free_port.h"
#include "support/run_program.h"

namespace {

using qvtest::FreePort;

using qvtest::RunProgram;
using qvtest::RunResult;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";
constexpr uint32_t kWord = 0xBE11C0DE;

const char* const kStepCode =
    "var a, b;\n"
    "a = 1;\n"
    "b = a + 1;\n"
    "global.ticks += b - 1;\n"
    "show_debug_message(\"tick \" + string(global.ticks));\n";

// One object whose step event runs three lines of text code each frame.
void WriteDebugGame(const std::string& file) {
  qvpack::GameData g;
  g.header.gameName = "debugme";
  g.header.debugOff = 0;
  g.header.roomOrder = {0};
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "objProbe";
  qvpack::Action create, step;
  create.codeText = "global.ticks = 0;";
  step.codeText = kStepCode;
  g.objects[0].events[0].push_back({0, {create}});
  g.objects[0].events[3].push_back({0, {step}});
  g.rooms.resize(1);
  g.rooms[0].name = "room0";
  g.rooms[0].speed = 60;
  qvpack::RoomInstance i;
  i.object = 0;
  i.id = 100001;
  g.rooms[0].instances = {i};
  g.header.lastInstanceId = 100010;
  qvtest::WriteGameFile(g, file);
}

// The same game packed by qvpack: its code compiled, and its lines in the debug file beside it.
void PackDebugGame(const std::string& file) {
  std::string code;
  for (const char* c = kStepCode; *c; ++c) code += *c == '\n' ? std::string("\\n") : *c == '"' ? std::string("\\\"") : std::string(1, *c);
  std::ofstream("debug_link.json") << R"({"header": {"game_name": "debugme", "debug_off": 0, "last_instance_id": 100010},
    "objects": [{"name": "objProbe", "events": [{"type": 0, "subtype": 0, "code_text": "global.ticks = 0;"},
                                                {"type": 3, "subtype": 0, "code_text": ")" + code + R"("}]}],
    "rooms": [{"name": "room0", "speed": 60, "instances": [{"object": 0, "id": 100001}]}]})";
  const RunResult pack = RunProgram({QV_BINARY_DIR "/tools/qvpack", "debug_link.json", "-o", file});
  ASSERT_EQ(pack.exitCode, 0) << pack.output;
}

struct Bytes {
  std::string s;
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  Bytes& Str(const std::string& t) {
    U32(static_cast<uint32_t>(t.size() + 1));
    s += t;
    s.push_back('\0');
    return *this;
  }
};

std::string Simple(uint32_t command, uint32_t word3 = 0, uint8_t byte16 = 0) {
  std::string r = Bytes().U32(kWord).U32(44).U32(command).U32(word3).s;
  r.push_back(static_cast<char>(byte16));
  r.resize(44, '\0');
  return r;
}

std::string Watches(const std::vector<std::string>& texts) {
  Bytes items;
  for (size_t i = 0; i < texts.size(); ++i) items.U32(static_cast<uint32_t>(i)).Str(texts[i]);
  return Bytes().U32(kWord).U32(44).U32(9).U32(static_cast<uint32_t>(20 + items.s.size()))
             .U32(static_cast<uint32_t>(texts.size())).s + items.s;
}

// Reads a reply: what arrives until the link has been quiet for a while.
struct Reader {
  const std::string& s;
  size_t at = 0;
  bool ok = true;
  uint32_t U32() {
    if (at + 4 > s.size()) {
      ok = false;
      return 0;
    }
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    at += 4;
    return v;
  }
  double F64() {
    double d = 0;
    if (at + 8 > s.size()) {
      ok = false;
      return 0;
    }
    std::memcpy(&d, s.data() + at, 8);
    at += 8;
    return d;
  }
  std::string Str() {
    uint32_t n = U32();
    if (!ok || n == 0 || at + n > s.size()) {
      ok = false;
      return "";
    }
    std::string t = s.substr(at, n - 1);
    at += n;
    return t;
  }
  void Skip(size_t n) { at += n; }
};

class Client {
 public:
  bool Connect(int port) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      s_ = Platform_SocketOpen(false);
      if (Platform_SocketConnect(s_, 0x7F000001, port, 1000) == 0) {
        Platform_SocketSetNonBlocking(s_, true);
        return Handshake();
      }
      Platform_SocketClose(s_);
      s_ = kNoSocket;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  ~Client() { Close(); }
  void Close() {
    if (s_ != kNoSocket) Platform_SocketClose(s_);
    s_ = kNoSocket;
  }
  void Send(const std::string& bytes) { Platform_SocketSend(s_, bytes.data(), bytes.size(), 1000); }
  // Everything that arrives after the first byte until 300 ms pass without more.
  std::string Receive(int firstWaitMs = 10000) {
    std::string got;
    auto start = std::chrono::steady_clock::now();
    auto last = start;
    for (;;) {
      char buf[65536];
      int64_t r = Platform_SocketReceive(s_, buf, sizeof buf);
      auto now = std::chrono::steady_clock::now();
      if (r > 0) {
        got.append(buf, static_cast<size_t>(r));
        last = now;
        continue;
      }
      if (r == 0 || r == -1) {
        closed_ = true;
        return got;
      }
      if (got.empty() ? now - start > std::chrono::milliseconds(firstWaitMs)
                      : now - last > std::chrono::milliseconds(300))
        return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string Ask(const std::string& request) {
    Send(request);
    return Receive();
  }
  bool Closed() const { return closed_; }
  // Status polls until the game reports paused (or the time runs out).
  bool WaitPaused() {
    for (int i = 0; i < 100; ++i) {
      std::string r = Ask(Simple(1));
      Reader in{r};
      in.Skip(8);
      if (in.U32() == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  bool Handshake() {
    // The server greets in its first frame, which may be a while after start under load.
    std::string greeting = Receive(60000);
    if (greeting != std::string(netproto::kGreeting, netproto::kGreetingLength)) return false;
    uint8_t answer[netproto::kAnswerLength];
    netproto::AnswerBytes(answer);
    Send(std::string(reinterpret_cast<char*>(answer), sizeof answer));
    return Receive().size() == netproto::kConfirmLength;
  }
  PlatformSocket s_ = kNoSocket;
  bool closed_ = false;
};

// The identity of the step event's bytecode in a game-data reply (0 when not found).
uint32_t StepEventIdentity(const std::string& reply) {
  Reader in{reply};
  if (in.U32() != kWord || in.U32() != 44 || in.U32() != 2) return 0;
  if (in.U32() != 0x5645525F || in.U32() != 1 || in.U32() != 0x434F4445) return 0;
  for (uint32_t n = in.U32(); n > 0 && in.ok; --n) {
    in.U32();
    in.Str();
    uint32_t len = in.U32();
    in.Skip((len + 3) / 4 * 4);
  }
  if (in.U32() != 0x4F424A5F) return 0;
  uint32_t found = 0;
  for (uint32_t n = in.U32(); n > 0 && in.ok; --n) {
    in.Skip(24);
    in.Str();
    for (uint32_t type = 0; type < 11; ++type) {
      for (uint32_t h = in.U32(); h > 0 && in.ok; --h) {
        uint32_t sub = in.U32();
        in.U32();
        uint32_t identity = in.U32();
        in.Str();
        if (type == 3 && sub == 0) found = identity;
      }
    }
  }
  return in.ok ? found : 0;
}

// The listening socket of the port, as /proc shows it: its local address in hex.
std::string ListeningAddress(int port) {
  std::ifstream f("/proc/net/tcp");
  std::string line;
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state;
    in >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == want) return local.substr(0, 8);
  }
  return "";
}

RunResult RunDebugGame(const std::string& file, int port, int frames) {
  return RunProgram({"/usr/bin/env", "QV_VIRTUAL_CLOCK=0", "QV_STOP_AFTER_FRAMES=" + std::to_string(frames),
                     "QV_DEBUGGER_PORT=" + std::to_string(port), kRunner, "-game", file});
}

// Runs the game in a thread; joined at the end of the scope whatever the test did.
struct RunningGame {
  RunResult result;
  std::thread thread;
  RunningGame(const std::string& file, int port, int frames)
      : thread([this, file, port, frames] { result = RunDebugGame(file, port, frames); }) {}
  const RunResult& Finish() {
    if (thread.joinable()) thread.join();
    return result;
  }
  ~RunningGame() { Finish(); }
};

int LastTick(const std::string& output) {
  size_t at = output.rfind("tick ");
  return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 5);
}

// A step by line needs the code's line information: text code makes its own when the debugger
// is on; packed code takes it from the debug file.
class DebuggerLinkCode : public ::testing::TestWithParam<bool> {};

TEST_P(DebuggerLinkCode, BreakpointStepWatchesAndDisconnect) {
  const int port = FreePort();
  const std::string file = GetParam() ? "debug_link_packed.win" : "debug_link.win";
  if (GetParam())
    PackDebugGame(file);
  else
    WriteDebugGame(file);
  RunningGame game(file, port, 900);
  Client c;
  ASSERT_TRUE(c.Connect(port)) << game.Finish().output;
  EXPECT_EQ(ListeningAddress(port), "0100007F");  // 127.0.0.1 only

  const uint32_t code = StepEventIdentity(c.Ask(Simple(2)));
  ASSERT_NE(code, 0u);
  c.Send(Simple(8, code, 1));  // a breakpoint on the step event's first instruction
  ASSERT_TRUE(c.WaitPaused()) << code << game.Finish().output;

  // Paused in bytecode: the call at the breakpoint, self and other the probe instance.
  std::string state = c.Ask(Simple(10));
  Reader in{state};
  in.Skip(8);
  EXPECT_EQ(in.U32(), code);
  EXPECT_EQ(in.U32(), 0u);
  EXPECT_EQ(in.U32(), 100001u);
  EXPECT_EQ(in.U32(), 100001u);
  in.U32();  // locals: none before the first line ran
  EXPECT_EQ(in.U32(), 100001u);  // the self record begins with its id

  // Off the breakpoint, one line on: still in the same code, further in.
  c.Send(Simple(8, code, 0));
  c.Send(Simple(6));
  ASSERT_TRUE(c.WaitPaused());
  state = c.Ask(Simple(10));
  Reader stepped{state};
  stepped.Skip(8);
  EXPECT_EQ(stepped.U32(), code);
  EXPECT_GT(stepped.U32(), 0u);
  stepped.Skip(8);
  EXPECT_GE(stepped.U32(), 1u);  // the local a is set by now

  std::string watches = c.Ask(Watches({"1+2", "1+"}));
  Reader w{watches};
  w.Skip(8);
  EXPECT_EQ(w.U32(), 9u);
  EXPECT_EQ(w.U32(), watches.size());
  EXPECT_EQ(w.U32(), 2u);
  EXPECT_EQ(w.U32(), 0u);
  EXPECT_EQ(w.U32(), 0u);
  EXPECT_EQ(w.F64(), 3.0);
  EXPECT_EQ(w.U32(), 1u);
  EXPECT_EQ(w.U32(), 1u);
  EXPECT_EQ(w.Str(), "Unable to evaluate");

  c.Close();  // the game resumes without its debugger
  const RunResult& run = game.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Start Server"), std::string::npos);
  EXPECT_GT(LastTick(run.output), 20) << run.output;
}

INSTANTIATE_TEST_SUITE_P(DebuggerLink, DebuggerLinkCode, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "PackedCode" : "TextCode"; });

TEST(DebuggerLink, MalformedRequestsCloseTheLinkAndTheGameRunsOn) {
  const int port = FreePort();
  WriteDebugGame("debug_malformed.win");
  RunningGame game("debug_malformed.win", port, 600);
  const std::string bad[] = {
      Bytes().U32(0xDEADBEEF).U32(44).U32(1).s + std::string(32, '\0'),           // no request word
      Bytes().U32(kWord).U32(44).U32(11).U32(0xFFFFFFF0u).U32(0).s,                // a huge length
      Bytes().U32(kWord).U32(44).U32(7).U32(24).U32(3).U32(100001).s,             // ids past the length
  };
  for (const std::string& request : bad) {
    Client c;
    ASSERT_TRUE(c.Connect(port)) << game.Finish().output;
    c.Send(request);
    c.Receive(5000);
    EXPECT_TRUE(c.Closed());
  }
  Client good;
  ASSERT_TRUE(good.Connect(port));
  std::string status = good.Ask(Simple(1));
  EXPECT_EQ(status.substr(0, 12), Bytes().U32(kWord).U32(44).U32(0).s);
  good.Close();
  const RunResult& run = game.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("malformed request"), std::string::npos) << run.output;
}

}  // namespace
