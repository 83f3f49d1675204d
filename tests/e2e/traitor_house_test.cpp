// The game's executable carries its own data: it starts without "-game" or a data.win, prepares
// its render surfaces in the first room, moves on to the main menu, draws it and ends cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/run_program.h"
#include "support/text_files.h"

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
