// Hostile peers against real traitor-house processes on loopback: half-open joins, a player who
// leaves in the middle of a round while newcomers knock, names that are not text, a flood of
// announcements to the server browser, and a fake host that repeats its start and floods health
// changes. Each process is followed through its state dump.
// qv-test-lock: game_ports
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/text_helpers.h"
#include "support/game_processes.h"
#include "support/json_reader.h"
#include "support/lan_peers.h"
#include "support/traitor_house.h"

namespace {

using qvtest::Bytes;
using qvtest::GameProcess;
using qvtest::JsonValue;
using qvtest::RawPeer;
namespace th = qvtest::th;

double Global(const JsonValue& dump, const char* name) { return dump["globals"][name].Number(); }
bool InRoom(const JsonValue& dump, const char* room) { return dump["room_name"].text == room; }
double Counter(const JsonValue& dump, const char* name) { return dump["counters"][name].Number(); }

// The first instance of an object in a dump (the null value when there is none).
JsonValue InstanceOf(const JsonValue& dump, const char* object) {
  for (const JsonValue& i : dump["instances"].items)
    if (i["object"].text == object) return i;
  return JsonValue{};
}

// The items of the ds list a global names.
std::vector<std::string> ListTexts(const JsonValue& dump, const char* global) {
  std::vector<std::string> out;
  const std::string id = std::to_string(static_cast<long long>(Global(dump, global)));
  for (const JsonValue& item : dump["ds_lists"][id].items) out.push_back(item.text);
  return out;
}

void Touch(const std::string& path) { std::ofstream(path) << "go\n"; }

std::string Signal(const std::string& name) {
  const std::string path = std::filesystem::current_path().string() + "/" + name;
  std::remove(path.c_str());
  return path;
}

Bytes WithText(Bytes head, const std::string& text) {
  head.insert(head.end(), text.begin(), text.end());
  head.push_back(0);
  return head;
}

// A name with a lone lead byte, ESC and a colour, BEL, CR LF, a right-to-left override, a
// surrogate and an overlong slash; and what the game keeps of it.
const std::string kHostileName = "Mal\xC3\x1B[31m\x07\r\n\xE2\x80\xAEyrol\xED\xA0\x80\xC0\xAF";
const std::string kFFFD = "\xEF\xBF\xBD";
const std::string kCleanedName = "Mal" + kFFFD + "[31myrol" + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD;

bool ValidUtf8WithoutControls(const std::string& s) {
  if (Text_ValidUTF8(s.c_str()) != s) return false;
  return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The names of a lobby-state payload as sent (0, count, receiver, count x {ready, name}).
std::vector<std::string> LobbyStateNames(const Bytes& p) {
  std::vector<std::string> names;
  if (p.size() < 3 || p[0] != 0) return names;
  size_t at = 3;
  for (int k = 0; k < p[1] && at < p.size(); ++k) {
    const auto nul = std::find(p.begin() + static_cast<std::ptrdiff_t>(at) + 1, p.end(), 0);
    names.emplace_back(p.begin() + static_cast<std::ptrdiff_t>(at) + 1, nul);
    at = static_cast<size_t>(nul - p.begin()) + 1;
  }
  return names;
}

class HostileLan : public ::testing::Test {
 protected:
  HostileLan() : game_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  qvtest::GameProcesses game_;
};

// In the host's lobby a player P with a hostile name joins and readies up; eight peers connect
// and never answer the greeting; an honest peer H still joins (the half-open ones do not fill
// the ten places) and sees P's name cleaned, as the host's dump keeps it, in valid UTF-8. The
// round starts; P leaves in the middle of it; a newcomer's handshake gets its confirmation with
// no game data before it (P's connection number is not handed on while the host lists P), and a
// real client's join succeeds (the host then turns it away: a round is running, and the client
// is told its host has left).
TEST_F(HostileLan, HalfOpenJoinsALeaverInTheRoundAndAHostileName) {
  const std::string cJoins = Signal("c_joins");
  GameProcess* host = game_.Start(
      th::Player("host", th::HostToLobby() + th::HostStartsWhenAllReady(3), {"Hostess", "Manor"}));
  GameProcess* c = game_.Start(
      th::Player("C", "wait file " + cJoins + "\n" + th::ClientToLobbyByAddress(), {"Cy", "127.0.0.1"}));
  ASSERT_TRUE(host && c);
  ASSERT_TRUE(game_.WaitUntil("the host's lobby", th::kPhaseSeconds, [&] { return InRoom(host->Dump(), "serverLobby"); }));

  RawPeer p;
  ASSERT_TRUE(p.Connect(th::kPlayPort));
  ASSERT_TRUE(p.Send(WithText({0, 1}, kHostileName)));
  ASSERT_TRUE(game_.WaitUntil("P listed", th::kPhaseSeconds, [&] { return Global(host->Dump(), "playerTotal") == 2; }));

  std::vector<std::unique_ptr<RawPeer>> halfOpen;
  for (int i = 0; i < 8; ++i) {
    halfOpen.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(halfOpen.back()->Open(th::kPlayPort)) << "half-open " << i << "\n" << game_.Report();
  }
  RawPeer h;
  ASSERT_TRUE(h.Connect(th::kPlayPort)) << "an honest join beside eight half-open ones\n" << game_.Report();
  ASSERT_TRUE(h.Send(WithText({0, 1}, "Hal")));

  // What H hears of the lobby: P's name as the host keeps it.
  std::vector<std::string> heard;
  ASSERT_TRUE(game_.WaitUntil("a lobby state of three at H", th::kPhaseSeconds, [&] {
    for (const Bytes& payload : h.Received())
      if (LobbyStateNames(payload).size() == 3) heard = LobbyStateNames(payload);
    return !heard.empty();
  }));
  EXPECT_EQ(heard[1], kCleanedName);
  for (const std::string& name : heard) EXPECT_TRUE(ValidUtf8WithoutControls(name)) << name;
  const std::string text = host->DumpText();
  EXPECT_EQ(Text_ValidUTF8(text.c_str()), text) << "the host's dump is valid UTF-8";
  JsonValue dump;
  ASSERT_TRUE(qvtest::ParseJson(text, &dump));
  EXPECT_EQ(InstanceOf(dump, "objNetworkController")["slots"]["name"][0][1].text, kCleanedName);

  ASSERT_TRUE(game_.WaitUntil("the round", th::kPhaseSeconds, [&] {
    const JsonValue d = host->Dump();
    return InRoom(d, "rmGame") && Global(d, "gameState") == 1;
  }));
  halfOpen.clear();
  const double step = host->Dump()["step"].Number();
  ASSERT_TRUE(game_.WaitUntil("the host a second on", th::kPhaseSeconds, [&] { return host->Dump()["step"].Number() >= step + 60; }));
  const double slots = Counter(host->Dump(), "network_slots");
  p.Close();
  ASSERT_TRUE(game_.WaitUntil("P gone from the runner", th::kPhaseSeconds,
                              [&] { return Counter(host->Dump(), "network_slots") == slots - 1; }));

  RawPeer newcomer;
  ASSERT_TRUE(newcomer.Open(th::kPlayPort));
  // Twenty of the host's steps, each sending game data to every listed player, before the answer.
  const double greetedAt = host->Dump()["step"].Number();
  ASSERT_TRUE(game_.WaitUntil("the host 20 steps on", th::kPhaseSeconds, [&] { return host->Dump()["step"].Number() >= greetedAt + 20; }));
  EXPECT_TRUE(newcomer.Answer()) << "the confirmation is the first thing after the greeting";

  // C's handshake succeeds (a failed one says "can not connect"); the host then closes the
  // connection, and C is told so and goes back to the main menu.
  Touch(cJoins);
  ASSERT_TRUE(game_.WaitUntil("C joined and turned away", th::kPhaseSeconds,
                              [&] { return c->Log().find("Message: The host has left the game.") != std::string::npos; }));
  EXPECT_EQ(c->Log().find("can not connect"), std::string::npos) << game_.Report();
  EXPECT_NE(host->Log().find("a round is running"), std::string::npos) << game_.Report();
  const JsonValue during = host->Dump();
  EXPECT_TRUE(InRoom(during, "rmGame"));
  EXPECT_EQ(Global(during, "playerTotal"), 3) << "P stays listed until the round ends";
}

// A UDP socket bound to one loopback address, sending announcements to the discovery port.
class Announcer {
 public:
  explicit Announcer(const std::string& address) {
    s_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &from.sin_addr);
    bound_ = bind(s_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
  }
  ~Announcer() { close(s_); }
  bool Announce(const std::string& name) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(th::kBroadcastPort);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    return bound_ && sendto(s_, name.c_str(), name.size() + 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                         static_cast<ssize_t>(name.size() + 1);
  }

 private:
  int s_ = -1;
  bool bound_ = false;
};

// A browser hears one host that keeps announcing, then 400 others from distinct loopback
// addresses that announce once: it lists no more than its table's 17 rows, keeps the live host,
// and drops every silent one; once the live host stops too, the list empties.
TEST_F(HostileLan, TheBrowserListIsBoundedAndForgetsSilentHosts) {
  GameProcess* e = game_.Start(th::Player(
      "E", "wait room MainMenu\n" + th::Click(th::kBrowseServers, "Browse Servers: the name") + "wait room serverBrowser\n",
      {"Eve"}));
  ASSERT_NE(e, nullptr);
  std::atomic<bool> live{true};
  std::thread alpha([&] {
    Announcer a("127.0.0.2");
    while (live) {
      a.Announce("Alpha");
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  struct Stop {
    std::atomic<bool>& live;
    std::thread& t;
    ~Stop() {
      live = false;
      t.join();
    }
  } stop{live, alpha};
  const std::vector<std::string> onlyAlpha = {"127.0.0.2"};
  ASSERT_TRUE(game_.WaitUntil("Alpha listed", th::kPhaseSeconds, [&] { return ListTexts(e->Dump(), "serverList") == onlyAlpha; }));

  for (int i = 0; i < 400; ++i) {
    Announcer flood("127.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1));
    EXPECT_TRUE(flood.Announce("Flood " + std::to_string(i)));
  }
  // Three seconds of the browser: never more than 17 rows, Alpha among them.
  size_t most = 0;
  const double step = e->Dump()["step"].Number();
  ASSERT_TRUE(game_.WaitUntil("the browser three seconds on", th::kPhaseSeconds, [&] {
    const JsonValue d = e->Dump();
    const std::vector<std::string> listed = ListTexts(d, "serverList");
    most = std::max(most, listed.size());
    EXPECT_EQ(ListTexts(d, "serverNames").size(), listed.size());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "127.0.0.2"), listed.end());
    return d["step"].Number() >= step + 90;
  }));
  EXPECT_GT(most, 1u) << "the flood was heard";
  EXPECT_LE(most, 17u);
  ASSERT_TRUE(game_.WaitUntil("the silent hosts dropped", th::kPhaseSeconds,
                              [&] { return ListTexts(e->Dump(), "serverList") == onlyAlpha; }));
  live = false;
  ASSERT_TRUE(game_.WaitUntil("Alpha dropped once silent", th::kPhaseSeconds,
                              [&] { return ListTexts(e->Dump(), "serverList").empty(); }));
  EXPECT_TRUE(InRoom(e->Dump(), "serverBrowser"));
}

Bytes Start(uint8_t count, uint8_t receiver) { return {1, 2, count, receiver, 10, 0, 0, 0, 0}; }

// Game data for two players, both with the given health.
Bytes GameData(uint8_t health) {
  Bytes p = {1, 3, 2, 1};
  for (int k = 0; k < 2; ++k) {
    const Bytes record = {0x00, 0x02, 0x00, 0x02, 3, 0x00, 0x00, 0x80, 0x3F, 0xFF, 0xFF, 0xFF, 0x00, health, 1};
    p.insert(p.end(), record.begin(), record.end());
  }
  return p;
}

// A fake host takes a real client into a round, then sends the start again and again, floods it
// with game data whose health changes in every packet, and ends with a start and a game-over in
// one read: the round's lists and blood system are not left behind, the particles stay within
// one burst per player per step, and the client reaches the end room.
TEST_F(HostileLan, AFakeHostRepeatsItsStartAndFloodsHealth) {
  qvtest::FakeHost fake;
  ASSERT_TRUE(fake.Listen(th::kPlayPort));
  GameProcess* d = game_.Start(th::Player("D", th::ClientToLobbyByAddress(), {"Dora", "127.0.0.1"}));
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(fake.Accept(th::kPhaseSeconds)) << game_.Report();
  Bytes lobbyState = WithText({0, 2, 1, 1}, "Fake");  // two players, D is number 1
  lobbyState.push_back(0);
  ASSERT_TRUE(fake.Send(WithText(lobbyState, "Dora")));
  ASSERT_TRUE(game_.WaitUntil("D numbered", th::kPhaseSeconds, [&] { return Global(d->Dump(), "MyNumber") == 1; }));
  ASSERT_TRUE(fake.Send(Start(2, 1)));
  const auto settled = [&](const char* what) {
    ASSERT_TRUE(game_.WaitUntil(what, th::kPhaseSeconds, [&] {
      const JsonValue dump = d->Dump();
      return InRoom(dump, "rmGame") && Global(dump, "gameState") == 1;
    }));
    const double step = d->Dump()["step"].Number();
    ASSERT_TRUE(game_.WaitUntil("D a second on", th::kPhaseSeconds, [&] { return d->Dump()["step"].Number() >= step + 60; }));
  };
  settled("D in the round");
  const JsonValue before = d->Dump();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(fake.Send(Start(2, 1)));
    settled("D in the round after another start");
  }
  const JsonValue after = d->Dump();
  for (const char* name : {"ds_lists", "particle_systems", "particle_types"})
    EXPECT_EQ(Counter(after, name), Counter(before, name)) << name;

  std::vector<Bytes> flood;
  for (int i = 0; i < 2000; ++i) flood.push_back(GameData(i % 2 ? 3 : 4));
  const long residentBefore = d->ResidentKiB();
  ASSERT_TRUE(fake.SendTogether(flood));
  double most = 0;
  const double step = d->Dump()["step"].Number();
  ASSERT_TRUE(game_.WaitUntil("D three seconds after the flood", th::kPhaseSeconds, [&] {
    const JsonValue dump = d->Dump();
    most = std::max(most, Counter(dump, "particles"));
    return dump["step"].Number() >= step + 180;
  }));
  EXPECT_GT(most, 0) << "the health changes drew blood";
  EXPECT_LE(most, 2 * 50 * 60) << "one burst of 50 per player per step, each living at most 60 steps";
  EXPECT_LE(d->ResidentKiB(), residentBefore + 256 * 1024);

  ASSERT_TRUE(fake.SendTogether({Start(2, 1), Bytes{1, 6, 1}}));
  ASSERT_TRUE(game_.WaitUntil("D in the end room", th::kPhaseSeconds, [&] { return InRoom(d->Dump(), "TraitorWin"); }));
  EXPECT_EQ(Global(d->Dump(), "gameState"), 0);
}

}  // namespace
