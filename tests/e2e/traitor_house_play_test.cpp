// Traitor House between processes where one screen could part from another: a host that leaves,
// a client whose own round timer runs out first, a trap set off before a client has entered the
// round, a chandelier's last step, the last blow of a round, a click on a mute button, a
// client's own jump, a round that runs until its timer ends it. Each is played by real
// traitor-house processes on loopback, as in traitor_house_rounds_test.cpp, and every screen must
// show what the host decided.
//
// Step rates differ on purpose: a client on the virtual clock (QV_VIRTUAL_CLOCK) runs as fast as
// it can while the host keeps the real clock, and a test holds a process (SIGSTOP, by its own
// pid) to make it fall behind, or to freeze what the others last heard from it. Processes order
// themselves by what their own game shows; the test waits on their dumps, and bounds a wait for
// something that must not happen by the steps the watched process has run, not by the clock.
// Rounds that must run out are shortened (QV_ROUND_SECONDS) to a few seconds of steps.
// qv-test-lock: game_ports
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/game_processes.h"
#include "support/golden_image.h"
#include "support/json_reader.h"
#include "support/traitor_house.h"

namespace {

using qvtest::GameProcess;
using qvtest::JsonValue;
namespace th = qvtest::th;

using th::Global;
using th::InRoom;
using th::Instances;
using th::Players;
using th::Signal;
using th::Slot;
using th::Touch;

constexpr const char* kHostLeft = "Message: The host has left the game.";
// Steps a watched process runs before the test takes "it did not happen" for an answer.
constexpr double kLongEnough = 600;

double Step(const JsonValue& dump) { return dump["step"].Number(); }

// The chandelier over the ballroom, whose zone holds start point 2.
constexpr double kBallroomChandelierX = 937;
JsonValue BallroomChandelier(const JsonValue& dump) {
  for (const JsonValue& c : Instances(dump, {"objChandTrap"}))
    if (c["x"].Number() == kBallroomChandelierX) return c;
  return {};
}

// The own player of a process: a client's only objPlayer, the host's first.
JsonValue OwnPlayer(const JsonValue& dump) {
  const std::vector<JsonValue> own = Instances(dump, {"objPlayer"});
  return own.empty() ? JsonValue{} : own[0];
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A process on the virtual clock: its steps come as fast as it can make them.
qvtest::ProcessSpec Fast(qvtest::ProcessSpec spec) {
  spec.env.push_back({"QV_VIRTUAL_CLOCK", "1"});
  return spec;
}

// A process whose rounds last `seconds` on its own timer.
qvtest::ProcessSpec RoundOf(int seconds, qvtest::ProcessSpec spec) {
  spec.env.push_back({"QV_ROUND_SECONDS", std::to_string(seconds)});
  return spec;
}

// Lines of a client from the main menu to the round: it joins by address once the test leaves
// `joins`, then readies up with `players` in the lobby.
std::string JoinsAndReadies(const std::string& joins, int players) {
  return "wait file " + joins + "\n" + th::ClientToLobbyByAddress() + th::ReadyWhenAllHere(players) + "wait room rmGame\n";
}

// What was alive at the main menu before the game is alive there again, and nothing more but
// what stays for good once made: the view cone's surface (made by the first round, used by the
// next) and the runner's one networking map (made by the first networking event).
void ExpectAsAtTheMainMenu(const JsonValue& before, const JsonValue& after) {
  for (const auto& [name, value] : before["counters"].members) {
    if (name == "memory_bytes" || name == "memory_blocks") continue;
    const double allowed = name == "surfaces" || name == "ds_maps" ? 1 : 0;
    EXPECT_GE(after["counters"][name].Number(), value.number) << name;
    EXPECT_LE(after["counters"][name].Number(), value.number + allowed) << name;
  }
}

class TraitorHousePlay : public ::testing::Test {
 protected:
  TraitorHousePlay() : game_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  // Until the process has run `steps` more steps.
  bool RunsOn(GameProcess* p, double steps) {
    const double from = Step(p->Dump());
    return game_.WaitUntil(p->Name() + " " + std::to_string(static_cast<int>(steps)) + " steps on", th::kPhaseSeconds,
                           [&] { return Step(p->Dump()) >= from + steps; });
  }

  // Until `p` is out of `room`, or has run kLongEnough steps in it.
  bool LeavesOrStays(GameProcess* p, const char* room) {
    const double from = Step(p->Dump());
    return game_.WaitUntil(p->Name() + " out of " + room, th::kPhaseSeconds * 2, [&] {
      const JsonValue d = p->Dump();
      // A restarted game passes through its first room, "init", on the way to the menu.
      return (!InRoom(d, room) && !InRoom(d, "init")) || Step(d) >= from + kLongEnough;
    });
  }

  bool AllInTheRound() {
    return game_.WaitAll("every process in the round", th::kPhaseSeconds,
                         [](const JsonValue& d) { return InRoom(d, "rmGame") && Global(d, "gameState") == 1; });
  }

  bool AllReach(const char* room) {
    return game_.WaitAll(std::string("every process in ") + room, th::kPhaseSeconds,
                         [&](const JsonValue& d) { return InRoom(d, room); });
  }

  qvtest::GameProcesses game_;
};

bool OneStartPoint(const th::Arrangement& a) {
  return std::all_of(a.spawns.begin(), a.spawns.end(), [&](int32_t s) { return s == a.spawns[0]; });
}

// A client on the virtual clock joins a host's lobby; the host is killed there. A second host
// opens a lobby, the client joins again and the round starts; the host is killed in the round.
// Both times the client says "The host has left the game." and is back at the main menu at once,
// with nothing of the lobby or the round left alive.
TEST_F(TraitorHousePlay, AClientWhoseHostLeavesIsToldAndGoesBackToTheMainMenu) {
  const std::string joins = Signal("a_joins"), again = Signal("a_joins_again");
  const std::string a = "wait file " + joins + "\n" + th::ClientToLobbyByAddress() + "wait global MyNumber >= 0\n" +
                        "wait room MainMenu  # the host has gone\n" + JoinsAndReadies(again, 2) +
                        "wait room MainMenu  # the host has gone again\n";
  GameProcess* client = game_.Start(Fast(th::Player("A", a, {"Alice", "127.0.0.1", "ok", "Alice", "127.0.0.1", "ok"})));
  GameProcess* host = game_.Start(th::Player("host", th::HostToLobby(), {"Hostess", "Manor"}));
  ASSERT_TRUE(client && host);
  ASSERT_TRUE(game_.WaitUntil("the host's lobby, the client at the main menu", th::kPhaseSeconds, [&] {
    const JsonValue d = client->Dump();
    return InRoom(host->Dump(), "serverLobby") && InRoom(d, "MainMenu") && Step(d) >= 30;
  }));
  const JsonValue atTheMenu = client->Dump();

  // In the lobby.
  Touch(joins);
  ASSERT_TRUE(game_.WaitUntil("the client in the lobby", th::kPhaseSeconds, [&] {
    return Global(client->Dump(), "MyNumber") == 1 && Global(host->Dump(), "playerTotal") == 2;
  }));
  host->Kill();
  ASSERT_TRUE(LeavesOrStays(client, "serverLobby"));
  ASSERT_TRUE(InRoom(client->Dump(), "MainMenu")) << game_.Report();
  EXPECT_EQ(Count(client->Log(), kHostLeft), 1u) << client->Log();
  ASSERT_TRUE(RunsOn(client, 20));
  ExpectAsAtTheMainMenu(atTheMenu, client->Dump());

  // In a round.
  GameProcess* host2 =
      game_.Start(th::Player("host2", th::HostToLobby() + th::HostStartsWhenAllReady(2), {"Hostess", "Manor"}));
  ASSERT_NE(host2, nullptr);
  ASSERT_TRUE(game_.WaitUntil("the second host's lobby", th::kPhaseSeconds, [&] { return InRoom(host2->Dump(), "serverLobby"); }));
  Touch(again);
  ASSERT_TRUE(AllInTheRound());
  ASSERT_TRUE(RunsOn(client, 60));
  host2->Kill();
  ASSERT_TRUE(LeavesOrStays(client, "rmGame"));
  ASSERT_TRUE(InRoom(client->Dump(), "MainMenu")) << game_.Report();
  EXPECT_EQ(Count(client->Log(), kHostLeft), 2u) << client->Log();
  ASSERT_TRUE(RunsOn(client, 20));
  ExpectAsAtTheMainMenu(atTheMenu, client->Dump());
  EXPECT_EQ(client->Log().find("No scripted answer left"), std::string::npos) << "no other dialog came";
}

// The host is the traitor and both start on one point. The client, on the virtual clock and with
// a round of three seconds, runs its round timer out while the host (with the whole 300) is held:
// the client shows 0:00 and stays in the round. Then the host goes on and kills the client: both
// end in TraitorWin, the host's verdict, where the client's own timer would have said TraitorLose.
TEST_F(TraitorHousePlay, AClientsTimerWaitsForTheHostsVerdict) {
  const int32_t seed = th::FindSeed(2, [](const th::Arrangement& x) { return x.traitor == 0 && OneStartPoint(x); });
  ASSERT_GE(seed, 0);
  const std::string joins = Signal("a_joins"), go = Signal("go");
  const std::string hostScript = th::HostToLobby() + th::HostStartsWhenAllReady(2) + "wait file " + go + "\n" +
                                 th::Click(th::kMiddle, "attack") + "wait frames 70\n" + th::Click(th::kMiddle, "attack");
  GameProcess* host = game_.Start(th::Player("host", hostScript, {"Hostess", "Manor"}, seed));
  GameProcess* client =
      game_.Start(RoundOf(3, Fast(th::Player("A", JoinsAndReadies(joins, 2), {"Alice", "127.0.0.1"}))));
  ASSERT_TRUE(host && client);
  ASSERT_TRUE(game_.WaitUntil("the host's lobby", th::kPhaseSeconds, [&] { return InRoom(host->Dump(), "serverLobby"); }));
  Touch(joins);
  ASSERT_TRUE(AllInTheRound());
  host->Pause();
  const bool ranOut = game_.WaitUntil("the client's timer at 0", th::kPhaseSeconds, [&] {
    const JsonValue d = client->Dump();
    const std::vector<JsonValue> timer = Instances(d, {"objTimer"});
    return !InRoom(d, "rmGame") || (!timer.empty() && Slot(timer[0], "mTimer") == 0);
  });
  host->Resume();
  ASSERT_TRUE(ranOut);
  ASSERT_TRUE(RunsOn(client, 60));
  const JsonValue waiting = client->Dump();
  ASSERT_TRUE(InRoom(waiting, "rmGame")) << "the client's own timer ended its round";
  EXPECT_EQ(Global(waiting, "gameState"), 1);
  const std::vector<JsonValue> timer = Instances(waiting, {"objTimer"});
  ASSERT_EQ(timer.size(), 1u);
  EXPECT_EQ(Slot(timer[0], "mins") + Slot(timer[0], "secs"), 0) << "it shows 0:00";

  Touch(go);
  ASSERT_TRUE(game_.WaitUntil("the host's verdict", th::kPhaseSeconds, [&] { return InRoom(host->Dump(), "TraitorWin"); }));
  ASSERT_TRUE(LeavesOrStays(client, "rmGame"));
  EXPECT_TRUE(InRoom(client->Dump(), "TraitorWin")) << game_.Report();
}

// How far a picture saved in an end room lies from an end room's background as the room shows it
// (1024 x 1024 stretched over 1024 x 640): the mean difference of red, green and blue over the
// rows of the title and the line beneath it, 0 to 255.
double FromTheBackground(const qvtest::GoldenPicture& shot, const std::string& background) {
  qvtest::GoldenPicture bg;
  if (!qvtest::LoadPng(QV_BINARY_DIR "/game/assets/backgrounds/" + background + ".png", &bg) || shot.width != 1024 ||
      shot.height != 640 || bg.width != 1024 || bg.height != 1024)
    return 255;
  double sum = 0;
  int n = 0;
  for (int y = 60; y < 220; ++y)
    for (int x = 0; x < 1024; ++x)
      for (int c = 0; c < 3; ++c, ++n) {
        const int by = std::min(1023, static_cast<int>((y + 0.5) * 1.6));
        sum += std::abs(shot.bgra[(size_t(y) * 1024 + x) * 4 + c] - bg.bgra[(size_t(by) * 1024 + x) * 4 + c]);
      }
  return sum / n;
}

// A round of ten seconds for everyone (QV_ROUND_SECONDS) that nobody ends otherwise: a host and
// two clients play it until the timer ends it. Every screen goes to TraitorLose, the traitor's
// defeat, and shows what that room says to its player: "THE INNOCENTS WIN" over "The traitor has
// been stopped.", not the traitor's win.
TEST_F(TraitorHousePlay, ARoundTheTimerEndsIsLostByTheTraitorOnEveryScreen) {
  const std::string aJoins = Signal("a_joins"), bJoins = Signal("b_joins");
  const std::string end = "wait room TraitorLose\nwait frames 30\nscreenshot end.png\n";
  const std::string hostScript = th::HostToLobby() + th::HostStartsWhenAllReady(3) + end;
  GameProcess* host = game_.Start(RoundOf(10, th::Player("host", hostScript, {"Hostess", "Manor"})));
  GameProcess* a = game_.Start(RoundOf(10, th::Player("A", JoinsAndReadies(aJoins, 3) + end, {"Alice", "127.0.0.1"})));
  GameProcess* b = game_.Start(RoundOf(10, th::Player("B", JoinsAndReadies(bJoins, 3) + end, {"Bob", "127.0.0.1"})));
  ASSERT_TRUE(host && a && b);
  ASSERT_TRUE(game_.WaitUntil("the host's lobby", th::kPhaseSeconds, [&] { return InRoom(host->Dump(), "serverLobby"); }));
  Touch(aJoins);
  ASSERT_TRUE(
      game_.WaitUntil("A in the lobby as player 1", th::kPhaseSeconds, [&] { return Global(a->Dump(), "MyNumber") == 1; }));
  Touch(bJoins);
  ASSERT_TRUE(AllInTheRound());
  for (GameProcess* p : {host, a, b}) {
    const std::vector<JsonValue> timer = Instances(p->Dump(), {"objTimer"});
    ASSERT_EQ(timer.size(), 1u) << p->Name();
    EXPECT_LE(Slot(timer[0], "mTimer"), 10) << p->Name() << "'s round is the short one";
  }

  ASSERT_TRUE(AllReach("TraitorLose"));
  ASSERT_TRUE(game_.WaitUntil("every end room's picture", th::kPhaseSeconds, [&] {
    for (GameProcess* p : {host, a, b})
      if (p->Log().find("screenshot end.png") == std::string::npos) return false;
    return true;
  }));
  for (GameProcess* p : {host, a, b}) {
    SCOPED_TRACE(p->Name());
    const JsonValue d = p->Dump();
    EXPECT_TRUE(InRoom(d, "TraitorLose"));
    EXPECT_EQ(Global(d, "gameState"), 0);
    qvtest::GoldenPicture shot;
    ASSERT_TRUE(qvtest::LoadPng(p->Folder() + "/data/TraitorHouse/end.png", &shot));
    const double lose = FromTheBackground(shot, "background2"), win = FromTheBackground(shot, "background1");
    EXPECT_LT(lose, 8) << "the innocents' win is on the screen";
    EXPECT_GT(win, 30) << "the traitor's win is not";
  }
}

// The host is the traitor; it starts under the ballroom's chandelier, jumps into its trigger zone
// at once and sets it off while the client, held, has not yet entered the round. When the client
// goes on, the start, the players' data and the trap reach it in one read: its chandelier falls
// as the host's did.
TEST_F(TraitorHousePlay, ATrapSetOffBeforeAClientEntersTheRoundFallsThereToo) {
  const int32_t seed = th::FindSeed(2, [](const th::Arrangement& x) {
    return x.traitor == 0 && x.spawns[0] == 2 && x.spawns[1] != 2 && x.spawns[1] != 0;
  });
  ASSERT_GE(seed, 0);
  const std::string joins = Signal("a_joins"), start = Signal("start");
  // Up and to the right: the trigger is pressed in the air, and the fall finds the host beside
  // the zone.
  const std::string hostScript = th::HostToLobby() + th::HostStartsWhenAllReady(2, "wait file " + start + "\n") +
                                 "press W\npress D\nwait instance objPlayer y < 720\npress space\nrelease W\n"
                                 "wait instance objPlayer x >= 1100\nrelease D\n";
  GameProcess* host = game_.Start(th::Player("host", hostScript, {"Hostess", "Manor"}, seed));
  GameProcess* client = game_.Start(th::Player("A", JoinsAndReadies(joins, 2), {"Alice", "127.0.0.1"}));
  ASSERT_TRUE(host && client);
  ASSERT_TRUE(game_.WaitUntil("the host's lobby", th::kPhaseSeconds, [&] { return InRoom(host->Dump(), "serverLobby"); }));
  Touch(joins);
  ASSERT_TRUE(game_.WaitUntil("the client ready", th::kPhaseSeconds, [&] {
    const std::vector<JsonValue> ntwk = Instances(host->Dump(), {"objNetworkController"});
    return !ntwk.empty() && ntwk[0]["slots"]["ready"][0][1].Number() == 1;
  }));
  client->Pause();
  Touch(start);
  const bool fell = game_.WaitUntil("the host's chandelier down", th::kPhaseSeconds, [&] {
    const JsonValue d = host->Dump();
    return InRoom(d, "rmGame") && BallroomChandelier(d)["frame"].Number() == 10;
  });
  client->Resume();
  ASSERT_TRUE(fell);
  const JsonValue hostChandelier = BallroomChandelier(host->Dump());
  EXPECT_EQ(Slot(hostChandelier, "beenActivated"), 1);
  EXPECT_GT(Slot(OwnPlayer(host->Dump()), "mHealth"), 0) << "the host stands beside the zone";

  ASSERT_TRUE(game_.WaitUntil("the client in the round", th::kPhaseSeconds, [&] { return InRoom(client->Dump(), "rmGame"); }));
  const double entered = Step(client->Dump());
  ASSERT_TRUE(game_.WaitUntil("the client's chandelier down", th::kPhaseSeconds, [&] {
    const JsonValue d = client->Dump();
    return BallroomChandelier(d)["frame"].Number() == 10 || Step(d) >= entered + 120;
  }));
  const JsonValue chandelier = BallroomChandelier(client->Dump());
  EXPECT_EQ(Slot(chandelier, "beenActivated"), 1);
  EXPECT_EQ(chandelier["frame"].Number(), hostChandelier["frame"].Number());
}

// The host is the traitor; both start on one point. The client clicks the sound button, then the
// music button: both go off and nobody swings, neither the client's own player nor the host's
// copy of it. Then the host stabs the client twice: the client sees itself fall before its end
// room.
TEST_F(TraitorHousePlay, AMuteClickOnlyMutesAndTheLastBlowIsSeen) {
  const int32_t seed = th::FindSeed(2, [](const th::Arrangement& x) { return x.traitor == 0 && OneStartPoint(x); });
  ASSERT_GE(seed, 0);
  const std::string joins = Signal("a_joins"), go = Signal("go");
  const std::string hostScript = th::HostToLobby() + th::HostStartsWhenAllReady(2) + "wait file " + go + "\n" +
                                 th::Click(th::kMiddle, "attack") + "wait frames 70\n" + th::Click(th::kMiddle, "attack");
  const std::string clientScript = JoinsAndReadies(joins, 2) + "wait frames 60\n" + th::Click({96, 32}, "the sound button") +
                                   "wait global soundMute == 1\n" + th::Click({32, 32}, "the music button") +
                                   "wait global musicMute == 1\n"
                                   "wait instance objPlayer mHealth <= 0  # the last blow, before the end room\n"
                                   "screenshot last_blow.png\n";
  GameProcess* host = game_.Start(th::Player("host", hostScript, {"Hostess", "Manor"}, seed));
  GameProcess* client = game_.Start(th::Player("A", clientScript, {"Alice", "127.0.0.1"}));
  ASSERT_TRUE(host && client);
  ASSERT_TRUE(game_.WaitUntil("the host's lobby", th::kPhaseSeconds, [&] { return InRoom(host->Dump(), "serverLobby"); }));
  Touch(joins);
  ASSERT_TRUE(AllInTheRound());
  ASSERT_TRUE(game_.WaitUntil("the sound and the music off", th::kPhaseSeconds, [&] {
    const JsonValue d = client->Dump();
    return Global(d, "soundMute") == 1 && Global(d, "musicMute") == 1;
  }));
  // An attack keeps its player from attacking again for a second (60 steps): a swing would show
  // in the dumps of that second.
  const double clientFrom = Step(client->Dump()), hostFrom = Step(host->Dump());
  bool clientSwung = false, hostSawASwing = false;
  ASSERT_TRUE(game_.WaitUntil("a second after the click on both", th::kPhaseSeconds, [&] {
    const JsonValue c = client->Dump(), h = host->Dump();
    clientSwung = clientSwung || Slot(OwnPlayer(c), "mCanAttack") == 0;
    const std::vector<JsonValue> players = Instances(h, {"objPlayer"});
    hostSawASwing = hostSawASwing || (players.size() == 2 && Slot(players[1], "mCanAttack") == 0);
    return Step(c) >= clientFrom + 70 && Step(h) >= hostFrom + 70;
  }));
  EXPECT_FALSE(clientSwung) << "the client's own player swung at the mute click";
  EXPECT_FALSE(hostSawASwing) << "the host's copy of the client swung at the mute click";
  for (const char* button : {"objSound", "objMusic"})
    EXPECT_EQ(Instances(client->Dump(), {button})[0]["frame"].Number(), 1) << button << " shows its sound off";

  Touch(go);
  ASSERT_TRUE(AllReach("TraitorWin"));
  EXPECT_NE(client->Log().find("wait instance objPlayer mHealth <= 0"), std::string::npos)
      << "the client never showed its own death\n" << client->Log();
}

// A is the traitor; all three start under the ballroom's chandelier. B walks away to the right.
// A stabs the host from behind (2 health left) and walks to the right; the host steps out of the
// chandelier's zone to the left. A jumps and sets the chandelier off from the air; the host steps
// back into the zone in the very step the chandelier reaches its last frame, the last step in
// which it hurts. The host is dead at 0 on every screen, and the chandelier lies the same
// everywhere.
// Then A keeps jumping, and the host is held while A is in the air: A's own screen shows A where
// the host last put it, as B's does.
TEST_F(TraitorHousePlay, AChandeliersLastStepKillsOnEveryScreenAndAJumpIsWhereTheHostPutsIt) {
  const int32_t seed = th::FindSeed(3, [](const th::Arrangement& x) { return x.traitor == 1 && OneStartPoint(x) && x.spawns[0] == 2; });
  ASSERT_GE(seed, 0);
  const std::string aJoins = Signal("a_joins"), bJoins = Signal("b_joins"), jump = Signal("jump");
  // The zone is 837 < x < 1037 around the chandelier at 937; the host, walking left, stops at
  // 831 (a move passes the wait's 841 before the release is read), and one move to the right,
  // made in the step the chandelier shows its last frame, takes it to 841.
  const std::string host = th::HostToLobby() + th::HostStartsWhenAllReady(3) +
                           "wait instance objPlayer#0 mHealth == 2\n"
                           "press A\nwait instance objPlayer#0 x <= 841\nrelease A\n"
                           "wait instance objChandTrap#2 image_index >= 9.5  # two steps before its last frame\n"
                           "press D\nwait frames 10\nrelease D\n";
  const std::string a = "wait file " + aJoins + "\n" + th::ClientToLobbyByBrowser() + th::ReadyWhenAllHere(3) +
                        "wait room rmGame\n"
                        "wait instance objOtherPlayer#1 x >= 1200  # B has gone\n" +
                        th::Click(th::kMiddle, "stab the host from behind") +
                        "wait instance objOtherPlayer#0 mHealth == 2\n"
                        "press D\nwait instance objPlayer x >= 1080\nrelease D\n"
                        "wait instance objOtherPlayer#0 x <= 841  # the host is out of the zone\n"
                        "press W\nwait instance objPlayer y <= 700\npress space\nrelease W\n"
                        "wait file " + jump + "\npress W\n";
  const std::string b = JoinsAndReadies(bJoins, 3) + "wait frames 60\npress D\nwait instance objPlayer x >= 1290\nrelease D\n";
  GameProcess* hostP = game_.Start(th::Player("host", host, {"Hostess", "Manor"}, seed));
  GameProcess* aP = game_.Start(th::Player("A", a, {"Alice"}));
  GameProcess* bP = game_.Start(th::Player("B", b, {"Bob", "127.0.0.1"}));
  ASSERT_TRUE(hostP && aP && bP);
  ASSERT_TRUE(game_.WaitUntil("the host's lobby", th::kPhaseSeconds, [&] { return InRoom(hostP->Dump(), "serverLobby"); }));
  Touch(aJoins);
  ASSERT_TRUE(game_.WaitUntil("A in the lobby as player 1", th::kPhaseSeconds, [&] {
    const JsonValue d = aP->Dump();
    return InRoom(d, "serverLobby") && Global(d, "MyNumber") == 1;
  }));
  Touch(bJoins);
  ASSERT_TRUE(AllInTheRound());
  EXPECT_EQ(Global(aP->Dump(), "traitor"), 1);

  ASSERT_TRUE(game_.WaitAll("the chandelier down everywhere", th::kPhaseSeconds * 2, [](const JsonValue& d) {
    return Slot(BallroomChandelier(d), "beenActivated") == 1 && BallroomChandelier(d)["frame"].Number() == 10;
  }));
  ASSERT_TRUE(RunsOn(hostP, 30));
  ASSERT_TRUE(RunsOn(aP, 10) && RunsOn(bP, 10));
  const JsonValue d[3] = {hostP->Dump(), aP->Dump(), bP->Dump()};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k == 0 ? "host" : k == 1 ? "A" : "B");
    ASSERT_TRUE(InRoom(d[k], "rmGame"));
    const std::vector<JsonValue> players = Players(d[k]);
    ASSERT_EQ(players.size(), 3u);
    EXPECT_EQ(Slot(players[0], "mHealth"), 0) << "the host is dead at 0";
    EXPECT_EQ(Slot(players[1], "mHealth"), 4) << "A stood beside the zone";
    EXPECT_EQ(Slot(players[2], "mHealth"), 4) << "B had gone";
    EXPECT_EQ(BallroomChandelier(d[k]).Json(), BallroomChandelier(d[0]).Json());
  }

