// Run-time edits of room templates: new, duplicated and assigned templates own what they hold
// (freeing both never frees one thing twice), placed instances and tiles take the next ids, and
// a running room keeps the creation code its template replaced.
#include <gtest/gtest.h>

#include <cstring>

#include "core/error_report.h"
#include "script/code_object.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_main.h"
#include "world/run_state.h"

namespace {

class RoomTemplateEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    Run_EarlyInit();
    LastInstanceId = 100000;
    LastTileId = 10000000;
    // Template 0 as a loaded one: code by index, a placed instance with code, a stored tile.
    auto* t = new CRoom();
    t->SetName("hall");
    t->width = 800;
    t->creation_code = new CCode(-1, false);
    t->data = new RoomData();
    Room_Insert(0, t);
    Room_AddStoredInstance(0, 10.75f, 20, 0);
    t->data->instances[0].creation_code = new CCode(-1, false);
    RoomStoredTile tile;
    tile.width = 8;
    Room_AddStoredTile(0, tile);
  }
  void TearDown() override {
    Room_SetCurrent(nullptr);
    Room_Free();
    World_FreeAll();
    Error_ResetState();
  }
};

TEST_F(RoomTemplateEdit, CopiesOwnTheirRecordsAndCode) {
  EXPECT_EQ(Room_Template(0)->data->instances[0].id, 100001);
  EXPECT_EQ(Room_Template(0)->data->instances[0].x, 10);  // whole coordinates in the record
  EXPECT_EQ(Room_Add(), 1);
  EXPECT_STREQ(Room_Name(1), "__newroom1");
  EXPECT_EQ(Room_Duplicate(0), 2);
  EXPECT_EQ(Room_Duplicate(7), -1);
  const CRoom* copy = Room_Template(2);
  EXPECT_STREQ(Room_Name(2), "__newroom2");
  EXPECT_EQ(copy->width, 800);
  EXPECT_EQ(copy->data->instance_count, 0);  // a duplicate leaves the placed instances out
  EXPECT_EQ(copy->data->tile_count, 1);
  ASSERT_NE(copy->creation_code, nullptr);
  EXPECT_NE(copy->creation_code, Room_Template(0)->creation_code);

  EXPECT_TRUE(Room_Assign(1, 0));
  EXPECT_FALSE(Room_Assign(1, 9));
  const CRoom* assigned = Room_Template(1);
  EXPECT_STREQ(Room_Name(1), "__newroom1");  // the target keeps its name
  ASSERT_EQ(assigned->data->instance_count, 1);
  EXPECT_EQ(assigned->data->instances[0].id, 100001);
  EXPECT_NE(assigned->data->instances[0].creation_code, Room_Template(0)->data->instances[0].creation_code);
  EXPECT_EQ(Room_AddStoredInstance(1, 0, 0, 0), 100002);
  RoomStoredTile tile;
  EXPECT_EQ(Room_AddStoredTile(1, tile), 10000002);
  EXPECT_EQ(Room_AddStoredInstance(9, 0, 0, 0), -1);
  Room_ClearStoredInstances(0);
  EXPECT_EQ(Room_Template(0)->data->instance_count, 0);
  EXPECT_EQ(Room_Template(1)->data->instance_count, 2);
}

TEST_F(RoomTemplateEdit, ARunningRoomKeepsTheCodeItsTemplateReplaced) {
  CRoom running;
  running.CopyFrom(Room_Template(0), true);
  Room_SetCurrent(&running);
  CCode* shared = running.creation_code;
  ASSERT_NE(shared, nullptr);
  Room_SetCreationCode(0, "x = 1;");
  ASSERT_NE(Room_Template(0)->creation_code, nullptr);
  EXPECT_NE(Room_Template(0)->creation_code, shared);
  EXPECT_TRUE(Room_Template(0)->creation_code->m_compiled);
  EXPECT_EQ(running.creation_code->m_codeIndex, -1);  // still alive: retired, not freed
  // Text that does not compile leaves the room without creation code and says why.
  Room_SetCreationCode(0, "x = = ;");
  EXPECT_EQ(Room_Template(0)->creation_code, nullptr);
  EXPECT_NE(std::string(Error_LastText() ? Error_LastText() : "").find("COMPILATION ERROR in room script"),
            std::string::npos);
  Room_SetCreationCode(0, nullptr);
  EXPECT_EQ(Room_Template(0)->creation_code_text, nullptr);
  Room_SetCurrent(nullptr);
  running.Reset();
}

}  // namespace
