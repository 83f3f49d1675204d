// One instance of an object type living in the current room: its built-in variables, its user
// variables (value slots or a variable store, never both), its links into the room's lists, and
// the pending-change lists that the game step applies after every stage.
//
// This header is the data model; the coupled setters, motion, paths and the saved-game record
// build on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/script_value.h"
#include "world/object_instance_node.h"

class CObject;
class CCode;
class CPhysicsObject;
class CVariableList;
class IBuffer;

constexpr int32_t INSTANCE_ALARM_COUNT = 12;

class alignas(64) CInstance final {
 public:
  // All fields to their construction values, the object's defaults when it exists (without
  // linking into its lists unless asked), then position and id, then the variable store: value slots when a
  // slot count is declared (Instance_SetSlotCount), else a variable store of its own.
  CInstance(float x, float y, int32_t id, int32_t objectIndex, bool link = false);
  ~CInstance();
  CInstance(const CInstance&) = delete;
  CInstance& operator=(const CInstance&) = delete;
  // Instances come from slabs (instance.cpp): made together they lie together, so the step's
  // walks read memory in order, and making or deleting one is a free-list step, not the heap's.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // ---- object binding (instance_motion.cpp) ----
  // Unlinks from the current object's lists when linked, stores the index (-1 becomes 0) and,
  // when the object exists, links (when asked) and takes its mask, depth, flags and sprite.
  void SetObject(int32_t objectIndex, bool link);
  // instance_change: takes the new object's settings now; the object lists and the depth order
  // follow when the stage ends (ApplyObjectChange).
  void ChangeObject(int32_t objectIndex);
  void ApplyObjectChange();
  // Links into / out of the object's instance lists (no-ops when already so).
  void LinkToObject();
  void UnlinkFromObject();
  // Takes over another instance's state (instance_copy, room copies, carried instances).
  void CopyFrom(const CInstance* source, bool link);

  // Saved-game record (room_save.cpp). Load reads into a freshly constructed instance and
  // never links it into its object's lists; false on input that is not whole and valid.
  void Save(IBuffer* buffer);
  bool Load(IBuffer* buffer);

  // ---- coupled setters ----
  void SetPosition(float nx, float ny) {
    if (nx == x && ny == y) return;
    x = nx;
    y = ny;
    bbox_dirty = true;
  }
  void SetSpriteIndex(int32_t n);
  void SetMaskIndex(int32_t n);
  void SetImageXScale(float s);
  void SetImageYScale(float s);
  void SetImageAngle(float a);
  void SetDirection(float d);
  void SetSpeed(float s);
  void SetHSpeed(float h);
  void SetVSpeed(float v);
  // depth: stored, and the instance is re-filed when the stage ends.
  void SetDepth(float d);
  int32_t GetAlarm(int32_t index) const;
  void SetAlarm(int32_t index, int32_t value);
  int32_t GetImageNumber() const;
  void SetPathPosition(float p);
  void SetPathPositionPrevious(float p);
  void SetPathSpeed(float s) { path_speed = s; }
  void AddMotion(float dir, float s);

  // ---- motion ----
  void ComputeBoundingBox();
  void EnsureBoundingBox() {
    if (bbox_dirty) ComputeBoundingBox();
  }
  void ApplyFrictionGravity();
  void StartPath(int32_t path, float speedValue, float scale, float orientation, bool relative,
                 int32_t endAction);
  // True when the end of the path was reached with a non-zero path speed.
  bool AdvancePath();
  // direction and speed from hspeed, vspeed; hspeed and vspeed from direction and speed.
  void ComputeDirectionSpeed();
  void ComputeHVSpeed();

  // ---- collision tests (collision.cpp): box first, masks when asked and precise ----
  bool CollisionPoint(float px, float py, bool precise);
  bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
  bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
  bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
  bool CollisionInstance(CInstance* other, bool precise);

  // Neither marked for destruction nor deactivated.
  bool IsActive() const { return !marked_destroyed && !deactivated; }
  // The value slot, or null when the instance has no slots or the slot is outside them.
  ScriptValue* Slot(int32_t slot) {
    return (value_slots && slot >= 0 && slot < value_slot_count) ? &value_slots[slot] : nullptr;
  }
  // The store of the instance's own variables, made at its first use; null for an instance with
  // value slots. Most instances never name a variable of their own, and an empty store (64
  // buckets) would be more than half of what each takes: many instances are made in less
  // memory, and so in less time. A store not made yet reads as an empty one.
  CVariableList* Variables() const;

  // Destroyed: skipped everywhere and deleted by the room's purge. Every change goes through
  // the setter, which keeps the count of marked instances the purge asks first.
  bool IsMarkedDestroyed() const { return marked_destroyed; }
  void SetMarkedDestroyed(bool on);

  // The fields every pass over the room reads come first, in two cache lines: the list walks,
  // the served test and the collision box in the first; the animation and motion state in the
  // second. The step walks all instances several times, so each line saved is one memory read
  // per instance and walk.

  // ---- first line: links, served test, box, own-object list node ----
  // (The drawing walks go from the deepest instance back over `prev`; `object` is read only for
  // instances that run an event, which touch further lines anyway.)
  CInstance* next = nullptr;  // links in the room's active or deactivated list
  CInstance* prev = nullptr;
  uint64_t creation_stamp = 0;
  bool bbox_dirty = true;
  bool visible = true;
  bool solid = false;
  bool persistent = false;

