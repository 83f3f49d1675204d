// The rooms around a round, run in-process on the real game data: the main menu's dialogs, the
// help pages, the server browser fed by real announcements on the loop-back network, the lobby's
// list and buttons, the round's timer and mute buttons, the end rooms' restart, the game room's
// players, and what fifty help visits and ten restarts leave behind.
// qv-test-link-target: traitor_house_logic qv_runner_wiring
// qv-test-lock: game_ports
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "core/buffer.h"
#include "core/console.h"
#include "game/game_session.h"
#include "game/logic/hud.h"
#include "gfx/pixel_readback.h"
#include "support/builtin_call.h"
#include "support/capture_console.h"
#include "world/instance_hash.h"

namespace {

using game::G;
using game::I;
namespace global = game::global;
namespace inst = game::inst;

// A std::string can't be built from a null pointer, so a slot without text reads as the empty
// string.
std::string Text(const game::Slot& s) { return s.Text() ? s.Text() : ""; }
double Var(CInstance* i, game::var::Variable v) { return game::Get(i, v).Real(); }

// One announcement as a host at 127.0.0.<host> sends it to this machine's discovery port.
void Announce(int host, const std::string& payload) {
  // A datagram socket: one sendto is one announcement, with no connection behind it.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  // Binding to a chosen loop-back address lets one machine play several hosts, since the browser
  // tells hosts apart by the sender's address. Host 2 gives 0x7f000002, which is 127.0.0.2. The
  // port stays 0, so the system picks a free one.
  from.sin_addr.s_addr = htonl(0x7f000000u | static_cast<uint32_t>(host));
  // A failed ASSERT leaves this function alone; the scenario goes on and then misses the row.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(game::PORT_BROADCAST);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(payload.size()));
  close(fd);
}
// The closing zero is added as a real character so that payload.size() counts it: "Beta" goes out
// as 5 bytes. A plain C string would lose it.
std::string Named(const std::string& name) { return name + std::string(1, '\0'); }

// A host's announced rows, as "address : name".
std::vector<std::string> Rows() {
  std::vector<std::string> rows;
  // Addresses and names are two lists matched by index. The length comes from the address list, so
  // entry k of both makes row k.
  const double n = qvtest::CallBuiltin("ds_list_size", {G(global::serverList).Real()}).real();
  for (double k = 0; k < n; ++k)
    rows.push_back(qvtest::CallBuiltin("ds_list_find_value", {G(global::serverList).Real(), k}).text() + " : " +
                   qvtest::CallBuiltin("ds_list_find_value", {G(global::serverNames).Real(), k}).text());
  return rows;
}

// The scenarios are ordinary methods, called from the few TEST_F bodies at the end. Each expects a
// fresh main menu, and those whose cases move to another room call SetUp again for every case. The
// button positions given to Click are room coordinates of the menu, browser or lobby, so moving a
// button means changing them here.
class Menus : public qvtest::GameSession {
 protected:
  // Creation yields an instance id; the hash turns it into the pointer that the variable accessors
  // take.
  static CInstance* Create(double x, double y, int32_t object) {
    return InstanceHash::Find(static_cast<int32_t>(game::InstanceCreate(x, y, object)));
  }
  static void Enter(int32_t room) {
    // This just requests the change. The step after it carries it out, so callers can look at the
    // new room's instances at once.
    Run_SetRoomChangeCode(room);
    Frames();
  }
  void Browse() {
    // The answer has to be queued before the click that opens the dialog. Bob is the player name
    // from here on.
    Answer("ok=Bob");
    Click(740, 488);  // Browse Servers
    Frames(3);
    // This ASSERT ends Browse, not the scenario that called it, so a failure here is usually
    // followed by others.
    ASSERT_EQ(Room(), game::serverBrowser);
  }
  static void ExpectAsBefore(const Leftovers& first) {
    // The four kinds are compared one by one with EXPECT, so a failure tells which of them grew
    // and still reports the rest.
    const Leftovers now = Count();
    EXPECT_EQ(now.networkSlots, first.networkSlots);
    EXPECT_EQ(now.surfaces, first.surfaces);
    EXPECT_EQ(now.lists, first.lists);
    EXPECT_EQ(now.maps, first.maps);
  }
  // A stand-in for the network controller of a lobby: ready flags, names and, for a host, the
  // connections, their numbers and the packet buffer.
  CInstance* StandInController(std::vector<std::pair<std::string, bool>> players) {
    // Any instance can hold the variables; the buttons and the player list reach it through the
    // ntwk global and not by its object type.
    CInstance* c = Create(0, 0, game::objSpawn);
    G(global::ntwk) = Id(c);
    G(global::playerTotal) = static_cast<double>(players.size());
    const double sockets = qvtest::CallBuiltin("ds_list_create").real();
    const double clients = qvtest::CallBuiltin("ds_map_create").real();
    for (size_t k = 0; k < players.size(); ++k) {
      I(c, inst::ready).SetAt(static_cast<double>(k), players[k].second ? 1 : 0);
      I(c, inst::name).SetAt(static_cast<double>(k), players[k].first.c_str());
      // The list and the map must agree: socket 60 + k belongs to player k, the index under which
      // that player's ready flag and name were stored just above.
      qvtest::CallBuiltin("ds_list_add", {sockets, 60.0 + k});  // ids no socket holds
      qvtest::CallBuiltin("ds_map_add", {clients, 60.0 + k, static_cast<double>(k)});
    }
    I(c, inst::socketlist) = sockets;
    I(c, inst::clients) = clients;
    // A small grow buffer with alignment 1, more than the 9 bytes of a start packet.
    I(c, inst::buff) = qvtest::CallBuiltin("buffer_create", {64, 1, 1}).real();
    return c;
  }

