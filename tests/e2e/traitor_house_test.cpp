// The game's executable carries its own data: it starts without "-game" or a data.win, prepares
// its render surfaces in the first room, moves on to the main menu, draws it and ends cleanly.
// Its state dump names the game's own variables, which compiled code keeps in value slots.
// qv-test-lock: game_ports
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/json_reader.h"
#include "support/run_program.h"
#include "support/text_files.h"
#include "support/traitor_house.h"

TEST(TraitorHouse, StartsFromItsEmbeddedDataAndReachesTheMainMenu) {
  std::remove("traitor_house.json");
  setenv("QV_STATE_DUMP", "traitor_house.json", 1);
  setenv("QV_STOP_AFTER_FRAMES", "10", 1);
  qvtest::RunResult r = qvtest::RunProgram({QV_BINARY_DIR "/traitor-house"});
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Game data loaded: TraitorHouse"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Failed"), std::string::npos) << r.output;
  // The menu is drawn from the game data's texture pages, which must outlive the window's opening.
  EXPECT_EQ(r.output.find("Error attempting to draw"), std::string::npos) << r.output;
  EXPECT_EQ(qvtest::JsonStringMember(qvtest::ReadTextFile("traitor_house.json"), "room_name"), "MainMenu")
      << r.output;
}

// At the main menu, driven by a script that waits for it and quits: the dump lists the game's 29
// globals by name, among them the round seed that the seed helper expects of QV_RANDOM_SEED, the
// three render surfaces of the init room (the view cone's waits for a round), and the menu's
// buttons where the room places them.
TEST(TraitorHouse, TheDumpNamesTheGamesGlobalsAndCountsItsSurfaces) {
  std::remove("traitor_house_menu.json");
  std::ofstream("traitor_house_menu.txt") << "wait room MainMenu\nwait frames 3\nquit\n";
  setenv("QV_STATE_DUMP", "traitor_house_menu.json", 1);
  setenv("QV_INPUT_SCRIPT", "traitor_house_menu.txt", 1);
  setenv("QV_RANDOM_SEED", "1234", 1);
  setenv("QV_STOP_AFTER_FRAMES", "600", 1);
  qvtest::RunResult r = qvtest::RunProgram({QV_BINARY_DIR "/traitor-house"});
  for (const char* name : {"QV_STATE_DUMP", "QV_INPUT_SCRIPT", "QV_RANDOM_SEED", "QV_STOP_AFTER_FRAMES"}) unsetenv(name);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  qvtest::JsonValue d;
  ASSERT_TRUE(qvtest::ParseJson(qvtest::ReadTextFile("traitor_house_menu.json"), &d)) << r.output;
  EXPECT_EQ(d["room_name"].text, "MainMenu");
  EXPECT_LT(d["step"].Number(), 100) << "the script's quit ended the run";
  const qvtest::JsonValue& globals = d["globals"];
  EXPECT_EQ(globals.members.size(), 29u) << globals.Json();
  for (const char* name : {"MyNumber", "playerName", "gameState", "Keys", "playerTotal", "seed", "traitor", "ntwk",
                           "haveServer", "connectip", "serverList", "traitorNum", "Surface", "View", "Mask", "musicMute"})
    EXPECT_FALSE(globals[name].IsNull()) << name << " " << globals.Json();
  EXPECT_EQ(globals["seed"].Number(), qvtest::th::ArrangementFor(1234, 3).seed);
  EXPECT_EQ(globals["traitorNum"].Number(), -1);
  // The house's three; the view cone's waits for a round.
  EXPECT_EQ(d["counters"]["surfaces"].Number(), 3) << d["counters"].Json();
  bool found = false;
  for (const qvtest::JsonValue& i : d["instances"].items) {
    if (i["object"].text != "btnStartServer") continue;
    found = true;
    EXPECT_EQ(i["x"].Number(), 192);
    EXPECT_EQ(i["y"].Number(), 448);
    EXPECT_EQ(i["xscale"].Number(), 0.25);
  }
  EXPECT_TRUE(found) << d["instances"].Json();
}
