// Traitor House the way people run it: traitor-house processes on one machine, a host and two
// clients on loopback under the test's display, driven from the main menu through whole rounds to
// the end rooms and back by scripted input (QV_INPUT_SCRIPT), each followed through its state
// dump. Nobody may crash, nobody may fall out of step with the host, nothing may grow from round
// to round.
//
// Choreography: the host decides every outcome with its own keys and clicks; clients join, ready
// up and, where the host's knife must find one player among several standing on one start point,
// the other innocent walks away first. Processes order themselves by what their own game shows
// (a room, a global, a variable of an instance); where one must wait for another the test orders
// them, by starting a process or by leaving a file that its script waits for.
//
// Starting a sanitized traitor-house costs far more than playing a round, so the stories share
// their processes: one set of three joins, meets a hostile peer and plays a round the traitor
// wins; another plays a round the traitor loses, restarts, and plays a second round that one
// client leaves. Each player saves what it saw (lobby, round, end room); the pictures are copied
// to build/test/artefacts/traitor_house/.
//
// Deadlines: th::kPhaseSeconds (two minutes) for each phase: a start, a join, a round's start, a
// round's end. A deadline is a bound for a broken run, not a speed check. The ten-round story
// runs on demand (--gtest_also_run_disabled_tests --gtest_filter='*TenRounds*'), outside make
// test.
// qv-test-lock: game_ports
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/net_framing.h"
#include "platform/platform_socket.h"
#include "support/game_processes.h"
#include "support/json_reader.h"
#include "support/lan_peers.h"
#include "support/traitor_house.h"

namespace {

using qvtest::GameProcess;
using qvtest::JsonValue;
namespace th = qvtest::th;

using th::Global;
using th::InRoom;
using th::Instances;
using th::ListOf;
using th::Players;
using th::Signal;
using th::Slot;
using th::Touch;

// The end room accepts clicks after two seconds; the click leads back to the main menu.
const std::string kRestart =
    "wait instance objRestart canContinue == 1\n" + th::Click(th::kMiddle, "restart") + "wait room MainMenu\n";

// What a player saw: once the view has come to its player (it scrolls 30 pixels a step from the
// room's corner), and in the end room.
std::string RoundShot() { return "wait frames 120\nscreenshot round.png\n"; }
std::string EndShot(const char* room) { return std::string("wait room ") + room + "\nwait frames 30\nscreenshot end.png\n"; }

class TraitorHouseRounds : public ::testing::Test {
 protected:
  TraitorHouseRounds() : game_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  // The pictures the players saved, as build artefacts: artefacts/traitor_house/<test>/<player>_<picture>.
  void TearDown() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::filesystem::path to = std::filesystem::path(QV_BINARY_DIR) / "artefacts" / "traitor_house" / test;
    std::error_code ec;
    for (const auto& p : game_.All()) {
      const std::filesystem::path saved = std::filesystem::path(p->Folder()) / "data" / "TraitorHouse";
      for (const auto& f : std::filesystem::directory_iterator(saved, ec)) {
        if (f.path().extension() != ".png") continue;
        std::filesystem::create_directories(to, ec);
        std::filesystem::copy_file(f.path(), to / (p->Name() + "_" + f.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing, ec);
      }
    }
  }

  // The three start together (a start costs far more than the rest) and leave the main menu in
  // turn: the host opens its lobby (then `inLobby` runs); A finds it by its announcement; B, once A
  // has its number, joins by address. All ready up, the host starts the round. Each one's `after` lines follow once its game room is entered (the
  // host's once it started); they may play further rounds, `rounds` in all, for which each
  // answers its dialogs again.
  void StartRound(int32_t randomSeed, const std::string& hostAfter, const std::string& aAfter,
                  const std::string& bAfter, int rounds = 1, const std::function<void()>& inLobby = {}) {
    std::vector<std::string> hostAnswers, aAnswers, bAnswers;
    for (int r = 0; r < rounds; ++r) {
      hostAnswers.insert(hostAnswers.end(), {"Hostess", "Manor"});
      aAnswers.push_back("Alice");
      bAnswers.insert(bAnswers.end(), {"Bob", "127.0.0.1"});
    }
    const std::string aJoins = Signal("a_joins"), bJoins = Signal("b_joins");
    host_ = game_.Start(th::Player("host", th::HostToLobby() + th::HostStartsWhenAllReady(3) + hostAfter, hostAnswers,
                                   randomSeed));
    a_ = game_.Start(th::Player("A", "wait file " + aJoins + "\n" + th::ClientToLobbyByBrowser() + th::ReadyWhenAllHere(3) +
                                         "wait room rmGame\n" + aAfter,
                                aAnswers));
    b_ = game_.Start(th::Player("B", "wait file " + bJoins + "\n" + th::ClientToLobbyByAddress() + th::ReadyWhenAllHere(3) +
                                         "wait room rmGame\n" + bAfter,
                                bAnswers));
    ASSERT_TRUE(host_ && a_ && b_);
    ASSERT_TRUE(game_.WaitUntil("the host's lobby", th::kPhaseSeconds, [&] { return InRoom(host_->Dump(), "serverLobby"); }));
    if (inLobby) inLobby();
    ASSERT_FALSE(HasFatalFailure());
    Touch(aJoins);
    WaitForAInTheLobby();
    ASSERT_FALSE(HasFatalFailure());
    Touch(bJoins);
    WaitForTheRound();
  }

