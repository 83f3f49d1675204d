/*
 * Keeps the object table and files instances under their objects. An instance sits in its object's
 * own list through the node it carries, and in the family list of that object and each ancestor
 * through separate nodes, chained from the instance. A change of parents takes two steps:
 * Object_LinkParents sets the pointers and marks the families stale, and Object_RefileFamilies
 * later moves the nodes. Changes to handlers, parents or table entries advance a version number,
 * so that look-ups kept elsewhere can be noticed as outdated.
 */
#include "world/object.h"

#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/qv_assert.h"

#include "core/memory_manager.h"
#include "core/script_value.h"
#include "script/code_object.h"
#include "world/instance.h"
#include "world/slab_pool.h"
#include "world/world_state.h"

CEvent::~CEvent() {
  delete code;
  QV_FREE(text);
}

CObject::CObject() = default;

CObject::~CObject() {
  Reset();
  // Its own instances leave every list they joined through it (the own nodes are theirs); the
  // rest of the family list is descendants' instances, whose chains lose the node.
  while (instances.head) RemoveInstance(instances.head->instance);
  for (ObjectInstanceNode* n = family.head; n;) {
    auto* node = static_cast<ObjectFamilyNode*>(n);
    n = n->next;
    // The chain is linked one way only, so the walk looks for the link that points at the node;
    // the first node and a later one are then cut out alike.
    ObjectFamilyNode** link = &node->instance->family_nodes;
    while (*link && *link != node) link = &(*link)->chain;
    if (*link) *link = node->chain;
    delete node;
  }
  // The nodes were deleted without being unlinked, so the list's head, tail and count are cleared
  // in one go.
  family = ObjectInstanceList{};
  QV_FREE(name);
}

// Name, index and both instance lists survive; the shape points and the handlers are freed, and
// each row goes back to count 0 with no array.
void CObject::Reset() {
  Object_HandlersChanged();
  flags = OBJECT_FLAG_VISIBLE;
  sprite_index = -1;
  depth = 0;
  parent_index = -1;
  mask_index = -1;
  parent = nullptr;
  uses_physics = sensor = awake = kinematic = false;
  shape = group = 0;
  density = restitution = linear_damping = angular_damping = friction = 0;
  QV_FREE(shape_points);
  shape_points = nullptr;
  shape_point_count = 0;
  for (ObjectEventRow& row : events) {
    for (int32_t s = 0; s < row.count; ++s) delete row.events[s];
    QV_FREE(row.events);
    row = ObjectEventRow{};
  }
}

void CObject::SetName(const char* text) {
  QV_FREE(name);
  name = (text && *text) ? String_Duplicate(text) : nullptr;
}

void* ObjectFamilyNode::operator new(std::size_t) { return SlabPool<ObjectFamilyNode, 1024>::Get().Take(); }

void ObjectFamilyNode::operator delete(void* p) {
  if (p) SlabPool<ObjectFamilyNode, 1024>::Get().Give(p);
}

