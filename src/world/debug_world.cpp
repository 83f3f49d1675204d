/*
 * Writes instances, the object table and the running call into a buffer for the remote debugger.
 * The fields carry no tags, so the reader depends on their order and widths, and adding, dropping
 * or moving one shifts everything after it. Where entries are skipped, a count is reserved first
 * and patched once the entries are written. The call record ends with the instance record of its
 * self, which in turn ends with the variable list.
 */
#include "world/debug_world.h"

#include "core/buffer.h"
#include "core/debug_records.h"
#include "script/debug_code.h"
#include "script/breakpoints.h"
#include "script/code_object.h"
#include "script/vm.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/physics_module.h"

namespace {

// Event types the reply lists (the eleven of the event numbering; the table holds one more).
constexpr int32_t kDebugEventTypes = 11;

// Taking 64 bits lets signed and unsigned values share one helper; a negative number goes out as
// its two's complement, so -1 becomes 0xFFFFFFFF.
void U32(IBuffer* b, int64_t v) { b->WriteU32(static_cast<uint32_t>(v)); }
void F32(IBuffer* b, double v) { Debug_WriteF32(b, v); }

}  // namespace

void VM_WriteDebugInstance(IBuffer* b, const CInstance* i) {
  U32(b, i->id);
  U32(b, i->object_index);
  for (float f : {i->x, i->y, i->direction, i->friction, i->gravity, i->gravity_direction, i->hspeed,
                  i->vspeed, i->speed, i->xprevious, i->yprevious})
    F32(b, f);
  U32(b, i->sprite_index);
  F32(b, i->image_alpha);
  F32(b, i->image_angle);
  U32(b, i->image_blend);
  F32(b, i->image_index);
  // The cast is needed because the record takes a const instance and GetImageNumber is not a const
  // method.
  U32(b, const_cast<CInstance*>(i)->GetImageNumber());
  F32(b, i->image_speed);
  F32(b, i->image_xscale);
  F32(b, i->image_yscale);
  // Twenty-two fields come before the alarms and seven more follow before the physics block at 42,
  // so the layout holds with exactly twelve alarms, fields 23 to 34.
  for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) U32(b, i->alarm[a]);
  U32(b, i->path_index);
  F32(b, i->path_position);
  F32(b, i->path_positionprevious);
  U32(b, i->path_endaction);
  F32(b, i->path_scale);
  F32(b, i->path_speed);
  F32(b, i->path_orientation);
  // Fields 42 to 59: the physics body as its phy_ variables read it (angles in degrees); what
  // cannot be read, or an instance without a body, gives zeros of the same widths.
  struct PhysicsField {
    PhysicsVar var;
    // True sends the value as a float, false as an integer, which suits flags: 1.0 goes out as the
    // integer 1.
    bool real;
  };
  // Row order is the order on the wire.
  static constexpr PhysicsField kPhysicsFields[] = {
      {PhysicsVar::Active, false},          {PhysicsVar::FixedRotation, false},
      {PhysicsVar::AngularVelocity, true},  {PhysicsVar::LinearVelocityX, true},
      {PhysicsVar::LinearVelocityY, true},  {PhysicsVar::SpeedX, true},
      {PhysicsVar::SpeedY, true},           {PhysicsVar::PositionX, true},
      {PhysicsVar::PositionY, true},        {PhysicsVar::Rotation, true},
      {PhysicsVar::Bullet, false},          {PhysicsVar::ComX, true},
      {PhysicsVar::ComY, true},             {PhysicsVar::Dynamic, false},
      {PhysicsVar::Kinematic, false},       {PhysicsVar::Inertia, true},
      {PhysicsVar::Mass, true},             {PhysicsVar::Sleeping, false}};
  for (const PhysicsField& f : kPhysicsFields) {
    // Starts out zeroed so that freeing it below is valid even when the getter stores nothing.
    ScriptValue v{};
    const double d = PhysicsVariable_Get(f.var, const_cast<CInstance*>(i), -1, &v) ? v.real : 0;
    // The number has already been copied into d, so the value can be released on each round
    // whether or not the read succeeded.
    ScriptValue_Free(&v);
    if (f.real)
      F32(b, d);
    else
      U32(b, static_cast<int64_t>(d));
  }
  U32(b, i->timeline_index);
  U32(b, i->timeline_running ? 1 : 0);
  F32(b, i->timeline_speed);
  F32(b, i->timeline_position);
  U32(b, i->timeline_loop ? 1 : 0);
  // Instances with value slots keep no store, and one not made yet holds nothing: the list is
  // then count 0.
  VM_WriteDebugVariables(b, i->variable_list);
}

bool Debug_WriteInstanceById(IBuffer* buffer, int32_t id) {
  const CInstance* inst = InstanceHash::Find(id);
  if (inst == nullptr) return false;
  VM_WriteDebugInstance(buffer, inst);
  return true;
}

void Debug_WriteObjects(IBuffer* b) {
  // Object_Count includes slots without data, which are skipped, so the real count is known only
  // after the loop.
  const int32_t at = Debug_BeginCount(b);
  uint32_t count = 0;
  for (int32_t index = 0; index < Object_Count(); ++index) {
    const CObject* o = Object_Data(index);
    if (o == nullptr) continue;
    ++count;
    U32(b, index);
    // One bit for each flag: a solid, persistent, invisible object gives 1 + 4 = 5.
    U32(b, (o->Solid() ? 1 : 0) | (o->Visible() ? 2 : 0) | (o->Persistent() ? 4 : 0));
    U32(b, o->sprite_index);
    U32(b, o->mask_index);
    U32(b, o->depth);
    U32(b, o->parent_index);
    Debug_WriteString(b, o->name);
    for (int32_t type = 0; type < kDebugEventTypes; ++type) {
      const ObjectEventRow& row = o->events[type];
      // Every event type writes a count, 0 when it has no handlers, so the reader can step through
      // all eleven without a type number.
      const int32_t handlers = Debug_BeginCount(b);
      uint32_t n = 0;
      for (int32_t sub = 0; sub < row.count; ++sub) {
        const CEvent* e = row.events[sub];
        if (e == nullptr) continue;
        ++n;
        // Empty slots are skipped, so the subtype is written out; its place in the list would not
        // tell it.
        U32(b, sub);
        // A handler without code still takes a full entry, with index -1 sent as 0xFFFFFFFF.
        U32(b, e->code ? e->code->m_codeIndex : -1);
        U32(b, Debug_CodeIdentity(e->code));
        Debug_WriteString(b, e->code ? e->code->m_name : nullptr);
      }
      Debug_PatchU32(b, handlers, n);
    }
  }
  Debug_PatchU32(b, at, count);
}

void VM_WriteDebugCall(IBuffer* b) {
  const VMState* st = VM_RunningState();
  if (st == nullptr || st->code == nullptr) {
    // This one word is the whole reply when nothing runs, so a reader must check it before reading
    // further.
    U32(b, 0xFFFFFFFFu);
    return;
  }
  b->WriteU32(VM_CodeIdentity(st->code));
  U32(b, st->pc);
  // An absent self or other is sent as -4 in place of an id.
  U32(b, st->self ? st->self->id : -4);
  U32(b, st->other ? st->other->id : -4);
  VM_WriteDebugVariables(b, VM_LocalsView(st));
  if (st->self != nullptr) {
    VM_WriteDebugInstance(b, st->self);
  } else {
    // No self (a watch's evaluation instance is always present; this is defensive): an empty
    // record keeps the reply readable.
    CInstance none(0, 0, 0, 0);
    VM_WriteDebugInstance(b, &none);
  }
}