  void HostBackInItsLobby() {
    ASSERT_TRUE(game_.WaitUntil("the host's new lobby", th::kPhaseSeconds, [&] { return InRoom(host_->Dump(), "serverLobby"); }));
  }

  void WaitForAInTheLobby() {
    ASSERT_TRUE(game_.WaitUntil("A in the lobby as player 1", th::kPhaseSeconds, [&] {
      const JsonValue d = a_->Dump();
      return InRoom(d, "serverLobby") && Global(d, "MyNumber") == 1;
    }));
  }

  void WaitForTheRound() {
    ASSERT_TRUE(game_.WaitAll("all three in a round", th::kPhaseSeconds, [](const JsonValue& d) {
      return InRoom(d, "rmGame") && Global(d, "gameState") == 1;
    }));
  }

  // Every process shows the host's players where the host has them, to the whole pixel (the
  // game-data packet carries whole pixels).
  bool InStepWithHost(const std::string& what) {
    return game_.WaitUntil(what, th::kPhaseSeconds, [&] {
      const std::vector<JsonValue> host = Players(host_->Dump());
      if (host.size() != 3) return false;
      for (GameProcess* p : {a_, b_}) {
        if (!p->Running()) continue;
        const std::vector<JsonValue> mine = Players(p->Dump());
        if (mine.size() != host.size()) return false;
        for (size_t k = 0; k < host.size(); ++k)
          if (std::trunc(host[k]["x"].number) != mine[k]["x"].number || std::trunc(host[k]["y"].number) != mine[k]["y"].number)
            return false;
      }
      return true;
    });
  }

  // Every process still running reaches the room.
  bool AllReach(const char* room) {
    return game_.WaitAll(std::string("every process in ") + room, th::kPhaseSeconds,
                         [&](const JsonValue& d) { return InRoom(d, room); });
  }

  // The host's list of connections, by player number.
  static const JsonValue& Sockets(const JsonValue& hostDump) {
    return ListOf(hostDump, Instances(hostDump, {"objNetworkController"})[0], "socketlist");
  }

