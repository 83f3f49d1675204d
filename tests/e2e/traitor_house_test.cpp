// The game's executable carries its own data: it starts without "-game" or a data.win, opens its
// window and ends cleanly.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"

TEST(TraitorHouse, StartsFromItsEmbeddedDataAndShutsDownCleanly) {
  qvtest::RunResult r = qvtest::RunProgram({QV_BINARY_DIR "/traitor-house"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Game data loaded: TraitorHouse"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Failed"), std::string::npos) << r.output;
}