  // ---- main menu -----------------------------------------------------------------------------

  void TheMenuResetsTheGlobalsAndListensForHosts() {
    EXPECT_EQ(Text(G(global::playerName)), "Default");
    EXPECT_EQ(Text(G(global::serverName)), "Default");
    EXPECT_EQ(Text(G(global::connectip)), "127.0.0.1");
    // The value -1 stands for no number yet; the Ready Up scenario relies on finding it.
    EXPECT_EQ(G(global::MyNumber).Real(), -1);
    EXPECT_EQ(G(global::Server).Real(), -1);
    EXPECT_EQ(G(global::InitObject).Real(), Id(Find(game::objMainMenuController)));
    EXPECT_TRUE(Network_SlotUsed(static_cast<int32_t>(G(global::broadcastServer).Real())));
    // A set drops equal ids, so a size of 4 proves four separate lists. If two globals shared one,
    // a name added to one would turn up in the other.
    std::set<double> lists = {G(global::serverList).Real(), G(global::serverNames).Real(),
                              G(global::playerList).Real(), G(global::playerNames).Real()};
    EXPECT_EQ(lists.size(), 4u);
  }

  void NameDialogsActOnlyOnTheirOwnAcceptedAnswers() {
    // On the Start Server path the second answer decides: without an accepted, non-empty server
    // name the menu stays, while a refused or empty player name merely leaves "Default". On the
    // Browse path the player name itself decides. "cancel=Bob" carries a text but is no
    // acceptance, so the text must be ignored.
    struct Case {
      double x;  // Start Server or Browse Servers
      const char* answers;
      int32_t room;
      const char* playerName;
      const char* serverName;
      double haveServer;
    } cases[] = {
        {290, "ok=Alice;ok=Den", game::serverLobby, "Alice", "Den", 1},
        {290, "ok=Alice;cancel", game::MainMenu, "Alice", "Default", 0},
        {290, "cancel;ok=Den", game::serverLobby, "Default", "Den", 1},
        {290, "ok=;ok=Den", game::serverLobby, "Default", "Den", 1},
        {290, "ok=Alice;ok=", game::MainMenu, "Alice", "Default", 0},
        // The Start Server button hears the browser's dialog too and leaves it alone.
        {740, "ok=Bob", game::serverBrowser, "Bob", "Default", 0},
        {740, "ok=", game::MainMenu, "Default", "Default", 0},
        {740, "cancel=Bob", game::MainMenu, "Default", "Default", 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.x < 500 ? "Start Server " : "Browse Servers ") + c.answers);
      // Names and haveServer survive from one case to the next, so each begins from a menu that
      // has reset them.
      SetUp();
      Answer(c.answers);
      Click(c.x, 488);
      Frames(4);  // one answer per step
      // The second question is asked whatever the first answer was: "cancel;ok=Den" still brings
      // up both.
      if (c.x < 500)
        EXPECT_EQ(Asked(), (std::vector<std::string>{"What's your name?", "What's your servers name?"}));
      else
        EXPECT_EQ(Asked(), std::vector<std::string>{"What's your name?"});
      EXPECT_EQ(Room(), c.room);
      EXPECT_EQ(Text(G(global::playerName)), c.playerName);
      EXPECT_EQ(Text(G(global::serverName)), c.serverName);
      EXPECT_EQ(G(global::haveServer).Real(), c.haveServer);
    }
  }