  qvtest::GameProcesses game_;
  GameProcess* host_ = nullptr;
  GameProcess* a_ = nullptr;
  GameProcess* b_ = nullptr;
};

bool AllOnOneStartPoint(const th::Arrangement& a) {
  return std::all_of(a.spawns.begin(), a.spawns.end(), [&](int32_t s) { return s == a.spawns[0]; });
}

// The host hits twice, a second apart (an attack re-arms after room_speed steps).
std::string TwoHits() {
  return th::Click(th::kMiddle, "attack") + "wait frames 70\n" + th::Click(th::kMiddle, "attack");
}

// B walks away to the right from the start point all three share, and stops after a while.
std::string WalkAway() { return "wait frames 60\npress D\nwait frames 240\nrelease D\n"; }

// From start point 3 a walk to the right steps down onto the lowest floor, whose wall stops a
// player at x = 1909; one walking up behind a player standing there stops at 1849, where its
// probe meets the other's body (a running body is wider and holds it back at 1809, out of a
// knife's reach). A chase to that wall ends on those places, not on a count of frames: the
// three processes run at different speeds on a loaded machine.
constexpr int32_t kToTheWallStartPoint = 3;
constexpr int kAtTheWall = 1909, kBehindOneAtTheWall = 1849;

// B walks to the wall (as the host places it) and stands there.
std::string WalkToTheWall() {
  return "wait frames 60\npress D\nwait instance objPlayer x >= " + std::to_string(kAtTheWall) + "\nrelease D\n";
}

// The host follows until it stands right behind B at the wall.
std::string ChaseToTheWall() {
  return "press D  # after B, until it stands behind B at the wall\nwait instance objPlayer#0 x >= " +
         std::to_string(kBehindOneAtTheWall) + "\nrelease D\n";
}

// The host waits until its player 2 (B) has left the start point.
std::string UntilBLeft(const th::Arrangement& a) {
  return "wait instance objPlayer#2 x >= " + std::to_string(th::kStartPointAt[a.spawns[0]].x + 100) + "\n";
}

TEST(TraitorHouseSeeds, TheArrangementIsTheSameForTheSameSeedAndFindsWhatIsWanted) {
  const th::Arrangement a = th::ArrangementFor(1234, 3), b = th::ArrangementFor(1234, 3);
  EXPECT_EQ(a.seed, b.seed);
  EXPECT_EQ(a.doorFrames, b.doorFrames);
  EXPECT_EQ(a.spawns, b.spawns);
  ASSERT_EQ(a.doorFrames.size(), size_t(th::kDoors));
  EXPECT_EQ(std::count(a.doorFrames.begin(), a.doorFrames.end(), 3), 3) << "four 0s, 1s and 2s, three 3s";
  std::vector<int32_t> colours = a.colours;
  std::sort(colours.begin(), colours.end());
  EXPECT_EQ(colours, (std::vector<int32_t>{0, 1, 2}));
  const int32_t seed = th::FindSeed(3, [](const th::Arrangement& x) { return x.traitor == 1 && AllOnOneStartPoint(x); });
  ASSERT_GE(seed, 0);
  EXPECT_EQ(th::ArrangementFor(seed, 3).traitor, 1);
}

// A is the traitor and all three start on one point.
// Round 1: B walks away; the host hits A twice from behind; all three reach TraitorLose and
// click their way back to the main menu. A restart seeds the round the same way: A is the
// traitor again.
// Round 2: everyone joins again. Once B has walked away the test ends B's process (its own
// child, by pid). The host and A play on; the host keeps B's entry in its lists until the round
// ends (the runner closes B's connection at once), then B's entry is gone. The host hits A.
TEST_F(TraitorHouseRounds, TheTraitorLosesThenAClientLeavesTheNextRound) {
  const int32_t seed = th::FindSeed(3, [](const th::Arrangement& a) { return a.traitor == 1 && AllOnOneStartPoint(a); });
  ASSERT_GE(seed, 0);
  const th::Arrangement want = th::ArrangementFor(seed, 3);
  const std::string aJoins = Signal("a_joins_again"), bJoins = Signal("b_joins_again"), hostHits = Signal("host_hits");
  const std::string host = RoundShot() + UntilBLeft(want) + TwoHits() + EndShot("TraitorLose") + kRestart +
                           th::HostToLobby() + th::HostStartsWhenAllReady(3) + UntilBLeft(want) + "wait file " +
                           hostHits + "\n" + TwoHits();
  const std::string a = RoundShot() + EndShot("TraitorLose") + kRestart + "wait file " + aJoins + "\n" +
                        th::ClientToLobbyByBrowser() + th::ReadyWhenAllHere(3);
  const std::string b = RoundShot() + WalkAway() + EndShot("TraitorLose") + kRestart + "wait file " + bJoins + "\n" +
                        th::ClientToLobbyByAddress() + th::ReadyWhenAllHere(3) + "wait room rmGame\n" + WalkAway();
  StartRound(seed, host, a, b, 2);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Global(a_->Dump(), "traitor"), 1);
  ASSERT_TRUE(AllReach("TraitorLose"));
  // Read in the end room, which each leaves two seconds after entering it.
  const JsonValue firstEnd[2] = {host_->Dump(), a_->Dump()};
  EXPECT_TRUE(InRoom(firstEnd[0], "TraitorLose") && InRoom(firstEnd[1], "TraitorLose"));
  EXPECT_TRUE(game_.WaitUntil("every end room's picture", th::kPhaseSeconds, [&] {
    for (GameProcess* p : {host_, a_, b_})
      if (p->Log().find("screenshot end.png") == std::string::npos) return false;
    return true;
  }));

