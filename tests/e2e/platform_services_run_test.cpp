// The runner with the platform services wired: the built-ins answer from a game's code, the step
// hook runs every frame, "-debug" draws the profiler overlay, and the achievements cache file
// is written into the save area at the end.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

constexpr char kCreationCode[] =
    "show_debug_message(\"md5=\" + md5_string_utf8(\"abc\"));"
    "show_debug_message(\"b64=\" + base64_encode(\"Hi\"));"
    "show_debug_message(\"os_type=\" + string(os_type) + \" browser=\" + string(os_browser));"
    "show_debug_message(\"mplay=\" + string(mplay_init_ipx()));"
    "show_debug_message(\"focus=\" + string(window_has_focus()));"
    "show_debug_message(\"queue=\" + string(ds_type_queue));";

void WriteGame(const std::string& path) {
  qvpack::GameData g;
  g.header.gameName = "PlatformRun";
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "obj_probe";
  g.rooms.resize(1);
  g.rooms[0].name = "room_probe";
  qvpack::RoomInstance inst;
  inst.object = 0;
  inst.id = 100001;
  inst.creationCodeText = kCreationCode;
  g.rooms[0].instances.push_back(inst);
  qvtest::WriteGameFile(g, path);
}

TEST(PlatformServicesRun, BuiltinsAnswerAndTheCacheFileAppears) {
  namespace fs = std::filesystem;
  const fs::path cache = fs::path(std::getenv("XDG_DATA_HOME")) / "PlatformRun" / "playerachievementcache.dat";
  fs::remove(cache);
  WriteGame("platform_run.win");
  setenv("QV_STOP_AFTER_FRAMES", "30", 1);
  qvtest::RunResult run = qvtest::RunProgram({kRunner, "-game", "platform_run.win", "-debug"});
  unsetenv("QV_STOP_AFTER_FRAMES");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* line : {"md5=900150983cd24fb0d6963f7d28e17f72\n", "b64=SGk=\n", "os_type=0 browser=-1\n",
                           "mplay=0\n", "focus=1\n", "queue=4\n", "Nimbic..", "DPlay..",
                           "minFPS, maxFPS, avgFPS\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << " missing from\n" << run.output;
  ASSERT_TRUE(fs::exists(cache)) << run.output;
  EXPECT_EQ(fs::file_size(cache), 0u);
}

}  // namespace