  void HelpShowsFrameOneThenFrameZeroAndLeadsBack() {
    Click(513, 560);
    ASSERT_EQ(Room(), game::helproom);
    CInstance* screen = Find(game::objHelpScreen);
    ASSERT_NE(screen, nullptr);
    // The page is set in a step, so the frame is read after one has run.
    Frames();
    EXPECT_EQ(Var(screen, game::var::image_index), 1);
    Click(830, 608);  // Next
    Frames();
    EXPECT_EQ(Var(screen, game::var::image_index), 0);
    // A second Next has nowhere to go: the index stays at 0 and neither wraps round nor falls
    // below.
    Click(830, 608);
    Frames();
    EXPECT_EQ(Var(screen, game::var::image_index), 0);
    Click(200, 608);  // Back
    Frames();
    EXPECT_EQ(Var(screen, game::var::image_index), 1);
    Click(528, 592);  // Main Menu
    EXPECT_EQ(Room(), game::MainMenu);
  }

  // ---- server browser ------------------------------------------------------------------------

  void TheBrowserListsEachAddressOnceUnderItsFirstName() {
    Browse();
    // Collects what is written to the error log while the object lives, so it has to exist before
    // the announcements are handled.
    qvtest::CaptureConsole log(&Core_ErrorLog());
    Announce(2, Named("Alpha"));
    Announce(3, Named("Beta"));
    Announce(2, Named("Other"));
    Announce(4, "no end");                            // not a string: ignored
    Announce(5, Named(std::string(70, 'x')));         // cut to 64 bytes
    Announce(6, Named(std::string(63, 'z') + "\xc3\xa9" + "yy"));  // cut before the é
    // The datagrams wait in the listening socket until the game's steps take them up, so all six
    // are handled here in the order they were sent.
    Frames(2);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"127.0.0.2 : Alpha", "127.0.0.3 : Beta",
                                                "127.0.0.5 : " + std::string(64, 'x'),
                                                "127.0.0.6 : " + std::string(63, 'z')}));
    EXPECT_NE(log.text.find("New server found at: 127.0.0.2   called: Alpha\n"), std::string::npos) << log.text;

    // Refresh has to forget the addresses along with the rows; otherwise the two hosts would count
    // as known and not come back. They return in the new order of arrival, Beta first.
    Click(768, 592);  // Refresh
    EXPECT_TRUE(Rows().empty());
    Announce(3, Named("Beta"));
    Announce(2, Named("Alpha"));
    Frames(2);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"127.0.0.3 : Beta", "127.0.0.2 : Alpha"}));
  }

  void ARowIsPickedByItsHeightAndJoinedTwoStepsLater() {
    struct Case {
      int y;
      int picked;  // -1: nothing
    } cases[] = {{90, -1}, {91, 0}, {119, 0}, {120, 1}, {149, 1}, {150, -1}, {60, -1}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.y);
      SetUp();
      Browse();
      Announce(2, Named("Alpha"));
      Announce(3, Named("Beta"));
      Frames(2);
      // The pick depends on how many rows exist, so a lost announcement must stop the case here.
      ASSERT_EQ(Rows().size(), 2u);
      Click(300, c.y);
      Frames();
      // The pick alone doesn't change the room: one step after the click the browser is still
      // open, and the next step is the one that joins.
      EXPECT_EQ(Room(), game::serverBrowser);
      Frames();
      if (c.picked < 0) {
        EXPECT_EQ(Room(), game::serverBrowser);
        // A click beside the rows leaves the address the main menu set.
        EXPECT_EQ(Text(G(global::connectip)), "127.0.0.1");
      } else {
        EXPECT_EQ(Room(), game::serverLobby);
        EXPECT_EQ(Text(G(global::connectip)), c.picked == 0 ? "127.0.0.2" : "127.0.0.3");
        // Joining goes to the same lobby room as hosting; haveServer is what tells a client from a
        // host.
        EXPECT_EQ(G(global::haveServer).Real(), 0);
      }
    }
  }

  void ASecondPickRestartsTheWaitAndARefreshCannotChangeThePick() {
    Browse();
    Announce(2, Named("Alpha"));
    Announce(3, Named("Beta"));
    Frames(2);
    Click(300, 100);
    // Tap takes one step where Click takes two. Had the wait run on from the first pick, this step
    // and the next would have finished it and the room would already be the lobby at the first
    // check below.
    Tap(300, 130);  // the second pick, in the next step
    Frames();
    EXPECT_EQ(Room(), game::serverBrowser);
    Frames();
    EXPECT_EQ(Room(), game::serverLobby);
    EXPECT_EQ(Text(G(global::connectip)), "127.0.0.3");

    SetUp();
    Browse();
    Announce(2, Named("Alpha"));
    Announce(3, Named("Beta"));
    Frames(2);
    Click(300, 130);
    // Refresh pressed and released within the next step: the list empties under the pick.
    qvtest::CaptureConsole log(&Core_ErrorLog());
    // The list is gone before the join happens, so the address and the name in the log must have
    // been kept at the moment of the pick.
    Tap(768, 592);
    EXPECT_TRUE(Rows().empty());
    Frames();
    EXPECT_EQ(Room(), game::serverLobby);
    EXPECT_EQ(Text(G(global::connectip)), "127.0.0.3");
    EXPECT_NE(log.text.find("Joing server Beta\n"), std::string::npos) << log.text;
  }

  void DirectConnectJoinsTheTypedAddressOrTheEmptyOne() {
    // Both pairs hold plain C strings, so they share one type and can sit in one list.
    for (auto [answers, address] : {std::pair{"ok=127.0.0.9", "127.0.0.9"}, std::pair{"cancel", ""}}) {
      SCOPED_TRACE(answers);
      SetUp();
      Browse();
      Answer(answers);
      Click(768, 528);
      // Nobody listens there: the lobby's controller says so once it has tried.
      EXPECT_EQ(Asked(), (std::vector<std::string>{"IP to connect to:", "Error - can not connect to server!!"}));
      EXPECT_EQ(Room(), game::serverLobby);
      // Cancelling isn't a way back: the empty text is taken as the address and the lobby is
      // entered all the same.
      EXPECT_EQ(Text(G(global::connectip)), address);
      EXPECT_EQ(G(global::haveServer).Real(), 0);
    }
  }

  // ---- lobby ---------------------------------------------------------------------------------

  // The list drawn over the menu from a stand-in controller: one bar per player, green once ready.
  void ThePlayerListShowsAGreenBarForEveryReadyPlayer() {
    Create(32, 32, game::objServerPlayerList);
    StandInController({{"Ann", true}, {"Bo", false}});
    Frames();
    // The mask drops the alpha byte, so the comparison is about colour alone.
    auto rgb = [](int x, int y) { return GR_GetScreenPixel(x, y) & 0xFFFFFFu; };
    // At x = 600 the sample lies well to the right of the text, on the bare bar. Rows are 30
    // apart, so row 1 is read at 135.
    EXPECT_EQ(rgb(600, 105), 0x008000u);  // row 0: green
    EXPECT_EQ(rgb(600, 135), 0xFFFFFFu);  // row 1: white
    int dark = 0;  // the text "Player 1: Ann" in black on the green bar
    // Counts pure black in a box of 136 by 26 pixels. Asking for more than 20 shows that text was
    // drawn without tying the test to a font's exact shapes.
    for (int x = 64; x < 200; ++x)
      for (int y = 92; y < 118; ++y) dark += rgb(x, y) == 0 ? 1 : 0;
    EXPECT_GT(dark, 20);
  }

  void ReadyUpFlipsTheSpriteAlwaysAndTheFlagOnlyWithANumber() {
    CInstance* button = Create(704, 576, game::btnReadyUp);
    CInstance* controller = StandInController({{"Ann", false}});
    EXPECT_EQ(Var(button, game::var::sprite_index), game::sprReadyUp);
    // MyNumber is still -1 from the menu, so the button has no player whose flag it could change
    // and the sprite alone flips.
    Click(740, 590);
    EXPECT_EQ(Var(button, game::var::sprite_index), game::sprUnready);
    EXPECT_EQ(I(controller, inst::ready).At(0).Real(), 0);
    G(global::MyNumber) = 0;
    Click(740, 590);
    EXPECT_EQ(Var(button, game::var::sprite_index), game::sprReadyUp);
    // The flag is flipped from its own value and isn't derived from the sprite: it goes from 0 to
    // 1 although this click brings the sprite back to sprReadyUp.
    EXPECT_EQ(I(controller, inst::ready).At(0).Real(), 1);
  }

  void StartGameWaitsForEveryConnectionThenSendsTheStartPackets() {
    // Set by hand because no server was started here: the scenario plays the host from within the
    // main menu room.
    G(global::haveServer) = 1;
    Create(864, 576, game::btnStartGame);
    CInstance* controller = StandInController({{"Ann", true}, {"Bo", false}});
    Click(900, 590);
    Frames();
    // One player who isn't ready is enough to hold the start. The checks below make sure that the
    // refused click changed no state and drew no traitor.
    EXPECT_EQ(Asked(), std::vector<std::string>{"Not enough players are ready..."});
    EXPECT_EQ(Room(), game::MainMenu);
    EXPECT_EQ(G(global::gameState).Real(), 0);
    EXPECT_EQ(G(global::traitorNum).Real(), -1);

    I(controller, inst::ready).SetAt(1, 1);
    Click(900, 590);
    EXPECT_EQ(Room(), game::rmGame);
    EXPECT_EQ(G(global::gameState).Real(), 1);
    EXPECT_EQ(G(global::playerTotal).Real(), 2);
    const double traitorNum = G(global::traitorNum).Real();
    // The traitor is drawn at random among the two numbers, so the test accepts either and then
    // checks that the host's own flag fits: the host is number 0 and is the traitor exactly when 0
    // was drawn.
    EXPECT_TRUE(traitorNum == 0 || traitorNum == 1);
    EXPECT_EQ(G(global::traitor).Real(), traitorNum == 0 ? 1 : 0);
  }

  void AHostAloneStartsAsTheTraitor() {
    G(global::haveServer) = 1;
    Create(864, 576, game::btnStartGame);
    CInstance* controller = StandInController({{"Ann", true}});
    // The buffer number and the seed are read before the click because the click changes the room;
    // afterwards the buffer is reached by its number and the controller pointer isn't used again.
    const double buff = I(controller, inst::buff).Real();
    const uint32_t seed = static_cast<uint32_t>(G(global::seed).Real());
    Click(900, 590);
    EXPECT_EQ(Room(), game::rmGame);
    EXPECT_EQ(G(global::traitorNum).Real(), 0);
    EXPECT_EQ(G(global::traitor).Real(), 1);
    // The last start packet stays in the buffer: head, number, seed, traitor flag.
    const uint8_t* b = Buffer_Get(static_cast<int32_t>(buff))->Data();
    // Command 1 and sub-command 2, one player, receiver 0, the seed from its lowest byte up and
    // traitor 1: the same layout that WriteStart is held to.
    const uint8_t expected[9] = {1,           2, 1, 0, uint8_t(seed), uint8_t(seed >> 8), uint8_t(seed >> 16),
                                 uint8_t(seed >> 24), 1};
    EXPECT_EQ(std::memcmp(b, expected, 9), 0);
    EXPECT_EQ(Count(game::objPlayer), 1);
  }

  // ---- round HUD and end rooms -----------------------------------------------------------------

  void TheTimerReadsMinutesAndSecondsWithALeadingZero() {
    // The pair 4:09 and 4:10 marks the border of the padding: seconds below 10 get a zero in
    // front, while minutes don't.
    struct Case {
      double mins, secs;
      const char* text;
    } cases[] = {{5, 0, "5:00"}, {4, 59, "4:59"}, {4, 9, "4:09"}, {4, 10, "4:10"}, {0, 1, "0:01"}};
    for (const Case& c : cases)
      EXPECT_STREQ(game::TimerText(nullptr, nullptr, c.mins, c.secs).Text(), c.text);
  }

  // Every alarm period is shortened to one step; the count of periods is what matters. The
  // host's timer ends the round; a client's shows 0:00 and waits for the host's verdict.
  void TheRoundEndsAfterThreeHundredTimerSeconds() {
    G(global::haveServer) = 0;
    CInstance* clients = Create(512, 0, game::objTimer);
    // Leaves a single period, so the next alarm brings this timer to its end.
    I(clients, inst::mTimer) = 1;
    game::Set(clients, game::var::alarm, 0, 1);
    Frames();
    EXPECT_EQ(Room(), game::MainMenu) << "a client's timer ended its round";
    EXPECT_EQ(game::TimerText(nullptr, nullptr, I(clients, inst::mins), I(clients, inst::secs)).Text(), std::string("0:00"));
    // The client's timer has to go before the host's is made, or both would run in the loop below.
    game::InstanceDestroy(clients);
    G(global::haveServer) = 1;
    CInstance* timer = Create(512, 0, game::objTimer);
    EXPECT_EQ(I(timer, inst::mins).Real(), 5);
    EXPECT_EQ(I(timer, inst::secs).Real(), 0);
    EXPECT_EQ(game::Get(timer, game::var::alarm, 0).Real(), 30);  // the menu's room speed
    int periods = 0;
    std::vector<std::string> readings;
    // The bound of 400 lets a timer that doesn't end the round fail the test instead of hanging
    // it.
    while (Room() == game::MainMenu && periods < 400) {
      // Set again on every pass, so that the period is one step long and not the 30 it normally
      // takes.
      game::Set(timer, game::var::alarm, 0, 1);
      const double before = I(timer, inst::mTimer).Real();
      Frames();
      // The last period changes the room, and the timer can't be counted on after that: the period
      // is counted and the loop left without reading the instance again.
      if (Room() != game::MainMenu) {
        ++periods;
        break;
      }
      // A period counts when mTimer went down, so a step in which the alarm did nothing wouldn't
      // be mistaken for a second.
      if (I(timer, inst::mTimer).Real() < before) ++periods;
      readings.push_back(game::TimerText(nullptr, nullptr, I(timer, inst::mins), I(timer, inst::secs)).Text());
    }
    // Five minutes of 60 seconds.
    EXPECT_EQ(periods, 300);
    EXPECT_EQ(Room(), game::TraitorLose);
    EXPECT_EQ(G(global::gameState).Real(), 0);
    // One fewer than the periods, because the last one leaves the loop before a reading is stored.
    // Reading k therefore shows 300 - (k + 1) seconds: k = 49 gives 250, or 4:10, and k = 298
    // gives 1, or 0:01.
    ASSERT_EQ(readings.size(), 299u);
    EXPECT_EQ(readings[0], "4:59");
    EXPECT_EQ(readings[49], "4:10");
    EXPECT_EQ(readings[50], "4:09");
    EXPECT_EQ(readings[298], "0:01");
  }

  void MuteButtonsAnswerOnlyInsideTheirBoxes() {
    Enter(game::rmGame);
    ASSERT_EQ(Room(), game::rmGame);
    CInstance* sound = Find(game::objSound);
    CInstance* music = Find(game::objMusic);
    // The cases build on each other, since a click toggles and nothing resets between them. The
    // first three miss: x = 64 lies between the boxes, x = 128 right of them and y = 65 below.
    // Then 30,30 mutes the music, 100,30 the sound, 65,1 frees the sound and 63,63 the music.
    // Reordering the rows changes the expected values.
    struct Case {
      int x, y;
      double soundMute, musicMute;
    } cases[] = {{64, 30, 0, 0}, {128, 30, 0, 0}, {30, 65, 0, 0}, {30, 30, 0, 1},
                 {100, 30, 1, 1}, {65, 1, 0, 1},  {63, 63, 0, 0}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
      Click(c.x, c.y);
      EXPECT_EQ(G(global::soundMute).Real(), c.soundMute);
      EXPECT_EQ(G(global::musicMute).Real(), c.musicMute);
      // The picture has to follow the flag: frame 0 for on, frame 1 for muted.
      EXPECT_EQ(Var(sound, game::var::image_index), c.soundMute);
      EXPECT_EQ(Var(music, game::var::image_index), c.musicMute);
    }
    // Unmuted, the round's music plays again.
    EXPECT_TRUE(qvtest::CallBuiltin("audio_is_playing", {game::sndMusic2}).real() > 0.5);
  }

  // The banner holds for 150 steps, then fades by 0.01 every 3 steps.
  void TheBannerFadesAfterItsHold() {
    CInstance* banner = Create(512, 640, game::objMessage);
    // Stops one step short of the end of the hold, so the next step is the 150th and brings the
    // first fade.
    Frames(149);
    EXPECT_EQ(Var(banner, game::var::image_alpha), 1);
    Frames();
    // Compared with a tolerance because 0.01 has no exact binary form.
    EXPECT_NEAR(Var(banner, game::var::image_alpha), 0.99, 1e-6);
    Frames(2);
    EXPECT_NEAR(Var(banner, game::var::image_alpha), 0.99, 1e-6);
    Frames();
    EXPECT_NEAR(Var(banner, game::var::image_alpha), 0.98, 1e-6);
  }

  void AnEndRoomIgnoresClicksForTwoSecondsThenRestarts() {
    Enter(game::TraitorWin);
    // Each click takes two steps. The clicks are also meant to show that early ones aren't stored
    // up and don't act later.
    for (int k = 0; k < 28; ++k) Click(500, 300);  // 56 steps
    EXPECT_EQ(Room(), game::TraitorWin);
    // Brings the wait to 61 steps, the same count the restart scenarios further down use before
    // they click.
    Frames(5);
    Click(500, 300);
    Frames();
    EXPECT_EQ(Room(), game::MainMenu);
  }

  // ---- the game room's players -----------------------------------------------------------------

  void ALoneHostMakesOneTraitorPlayerOnASpawnPoint() {
    // The globals go in before the room is entered, since the players are made from them on the
    // way in.
    G(global::haveServer) = 1;
    G(global::playerTotal) = 1;
    G(global::traitorNum) = 0;
    Enter(game::rmGame);
    ASSERT_EQ(Count(game::objPlayer), 1);
    CInstance* p = Find(game::objPlayer);
    EXPECT_EQ(I(p, inst::mAmITheTraitor).Real(), 1);
    EXPECT_EQ(Var(p, game::var::image_xscale), 0.25);
    bool onSpawn = false;
    // The loop ends when Find has no k-th spawn point left and gives null. Exact comparison is
    // right because the player's place is to be one of the points, not merely near it.
    for (int k = 0; CInstance* s = Find(game::objSpawn, k); ++k)
      onSpawn = onSpawn ||
                (Var(s, game::var::x) == Var(p, game::var::x) && Var(s, game::var::y) == Var(p, game::var::y));
    EXPECT_TRUE(onSpawn);
    // Nine keys, with KEY_SHIFT as number 8 the last; all of player 0's begin released.
    for (int j = 0; j <= 8; ++j) EXPECT_EQ(G(global::Keys).At(0, j).Real(), 0);
  }

  void TenPlayersShareEightSpawnPoints() {
    G(global::haveServer) = 1;
    G(global::playerTotal) = 10;
    G(global::traitorNum) = 3;
    Enter(game::rmGame);
    ASSERT_EQ(Count(game::objPlayer), 10);
    std::set<std::pair<double, double>> places;
    for (int k = 0; k < 10; ++k) {
      CInstance* p = Find(game::objPlayer, k);
      places.insert({Var(p, game::var::x), Var(p, game::var::y)});
      // Players are found in the order of their numbers, so index 3 is the one traitorNum names.
      EXPECT_EQ(I(p, inst::mAmITheTraitor).Real(), k == 3 ? 1 : 0) << k;
    }
    // Ten players on eight points have to share, and two may meet earlier than that, so the number
    // of different places has an upper bound and no exact value.
    EXPECT_LE(places.size(), 8u);
  }

  void AClientMakesItsOwnPlayerAndOneStandInForEveryOther() {
    G(global::haveServer) = 0;
    G(global::playerTotal) = 4;
    G(global::MyNumber) = 2;
    // A client is told its role through this flag, whereas the host scenarios set traitorNum.
    G(global::traitor) = 1;
    Enter(game::rmGame);
    ASSERT_EQ(Count(game::objPlayer), 1);
    ASSERT_EQ(Count(game::objOtherPlayer), 3);
    CInstance* own = Find(game::objPlayer);
    // Places follow the player's number in strides of 25: number 2 stands at 200 + 2 * 25 = 250.
    // The others are 0, 1 and 3, which gives 200, 225 and 275 and leaves the own place free.
    EXPECT_EQ(Var(own, game::var::x), 250);
    EXPECT_EQ(Var(own, game::var::y), 2800);
    EXPECT_EQ(I(own, inst::mAmITheTraitor).Real(), 1);
    const double xs[] = {200, 225, 275};
    for (int k = 0; k < 3; ++k) {
      CInstance* o = Find(game::objOtherPlayer, k);
      EXPECT_EQ(Var(o, game::var::x), xs[k]);
      EXPECT_EQ(Var(o, game::var::y), 2800);
      EXPECT_EQ(Var(o, game::var::image_yscale), 0.25);
    }
  }

  // ---- what repeated visits leave behind -------------------------------------------------------

  void HelpVisitsAndRestartsLeaveNothingBehind() {
    const Leftovers first = Count();
    for (int k = 0; k < 50; ++k) {
      Click(513, 560);
      Click(528, 592);
    }
    // Checked before counting: one missed click would leave the game in the help room, and the
    // counts of two different rooms say nothing about leaks.
    ASSERT_EQ(Room(), game::MainMenu);
    ExpectAsBefore(first);
    for (int k = 0; k < 10; ++k) {
      Enter(game::TraitorLose);
      // An end room ignores clicks at first, so the wait must pass before the click can restart.
      Frames(61);
      Click(500, 300);
      Frames();
      ASSERT_EQ(Room(), game::MainMenu) << k;
    }
    ExpectAsBefore(first);
  }

  // A hosted round on the real network controller, ten times over: each restart closes the
  // server, its connections and the listener, and the next round finds the ports free.
  // Compared from the first round on: the runner makes its networking event's map once, at the
  // first network event, and keeps it.
  void HostedRoundsLeaveNothingBehind() {
    Leftovers first;
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(k);
      Answer("ok=Ann;ok=Den");
      Click(290, 488);
      Frames(4);
      ASSERT_EQ(Room(), game::serverLobby);
      // Gives the lobby time to connect and hand the host its number. The check below is needed
      // because Ready Up changes the flag only once there is a number.
      Frames(3);
      ASSERT_EQ(G(global::MyNumber).Real(), 0);
      Click(740, 590);  // Ready Up
      // Steps for the ready flag to reach the server side; a start clicked too early would be
      // refused.
      Frames(4);
      Click(900, 590);  // Start Game
      ASSERT_EQ(Room(), game::rmGame);
      EXPECT_EQ(G(global::traitorNum).Real(), 0);
      // The round ends as the game ends it: the lone host, the traitor, falls.
      ASSERT_EQ(Count(game::objPlayer), 1);
      // Setting the health ends the round through the game's own rules, so the restart has the
      // real controller and its open sockets to clean up.
      I(Find(game::objPlayer), inst::mHealth) = 0;
      Frames(2);
      ASSERT_EQ(Room(), game::TraitorLose);
      Frames(61);
      Click(500, 300);
      Frames();
      ASSERT_EQ(Room(), game::MainMenu);
      if (k == 0) first = Count();
    }
    ExpectAsBefore(first);
  }
};