  // Round 2. A joins once the host has opened its new lobby: until its restart the host's end
  // room still announces the old one, whose close would send A back to the main menu.
  HostBackInItsLobby();
  Touch(aJoins);
  WaitForAInTheLobby();
  ASSERT_FALSE(HasFatalFailure());
  Touch(bJoins);
  WaitForTheRound();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Global(host_->Dump(), "traitorNum"), 1);
  ASSERT_TRUE(game_.WaitUntil("B away from the start point", th::kPhaseSeconds, [&] {
    const std::vector<JsonValue> p = Instances(host_->Dump(), {"objPlayer"});
    return p.size() == 3 && p[2]["x"].number >= th::kStartPointAt[want.spawns[0]].x + 100;
  }));
  const JsonValue before = host_->Dump();
  ASSERT_EQ(Sockets(before).items.size(), 3u);
  b_->Kill();
  // Two seconds of the host's steps later the round goes on with B's entry in place.
  const double step = before["step"].Number();
  ASSERT_TRUE(game_.WaitUntil("the host two seconds on", th::kPhaseSeconds, [&] { return host_->Dump()["step"].Number() >= step + 60; }));
  const JsonValue during = host_->Dump();
  EXPECT_TRUE(InRoom(during, "rmGame"));
  EXPECT_EQ(Global(during, "gameState"), 1);
  EXPECT_EQ(Sockets(during).Json(), Sockets(before).Json());
  EXPECT_EQ(during["counters"]["network_slots"].Number(), before["counters"]["network_slots"].Number() - 1)
      << "the runner frees a connection its peer closed";
  EXPECT_TRUE(InStepWithHost("A still in step with the host"));
  Touch(hostHits);
  ASSERT_TRUE(AllReach("TraitorLose"));
  ASSERT_TRUE(game_.WaitUntil("B's entry gone after the round", th::kPhaseSeconds, [&] {
    const JsonValue after = host_->Dump();
    return Sockets(after).items.size() == 2 &&
           after["counters"]["network_slots"].Number() == before["counters"]["network_slots"].Number() - 1;
  }));
  // Nothing of the first round is left in the second's end room (B's connection aside).
  const JsonValue secondEnd[2] = {host_->Dump(), a_->Dump()};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "host" : "A");
    for (const auto& [name, value] : firstEnd[k]["counters"].members) {
      if (name == "memory_bytes" || name == "memory_blocks" || (k == 0 && name == "network_slots")) continue;
      EXPECT_EQ(secondEnd[k]["counters"][name].Number(), value.number) << name;
    }
  }
}