namespace {

void AppendNode(ObjectInstanceList& list, ObjectInstanceNode* node) {
  node->next = nullptr;
  node->prev = list.tail;
  if (list.tail)
    list.tail->next = node;
  else
    list.head = node;
  list.tail = node;
  ++list.count;
}

// The node must be in the given list: where it has no neighbour, that list's head or tail is
// changed instead, and its count drops in any case.
void UnlinkNode(ObjectInstanceList& list, ObjectInstanceNode* n) {
  (n->prev ? n->prev->next : list.head) = n->next;
  (n->next ? n->next->prev : list.tail) = n->prev;
  n->next = n->prev = nullptr;
  --list.count;
}

// A new family node for the instance at the list's tail; `link` is where the chain takes it.
ObjectFamilyNode* JoinFamily(ObjectInstanceList& list, CInstance* inst, ObjectFamilyNode** link) {
  // The node goes into the chain in front of whatever the link held. Callers carry on from the new
  // node's own chain field, which keeps the chain in the order object, parent, grandparent.
  auto* node = new ObjectFamilyNode();
  node->instance = inst;
  node->list = &list;
  node->chain = *link;
  *link = node;
  AppendNode(list, node);
  return node;
}

// Ancestors by parent object; bounded so that a parent cycle cannot loop for ever.
template <typename Visit>
void ForSelfAndAncestors(CObject* o, Visit visit) {
  for (int32_t guard = 0; o && guard < 100000; ++guard, o = o->parent) visit(o);
}

// Whether the instance's family nodes are those of the object and its ancestors, in order.
bool FamilyChainMatches(const CInstance* inst, CObject* object) {
  const ObjectFamilyNode* n = inst->family_nodes;
  bool same = true;
  ForSelfAndAncestors(object, [&](CObject* o) {
    // A chain that is too short fails here when its nodes run out; one that is too long leaves a
    // node over, which the final test catches.
    same = same && n && n->list == &o->family;
    if (n) n = n->chain;
  });
  return same && !n;
}

// The instance's family nodes made those of the object and its ancestors: a node in a list it
// keeps stays where it is, a new ancestor's list gets one at its tail, a former one's loses it.
void RefileFamily(CInstance* inst, CObject* object) {
  // The old chain is detached whole, and each ancestor takes its node back out of it. With old
  // lists A, B, C and new ancestors A, D, C, the nodes of A and C are reused, D gets a new one,
  // and B's is left over to be unlinked and deleted.
  ObjectFamilyNode* old = inst->family_nodes;
  inst->family_nodes = nullptr;
  ObjectFamilyNode** link = &inst->family_nodes;
  ForSelfAndAncestors(object, [&](CObject* o) {
    ObjectFamilyNode** kept = &old;
    while (*kept && (*kept)->list != &o->family) kept = &(*kept)->chain;
    ObjectFamilyNode* node = *kept;
    if (node) {
      *kept = node->chain;
      node->chain = nullptr;
      *link = node;
    } else {
      node = JoinFamily(o->family, inst, link);
    }
    link = &node->chain;
  });
  while (old) {
    ObjectFamilyNode* next = old->chain;
    UnlinkNode(*old->list, old);
    delete old;
    old = next;
  }
}

ObjectTableState& Table() { return World_State().objects; }

ObjectNode* FindNode(int32_t index) {
  // The mask works as a remainder because the bucket count is a power of two: index 513 lands in
  // bucket 1, together with index 1.
  for (ObjectNode* n = Table().buckets[index & (OBJECT_HASH_BUCKETS - 1)]; n; n = n->next)
    if (n->key == index) return n;
  return nullptr;
}

}  // namespace

void Object_HandlersChanged() { ++Table().handlersVersion; }

void CObject::AddInstance(CInstance* inst) {
  QV_ASSERT(!inst->object_list && !inst->family_nodes, "an instance joins an object's lists only when in none");
  inst->object_node.instance = inst;
  AppendNode(instances, &inst->object_node);
  inst->object_list = &instances;
  ObjectFamilyNode** link = &inst->family_nodes;
  // Each visit moves the link on to the chain field of the node just made, so the next ancestor is
  // appended behind it.
  ForSelfAndAncestors(this, [&](CObject* o) { link = &JoinFamily(o->family, inst, link)->chain; });
}

// The lists are found through the instance and its nodes, not through the parent pointers, so
// removal is right even after parents were relinked and before families are refiled. A second call
// finds nothing to do.
void CObject::RemoveInstance(CInstance* inst) {
  if (inst->object_list) UnlinkNode(*inst->object_list, &inst->object_node);
  inst->object_list = nullptr;
  for (ObjectFamilyNode* n = inst->family_nodes; n;) {
    ObjectFamilyNode* next = n->chain;
    UnlinkNode(*n->list, n);
    delete n;
    n = next;
  }
  inst->family_nodes = nullptr;
}

void Object_Init() {
  Object_Free();
}

void Object_Insert(int32_t index, CObject* object) {
  Object_HandlersChanged();
  if (object) object->index = index;
  if (ObjectNode* n = FindNode(index)) {
    // Inserting the same object again must not delete it. A replaced entry keeps its node, and so
    // its place in table order.
    if (n->object != object) delete n->object;
    n->object = object;
    return;
  }
  ObjectNode*& head = Table().buckets[index & (OBJECT_HASH_BUCKETS - 1)];
  auto* node = new ObjectNode{nullptr, nullptr, index, object};
  if (!head) {
    head = node;
  } else {
    // New nodes go to the end of the bucket, so objects sharing a bucket are walked in the order
    // they were inserted.
    ObjectNode* tail = head;
    while (tail->next) tail = tail->next;
    tail->next = node;
    node->prev = tail;
  }
}

CObject* Object_Data(int32_t index) {
  if (index < 0) return nullptr;
  ObjectNode* n = FindNode(index);
  return n ? n->object : nullptr;
}

bool Object_Exists(int32_t index) { return Object_Data(index) != nullptr; }

const char* Object_Name(int32_t index) {
  CObject* o = Object_Data(index);
  return (o && o->name) ? o->name : "<undefined>";
}

int32_t Object_Count() { return Table().count; }
void Object_SetCount(int32_t count) { Table().count = count; }