// Each test process pays for the game's start (tens of seconds in a sanitizer build), so the
// cases run in a few groups, each case from a fresh main menu.
TEST_F(Menus, MainMenuHelpAndServerBrowser) {
  {
    // Names the scenario in each failure message; the braces end the trace before the next one
    // starts.
    SCOPED_TRACE("TheMenuResetsTheGlobalsAndListensForHosts");
    TheMenuResetsTheGlobalsAndListensForHosts();
  }
  // gtest runs SetUp once for a TEST_F, so the first scenario gets it for free and every later one
  // needs this call. A failed ASSERT ends just its own scenario, and this brings the next one back
  // to a clean start.
  SetUp();
  {
    SCOPED_TRACE("NameDialogsActOnlyOnTheirOwnAcceptedAnswers");
    NameDialogsActOnlyOnTheirOwnAcceptedAnswers();
  }
  SetUp();
  {
    SCOPED_TRACE("HelpShowsFrameOneThenFrameZeroAndLeadsBack");
    HelpShowsFrameOneThenFrameZeroAndLeadsBack();
  }
  SetUp();
  {
    SCOPED_TRACE("TheBrowserListsEachAddressOnceUnderItsFirstName");
    TheBrowserListsEachAddressOnceUnderItsFirstName();
  }
  SetUp();
  {
    SCOPED_TRACE("ARowIsPickedByItsHeightAndJoinedTwoStepsLater");
    ARowIsPickedByItsHeightAndJoinedTwoStepsLater();
  }
  SetUp();
  {
    SCOPED_TRACE("ASecondPickRestartsTheWaitAndARefreshCannotChangeThePick");
    ASecondPickRestartsTheWaitAndARefreshCannotChangeThePick();
  }
  SetUp();
  {
    SCOPED_TRACE("DirectConnectJoinsTheTypedAddressOrTheEmptyOne");
    DirectConnectJoinsTheTypedAddressOrTheEmptyOne();
  }
}