// Ten rounds in which the traitor loses, as in the first round above, each end room clicked once
// it accepts clicks (two seconds), everyone back through the main menu and the lobby. What is alive after round 10 is what was alive after
// round 2; the memory manager's bytes and the resident memory stay within a small tolerance.
// On demand only: it takes many minutes.
TEST_F(TraitorHouseRounds, DISABLED_TenRoundsWithRestarts) {
  constexpr int kRounds = 10;
  constexpr double kMemoryBytesTolerance = 256 * 1024;
  constexpr long kResidentKiBTolerance = 16 * 1024;
  const int32_t seed = th::FindSeed(3, [](const th::Arrangement& a) { return a.traitor == 1 && AllOnOneStartPoint(a); });
  ASSERT_GE(seed, 0);
  const th::Arrangement want = th::ArrangementFor(seed, 3);
  const std::string folder = std::filesystem::current_path().string() + "/TenRoundsWithRestarts.";
  std::string host, a, b;
  std::vector<std::string> hostAnswers, aAnswers, bAnswers;
  for (int r = 1; r <= kRounds; ++r) {
    const std::string round = std::to_string(r);
    std::remove((folder + "a" + round).c_str());
    std::remove((folder + "b" + round).c_str());
    std::remove((folder + "read" + round).c_str());
    // Each end room waits until the test has read every dump there.
    const std::string restart = "wait room TraitorLose\nwait instance objRestart canContinue == 1\nwait file " + folder +
                                "read" + round + "\n" + th::Click(th::kMiddle, "restart") + "wait room MainMenu\n";
    host += th::HostToLobby() + th::HostStartsWhenAllReady(3) + UntilBLeft(want) + TwoHits() + restart;
    a += "wait file " + folder + "a" + round + "  # the host's lobby is open\n" + th::ClientToLobbyByBrowser() +
         th::ReadyWhenAllHere(3) + restart;
    b += "wait file " + folder + "b" + round + "  # A has joined\n" + th::ClientToLobbyByAddress() + th::ReadyWhenAllHere(3) +
         "wait room rmGame\n" + WalkAway() + restart;
    hostAnswers.insert(hostAnswers.end(), {"Hostess", "Manor"});
    aAnswers.push_back("Alice");
    bAnswers.insert(bAnswers.end(), {"Bob", "127.0.0.1"});
  }
  // The sanitizer's quarantine would hold freed memory back and make resident memory grow.
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += (asan.empty() ? "" : ":") + std::string("quarantine_size_mb=1");
  qvtest::ProcessSpec specs[3] = {th::Player("host", host, hostAnswers, seed), th::Player("A", a, aAnswers),
                                  th::Player("B", b, bAnswers)};
  for (qvtest::ProcessSpec& s : specs) s.env.push_back({"ASAN_OPTIONS", asan});
  host_ = game_.Start(specs[0]);
  ASSERT_NE(host_, nullptr);
  ASSERT_TRUE(game_.WaitUntil("the host's lobby", th::kPhaseSeconds, [&] { return InRoom(host_->Dump(), "serverLobby"); }));
  a_ = game_.Start(specs[1]);
  b_ = game_.Start(specs[2]);
  ASSERT_TRUE(a_ && b_);
  JsonValue second[3];
  long secondKiB[3] = {};
  for (int r = 1; r <= kRounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    HostBackInItsLobby();
    ASSERT_FALSE(HasFatalFailure());
    Touch(folder + "a" + std::to_string(r));
    ASSERT_TRUE(game_.WaitUntil("A in the lobby as player 1", th::kPhaseSeconds, [&] {
      const JsonValue d = a_->Dump();
      return InRoom(d, "serverLobby") && Global(d, "MyNumber") == 1;
    }));
    Touch(folder + "b" + std::to_string(r));
    ASSERT_TRUE(AllReach("TraitorLose"));
    // The end room settles (its restart waits two seconds): what is alive now is compared.
    ASSERT_TRUE(game_.WaitAll("the end room ready for its click", th::kPhaseSeconds, [](const JsonValue& d) {
      const std::vector<JsonValue> restart = Instances(d, {"objRestart"});
      return !restart.empty() && Slot(restart[0], "canContinue") == 1;
    }));
    GameProcess* all[3] = {host_, a_, b_};
    for (int k = 0; k < 3; ++k) {
      const JsonValue d = all[k]->Dump();
      std::printf("round %d %s: memory %.0f bytes, resident %ld KiB, counters %s\n", r, all[k]->Name().c_str(),
                  d["counters"]["memory_bytes"].Number(), all[k]->ResidentKiB(), d["counters"].Json().c_str());
      if (r == 2) {
        second[k] = d;
        secondKiB[k] = all[k]->ResidentKiB();
      }
      if (r != kRounds) continue;
      SCOPED_TRACE(all[k]->Name());
      for (const auto& [name, value] : second[k]["counters"].members) {
        if (name == "memory_bytes" || name == "memory_blocks") continue;
        EXPECT_EQ(d["counters"][name].Number(), value.number) << name;
      }
      EXPECT_LE(d["counters"]["memory_bytes"].Number(), second[k]["counters"]["memory_bytes"].Number() + kMemoryBytesTolerance);
      EXPECT_LE(all[k]->ResidentKiB(), secondKiB[k] + kResidentKiBTolerance);
    }
    // Everyone is back at the main menu before the next round's joins.
    Touch(folder + "read" + std::to_string(r));
    ASSERT_TRUE(game_.WaitAll("back at the main menu", th::kPhaseSeconds, [](const JsonValue& d) { return !InRoom(d, "TraitorLose"); }));
  }
}

using qvtest::FakeHost;
using qvtest::RawPeer;

std::vector<uint8_t> Bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

std::vector<uint8_t> WithText(std::vector<uint8_t> head, const std::string& text, bool terminated = true) {
  head.insert(head.end(), text.begin(), text.end());
  if (terminated) head.push_back(0);
  return head;
}

