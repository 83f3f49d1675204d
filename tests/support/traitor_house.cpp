/*
 * Builds the script text and process specs that drive game processes, reads the state dumps they
 * leave, and predicts a round's random arrangement. The script builders return whole lines ending
 * in a newline, so they join by plain concatenation. The prediction reseeds and draws from this
 * process's one runner generator, so the order of its calls is part of its result: FirstRideFrom
 * draws from the state that ArrangementFor leaves, and FindSeed reruns ArrangementFor for each
 * candidate.
 */
#include "support/traitor_house.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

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

// The host readies up through ReadyWhenAllHere too, so its own flag is among those awaited: 3
// players give waits on ready[0], ready[1] and ready[2]. `beforeStart` must end in a newline,
// because the click line follows it directly.
std::string HostStartsWhenAllReady(int players, const std::string& beforeStart) {
  std::string s = ReadyWhenAllHere(players);
  for (int i = 0; i < players; ++i) s += "wait instance objNetworkController ready[" + std::to_string(i) + "] == 1\n";
  return s + beforeStart + Click(kStartGame, "Start Game") + "wait room rmGame\n";
}

ProcessSpec Player(const std::string& name, const std::string& script, const std::vector<std::string>& answers,
                   int32_t randomSeed) {
  ProcessSpec spec;
  spec.name = name;
  spec.executable = QV_BINARY_DIR "/traitor-house";
  spec.inputScript = script;
  spec.hasDialogAnswers = true;
  // Two answers "A" and "B" become "ok=A;ok=B".
  for (size_t i = 0; i < answers.size(); ++i) spec.dialogAnswers += (i ? ";ok=" : "ok=") + answers[i];
  if (randomSeed >= 0) spec.env.push_back({"QV_RANDOM_SEED", std::to_string(randomSeed)});
  return spec;
}

double Global(const JsonValue& dump, const char* name) { return dump["globals"][name].Number(); }

std::vector<JsonValue> Instances(const JsonValue& dump, const std::set<std::string>& objects) {
  std::vector<JsonValue> out;
  for (const JsonValue& i : dump["instances"].items)
    if (objects.count(i["object"].text)) out.push_back(i);
  std::sort(out.begin(), out.end(), [](const JsonValue& a, const JsonValue& b) { return a["id"].number < b["id"].number; });
  return out;
}

double Slot(const JsonValue& instance, const char* name) { return instance["slots"][name].Number(); }

const JsonValue& ListOf(const JsonValue& dump, const JsonValue& instance, const char* slot) {
  // The slot holds a real, so it is cast to an integer first: 3.0 must give the key "3", not
  // "3.000000".
  return dump["ds_lists"][std::to_string(static_cast<long long>(Slot(instance, slot)))];
}

std::vector<JsonValue> Players(const JsonValue& dump) { return Instances(dump, {"objPlayer", "objOtherPlayer"}); }

bool InRoom(const JsonValue& dump, const char* room) { return dump["room_name"].text == room; }

std::string Signal(const std::string& name) {
  const std::string path = std::filesystem::current_path().string() + "/" + name;
  // A file left by an earlier run would end the script's wait at once.
  std::remove(path.c_str());
  return path;
}

void Touch(const std::string& path) { std::ofstream(path) << "go\n"; }

namespace {

int32_t IRandom(int32_t n) { return static_cast<int32_t>(Native_IRandom(n)); }

// Numbers 0..top dealt in turn into a list of `count`, shuffled by the runner's own shuffle.
std::vector<int32_t> DealtAndShuffled(int count, int top) {
  CDS_List list;
  // With count 15 and top 3 this deals 0, 1, 2, 3, 0 and so on: pictures 0 to 2 come four times,
  // picture 3 three times.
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
  a.randomSeed = randomSeed;
  Random_SetSeed(randomSeed);  // the init room's randomize under QV_RANDOM_SEED
  a.seed = IRandom(5000);
  a.traitor = IRandom(players - 1);  // the host's Start Game
  // From here on the draws depend on a.seed alone, so two random seeds that give the same a.seed
  // can differ only in the traitor.
  Random_SetSeed(a.seed);            // objController
  a.doorFrames = DealtAndShuffled(kDoors, 3);
  a.colours = DealtAndShuffled(players, 8);
  // Each draw is independent, so two players can get the same start point.
  for (int i = 0; i < players; ++i) a.spawns.push_back(IRandom(kStartPoints - 1));  // the room's code
  return a;
}

int32_t FirstRideFrom(int32_t randomSeed, int players, int door) {
  const Arrangement a = ArrangementFor(randomSeed, players);  // leaves the generator after the start points
  std::vector<int32_t> partners;
  // Each picture is dealt to at least three doors, so `partners` holds two or three entries and
  // the draw below has a valid range.
  for (int d = 0; d < kDoors; ++d)
    if (d != door && a.doorFrames[d] == a.doorFrames[door]) partners.push_back(d);
  return partners[static_cast<size_t>(IRandom(static_cast<int32_t>(partners.size()) - 1))];
}

// Tries from to from + tries - 1, and reseeds the generator each time. Check for -1 before passing
// the result on: Player takes a negative seed as none.
int32_t FindSeed(int players, bool (*wanted)(const Arrangement&), int32_t from, int32_t tries) {
  for (int32_t s = from; s < from + tries; ++s)
    if (wanted(ArrangementFor(s, players))) return s;
  return -1;
}

}  // namespace qvtest::th
