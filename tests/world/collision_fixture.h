// A current room with objects, instances and sprites from the sprite table (their masks drawn
// as rows of '#' and '.'), for the collision, placement and motion tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/script_value.h"
#include "data/sprite.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_resources.h"

// Tests build a scene from the bottom up: a sprite first, then an object that uses it, then
// instances of that object in the room. The collision code learns frames and boxes through the
// resource queries installed in SetUp, which read the sprite table live, so a sprite added later
// in a test is seen at once.
class CollisionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Object_Init();
    Sprite_Init();
    // Static, so the address passed on below stays valid between tests.
    static const WorldResourceQueries queries{
        [](int32_t s) { return Sprite_Exists(s) ? Sprite_Data(s)->frameCount : -1; },
        [](int32_t s, WorldSpriteBox* out) {
          // An unknown sprite answers false and leaves the output box untouched.
          if (!Sprite_Exists(s)) return false;
          const CSprite* sp = Sprite_Data(s);
          *out = WorldSpriteBox{sp->bbox.left, sp->bbox.top, sp->bbox.right, sp->bbox.bottom,
                                sp->xOrigin,   sp->yOrigin, sp->precise};
          return true;
        },
        nullptr, nullptr};
    World_SetResourceQueries(&queries);
    room.width = 640;
    room.height = 480;
    Room_SetCurrent(&room);
  }
  void TearDown() override {
    Room_SetCurrent(nullptr);
    room.Reset();
    // The hash and the three change lists outlive the room, so they are emptied along with it;
    // entries left over would reach into the next test.
    InstanceHash::Clear();
    InstanceList_Free(&ObjectChangeList);
    InstanceList_Free(&DepthChangeList);
    InstanceList_Free(&ActivationChangeList);
    World_SetResourceQueries(nullptr);
    Sprite_Init();
    Object_Free();
  }

  // A sprite of the rows' size with its origin at the top-left; masks only when precise.
  int32_t AddSprite(const std::vector<std::string>& rows, bool precise) {
    // The rows must not be empty and must all be as long as the first, whose length gives the
    // width.
    const int32_t index = Sprite_CreateEmpty();
    CSprite* s = Sprite_Data(index);
    s->width = static_cast<int32_t>(rows[0].size());
    s->height = static_cast<int32_t>(rows.size());
    s->frameCount = 1;
    // The box edges are inclusive: a sprite 10 wide has its right edge at 9.
    s->bbox = SpriteBox{0, 0, s->width - 1, s->height - 1};
    s->precise = precise;
    if (precise) {
      std::vector<uint8_t> mask = s->EmptyMask();
      for (int32_t y = 0; y < s->height; ++y)
        for (int32_t x = 0; x < s->width; ++x)
          if (rows[y][x] == '#') s->SetMaskSolid(&mask, x, y);
      s->masks.push_back(mask);
      s->masksPresent = true;
    }
    return index;
  }
  // A solid block sprite of w x h without masks.
  int32_t AddBlock(int32_t w, int32_t h) { return AddSprite(std::vector<std::string>(h, std::string(w, '#')), false); }

  // Parents are linked again after each insert, so a child can name a parent added before it. The
  // table keeps the object; the pointer returned is for further changes.
  CObject* AddObject(int32_t index, int32_t sprite = -1, bool solid = false, int32_t parent = -1) {
    auto* o = new CObject();
    o->sprite_index = sprite;
    o->parent_index = parent;
    if (solid) o->flags |= OBJECT_FLAG_SOLID;
    Object_Insert(index, o);
    Object_LinkParents();
    return o;
  }
  CInstance* Make(int32_t object, float x, float y) { return room.CreateInstance(x, y, object); }

  // Runs a registered built-in with self and other.
  double Call(const char* name, CInstance* self, std::vector<double> args, CInstance* other = nullptr) {
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Lookup(name, &id)) << name;
    const BuiltinFunction* f = Code_Function_Get(id);
    // A name that is not registered has already failed the test above; -999 only gives the caller
    // a number to go on with.
    if (!f) return -999;
    std::vector<ScriptValue> raw;
    for (double d : args) raw.push_back(ScriptValue_Real(d));
    ScriptValue result{};
    f->routine(result, self, other, static_cast<int>(raw.size()), raw.data());
    // The number is copied out before the result is freed.
    const double r = result.real;
    ScriptValue_Free(&result);
    return r;
  }

  CRoom room;
};