 private:
  bool marked_destroyed = false;

 public:
  bool deactivated = false;
  bool linked = false;  // in its object's instance lists
  bool timeline_running = false;
  int32_t bbox_left = 0, bbox_top = 0, bbox_right = 0, bbox_bottom = 0;
  // The node of its own object's instance list (its `prev` opens the second line).
  ObjectInstanceNode object_node;

  // ---- second line: animation and motion ----
  float x = 0, y = 0;
  int32_t sprite_index = -1;
  float image_index = 0;
  float image_speed = 1;
  float xprevious = 0, yprevious = 0;
  float path_position = 0, path_positionprevious = 0;
  int32_t path_index = -1;
  float friction = 0;
  float gravity = 0;
  float hspeed = 0, vspeed = 0;

  // ---- the rest ----
  CObject* object = nullptr;
  uint8_t change_lists = 0;  // bits of the change lists (InstanceList) that hold it
  bool destroy_started = false;
  bool carried_over = false;
  bool create_done = false;
  bool was_outside = false;
  float gravity_direction = 270;
  float speed = 0;
  float direction = 0;
  int32_t id = 0;
  int32_t object_index = 0;
  CPhysicsObject* physics_object = nullptr;

  // User variables. Slots are allocated once and never move: an array block records the value
  // that owns it by address.
  ScriptValue* value_slots = nullptr;
  int32_t value_slot_count = 0;

  float image_xscale = 1;
  float image_yscale = 1;
  float image_angle = 0;
  float image_alpha = 1;
  int32_t image_blend = 0xFFFFFF;
  int32_t mask_index = -1;
  bool precise = false;

  float xstart = 0, ystart = 0;

  int32_t alarm[INSTANCE_ALARM_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

  // The instance's own variables when it has no value slots; made at first use (see Variables).
  mutable CVariableList* variable_list = nullptr;

  float path_speed = 0;
  float path_scale = 1;
  float path_orientation = 0;
  int32_t path_endaction = 0;
  float path_xstart = 0, path_ystart = 0;

  int32_t timeline_index = -1;
  float timeline_position = 0;
  float timeline_speed = 1;
  bool timeline_loop = false;

  CCode* creation_code = nullptr;
  CObject* previous_object = nullptr;

  float depth = 0;
  float filed_depth = 0;

  // Where it sits in its object's lists (object.cpp): the list holding object_node (null when in
  // none) and the first of its family nodes.
  ObjectInstanceList* object_list = nullptr;
  ObjectFamilyNode* family_nodes = nullptr;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // one private flag; the layout is still plain
static_assert(sizeof(void*) != 8 || offsetof(CInstance, object_node.prev) == 64,
              "the first cache line of an instance holds the list walks, served test and box");
static_assert(sizeof(void*) != 8 || offsetof(CInstance, vspeed) + sizeof(float) <= 128,
              "the second cache line of an instance holds the animation and motion state");
#pragma GCC diagnostic pop

// A walk of a room's list reads each instance's first two lines, and the next instance is known
// only once the last one's line has come in. Instances made in a row lie in a row (slab order),
// so asking for the lines a few slots on in the walk's direction lets those reads overlap instead
// of waiting one by one; a wrong guess (a list shuffled by depth) costs only the read. A prefetch
// never faults, so the address may lie past the slab.
inline void Instance_PrefetchAhead(const CInstance* i, int direction) {
  constexpr long kAhead = 12;  // slots: a memory read's wait at the pace of the cheapest walks
  const uintptr_t at = reinterpret_cast<uintptr_t>(i) + uintptr_t(direction * kAhead * long(sizeof(CInstance)));
  __builtin_prefetch(reinterpret_cast<const void*>(at));
  __builtin_prefetch(reinterpret_cast<const void*>(at + 64));
}

// Instances marked destroyed and not yet deleted (anywhere). The purge walks only when some are.
int32_t Instance_MarkedCount();

// Shared state of instances (kept in the world's state).
extern uint64_t& EventStamp;
extern int32_t& LastInstanceId;

// The value-slot count that compiled game code declares for every instance (0 or less: none,
// instances keep a variable store). Set when the game data is loaded.
void Instance_SetSlotCount(int32_t count);
int32_t Instance_SlotCount();

// A growable list of instances without repeats: the object-change, depth-change and
// activation-change lists of the current stage. A stage may add every instance of the room (each
// setting its depth), so membership is a bit in the instance, not a search of the list: the bit
// is the list's own, given out when it is first used (a list past the eighth searches instead).
struct InstanceList {
  CInstance** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  uint8_t bit = 0;  // its bit in CInstance::change_lists; 0 until first used
};

// Index of the instance's entry, appended when new (room for 32 at first, then doubling).
int32_t InstanceList_AddUnique(InstanceList* list, CInstance* inst);
bool InstanceList_Contains(InstanceList* list, const CInstance* inst);
// Removes the instance's entry (later entries close up); false when absent.
bool InstanceList_Remove(InstanceList* list, CInstance* inst);
void InstanceList_Clear(InstanceList* list);  // count 0, storage kept
void InstanceList_Free(InstanceList* list);

extern InstanceList& ObjectChangeList;
extern InstanceList& DepthChangeList;
extern InstanceList& ActivationChangeList;