// Cut, padded, unknown and out-of-range packets of every kind, and names of 60 KiB.
std::vector<std::vector<uint8_t>> HostilePackets() {
  const std::string huge(60 * 1024, 'x');
  std::vector<std::vector<uint8_t>> p = {
      Bytes({0}), Bytes({1}), Bytes({1, 4}), Bytes({1, 4, 3}), Bytes({1, 2, 3}), Bytes({1, 3}),
      Bytes({9}), Bytes({255, 255}), Bytes({1, 99, 1, 1}), Bytes({1, 7}),
      Bytes({1, 4, 200, 1}), Bytes({1, 4, 255, 0}), Bytes({1, 4, 4, 1}), Bytes({1, 4, 7, 1}),
      Bytes({1, 5, 0xff, 0xff, 0xff, 0x7f}), Bytes({1, 6, 1}),
      WithText(Bytes({0, 1}), huge), WithText(Bytes({0, 1}), "no end", false), WithText(Bytes({0, 0}), "Mallory"),
  };
  std::vector<uint8_t> padded = WithText(Bytes({0, 1}), "Pad");
  padded.resize(padded.size() + 4000, 0xAB);
  p.push_back(padded);
  return p;
}

// The host is the traitor and all three start on one point.
// In the host's lobby, before anyone else comes, a peer joins, sends every kind of broken packet
// (cut, padded, unknown, out of range, a name of 60 KiB) and raw bytes, and leaves.
// A finds the host by its announcement, B joins by address; the three lobbies list the same three
// names; the round starts alike everywhere, and every client's players stand where the host's do.
// During the round a peer joins (and is turned away), and datagrams that look like announcements
// reach the discovery port: no process ends, every dump stays whole, the clients stay in step.
// Then B walks away; the host kills A with two knife hits from behind, follows B until a wall
// blocks both and kills it too: every process reaches TraitorWin.
TEST_F(TraitorHouseRounds, JoinStartAHostilePeerAndTheTraitorWins) {
  const int32_t seed = th::FindSeed(3, [](const th::Arrangement& a) {
    return a.traitor == 0 && AllOnOneStartPoint(a) && a.spawns[0] == kToTheWallStartPoint;
  });
  ASSERT_GE(seed, 0);
  const th::Arrangement want = th::ArrangementFor(seed, 3);
  const std::string go = Signal("go");
  const std::string host = RoundShot() + "wait file " + go + "\n" + UntilBLeft(want) + TwoHits() +
                           "wait instance objPlayer#1 mHealth <= 0\n" + ChaseToTheWall() + TwoHits() +
                           EndShot("TraitorWin");
  const std::string b = RoundShot() + "wait file " + go + "\n" + WalkToTheWall() + EndShot("TraitorWin");
  StartRound(seed, host, RoundShot() + EndShot("TraitorWin"), b, 1, [&] {
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(th::kPlayPort));
    ASSERT_TRUE(game_.WaitUntil("the peer listed in the lobby", th::kPhaseSeconds,
                                [&] { return Global(host_->Dump(), "playerTotal") == 2; }));
    for (const std::vector<uint8_t>& packet : HostilePackets()) EXPECT_TRUE(peer.Send(packet));
    // Handled before the bytes below end the connection (a closed connection's packets are not
    // the game's any more).
    EXPECT_TRUE(game_.WaitUntil("the broken packets dropped", th::kPhaseSeconds, [&] {
      return host_->Log().find("LAN: dropped key packet from player 1") != std::string::npos;
    }));
    const uint8_t raw[] = {0xde, 0xc0, 0xad, 0xde, 12, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 2, 3};
    EXPECT_TRUE(peer.SendRaw(raw, sizeof raw)) << "a header announcing more than the frame limit";
    peer.Close();
    ASSERT_TRUE(game_.WaitUntil("the peer gone from the lobby", th::kPhaseSeconds, [&] {
      const JsonValue d = host_->Dump();
      return InRoom(d, "serverLobby") && Global(d, "playerTotal") == 1;
    }));
  });
  ASSERT_FALSE(HasFatalFailure());

  const JsonValue d[3] = {host_->Dump(), a_->Dump(), b_->Dump()};
  double traitors = 0;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("process " + std::to_string(k));
    EXPECT_EQ(Global(d[k], "playerTotal"), 3);
    EXPECT_EQ(Global(d[k], "MyNumber"), k);
    EXPECT_EQ(Global(d[k], "seed"), want.seed);
    traitors += Global(d[k], "traitor");
    // The lobby's names, kept by the persistent network controller.
    const std::vector<JsonValue> ntwk = Instances(d[k], {"objNetworkController"});
    ASSERT_EQ(ntwk.size(), 1u);
    const JsonValue& names = ntwk[0]["slots"]["name"][0];
    EXPECT_EQ(names[0].text + "," + names[1].text + "," + names[2].text, "Hostess,Alice,Bob");
    // Door pictures and partners come from the shared seed.
    const std::vector<JsonValue> doors = Instances(d[k], {"objDoor"});
    ASSERT_EQ(doors.size(), size_t(th::kDoors));
    for (int i = 0; i < th::kDoors; ++i) {
      EXPECT_EQ(doors[i]["frame"].Number(), want.doorFrames[i]) << "door " << i;
      EXPECT_EQ(ListOf(d[k], doors[i], "Partner").Json(), ListOf(d[0], Instances(d[0], {"objDoor"})[i], "Partner").Json());
    }
  }
  EXPECT_EQ(traitors, 1);
  EXPECT_EQ(Global(d[0], "traitor"), 1);
  EXPECT_EQ(Global(d[0], "traitorNum"), want.traitor);
  // The colours, dealt from the shared seed: the host's players take them in number order.
  const std::vector<JsonValue> hostPlayers = Instances(d[0], {"objPlayer"});
  ASSERT_EQ(hostPlayers.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Slot(hostPlayers[k], "mColour"), want.colours[k]) << "player " << k;
  EXPECT_TRUE(InStepWithHost("every client's players where the host's are"));

  // A peer in the middle of the round, and announcements from nowhere.
  {
    RawPeer late;
    EXPECT_TRUE(late.Connect(th::kPlayPort)) << "the runner takes the connection; the game turns it away";
    for (const std::vector<uint8_t>& packet : HostilePackets()) late.Send(packet);  // may meet a closed socket
  }
  PlatformSocket udp = Platform_SocketOpen(true);
  uint32_t loopback = 0;
  Platform_ParseDottedIPv4("127.0.0.1", &loopback);
  const std::string bigName(60 * 1024, 'y');
  const std::vector<std::vector<uint8_t>> datagrams = {WithText({}, "Look-alike"), WithText({}, "unterminated", false),
                                                       Bytes({}), Bytes({0}), WithText({}, bigName), Bytes({0xde, 0xc0, 0xad, 0xde})};
  for (const std::vector<uint8_t>& g : datagrams) Platform_SocketSendTo(udp, loopback, th::kBroadcastPort, g.data(), g.size());
  Platform_SocketClose(udp);
  const double step = host_->Dump()["step"].Number();
  ASSERT_TRUE(game_.WaitUntil("the host two seconds on", th::kPhaseSeconds, [&] { return host_->Dump()["step"].Number() >= step + 60; }));
  for (GameProcess* p : {host_, a_, b_}) {
    EXPECT_TRUE(p->Running()) << p->Name() << "\n" << game_.Report();
    JsonValue dump;
    EXPECT_TRUE(qvtest::ParseJson(p->DumpText(), &dump)) << p->Name();
    EXPECT_TRUE(InRoom(dump, "rmGame")) << p->Name();
    EXPECT_EQ(Global(dump, "gameState"), 1) << p->Name();
    EXPECT_EQ(Global(dump, "playerTotal"), 3) << p->Name();
  }
  EXPECT_EQ(Sockets(host_->Dump()).items.size(), 3u) << "the late peer is never listed";
  EXPECT_TRUE(InStepWithHost("the honest clients in step with the host"));

  Touch(go);
  ASSERT_TRUE(AllReach("TraitorWin"));
  EXPECT_TRUE(game_.WaitUntil("every end room's picture", th::kPhaseSeconds, [&] {
    for (GameProcess* p : {host_, a_, b_})
      if (p->Log().find("screenshot end.png") == std::string::npos) return false;
    return true;
  }));
}