TEST_F(Menus, LobbyRoundAndEndRooms) {
  {
    SCOPED_TRACE("ThePlayerListShowsAGreenBarForEveryReadyPlayer");
    ThePlayerListShowsAGreenBarForEveryReadyPlayer();
  }
  SetUp();
  {
    SCOPED_TRACE("ReadyUpFlipsTheSpriteAlwaysAndTheFlagOnlyWithANumber");
    ReadyUpFlipsTheSpriteAlwaysAndTheFlagOnlyWithANumber();
  }
  SetUp();
  {
    SCOPED_TRACE("StartGameWaitsForEveryConnectionThenSendsTheStartPackets");
    StartGameWaitsForEveryConnectionThenSendsTheStartPackets();
  }
  SetUp();
  {
    SCOPED_TRACE("AHostAloneStartsAsTheTraitor");
    AHostAloneStartsAsTheTraitor();
  }
  SetUp();
  {
    SCOPED_TRACE("TheTimerReadsMinutesAndSecondsWithALeadingZero");
    TheTimerReadsMinutesAndSecondsWithALeadingZero();
  }
  SetUp();
  {
    SCOPED_TRACE("TheRoundEndsAfterThreeHundredTimerSeconds");
    TheRoundEndsAfterThreeHundredTimerSeconds();
  }
  // The timer scenario ends in the TraitorLose room, so the menu must be set up again before the
  // game room is entered.
  SetUp();
  {
    SCOPED_TRACE("MuteButtonsAnswerOnlyInsideTheirBoxes");
    MuteButtonsAnswerOnlyInsideTheirBoxes();
  }
  SetUp();
  {
    SCOPED_TRACE("TheBannerFadesAfterItsHold");
    TheBannerFadesAfterItsHold();
  }
  SetUp();
  {
    SCOPED_TRACE("AnEndRoomIgnoresClicksForTwoSecondsThenRestarts");
    AnEndRoomIgnoresClicksForTwoSecondsThenRestarts();
  }
  SetUp();
  {
    SCOPED_TRACE("ALoneHostMakesOneTraitorPlayerOnASpawnPoint");
    ALoneHostMakesOneTraitorPlayerOnASpawnPoint();
  }
  // The room scenarios differ just in the globals they set before entering, so a value left over
  // from the last one would change who is created.
  SetUp();
  {
    SCOPED_TRACE("TenPlayersShareEightSpawnPoints");
    TenPlayersShareEightSpawnPoints();
  }
  SetUp();
  {
    SCOPED_TRACE("AClientMakesItsOwnPlayerAndOneStandInForEveryOther");
    AClientMakesItsOwnPlayerAndOneStandInForEveryOther();
  }
}

// Kept apart from the other groups, so the first count is taken in a menu that no other scenario
// of this file has used in the same test.
TEST_F(Menus, RepeatedVisits) {
  {
    SCOPED_TRACE("HelpVisitsAndRestartsLeaveNothingBehind");
    HelpVisitsAndRestartsLeaveNothingBehind();
  }
}

// Inside the body the name means the inherited method, since the class gtest generates has a
// longer name of its own.
TEST_F(Menus, HostedRoundsLeaveNothingBehind) { HostedRoundsLeaveNothingBehind(); }

}  // namespace
