// A game saves in room 3 after visiting a persistent room, changes its state, goes back to room 1
// and loads: after the next step the state dump equals the one of a run that stopped right after
// the save. A ds_map drives the script: containers are not part of saved games, so its counter
// runs on across the load.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/json_reader.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace {

using qvtest::On;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

qvpack::RoomInstance Placed(int32_t object, int32_t id, int32_t x) {
  qvpack::RoomInstance i;
  i.object = object;
  i.id = id;
  i.x = x;
  return i;
}

// Objects: 0 ctl (persistent), 1 thing, 2 mover. Rooms: 0 start, 1 keep (persistent, a thing),
// 2 unused, 3 three (two movers).
qvpack::GameData SavedGame() {
  qvpack::GameData g;
  g.header.gameName = "SavedGameRun";
  g.header.roomOrder = {0, 1, 2, 3};
  g.header.lastInstanceId = 100100;
  g.writeCode = false;
  g.objects.resize(3);
  qvpack::Object& ctl = g.objects[0];
  ctl.name = "ctl";
  ctl.persistent = true;
  On(&ctl, 0, 0, "global.m = ds_map_create(); ds_map_add(global.m, \"t\", 0); global.rs = 0; global.g = 0;");
  On(&ctl, 7, 4, "global.rs += 1;");
  On(&ctl, 7, 3, "ds_map_destroy(global.m);");
  On(&ctl, 3, 1,
     "var t; t = ds_map_find_value(global.m, \"t\") + 1; ds_map_replace(global.m, \"t\", t);"
     "if (t == 1) room_goto(1);"
     "if (t == 2) { with (1) x = 77; global.g = 5; room_goto(3); }"
     "if (t == 3) { score = 42; caption_lives = \"Hearts\"; with (2) { hp = x * 2; } instance_create(5, 6, 2); }"
     "if (t == 4) { score = 0; global.g = 9; with (2) instance_destroy(); room_goto(1); }"
     "if (t == 5) { with (1) x = 1; game_load(\"slot.sav\"); }");
  On(&ctl, 3, 2, "if (ds_map_find_value(global.m, \"t\") == 3) game_save(\"slot.sav\");");
  g.objects[1].name = "thing";
  g.objects[2].name = "mover";
  g.objects[2].depth = 4;

  g.rooms.resize(4);
  g.rooms[0].name = "start";
  g.rooms[0].instances = {Placed(0, 100001, 0)};
  g.rooms[1].name = "keep";
  g.rooms[1].persistent = true;
  g.rooms[1].instances = {Placed(1, 100002, 10)};
  g.rooms[2].name = "unused";
  g.rooms[3].name = "three";
  g.rooms[3].instances = {Placed(2, 100003, 30), Placed(2, 100004, 40)};
  return g;
}

std::string RunFor(const std::string& frames, const std::string& dump) {
  qvtest::WriteGameFile(SavedGame(), "saved_game.win");
  std::remove(dump.c_str());
  setenv("QV_STATE_DUMP", dump.c_str(), 1);
  setenv("QV_STOP_AFTER_FRAMES", frames.c_str(), 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "saved_game.win"});
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return qvtest::ReadTextFile(dump);
}

TEST(SavedGameRun, ALoadInAnotherRoomGivesBackTheStateOfTheSave) {
  const std::string atSave = RunFor("3", "at_save.json");
  ASSERT_NE(atSave.find("\"room\":3"), std::string::npos) << atSave;
  const std::string afterLoad = RunFor("6", "after_load.json");
  // The load is applied at the start of a step and that step goes on to animate: every
  // instance's frame stands one image_speed past the save's; everything else equals it.
  EXPECT_EQ(qvtest::JsonWithout(afterLoad, {"counters", "frame"}), qvtest::JsonWithout(atSave, {"counters", "frame"}));
  qvtest::JsonValue saved, loaded;
  ASSERT_TRUE(qvtest::ParseJson(atSave, &saved) && qvtest::ParseJson(afterLoad, &loaded));
  ASSERT_EQ(loaded["instances"].items.size(), saved["instances"].items.size());
  for (size_t i = 0; i < saved["instances"].items.size(); ++i)
    EXPECT_EQ(loaded["instances"].items[i]["frame"].Number(), saved["instances"].items[i]["frame"].Number() + 1) << i;
  // What the equality covers: room 3 with both movers (their variables) and the one made there,
  // the kept room with its thing at 77, the run-state values, and one room start per room
  // entered before the save (a load raises none).
  EXPECT_NE(afterLoad.find("\"id\":100003,\"object\":\"mover\",\"x\":30,\"y\":0,\"depth\":4,\"vars\":{\"hp\":60}"),
            std::string::npos) << afterLoad;
  EXPECT_NE(afterLoad.find("\"x\":5,\"y\":6"), std::string::npos) << afterLoad;
  EXPECT_NE(afterLoad.find("\"kept_rooms\":[{\"index\":1,\"instances\":[{\"id\":100002,\"object\":\"thing\",\"x\":77"),
            std::string::npos) << afterLoad;
  EXPECT_NE(afterLoad.find("\"score\":42"), std::string::npos) << afterLoad;
  EXPECT_NE(afterLoad.find("\"caption_lives\":\"Hearts\""), std::string::npos) << afterLoad;
  EXPECT_NE(afterLoad.find("\"rs\":3"), std::string::npos) << afterLoad;
  EXPECT_NE(afterLoad.find("\"g\":5"), std::string::npos) << afterLoad;
}

}  // namespace