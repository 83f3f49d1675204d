// Object types: the template of instances (sprite, mask, depth, flags, parent, physics settings,
// event handlers by type and subtype) with the lists of their live instances, and the object
// table, a 512-bucket hash keyed by object index.
#pragma once

#include <cstdint>

#include "world/object_instance_node.h"

class CCode;
class CInstance;

constexpr int32_t OBJECT_EVENT_TYPES = 12;
constexpr int32_t OBJECT_HASH_BUCKETS = 512;

enum : uint32_t {
  OBJECT_FLAG_SOLID = 1u << 0,
  OBJECT_FLAG_VISIBLE = 1u << 1,
  OBJECT_FLAG_PERSISTENT = 1u << 2,
};

// One event handler: its code object and the code text (empty for compiled code). An event
// without code still shadows its parent's.
class CEvent {
 public:
  virtual ~CEvent();
  // Compiles text code under the object's and event's name; bytecode needs nothing.
  bool Compile(const char* objectName, int32_t type, int32_t subtype);
  // Runs the code with (self, other); errors are reported, not returned.
  void Execute(CInstance* self, CInstance* other);
  CCode* code = nullptr;  // owned
  char* text = nullptr;   // owned, may be null
};

struct ObjectEventRow {
  int32_t count = 0;          // subtypes covered
  CEvent** events = nullptr;  // indexed by subtype, null where there is no handler
};

struct ObjectShapePoint {
  float x, y;
};

class CObject {
 public:
  CObject();
  ~CObject();
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  // Sprite, parent and mask -1, depth 0, visible only, no parent object, no events; the instance
  // lists are left alone.
  void Reset();
  void SetName(const char* name);  // a copy; null or empty leaves no name

  bool Solid() const { return flags & OBJECT_FLAG_SOLID; }
  bool Visible() const { return flags & OBJECT_FLAG_VISIBLE; }
  bool Persistent() const { return flags & OBJECT_FLAG_PERSISTENT; }

  // List maintenance: the instance goes to the tail of this object's instance list (through the
  // node it carries) and of the family lists of this object and every ancestor. An instance sits
  // in one object's lists at most; removal takes it out of all of them, whichever object holds
  // it (nothing when none), in constant time for each list.
  void AddInstance(CInstance* inst);
  static void RemoveInstance(CInstance* inst);

  // The handler of this object's own table (no inheritance), or null.
  CEvent* GetOwnEvent(int32_t type, int32_t subtype) const;
  // The handler found through the parent chain (and, for collisions, through the other
  // object's ancestors); `found` receives the object whose table held it.
  CEvent* HasEvent(int32_t type, int32_t subtype, const CObject** found = nullptr) const;
  bool HasEventInherited(int32_t type, int32_t subtype) const { return HasEvent(type, subtype) != nullptr; }
  // Whether the index names this object's parent, grandparent, ... (not the object itself).
  bool HasAncestor(int32_t index) const;
  // The handler of (type, subtype), made empty when there is none (the row grows as needed).
  // Null for a type outside 0..11 or a subtype outside 0..99999.
  CEvent* AddEvent(int32_t type, int32_t subtype);
  // Compiles the handlers' code when the game carries text instead of bytecode.
  bool Prepare();

  uint32_t flags = OBJECT_FLAG_VISIBLE;
  int32_t sprite_index = -1;
  int32_t depth = 0;
  int32_t parent_index = -1;
  int32_t mask_index = -1;

  char* name = nullptr;  // owned
  int32_t index = 0;

  // Physics.
  bool uses_physics = false;
  bool sensor = false;
  int32_t shape = 0;
  float density = 0;
  float restitution = 0;
  int32_t group = 0;
  float linear_damping = 0;
  float angular_damping = 0;
  float friction = 0;
  bool awake = false;
  bool kinematic = false;
  int32_t shape_point_count = 0;
  ObjectShapePoint* shape_points = nullptr;  // owned

  CObject* parent = nullptr;
  ObjectEventRow events[OBJECT_EVENT_TYPES];

  ObjectInstanceList instances;  // this object's own live instances
  ObjectInstanceList family;     // with those of every descendant
};

// ---- the object table ----
// Empties the table (deleting every object) and sets the count to 0.
void Object_Init();
// Inserts an object under an index (the table takes it; a previous object there is deleted).
void Object_Insert(int32_t index, CObject* object);
CObject* Object_Data(int32_t index);  // null for an index that names no object
bool Object_Exists(int32_t index);
const char* Object_Name(int32_t index);  // "<undefined>" when none
int32_t Object_Count();
void Object_SetCount(int32_t count);
// Sets every object's parent object from its parent index (0..99999 and existing). A parent
// chain that comes back on itself is cut at the link that closes it (parent -1, logged). The
// family lists follow the new parents at Object_RefileFamilies: a walk over a family list may be
// under way (a handler setting a parent inside `with`), and nodes leave lists only between stages.
void Object_LinkParents();
// After parents changed: each linked instance leaves the family lists of objects no longer its
// ancestors and joins those of its new ones at their tails (objects in table order, each one's
// instances in its list's order); places in lists it keeps stay.
void Object_RefileFamilies();
void Object_Free();
// The first object in table order with that name (case-sensitive); -1 when none.
int32_t Object_Find(const char* name);
// A new empty object "__newobject<index>" at the end of the table; its index.
int32_t Object_Add();
// Deletes the object: its instances leave its lists, its children lose their parent link.
bool Object_Delete(int32_t index);
// Compiles every object's handlers (text games); false after the first failure.
bool Object_Prepare();
// A number that moves on whenever an inherited look-up could answer differently (handlers
// added, parents relinked, objects inserted or removed), so a pass may keep the handler it
// found for an object while the number stays.
// (Read for every instance a pass serves: a load, not a call.)
extern const uint32_t& ObjectHandlersVersion;
inline uint32_t Object_HandlersVersion() { return ObjectHandlersVersion; }
void Object_HandlersChanged();

// ---- per-event object lists, built at every game start ----
constexpr int32_t OBJECT_LIST_SUBTYPES = 256;
struct ObjectPair {
  int32_t first, second;  // lower index, higher index
};
void ObjectLists_Build();
void ObjectLists_BuildCollisionPairs();
void ObjectLists_Free();
// The objects that have or inherit (type, subtype), ascending; count 0 when none.
const int32_t* ObjectLists_Get(int32_t type, int32_t subtype, int32_t* count);
// Whether any object has or inherits an event of the type (any subtype listed).
bool ObjectLists_AnyOfType(int32_t type);
const ObjectPair* ObjectLists_Pairs(int32_t* count);
