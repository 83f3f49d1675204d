// The real runner with scripted dialog answers: a game queues three messages, a text input and
// a login in one step, and its dialog events arrive one step apart, in call order, with their
// maps.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace {

using qvtest::On;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

// The script counts steps in global.k and adds one entry per dialog event to global.t; the state
// dump brings that text out of the runner's process, so a single string comparison checks step,
// order and map contents.
TEST(DialogRun, AsyncDialogEventsArriveOnePerStepInCallOrder) {
  qvpack::GameData g;
  g.header.gameName = "Dialogs";
  g.header.roomOrder = {0};
  g.writeCode = false;
  g.objects.resize(1);
  qvpack::Object& ctl = g.objects[0];
  ctl.name = "ctl";
  On(&ctl, 0, 0, "global.t = \"\"; global.k = 0;");
  // All five requests go out while global.k is 1. Ending at 9 leaves steps 6 to 8 after the fifth
  // answer, where a surplus event would still show in the trace.
  On(&ctl, 3, 1,
     "global.k += 1;"
     "if (global.k == 1) { show_message_async(\"one\"); show_message_async(\"two\"); show_message_async(3);"
     " get_string_async(\"Name?\", \"\"); get_login_async(\"u\", \"p\"); }"
     "if (global.k == 9) game_end();");
  // An entry starts as step:id,status; the key checks add the input or login fields only when the
  // map has them.
  On(&ctl, 7, 63,
     "global.t += string(global.k) + \":\" + string(ds_map_find_value(async_load, \"id\")) + \",\""
     " + string(ds_map_find_value(async_load, \"status\"));"
     "if (ds_map_exists(async_load, \"value\")) global.t += \",\" + ds_map_find_value(async_load, \"result\")"
     " + \",\" + string(ds_map_find_value(async_load, \"value\"));"
     "if (ds_map_exists(async_load, \"username\")) global.t += \",\" + ds_map_find_value(async_load, \"username\")"
     " + \"/\" + ds_map_find_value(async_load, \"password\");"
     "global.t += \";\";");
  g.rooms.resize(1);
  g.rooms[0].name = "r";
  g.rooms[0].instances.resize(1);

  qvtest::WriteGameFile(g, "dialogs.win");
  // A dump left by an earlier run must not pass for this one's.
  std::remove("dialogs.json");
  setenv("QV_STATE_DUMP", "dialogs.json", 1);
  setenv("QV_STOP_AFTER_FRAMES", "100", 1);
  // One answer per dialog, in call order.
  setenv("QV_DIALOG_ANSWERS", "ok;ok;ok;ok=12abc;ok=bob|pw", 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "dialogs.win"});
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  unsetenv("QV_DIALOG_ANSWERS");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The fourth entry, 4:3,1,12abc,12, is step 4, id 3, status 1, the typed text and the number
  // taken from it.
  EXPECT_EQ(qvtest::JsonStringMember(qvtest::ReadTextFile("dialogs.json"), "t"), "1:0,1;2:1,1;3:2,1;4:3,1,12abc,12;5:4,4,bob/pw;") << r.output;
}

}  // namespace
