// Floods against real traitor-house processes on loopback: a listed player that sends tiny framed
// packets as fast as the host takes them, during a round that an honest client plays; and a fake
// host that feeds a client valid lobby-state packets as fast as it takes them. The flooded side
// keeps stepping at the pace it had without the flood (read from its dump's step counter over
// wall time: a generous bound, not a speed check), stays in step with its honest peer, and logs a
// few lines about the flood instead of one per packet.
// qv-test-lock: game_ports
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/net_framing.h"
#include "support/game_processes.h"
#include "support/json_reader.h"
#include "support/traitor_house.h"

namespace {

using qvtest::GameProcess;
using qvtest::JsonValue;
namespace th = qvtest::th;
using Clock = std::chrono::steady_clock;

constexpr double kFloodSeconds = 10;
// The flooded side keeps this share of the steps per second it made just before the flood. The
// sanitized processes share a loaded machine: the bound leaves room for that, while a flood that
// reaches the game loop (today's 0-1 steps per second) is far below it.
constexpr double kKeptPace = 0.6;

bool InRoom(const JsonValue& dump, const char* room) { return dump["room_name"].text == room; }
double Global(const JsonValue& dump, const char* name) { return dump["globals"][name].Number(); }

std::vector<JsonValue> Instances(const JsonValue& dump, std::set<std::string> objects) {
  std::vector<JsonValue> out;
  for (const JsonValue& i : dump["instances"].items)
    if (objects.count(i["object"].text)) out.push_back(i);
  std::sort(out.begin(), out.end(), [](const JsonValue& a, const JsonValue& b) { return a["id"].number < b["id"].number; });
  return out;
}

// ---- a peer of the LAN protocol on raw sockets ----

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t r = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (r <= 0) return false;
    at += static_cast<size_t>(r);
  }
  return true;
}