// A fake host feeds a real client broken lobby-state, start, game-data, trap
// and game-over packets; the client neither ends nor leaves its dump broken.
TEST_F(TraitorHouseRounds, AFakeHostFeedsAClientBrokenPackets) {
  FakeHost fake;
  ASSERT_TRUE(fake.Listen(th::kPlayPort));
  GameProcess* client = game_.Start(th::Player("D", th::ClientToLobbyByAddress(), {"Dora", "127.0.0.1"}));
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(fake.Accept(th::kPhaseSeconds)) << game_.Report();
  const std::string huge(60 * 1024, 'z');
  std::vector<std::vector<uint8_t>> packets = {
      Bytes({0}), Bytes({0, 255, 0}), Bytes({0, 3, 200, 1}), WithText(Bytes({0, 1, 0, 1}), huge),
      WithText(Bytes({0, 2, 1, 1}), "Only one", true), Bytes({1, 2}), Bytes({1, 2, 0, 0}),
      Bytes({1, 2, 255, 254, 1, 2, 3, 4, 1}),  // a start with 255 players, this one number 254
      Bytes({1, 3, 255, 0, 1}), Bytes({1, 3, 3, 9}), Bytes({1, 5, 1, 2, 3, 4}), Bytes({1, 5}), Bytes({1, 6}),
      Bytes({1, 6, 1}), Bytes({1, 99}), Bytes({7, 7, 7}),
  };
  // And a round that starts properly, then game data of too few and too many players.
  packets.push_back(Bytes({1, 2, 2, 1, 10, 0, 0, 0, 0}));
  packets.push_back(Bytes({1, 3, 2, 1, 1, 0, 2, 0, 3, 0, 0, 128, 62, 255, 255, 255, 0, 4, 1}));
  std::vector<uint8_t> many = Bytes({1, 3, 200, 1});
  many.resize(many.size() + 15 * 20, 0x41);
  packets.push_back(many);
  for (const std::vector<uint8_t>& p : packets) EXPECT_TRUE(fake.Send(p));
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_TRUE(client->Running()) << game_.Report();
  JsonValue d;
  EXPECT_TRUE(qvtest::ParseJson(client->DumpText(), &d)) << game_.Report();
}