void Object_LinkParents() {
  Object_HandlersChanged();
  for (ObjectNode* head : Table().buckets) {
    for (ObjectNode* n = head; n; n = n->next) {
      CObject* o = n->object;
      if (!o) continue;
      int32_t p = o->parent_index;
      CObject* parent = (p >= 0 && p <= 99999) ? Object_Data(p) : nullptr;
      // Only a real change marks the families stale, which lets Object_RefileFamilies return at
      // once after a relink that altered nothing.
      if (parent != o->parent) Table().familiesStale = true;
      o->parent = parent;
    }
  }
  // A chain that comes back on itself would make every inherited look-up loop: the link that
  // closes the cycle is dropped.
  for (ObjectNode* head : Table().buckets) {
    for (ObjectNode* n = head; n; n = n->next) {
      CObject* o = n->object;
      if (!o) continue;
      std::vector<CObject*> seen{o};
      // With A's parent B and B's parent A, the walk from A records A and B, then finds that B's
      // parent is already recorded: B loses its link and A keeps its own. An object that is its
      // own parent is cut at the first step.
      for (CObject* c = o; c->parent; c = c->parent) {
        if (std::find(seen.begin(), seen.end(), c->parent) != seen.end()) {
          if (Core_GeneralLog())
            Core_GeneralLog()->Output("Object %s: parent %s closes a parent cycle; link dropped\n",
                                 c->name ? c->name : "", c->parent->name ? c->parent->name : "");
          c->parent = nullptr;
          // The index is cleared with the pointer, or the next relink would bring the cycle back.
          c->parent_index = -1;
          Table().familiesStale = true;
          break;
        }
        seen.push_back(c->parent);
      }
    }
  }
}

void Object_RefileFamilies() {
  if (!Table().familiesStale) return;
  // The walk below follows the objects' own lists, while refiling touches only family nodes, so
  // the list being walked does not change.
  Table().familiesStale = false;
  for (ObjectNode* head : Table().buckets)
    for (ObjectNode* n = head; n; n = n->next)
      if (CObject* o = n->object)
        for (ObjectInstanceNode* i = o->instances.head; i; i = i->next)
          if (!FamilyChainMatches(i->instance, o)) RefileFamily(i->instance, o);
}

int32_t Object_Find(const char* name) {
  if (!name) return -1;
  for (ObjectNode* head : Table().buckets)
    for (ObjectNode* n = head; n; n = n->next)
      if (n->object && n->object->name && std::strcmp(n->object->name, name) == 0) return n->key;
  return -1;
}

int32_t Object_Add() {
  // The count serves as the next free index. Object_Delete does not lower it, so a deleted
  // object's index is not handed out again here.
  int32_t index = Table().count;
  auto* o = new CObject();
  std::string name = "__newobject" + std::to_string(index);
  o->SetName(name.c_str());
  Object_Insert(index, o);
  ++Table().count;
  return index;
}

bool Object_Delete(int32_t index) {
  Object_HandlersChanged();
  ObjectNode* n = index >= 0 ? FindNode(index) : nullptr;
  if (!n) return false;
  (n->prev ? n->prev->next : Table().buckets[index & (OBJECT_HASH_BUCKETS - 1)]) = n->next;
  if (n->next) n->next->prev = n->prev;
  // Children still point at the object until the relink below, which compares that old pointer but
  // does not follow it. They keep their parent index, so a later object under the same index
  // becomes their parent at the next relink.
  delete n->object;
  delete n;
  Object_LinkParents();  // its children's parent links go with it
  return true;
}

bool Object_Prepare() {
  if (Core_GeneralLog()) Core_GeneralLog()->Output("Preparing %d objects:\n", Table().count);
  for (ObjectNode* head : Table().buckets) {
    for (ObjectNode* n = head; n; n = n->next) {
      if (!n->object) continue;
      if (Core_GeneralLog()) Core_GeneralLog()->Output("\tObjects %d: %s\n", n->key, Object_Name(n->key));
      if (!n->object->Prepare()) return false;
    }
  }
  // Links are made only after every object was prepared; a failure returns before this.
  Object_LinkParents();
  return true;
}

void Object_Free() {
  Object_HandlersChanged();
  for (ObjectNode*& head : Table().buckets) {
    ObjectNode* n = head;
    while (n) {
      ObjectNode* next = n->next;
      // Objects can go in any order: each destructor takes its family nodes out of the instances'
      // chains, so no chain is left pointing at a deleted object's list.
      delete n->object;
      delete n;
      n = next;
    }
    head = nullptr;
  }
  Table().count = 0;
  Table().familiesStale = false;
}
