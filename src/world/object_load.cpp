// OBJT: one record per object type (flags, physics settings, shape points, event table).
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "script/code_object.h"
#include "script/compiled_code.h"
#include "world/object.h"
#include "world/resource_load.h"

namespace {

// Returns false whatever happens, so a loader can log and fail in one statement with `return
// Bad(...)`. Without a general log the message is dropped, but the failure still goes back to the
// caller.
bool Bad(const char* what, uint32_t index) {
  if (Core_GeneralLog()) Core_GeneralLog()->Output("Bad game data: OBJT entry %u: %s\n", index, what);
  return false;
}

// Copies the terminator along with the text, hence n + 1 bytes. The text must not be null, and the
// buffer has to be released with QV_FREE, as Event_LoadActions does for a handler's text.
char* CopyText(const char* text) {
  size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(QV_ALLOC(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

// The record grows with the version: 32 fixed bytes, 36 more from version 6, 12 more from version
// 9, then the shape points and the event table. A false return can leave the object half filled.
bool LoadObject(CObject* o, const GameDataView& f, uint32_t at, uint32_t index, int32_t version,
                bool codeIsIndex) {
  uint32_t nameRef = 0;
  int32_t sprite = 0, depth = 0, parent = 0, mask = 0;
  uint32_t visible = 0, solid = 0, persistent = 0;
  const char* name = nullptr;
  if (!f.U32(at, &nameRef) || !f.String(nameRef, &name)) return Bad("name", index);
  if (!f.I32(at + 4, &sprite) || !f.U32(at + 8, &visible) || !f.U32(at + 12, &solid) ||
      !f.I32(at + 16, &depth) || !f.U32(at + 20, &persistent) || !f.I32(at + 24, &parent) ||
      !f.I32(at + 28, &mask))
    return Bad("record outside the file", index);
  o->Reset();
  o->SetName(name);
  // Bit 31 marks a sprite edited since the last build; bits 28-30 set mean a plain value.
  const uint32_t s = static_cast<uint32_t>(sprite);
  // 0x80000005 has bits 28-30 clear, so it loses bit 31 and becomes sprite 5; -1 has them set and
  // stays -1.
  o->sprite_index = (s & 0x70000000u) ? sprite : static_cast<int32_t>(s & 0x7FFFFFFFu);
  o->flags = (solid ? OBJECT_FLAG_SOLID : 0) | (visible ? OBJECT_FLAG_VISIBLE : 0) |
             (persistent ? OBJECT_FLAG_PERSISTENT : 0);
  o->depth = depth;
  // Just the index is stored here. The parent may come later in the list, so links wait until
  // Object_Load has inserted the whole table.
  o->parent_index = parent < 0 ? -1 : parent;
  o->mask_index = mask;
  uint32_t next = at + 32;
  if (version >= 6) {
    uint32_t physics = 0, sensor = 0, points = 0;
    if (!f.U32(at + 32, &physics) || !f.U32(at + 36, &sensor) || !f.I32(at + 40, &o->shape) ||
        !f.F32(at + 44, &o->density) || !f.F32(at + 48, &o->restitution) ||
        !f.I32(at + 52, &o->group) || !f.F32(at + 56, &o->linear_damping) ||
        !f.F32(at + 60, &o->angular_damping) || !f.U32(at + 64, &points))
      return Bad("physics fields outside the file", index);
    o->uses_physics = physics != 0;
    o->sensor = sensor != 0;
    next = at + 68;
    if (version >= 9) {
      uint32_t awake = 0, kinematic = 0;
      if (!f.F32(at + 68, &o->friction) || !f.U32(at + 72, &awake) || !f.U32(at + 76, &kinematic))
        return Bad("physics fields outside the file", index);
      o->awake = awake != 0;
      o->kinematic = kinematic != 0;
      next = at + 80;
    } else {
      o->friction = 0.2f;
      o->awake = true;
      o->kinematic = false;
    }
    // The product is taken in 64 bits: 0x20000001 points times 8 would wrap to 8 in 32 bits and
    // pass. This check also covers the point reads below, whose results are not tested.
    if (!f.Contains(next, uint64_t{points} * 8)) return Bad("shape points outside the file", index);
    if (points > 0) {
      o->shape_points = static_cast<ObjectShapePoint*>(QV_ALLOC(sizeof(ObjectShapePoint) * points));
      o->shape_point_count = static_cast<int32_t>(points);
      for (uint32_t p = 0; p < points; ++p) {
        f.F32(next + 8 * p, &o->shape_points[p].x);
        f.F32(next + 8 * p + 4, &o->shape_points[p].y);
      }
    }
    // With version 6 and three points the event table starts at at + 68 + 24, that is at + 92.
    next += points * 8;
  }
  std::vector<uint32_t> types;
  if (!f.List(next, f.Size(), &types)) return Bad("event table outside the file", index);
  if (types.size() > OBJECT_EVENT_TYPES && Core_GeneralLog())
    Core_GeneralLog()->Output("Object %s: %u event-type lists, only the first %d are read\n", name,
                         static_cast<unsigned>(types.size()), OBJECT_EVENT_TYPES);
  for (size_t t = 0; t < types.size() && t < OBJECT_EVENT_TYPES; ++t) {
    std::vector<uint32_t> entries;
    if (types[t] == 0) continue;
    if (!f.List(types[t], f.Size(), &entries)) return Bad("event list outside the file", index);
    for (uint32_t entry : entries) {
      uint32_t subtype = 0;
      if (!f.U32(entry, &subtype)) return Bad("event entry outside the file", index);
      // A subtype above 99999 is passed as -1, which AddEvent refuses with null. A repeated
      // subtype gets the same CEvent back, so its last entry wins.
      CEvent* e = o->AddEvent(static_cast<int32_t>(t), subtype > 99999 ? -1 : static_cast<int32_t>(subtype));
      if (!e) return Bad("event subtype above 99999", index);
      if (const char* why = Event_LoadActions(e, f, entry + 4, codeIsIndex)) {
        const std::string what = std::string("Object.") + name + "." + Event_ShortName(static_cast<int32_t>(t), static_cast<int32_t>(subtype)) +
                                 "." + std::to_string(subtype) + ": " + why;
        return Bad(what.c_str(), index);
      }
    }
  }
  return true;
}

}  // namespace

bool World_CodeIsIndex() { return GameData_BytecodeMode() || Code_NativeMode(); }

// Native mode compares against the upper bound alone, so the caller must rule out negative indices
// first, as Event_LoadActions does.
bool World_IndexHasCode(int32_t codeIndex) {
  return Code_NativeMode() ? codeIndex < Code_CompiledCount() : GameData_Code(codeIndex) != nullptr;
}

// Returns null on success and the reason on failure. The list is read before the old code and text
// are released, so an unreadable list leaves the handler as it was.
const char* Event_LoadActions(CEvent* e, const GameDataView& f, uint32_t listOffset, bool codeIsIndex) {
  constexpr const char* kOutside = "action outside the file";
  std::vector<uint32_t> actions;
  if (!f.List(listOffset, f.Size(), &actions)) return kOutside;
  delete e->code;
  e->code = nullptr;
  QV_FREE(e->text);
  e->text = nullptr;
  // The CEvent stays in its row with null code, so look-up still finds it and an empty handler
  // hides the parent's.
  if (actions.empty()) return nullptr;  // a handler without code
  const uint32_t action = actions[0];
  uint32_t textRef = 0;
  const char* text = nullptr;
  if (!f.U32(action + 60, &textRef) || !f.String(textRef, &text)) return kOutside;
  if (codeIsIndex) {
    int32_t codeIndex = -1;
    if (!f.I32(action + 32, &codeIndex)) return kOutside;
    // An action whose text was never compiled would run nothing.
    if (codeIndex < 0 && text != nullptr && *text != '\0') return "code text without bytecode (code index -1)";
    if (codeIndex >= 0 && !World_IndexHasCode(codeIndex)) return "its code index names no code entry";
    if (codeIndex >= 0) e->code = new CCode(codeIndex, false);
    return nullptr;
  }
  if (text) {
    e->text = CopyText(text);
    e->code = new CCode(e->text, false);
  }
  return nullptr;
}

bool Object_Load(const GameDataView& f, const GameDataChunk& chunk) {
  Object_Init();
  std::vector<uint32_t> entries;
  if (!f.List(chunk.offset, chunk.offset + chunk.length, &entries)) return Bad("list", 0);
  const int32_t version = GameData_Header().version;
  const bool codeIsIndex = World_CodeIsIndex();
  for (uint32_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == 0) continue;
    auto* o = new CObject();
    // The object goes into the table before it is filled, so the failure path leaves it to
    // Object_Init and deletes nothing here.
    Object_Insert(static_cast<int32_t>(i), o);
    if (!LoadObject(o, f, entries[i], i, version, codeIsIndex)) {
      Object_Init();
      return false;
    }
  }
  // Zero entries are skipped but still counted, so later objects keep their indices and loops up
  // to the count must expect null objects.
  Object_SetCount(static_cast<int32_t>(entries.size()));
  Object_LinkParents();
  return true;
}
