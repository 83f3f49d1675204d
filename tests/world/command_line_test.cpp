/*
 * Checks that parsing an argument list fills named options, skips an unknown one, and leaves a
 * trailing value option empty.
 */
#include "world/command_line.h"

#include <gtest/gtest.h>

TEST(CommandLine, ReadsOptionsAndTheirValues) {
  CommandLine c = CommandLine_Parse({"-game", "x.win", "-unknown", "-noaudio", "-oldexec",
                                     "-output", "err.log", "-record"});
  EXPECT_EQ(c.game, "x.win");
  EXPECT_EQ(c.output, "err.log");
  EXPECT_TRUE(c.noAudio);
  EXPECT_TRUE(c.oldExec);
  EXPECT_FALSE(c.inAWindow);
  EXPECT_EQ(c.record, "");  // a value option at the end has no value to take
}

// The word after a value option is consumed whatever it looks like, so -noaudio becomes the game
// name and sets no flag.
TEST(CommandLine, AValueIsNeverReadAsAnOption) {
  CommandLine c = CommandLine_Parse({"-game", "-noaudio"});
  EXPECT_EQ(c.game, "-noaudio");
  EXPECT_FALSE(c.noAudio);
}
