#include "support/traitor_house.h"

#include "core/random.h"
#include "core/script_value.h"
#include "lib/ds_list.h"
#include "lib/maths_builtins.h"

namespace qvtest::th {

std::string Click(Point p, const char* comment) {
  std::string line = "click " + std::to_string(p.x) + " " + std::to_string(p.y);
  if (comment) line += "  # " + std::string(comment);
  return line + "\n";
}

std::string HostToLobby() {
  return "wait room MainMenu\n" + Click(kStartServer, "Start Server: the name, then the server name") +
         "wait room serverLobby\n";
}

std::string ClientToLobbyByBrowser() {
  return "wait room MainMenu\n" + Click(kBrowseServers, "Browse Servers: the name") +
         "wait room serverBrowser\n"
         "wait instance objServerSelectController name != 0  # an announcement was read\n" +
         Click(kServerRow0, "the first server listed") + "wait room serverLobby\n";
}

std::string ClientToLobbyByAddress() {
  return "wait room MainMenu\n" + Click(kBrowseServers, "Browse Servers: the name") + "wait room serverBrowser\n" +
         Click(kDirectConnect, "Direct Connect: the address") + "wait room serverLobby\n";
}

std::string ReadyWhenAllHere(int players) {
  return "wait global MyNumber >= 0\n"
         "wait global playerTotal == " + std::to_string(players) + "\n"
         "wait frames 5\nscreenshot lobby.png\n" + Click(kReadyUp, "Ready Up");
}

std::string HostStartsWhenAllReady(int players) {
  std::string s = ReadyWhenAllHere(players);
  for (int i = 0; i < players; ++i) s += "wait instance objNetworkController ready[" + std::to_string(i) + "] == 1\n";
  return s + Click(kStartGame, "Start Game") + "wait room rmGame\n";
}

ProcessSpec Player(const std::string& name, const std::string& script, const std::vector<std::string>& answers,
                   int32_t randomSeed) {
  ProcessSpec spec;
  spec.name = name;
  spec.executable = QV_BINARY_DIR "/traitor-house";
  spec.inputScript = script;
  spec.hasDialogAnswers = true;
  for (size_t i = 0; i < answers.size(); ++i) spec.dialogAnswers += (i ? ";ok=" : "ok=") + answers[i];
  if (randomSeed >= 0) spec.env.push_back({"QV_RANDOM_SEED", std::to_string(randomSeed)});
  return spec;
}

namespace {

int32_t IRandom(int32_t n) { return static_cast<int32_t>(Native_IRandom(n)); }

// Numbers 0..top dealt in turn into a list of `count`, shuffled by the runner's own shuffle.
std::vector<int32_t> DealtAndShuffled(int count, int top) {
  CDS_List list;
  for (int i = 0, p = 0; i < count; ++i, p = p + 1 > top ? 0 : p + 1) {
    ScriptValue v = ScriptValue_Real(p);
    list.Add(&v);
  }
  list.Shuffle();
  std::vector<int32_t> out;
  for (int i = 0; i < list.Size(); ++i) out.push_back(static_cast<int32_t>(list.Items()[i].real));
  return out;
}

}  // namespace

Arrangement ArrangementFor(int32_t randomSeed, int players) {
  Arrangement a;
  Random_SetSeed(randomSeed);  // the init room's randomize under QV_RANDOM_SEED
  a.seed = IRandom(5000);
  a.traitor = IRandom(players - 1);  // the host's Start Game
  Random_SetSeed(a.seed);            // objController
  a.doorFrames = DealtAndShuffled(kDoors, 3);
  a.colours = DealtAndShuffled(players, 8);
  for (int i = 0; i < players; ++i) a.spawns.push_back(IRandom(kStartPoints - 1));  // the room's code
  return a;
}

int32_t FindSeed(int players, bool (*wanted)(const Arrangement&), int32_t from, int32_t tries) {
  for (int32_t s = from; s < from + tries; ++s)
    if (wanted(ArrangementFor(s, players))) return s;
  return -1;
}

}  // namespace qvtest::th