bool ReceiveExactly(int fd, size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t got = 0; got < n;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) < 1) return false;
    const ssize_t r = recv(fd, b.data() + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(netproto::kHeaderLength);
  netproto::WriteHeader(f.data(), static_cast<uint32_t>(payload.size()));
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

std::vector<uint8_t> Named(std::vector<uint8_t> head, const std::string& name) {
  head.insert(head.end(), name.begin(), name.end());
  head.push_back(0);
  return head;
}

// One block of frames with 1-byte payloads, the smallest packets there are.
std::vector<uint8_t> FloodBlock() {
  std::vector<uint8_t> block;
  for (int i = 0; i < 5000; ++i) {
    const std::vector<uint8_t> f = Frame({9});
    block.insert(block.end(), f.begin(), f.end());
  }
  return block;
}

// Sends `block` again and again for `seconds` without ever waiting long for the peer; reads and
// drops whatever the peer sends meanwhile. The bytes sent.
size_t Flood(int fd, const std::vector<uint8_t>& block, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  size_t sent = 0, at = 0;
  uint8_t sink[65536];
  while (Clock::now() < end) {
    pollfd p{fd, POLLOUT | POLLIN, 0};
    if (poll(&p, 1, 50) < 1) continue;
    if (p.revents & POLLIN) {
      if (recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0) break;  // closed
    }
    if (p.revents & (POLLERR | POLLHUP)) break;
    if (!(p.revents & POLLOUT)) continue;
    const ssize_t r = send(fd, block.data() + at, block.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && errno != EAGAIN) break;
    if (r > 0) {
      sent += static_cast<size_t>(r);
      at = (at + static_cast<size_t>(r)) % block.size();
    }
  }
  return sent;
}

// A TCP connection to 127.0.0.1:port from the loopback address `from` (its own peer address in
// the host's log), through the runner's handshake; -1 when it fails.
int Join(const char* from, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, from, &a.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  uint8_t answer[netproto::kAnswerLength];
  netproto::AnswerBytes(answer);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 || !ReceiveExactly(fd, netproto::kGreetingLength) ||
      !SendAll(fd, std::vector<uint8_t>(answer, answer + sizeof answer)) || !ReceiveExactly(fd, netproto::kConfirmLength)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Steps per second of a process over `seconds` of wall time, from the step counter of its dump
// (written every ten frames); `during` runs meanwhile and its duration is the window.
template <typename During>
double StepsPerSecond(GameProcess* p, During during) {
  const double before = p->Dump()["step"].Number();
  const auto start = Clock::now();
  during();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return (p->Dump()["step"].Number() - before) / elapsed;
}

void Touch(const std::string& path) { std::ofstream(path) << "go\n"; }

std::string Signal(const std::string& name) {
  const std::string path = std::filesystem::current_path().string() + "/" + name;
  std::remove(path.c_str());
  return path;
}

size_t CountLines(const std::string& log, const std::string& what) {
  size_t n = 0;
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
  return n;
}

// The host, an honest client A and a flooding player M (from 127.0.0.2) meet in the lobby; all
// ready, the round starts. A walks to and fro while M sends 1-byte packets for ten seconds.
TEST(LanFlood, AListedPlayerFloodingTheHostSlowsOnlyItself) {
  qvtest::GameProcesses game("AListedPlayerFloodingTheHostSlowsOnlyItself");
  // Host and A walk to and fro from before the calm window to past the flood's end, so that both
  // windows see the same play.
  const std::string walking = Signal("walking");
  std::string walk = "wait file " + walking + "\n";
  for (int i = 0; i < 8; ++i) walk += "press D\nwait frames 40\nrelease D\npress A\nwait frames 40\nrelease A\n";
  GameProcess* host = game.Start(th::Player("host", th::HostToLobby() + th::HostStartsWhenAllReady(3) + walk, {"Hostess", "Manor"}));
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(game.WaitUntil("the host's lobby", th::kPhaseSeconds, [&] { return InRoom(host->Dump(), "serverLobby"); }));
  GameProcess* a = game.Start(th::Player("A", th::ClientToLobbyByAddress() + th::ReadyWhenAllHere(3) + "wait room rmGame\n" + walk,
                                         {"Alice", "127.0.0.1"}));
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(game.WaitUntil("A in the lobby as player 1", th::kPhaseSeconds, [&] {
    const JsonValue d = a->Dump();
    return InRoom(d, "serverLobby") && Global(d, "MyNumber") == 1;
  }));
  const int m = Join("127.0.0.2", th::kPlayPort);
  ASSERT_GE(m, 0);
  ASSERT_TRUE(SendAll(m, Frame(Named({0, 1}, "Mallory"))));  // listed and ready
  ASSERT_TRUE(game.WaitAll("all three in a round", th::kPhaseSeconds, [](const JsonValue& d) {
    return InRoom(d, "rmGame") && Global(d, "gameState") == 1;
  }));

  Touch(walking);
  const double calm = StepsPerSecond(host, [] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
  size_t sent = 0;
  const double flooded = StepsPerSecond(host, [&] { sent = Flood(m, FloodBlock(), kFloodSeconds); });
  close(m);
  std::printf("host: %.1f steps/s calm, %.1f steps/s under a flood of %zu bytes\n", calm, flooded, sent);
  EXPECT_GE(flooded, kKeptPace * calm) << game.Report();
  EXPECT_GT(sent, 0u);

  // A stays in step with the host: every player where the host has it, to the whole pixel.
  EXPECT_TRUE(game.WaitUntil("A in step with the host", th::kPhaseSeconds, [&] {
    const std::vector<JsonValue> hostPlayers = Instances(host->Dump(), {"objPlayer"});
    const std::vector<JsonValue> mine = Instances(a->Dump(), {"objPlayer", "objOtherPlayer"});
    if (hostPlayers.size() != 3 || mine.size() != 3) return false;
    for (size_t k = 0; k < 3; ++k)
      if (std::trunc(hostPlayers[k]["x"].number) != mine[k]["x"].number ||
          std::trunc(hostPlayers[k]["y"].number) != mine[k]["y"].number)
        return false;
    return true;
  }));
  for (GameProcess* p : {host, a}) {
    EXPECT_TRUE(p->Running()) << p->Name();
    EXPECT_TRUE(InRoom(p->Dump(), "rmGame")) << p->Name();
  }
  // A few lines about M's packets and their count, not one line per packet.
  EXPECT_TRUE(game.WaitUntil("the count of M's refusals", th::kPhaseSeconds,
                             [&] { return host->Log().find("more refusals from 127.0.0.2") != std::string::npos; }));
  const std::string log = host->Log();
  const size_t dropped = CountLines(log, "LAN: dropped");
  EXPECT_GE(dropped, 1u);
  EXPECT_LE(dropped, 200u) << log.substr(0, 4000);
  EXPECT_LT(log.size(), 512u * 1024u);
}

// A fake host greets a real client, then sends it valid lobby-state packets as fast as it takes
// them for ten seconds; the client's lobby keeps its pace and shows what the packets say.
TEST(LanFlood, AFakeHostFloodingAClientSlowsOnlyItself) {
  qvtest::GameProcesses game("AFakeHostFloodingAClientSlowsOnlyItself");
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(th::kPlayPort);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(server, 4), 0);
  GameProcess* client = game.Start(th::Player("D", th::ClientToLobbyByAddress(), {"Dora", "127.0.0.1"}));
  ASSERT_NE(client, nullptr);
  pollfd p{server, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, static_cast<int>(th::kPhaseSeconds * 1000)), 1) << game.Report();
  const int fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  close(server);
  ASSERT_GE(fd, 0);
  uint8_t confirm[netproto::kConfirmLength];
  netproto::ConfirmBytes(confirm);
  ASSERT_TRUE(SendAll(fd, std::vector<uint8_t>(netproto::kGreeting, netproto::kGreeting + netproto::kGreetingLength)));
  ASSERT_TRUE(ReceiveExactly(fd, netproto::kAnswerLength));
  ASSERT_TRUE(SendAll(fd, std::vector<uint8_t>(confirm, confirm + sizeof confirm)));
  // Two players, the client number 1, nobody ready; the flood repeats the same state.
  std::vector<uint8_t> payload = Named({0, 2, 1, 0}, "Faker");
  payload = Named(std::move(payload), std::string(1, '\0') + "Dora");
  const std::vector<uint8_t> lobby = Frame(payload);
  ASSERT_TRUE(SendAll(fd, lobby));
  ASSERT_TRUE(game.WaitUntil("the client in the fake lobby", th::kPhaseSeconds, [&] {
    const JsonValue d = client->Dump();
    return InRoom(d, "serverLobby") && Global(d, "playerTotal") == 2 && Global(d, "MyNumber") == 1;
  }));
  std::vector<uint8_t> block;
  for (int i = 0; i < 2000; ++i) block.insert(block.end(), lobby.begin(), lobby.end());
  const double calm = StepsPerSecond(client, [] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
  size_t sent = 0;
  const double flooded = StepsPerSecond(client, [&] { sent = Flood(fd, block, kFloodSeconds); });
  std::printf("client: %.1f steps/s calm, %.1f steps/s under a flood of %zu bytes\n", calm, flooded, sent);
  EXPECT_GE(flooded, kKeptPace * calm) << game.Report();
  EXPECT_GT(sent, 0u);
  close(fd);
  EXPECT_TRUE(client->Running()) << game.Report();
  EXPECT_LT(client->Log().size(), 512u * 1024u);
}

}  // namespace
