// Traitor House played without a person: where its buttons are in the window, input-script
// lines that walk its rooms, the processes of a LAN game on one machine (a host and clients on
// loopback, each in its own folder, under the test's display), and the seeds that give a wanted
// arrangement of a round. Tests that bind the game's ports hold the lock "game_ports".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/game_processes.h"
#include "support/json_reader.h"

namespace qvtest::th {

struct Point {
  int x, y;
};

// Window pixels of what a player clicks. Every room but the game room is the window's size and
// has no view, so room and window pixels agree there.
constexpr Point kStartServer{292, 488};    // main menu, 192..393 x 448..528
constexpr Point kBrowseServers{740, 488};  // main menu, 640..841 x 448..528
constexpr Point kHelp{513, 559};           // main menu, from 435.75, 533, 156 x 52.75
constexpr Point kHelpNext{832, 608};       // help room, 736..928 x 576..640
constexpr Point kHelpBack{208, 608};       // help room, 96..320 x 576..640
constexpr Point kHelpMainMenu{528, 592};   // help room, 416..640 x 576..608
constexpr Point kServerRow0{300, 105};     // server browser, the first row 90..120
constexpr Point kDirectConnect{768, 528};  // server browser, 704..832 x 512..544
constexpr Point kReadyUp{768, 592};        // lobby, 704..832 x 576..608
constexpr Point kStartGame{928, 592};      // lobby, 864..992 x 576..608
constexpr Point kMiddle{512, 320};         // game room away from the mute buttons; end rooms

// The game's ports; tests that use them carry "// qv-test-lock: game_ports".
constexpr int kPlayPort = 19050;
constexpr int kBroadcastPort = 19051;

// Deadlines of one phase (the start of a process, a join, a round's start or end), generous for
// three sanitized processes on two cores with software OpenGL.
constexpr double kPhaseSeconds = 120;

// "click X Y" for the script.
std::string Click(Point p, const char* comment = nullptr);

// Script lines from the main menu to the lobby:
// as the host (Start Server; its dialogs take the name, then the server name);
std::string HostToLobby();
// as a client that picks the first announced server in the browser;
std::string ClientToLobbyByBrowser();
// as a client that types the address into Direct Connect.
std::string ClientToLobbyByAddress();
// In the lobby: waits for its number and the whole company, takes a screenshot ("lobby.png" in
// its save area), then readies up. The host then waits for every player's ready flag and starts
// the round.
std::string ReadyWhenAllHere(int players);
// `beforeStart`: lines played once all are ready, before the click on Start Game.
std::string HostStartsWhenAllReady(int players, const std::string& beforeStart = "");

// A traitor-house process: its script, its dialog answers (each entry an "ok=TEXT" answer) and,
// for a host, the QV_RANDOM_SEED of its rounds (< 0: none).
ProcessSpec Player(const std::string& name, const std::string& script, const std::vector<std::string>& answers,
                   int32_t randomSeed = -1);

// The arrangement of a round: what a host run under QV_RANDOM_SEED picks for `players`.
struct Arrangement {
  int32_t randomSeed = 0;           // the QV_RANDOM_SEED it comes from
  int32_t seed = 0;                 // the round seed of the init room
  int32_t traitor = 0;              // traitorNum: the traitor's player number
  std::vector<int32_t> spawns;      // the start point of each player, by player number
  std::vector<int32_t> doorFrames;  // the picture of each door, in door instance order
  std::vector<int32_t> colours;     // the shuffled colour list, as objController leaves it
};

// Mirrors the game's own draws from the runner's one generator, in the game's order: the init
// room's randomize and irandom(5000); the host's Start Game, irandom(players - 1); in the game
// room objController's random_set_seed(seed) with the shuffles of the door pictures and of the
// colours; then the room's creation code, one irandom(start points - 1) per player. The draws
// are the runner's own (irandom, the ds_list shuffle); a scenario checks the prediction against
// the host's dump, so a change in the game's order of draws fails there, not silently.
Arrangement ArrangementFor(int32_t randomSeed, int players);
// The door (by instance order) that the round's first door ride from `door` leads to, when
// nothing else has drawn from the generator since the start points (no blow, no blood).
int32_t FirstRideFrom(int32_t randomSeed, int players, int door);
// The first QV_RANDOM_SEED from `from` whose arrangement satisfies `wanted`, or -1 within `tries`.
int32_t FindSeed(int players, bool (*wanted)(const Arrangement&), int32_t from = 1, int32_t tries = 100000);

// Reading a process's state dump.
double Global(const JsonValue& dump, const char* name);
// The instances of the named objects, in the order they were made.
std::vector<JsonValue> Instances(const JsonValue& dump, const std::set<std::string>& objects);
// A slot of an instance; a slot left out of the dump holds the real 0.
double Slot(const JsonValue& instance, const char* name);
// The items of the ds list that a slot names.
const JsonValue& ListOf(const JsonValue& dump, const JsonValue& instance, const char* slot);
// Each player as the machine shows it, by player number: the host's own objPlayer instances; a
// client's own objPlayer among its objOtherPlayer instances, made in player-number order.
std::vector<JsonValue> Players(const JsonValue& dump);
bool InRoom(const JsonValue& dump, const char* room);

// Signals to a running process's script ("wait file PATH"): a path in the test's folder where no
// file is yet, and the file left there.
std::string Signal(const std::string& name);
void Touch(const std::string& path);

// The game room's layout, from the level the game data is built from: its doors and its start
// points in instance order.
constexpr int kDoors = 15;
constexpr int kStartPoints = 8;
constexpr Point kDoorAt[kDoors] = {{1400, 330},  {200, 804},   {1250, 804}, {300, 1194}, {1885, 1194},
                                   {150, 1764},  {1800, 1764}, {1000, 2220}, {1100, 2904}, {1800, 2904},
                                   {770, 3285},  {1000, 3639}, {300, 3954},  {250, 4305}, {1750, 4305}};
constexpr Point kStartPointAt[kStartPoints] = {{944, 1203}, {1387, 1773}, {971, 812},  {169, 3296},
                                               {757, 4314}, {1658, 3963}, {1503, 3649}, {217, 2914}};

}  // namespace qvtest::th
