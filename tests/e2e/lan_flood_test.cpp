// Floods against real traitor-house processes on loopback: a listed player that sends tiny framed
// packets as fast as the host takes them, during a round that an honest client plays; and a fake
// host that feeds a client valid lobby-state packets as fast as it takes them. The flooded side
// keeps stepping at the pace it had without the flood (read from its dump's step counter over
// wall time: a generous bound, not a speed check), stays in step with its honest peer, and logs a
// few lines about the flood instead of one per packet.
// qv-test-lock: game_ports
#include <gtest/gtest.h>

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
#include "support/lan_flood.h"
#include "support/traitor_house.h"

namespace {

using qvtest::GameProcess;
using qvtest::JsonValue;
namespace th = qvtest::th;
using namespace qvtest::flood;

constexpr double kFloodSeconds = 10;
// The flooded side keeps this share of the steps per second it made just before the flood. The
// sanitized processes share a loaded machine: the bound leaves room for that, while a flood that
// reaches the game loop (today's 0-1 steps per second) is far below it.
constexpr double kKeptPace = 0.6;

std::vector<JsonValue> Instances(const JsonValue& dump, std::set<std::string> objects) {
  std::vector<JsonValue> out;
  for (const JsonValue& i : dump["instances"].items)
    if (objects.count(i["object"].text)) out.push_back(i);
  std::sort(out.begin(), out.end(), [](const JsonValue& a, const JsonValue& b) { return a["id"].number < b["id"].number; });
  return out;
}

std::string Signal(const std::string& name) { return std::filesystem::current_path().string() + "/" + name; }

size_t CountLines(const std::string& log, const std::string& what) {
  size_t n = 0;
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
  return n;
}

// The host, an honest client A and a flooding player M (from 127.0.0.2) meet in the lobby; all
// ready, the round starts. A walks to and fro while M sends 1-byte packets for ten seconds.
TEST(LanFlood, AListedPlayerFloodingTheHostSlowsOnlyItself) {
  qvtest::GameProcesses game("AListedPlayerFloodingTheHostSlowsOnlyItself");
  const FloodRound round = StartFloodRound(game, Signal("walking"));
  ASSERT_GE(round.m, 0) << game.Report();
  GameProcess* host = round.host;
  GameProcess* a = round.a;
  const int m = round.m;

  round.Walk();
  const double calm = StepsPerSecond(host, [] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
  size_t sent = 0;
  const double flooded = StepsPerSecond(host, [&] { sent = Flood(m, TinyFrames(), kFloodSeconds); });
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