  // A jumps again and again; the host stops while A is in the air.
  Touch(jump);
  ASSERT_TRUE(game_.WaitUntil("A in the air on the host", th::kPhaseSeconds, [&] {
    const std::vector<JsonValue> players = Instances(hostP->Dump(), {"objPlayer"});
    return players.size() == 3 && players[1]["sprite"].Number() == 9;
  }));
  hostP->Pause();
  const bool settled = RunsOn(aP, 30) && RunsOn(bP, 30);
  const JsonValue onA = OwnPlayer(aP->Dump()), onB = Players(bP->Dump())[1];
  hostP->Resume();
  ASSERT_TRUE(settled);
  EXPECT_EQ(onA["y"].Number(), onB["y"].Number()) << "A's own screen and B's show A at different heights";
  EXPECT_EQ(onA["x"].Number(), onB["x"].Number());
}

// What the round's tools and the house do between processes. The host is innocent and starts in
// the ballroom, A is the traitor and starts in the parlour below.
// - A runs with Shift to the right: the host moves it 13 pixels a step. The host holds Shift too
//   and walks: 10 pixels a step, as an innocent's Shift does nothing.
// - The host takes the ballroom's door and arrives at its partner in the east attic, on both
//   screens (the seed makes that partner the first ride's pick).
// - The host walks to the fire axe in the west attic, takes it (the empty mount shows on both
//   screens), selects it with the wheel and swings it: A sees the axe in its hand and the swing.
TEST_F(TraitorHousePlay, RunningADoorRideAndTheFireAxeReachTheOtherScreen) {
  constexpr int kBallroomDoor = 2, kAtticDoor = 0;
  const int32_t seed = th::FindSeed(2, [](const th::Arrangement& x) {
    return x.traitor == 1 && x.spawns[0] == 2 && x.spawns[1] == 0 && th::FirstRideFrom(x.randomSeed, 2, 2) == 0;
  });
  ASSERT_GE(seed, 0);
  const double hostX = th::kStartPointAt[2].x, aX = th::kStartPointAt[0].x;
  const std::string joins = Signal("a_joins"), go = Signal("go"), ride = Signal("ride"), walk = Signal("walk");
  const std::string toTheDoor = "wait instance objPlayer#0 x >= " + std::to_string(th::kDoorAt[kBallroomDoor].x - 10) + "\n";
  const std::string host = th::HostToLobby() + th::HostStartsWhenAllReady(2) + "wait file " + go + "\n" +
                           "press shift\npress D\n" + toTheDoor + "release D\nrelease shift\n" +
                           "wait file " + ride + "\npress space  # the ballroom's door\nrelease space\n"
                           "wait instance objPlayer#0 y <= 400  # in the attic\n" +
                           "wait file " + walk + "\npress A\nwait instance objPlayer#0 x <= 100\nrelease A\n"
                           "wait frames 5\npress space  # the fire axe\nrelease space\n"
                           "wait instance objFireAxe image_index == 1\nwheel up\nwait instance objPlayer#0 mCurrentWeapon == 2\n"
                           "wait frames 5\n" + th::Click(th::kMiddle, "swing the axe");
  const std::string a = JoinsAndReadies(joins, 2) + "wait frames 30\npress shift\npress D\nwait instance objPlayer x >= " +
                        std::to_string(static_cast<int>(aX) + 100) + "\nrelease D\nrelease shift\n" +
                        "wait instance objOtherPlayer#0 sprite_index == 2  # the host swings the axe\n";
  GameProcess* hostP = game_.Start(th::Player("host", host, {"Hostess", "Manor"}, seed));
  GameProcess* aP = game_.Start(th::Player("A", a, {"Alice", "127.0.0.1"}));
  ASSERT_TRUE(hostP && aP);
  ASSERT_TRUE(game_.WaitUntil("the host's lobby", th::kPhaseSeconds, [&] { return InRoom(hostP->Dump(), "serverLobby"); }));
  Touch(joins);
  ASSERT_TRUE(AllInTheRound());

  // A runs; it stands still afterwards.
  ASSERT_TRUE(game_.WaitUntil("A's run", th::kPhaseSeconds, [&] { return aP->Log().find("release shift") != std::string::npos; }));
  ASSERT_TRUE(RunsOn(hostP, 10));
  const double aRan = Players(hostP->Dump())[1]["x"].Number() - aX;
  EXPECT_GT(aRan, 0);
  // Its first move comes before the host's loop reads the Shift that came with it.
  EXPECT_EQ(std::fmod(aRan - 10, 13), 0) << "A moved " << aRan << " pixels";

  // The host walks with Shift held.
  Touch(go);
  ASSERT_TRUE(game_.WaitUntil("the host's walk", th::kPhaseSeconds, [&] { return hostP->Log().find("release shift") != std::string::npos; }));
  ASSERT_TRUE(RunsOn(hostP, 10));
  const JsonValue walked = Players(hostP->Dump())[0];
  EXPECT_EQ(std::fmod(walked["x"].Number() - hostX, 10), 0) << "the host moved to " << walked["x"].Number();
  EXPECT_EQ(Slot(walked, "mPlayerRunning"), 0);

  // The host rides.
  Touch(ride);
  ASSERT_TRUE(game_.WaitUntil("the host in the attic", th::kPhaseSeconds, [&] {
    const std::vector<JsonValue> players = Players(hostP->Dump());
    return players.size() == 2 && players[0]["y"].Number() <= 400;
  }));
  ASSERT_TRUE(RunsOn(aP, 10));
  const th::Point attic = th::kDoorAt[kAtticDoor];
  for (GameProcess* p : {hostP, aP}) {
    SCOPED_TRACE(p->Name());
    const JsonValue d = p->Dump();
    const JsonValue there = Players(d)[0];
    EXPECT_EQ(there["x"].Number(), attic.x) << "at the attic's door";
    EXPECT_NEAR(there["y"].Number(), attic.y, 40) << "on the attic's floor";
    const std::vector<JsonValue> doors = Instances(d, {"objDoor"});
    ASSERT_EQ(doors.size(), size_t(th::kDoors));
    bool partner = false;
    for (const JsonValue& id : th::ListOf(d, doors[kBallroomDoor], "Partner").items)
      partner = partner || id.number == doors[kAtticDoor]["id"].number;
    EXPECT_TRUE(partner) << "the attic's door is a partner of the ballroom's";
  }

  // The fire axe.
  Touch(walk);
  ASSERT_TRUE(game_.WaitUntil("the axe swung on A's screen", th::kPhaseSeconds * 2, [&] {
    return aP->Log().find("wait instance objOtherPlayer#0 sprite_index == 2") != std::string::npos;
  }));
  ASSERT_TRUE(RunsOn(aP, 10));
  for (GameProcess* p : {hostP, aP}) {
    SCOPED_TRACE(p->Name());
    const JsonValue d = p->Dump();
    const std::vector<JsonValue> axe = Instances(d, {"objFireAxe"});
    ASSERT_EQ(axe.size(), 1u);
    EXPECT_EQ(axe[0]["frame"].Number(), 1) << "the empty mount";
    EXPECT_EQ(Slot(axe[0], "used"), 1);
    EXPECT_EQ(Slot(Players(d)[0], "mCurrentWeapon"), 2) << "the axe in the host's hand";
  }
  const JsonValue h = hostP->Dump();
  EXPECT_EQ(th::ListOf(h, Players(h)[0], "mWeaponList").Json(), "[1,2]");
}

}  // namespace