// Fifty round trips from the main menu through both help pages (frames 1, 0, 1) and back leave
// every count of live objects as it was after the first.
TEST_F(TraitorHouseRounds, HelpRoundTripsLeaveNothingBehind) {
  const std::string folder = std::filesystem::current_path().string() + "/HelpRoundTrips.";
  std::remove((folder + "first").c_str());
  std::remove((folder + "last").c_str());
  std::string trip = "wait room MainMenu\n" + th::Click(th::kHelp, "help") + "wait room helproom\n"
                     "wait instance objHelpScreen image_index == 1\n" + th::Click(th::kHelpNext, "Next") +
                     "wait instance objHelpScreen image_index == 0\n" + th::Click(th::kHelpBack, "Back") +
                     "wait instance objHelpScreen image_index == 1\n" + th::Click(th::kHelpMainMenu, "Main Menu") +
                     "wait room MainMenu\n";
  // After the first trip and after the last the test reads the dump (a dump is written every ten
  // frames), then lets the script go on.
  std::string script = trip + "wait frames 20\nwait file " + folder + "first\n";
  for (int i = 1; i < 50; ++i) script += trip;
  script += "wait frames 20\nwait file " + folder + "last\nquit\n";
  GameProcess* p = game_.Start(th::Player("menu", script, {}));
  ASSERT_NE(p, nullptr);
  // The script logs each line as it is played; the wait for the file is logged once it holds, so
  // the dump is read while the script sits on it: after the frames wait has been logged.
  const auto waitingAt = [&](int line) {
    return game_.WaitUntil("the script at line " + std::to_string(line), th::kPhaseSeconds * 4, [&] {
      return p->Log().find("Input script line " + std::to_string(line) + ": wait frames 20") != std::string::npos;
    });
  };
  const int linesPerTrip = static_cast<int>(std::count(trip.begin(), trip.end(), '\n'));
  ASSERT_TRUE(waitingAt(linesPerTrip + 1));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const JsonValue first = p->Dump();
  Touch(folder + "first");
  ASSERT_TRUE(waitingAt(linesPerTrip * 50 + 3));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const JsonValue last = p->Dump();
  Touch(folder + "last");
  p->ExpectEnd();
  ASSERT_TRUE(p->WaitExit(th::kPhaseSeconds)) << game_.Report();
  EXPECT_EQ(p->ExitCode(), 0) << game_.Report();
  EXPECT_TRUE(InRoom(first, "MainMenu") && InRoom(last, "MainMenu"));
  for (const auto& [name, value] : first["counters"].members) {
    if (name == "memory_bytes" || name == "memory_blocks") continue;
    EXPECT_EQ(last["counters"][name].Number(), value.number) << name;
  }
  EXPECT_LE(last["counters"]["memory_bytes"].Number(), first["counters"]["memory_bytes"].Number() + 64 * 1024);
}

}  // namespace
