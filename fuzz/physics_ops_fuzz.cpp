// Random sequences of physics built-ins, phy_ variable writes and world steps in a room with a
// world and four instances: hostile reals (NaN, infinities, huge, zero, negative) and ids that
// name recent fixtures, instances and joints. The library's assertions are on, so any value
// that slipped past the checks would abort the run.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/script_value.h"
#include "core/variables.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/physics/physics_world.h"
#include "world/physics_module.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/world_hooks.h"

namespace {

// Hands out the fuzz bytes front to back. Reads past the end give 0 instead of failing, so an
// operation cut short by the input still completes, with zeros for its remaining choices.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Empty() const { return p_ >= end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  double Real(double id) {
    static const double kReals[] = {0, 1, -1, 0.5, 10, 100, -100, 1e9, 1e30, -1e30, 1e300, NAN, INFINITY, -INFINITY,
                                    1e-30, 3, 45, 8, 2, 0.001};
    const uint8_t b = Byte();
    // One byte picks the kind of number: below 20 it indexes the table, which has exactly 20
    // entries; 20 to 199 give id - 1 to id + 6, so byte 24 (24 % 8 = 0) gives id - 1; from 200 up,
    // the next eight bytes become the raw bits of a double, so any bit pattern can occur.
    if (b < 20) return kReals[b];
    if (b < 200) return id + (b % 8) - 1;  // near a recent id
    double d = 0;
    for (int i = 0; i < 8; ++i) reinterpret_cast<uint8_t*>(&d)[i] = Byte();
    return d;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

struct Setup {
  std::vector<int32_t> builtins;  // ids of the physics built-ins
  std::vector<std::string> variables;
};

// Runs its setup on the first call and returns the same lists afterwards. The built-ins must be
// registered before the table is scanned, because the ids are collected by matching the "physics_"
// prefix at the start of each name.
const Setup& Once() {
  static Setup s = [] {
    Setup out;
    InitPhysicsFunctions();
    Physics_Module();  // the worlds below are made here, not by a room
    Variable_RegisterAllBuiltIns();
    for (int32_t id = 0; id < Code_Function_Count(); ++id)
      if (const BuiltinFunction* f = Code_Function_Get(id); f && std::string(f->name).rfind("physics_", 0) == 0)
        out.builtins.push_back(id);
    out.variables = {"phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity",
                     "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y",
                     "phy_angular_damping", "phy_linear_damping", "phy_bullet", "phy_fixed_rotation", "phy_active"};
    WorldHooks hooks;
    Physics_FillWorldHooks(&hooks);
    World_SetHooks(hooks);
    return out;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Setup& s = Once();
  Object_Init();
  Object_Insert(0, new CObject());
  Object_SetCount(1);
  ObjectLists_BuildCollisionPairs();
  {
    CRoom room;
    room.speed = 30;
    room.physics_world = new CPhysicsWorld(0.1f, 30);
    room.physics_world->SetGravity(0, 10);
    Room_SetCurrent(&room);
    std::vector<CInstance*> inst;
    // The four instances of object 0 stand in a row at y 100, with x 100, 130, 160 and 190.
    for (int k = 0; k < 4; ++k) inst.push_back(room.CreateInstance(100.0f + 30 * k, 100, 0));
    Input in(data, size);
    double recent = 1;
    // Emptiness is tested only between operations, and 64 operations bound the time one input can
    // take.
    for (int ops = 0; ops < 64 && !in.Empty(); ++ops) {
      CInstance* self = inst[in.Byte() % inst.size()];
      const uint8_t what = in.Byte();
      // The byte splits three ways: 0 to 199 call a built-in, 200 to 239 write a variable, and 240
      // to 255 step the world.
      if (what < 200) {
        const BuiltinFunction* f = Code_Function_Get(s.builtins[what % s.builtins.size()]);
        std::vector<ScriptValue> args;
        for (int32_t a = 0; a < f->argCount; ++a) {
          const uint8_t pick = in.Byte() % 4;
          // About one argument in four is the id of a live instance, so that calls get past a
          // plain id lookup; the others come from Real.
          double v = pick == 0 ? inst[in.Byte() % inst.size()]->id : in.Real(recent);
          args.push_back(ScriptValue_Real(v));
        }
        ScriptValue result{};
        f->routine(result, self, inst[0], static_cast<int>(args.size()), args.data());
        // Keeps a plausible id for later arguments to land near. NaN fails both comparisons, so it
        // leaves the previous one in place.
        if (result.real > 0 && result.real < 1e6) recent = result.real;
        ScriptValue_Free(&result);
      } else if (what < 240) {
        ScriptValue v = ScriptValue_Real(in.Real(recent));
        const std::string& name = s.variables[in.Byte() % s.variables.size()];
        Variable_BuiltIn(Variable_LookupBuiltIn(name.c_str()))->setter(self, -1, &v);
      } else if (room.physics_world) {
        room.physics_world->Step(room.speed, false);
      }
    }
    // The room is a local of this block, so the current-room pointer is cleared before the room is
    // destroyed.
    Room_SetCurrent(nullptr);
  }
  // These run after the block has ended, when the room's destructor is done, and leave the object
  // tables empty for the next input's Object_Init.
  InstanceHash::Clear();
  Physics_FreeAll();
  ObjectLists_Free();
  Object_Free();
  return 0;
}
