// The room and instance records of a saved game. Loading builds detached objects: nothing
// here touches InstanceHash, the objects' instance lists or the id counters, so a stream that
// turns out bad half-way is dropped by deleting what was built.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/variable_list.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/save_stream.h"

namespace {

// Fixed part of an instance record (fields 1-62, four bytes each) plus the smallest variable
// part (a count of zero).
constexpr int32_t kInstanceRecordMin = 62 * 4 + 4;
constexpr int32_t kTileRecordBytes = 14 * 4;

// Coordinates and depths order the drawing, place collisions and are turned into integers: a
// saved one that is not a finite number is damage, not state. (Resource indices are not checked
// here: scripts may set any index, and every use of one checks it.)
bool AllFinite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// The frame index picks a frame (wrapped round the sprite's frames) and moves by image_speed: a
// saved one must be a number an integer can hold.
bool FrameIndexInRange(float index) { return std::isfinite(index) && std::fabs(index) < 2147483648.0f; }

}  // namespace

// ---- stream helpers ----

char* SaveReader::Text() {
  char* text = nullptr;
  if (ok_ && !buffer_->TryReadString(&text)) ok_ = false;
  return text;
}

int32_t SaveReader::Count(int32_t minBytes) {
  const int32_t n = S32();
  if (!ok_) return 0;
  if (n < 0 || static_cast<int64_t>(n) * minBytes > buffer_->Remaining()) {
    ok_ = false;
    return 0;
  }
  return n;
}

double SaveReader::Get(int32_t type) {
  if (!ok_) return 0;
  ScriptValue v{};
  if (!buffer_->TryRead(type, &v)) {
    ok_ = false;
    return 0;
  }
  return v.real;
}

// ---- instances ----

void CInstance::Save(IBuffer* buffer) {
  EnsureBoundingBox();
  SaveWriter w(buffer);
  w.S32(id);
  w.Flag(deactivated);
  w.S32(object_index);
  w.S32(sprite_index);
  for (float f : {image_index, image_speed, image_xscale, image_yscale, image_angle, image_alpha}) w.F32(f);
  w.U32(static_cast<uint32_t>(image_blend));
  w.S32(mask_index);
  w.F32(depth);
  w.Flag(precise);
  for (float f : {x, y, xstart, ystart, xprevious, yprevious, direction, speed, friction, gravity_direction, gravity,
                  hspeed, vspeed})
    w.F32(f);
  for (int32_t v : {bbox_left, bbox_right, bbox_top, bbox_bottom}) w.S32(v);
  for (bool b : {visible, solid, persistent}) w.Flag(b);
  for (int32_t a : alarm) w.S32(a);
  w.Flag(marked_destroyed);
  w.S32(path_index);
  for (float f : {path_position, path_positionprevious, path_speed, path_scale, path_orientation}) w.F32(f);
  w.S32(path_endaction);
  w.F32(path_xstart);
  w.F32(path_ystart);
  w.S32(timeline_index);
  w.F32(timeline_position);
  w.F32(timeline_speed);
  w.Flag(timeline_running);
  w.Flag(timeline_loop);
  w.Flag(was_outside);
  if (!value_slots) {
    Variables()->Save(buffer);
  } else {
    w.S32(value_slot_count);
    for (int32_t i = 0; i < value_slot_count; ++i) ScriptValue_WriteToBuffer(&value_slots[i], buffer);
  }
}

bool CInstance::Load(IBuffer* buffer) {
  SaveReader r(buffer);
  id = r.S32();
  deactivated = r.Flag();
  const int32_t objectIndex = r.S32();
  // Every instance belongs to an object of this game: a record naming another is foreign.
  if (!r.ok() || !Object_Exists(objectIndex)) return false;
  SetObject(objectIndex, false);
  sprite_index = r.S32();
  for (float* f : {&image_index, &image_speed, &image_xscale, &image_yscale, &image_angle, &image_alpha}) *f = r.F32();
  image_blend = static_cast<int32_t>(r.U32());
  mask_index = r.S32();
  depth = r.F32();
  precise = r.Flag();
  for (float* f : {&x, &y, &xstart, &ystart, &xprevious, &yprevious, &direction, &speed, &friction, &gravity_direction,
                   &gravity, &hspeed, &vspeed})
    *f = r.F32();
  for (int32_t* v : {&bbox_left, &bbox_right, &bbox_top, &bbox_bottom}) *v = r.S32();
  for (bool* b : {&visible, &solid, &persistent}) *b = r.Flag();
  for (int32_t& a : alarm) a = r.S32();
  SetMarkedDestroyed(r.Flag());
  path_index = r.S32();
  for (float* f : {&path_position, &path_positionprevious, &path_speed, &path_scale, &path_orientation}) *f = r.F32();
  path_endaction = r.S32();
  path_xstart = r.F32();
  path_ystart = r.F32();
  timeline_index = r.S32();
  timeline_position = r.F32();
  timeline_speed = r.F32();
  timeline_running = r.Flag();
  timeline_loop = r.Flag();
  was_outside = r.Flag();
  if (!r.ok()) return false;
  if (!AllFinite({x, y, xstart, ystart, xprevious, yprevious, depth, image_xscale, image_yscale, image_angle,
                  image_speed, path_xstart, path_ystart}) ||
      !FrameIndexInRange(image_index))
    return false;
  bbox_dirty = true;
  create_done = true;  // a saved instance had its create event before it was saved
  if (!value_slots) return Variables()->Load(buffer);

  // Each value record takes at least its four-byte kind.
  const int32_t saved = r.Count(4);
  if (!r.ok()) return false;
  if (saved != value_slot_count && Core_GeneralLog())
    Core_GeneralLog()->Output("WARNING! game_load variable mismatch - unpredictable results!\n");
  for (int32_t i = 0; i < saved; ++i) {
    if (i < value_slot_count) {
      if (!ScriptValue_ReadFromBuffer(&value_slots[i], buffer)) return false;
      continue;
    }
    // Slots this game does not declare are read past, so the rest of the stream stays in step.
    ScriptValue surplus{};
    const bool ok = ScriptValue_ReadFromBuffer(&surplus, buffer);
    ScriptValue_Free(&surplus);
    if (!ok) return false;
  }
  return true;
}

// ---- rooms ----

void CRoom::Save(IBuffer* buffer) {
  SaveWriter w(buffer);
  w.Text(caption);
  w.S32(width);
  w.S32(height);
  w.S32(speed);
  w.Flag(persistent);
  w.U32(static_cast<uint32_t>(colour));
  w.Flag(show_colour);
  w.Text(creation_code_text);
  for (const RoomBackground& b : backgrounds) {
    w.Flag(b.visible);
    w.Flag(b.foreground);
    w.S32(b.index);
    w.F32(b.x);
    w.F32(b.y);
    w.Flag(b.htiled);
    w.Flag(b.vtiled);
    for (float f : {b.hspeed, b.vspeed, b.xscale, b.yscale}) w.F32(f);
    w.S32(b.blend);
    w.F32(b.alpha);
  }
  w.Flag(views_enabled);
  for (const RoomView& v : views) {
    w.Flag(v.visible);
    for (int32_t n : {v.xview, v.yview, v.wview, v.hview, v.xport, v.yport, v.wport, v.hport}) w.S32(n);
    w.F32(v.angle);
    for (int32_t n : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.object, v.surface}) w.S32(n);
  }
  // A template not yet entered holds no run-time tiles, only its stored count.
  const int32_t tiles_held = tiles ? tile_count : 0;
  w.S32(tiles_held);
  for (int32_t i = 0; i < tiles_held; ++i) {
    const RoomTile& t = tiles[i];
    w.F32(t.x);
    w.F32(t.y);
    for (int32_t n : {t.background, t.left, t.top, t.width, t.height}) w.S32(n);
    w.F32(t.depth);
    w.S32(t.id);
    w.F32(t.xscale);
    w.F32(t.yscale);
    w.S32(t.blend);
    w.F32(t.alpha);
    w.Flag(t.visible);
  }
  w.S32(active.count);
  for (CInstance* i = active.first; i; i = i->next) i->Save(buffer);
  w.S32(deactivated.count);
  for (CInstance* i = deactivated.first; i; i = i->next) i->Save(buffer);
}

namespace {

// A fresh, unlinked instance read from the stream; null (nothing left behind) on bad input.
CInstance* LoadInstance(IBuffer* buffer) {
  auto* inst = new CInstance(0, 0, 0, 0, false);
  if (inst->Load(buffer)) return inst;
  delete inst;
  return nullptr;
}

}  // namespace

bool CRoom::Load(IBuffer* buffer) {
  SaveReader r(buffer);
  QV_FREE(caption);
  caption = r.Text();
  width = r.S32();
  height = r.S32();
  speed = r.S32();
  persistent = r.Flag();
  colour = static_cast<int32_t>(r.U32());
  show_colour = r.Flag();
  QV_FREE(creation_code_text);
  creation_code_text = r.Text();
  for (RoomBackground& b : backgrounds) {
    b.visible = r.Flag();
    b.foreground = r.Flag();
    b.index = r.S32();
    b.x = r.F32();
    b.y = r.F32();
    b.htiled = r.Flag();
    b.vtiled = r.Flag();
    for (float* f : {&b.hspeed, &b.vspeed, &b.xscale, &b.yscale}) *f = r.F32();
    b.blend = r.S32();
    b.alpha = r.F32();
  }
  views_enabled = r.Flag();
  for (RoomView& v : views) {
    v.visible = r.Flag();
    for (int32_t* n : {&v.xview, &v.yview, &v.wview, &v.hview, &v.xport, &v.yport, &v.wport, &v.hport}) *n = r.S32();
    v.angle = r.F32();
    for (int32_t* n : {&v.hborder, &v.vborder, &v.hspeed, &v.vspeed, &v.object, &v.surface}) *n = r.S32();
  }
  const int32_t tileCount = r.Count(kTileRecordBytes);
  if (!r.ok()) return false;
  if (tileCount > 0) {
    tiles = static_cast<RoomTile*>(QV_ALLOC(sizeof(RoomTile) * static_cast<size_t>(tileCount)));
    tile_capacity = tileCount;
  }
  // Tiles keep their saved ids; LastTileId comes from the enclosing stream.
  for (int32_t i = 0; i < tileCount && r.ok(); ++i) {
    RoomTile t;
    t.x = r.F32();
    t.y = r.F32();
    for (int32_t* n : {&t.background, &t.left, &t.top, &t.width, &t.height}) *n = r.S32();
    t.depth = r.F32();
    t.id = r.S32();
    t.xscale = r.F32();
    t.yscale = r.F32();
    t.blend = r.S32();
    t.alpha = r.F32();
    t.visible = r.Flag();
    if (r.ok() && !AllFinite({t.x, t.y, t.depth, t.xscale, t.yscale})) return false;
    tiles[tile_count++] = t;
  }
  const int32_t activeCount = r.Count(kInstanceRecordMin);
  for (int32_t k = 0; k < activeCount && r.ok(); ++k) {
    CInstance* inst = LoadInstance(buffer);
    if (!inst) return false;
    // Saved in ascending filed depth, so filing is an append unless depths changed unfiled.
    if (!active.last || active.last->filed_depth <= inst->depth) {
      inst->filed_depth = inst->depth;
      RoomInstanceList_Append(&active, inst);
    } else {
      InsertByDepth(inst);
    }
  }
  const int32_t deactivatedCount = r.Count(kInstanceRecordMin);
  for (int32_t k = 0; k < deactivatedCount && r.ok(); ++k) {
    CInstance* inst = LoadInstance(buffer);
    if (!inst) return false;
    RoomInstanceList_Append(&deactivated, inst);
  }
  return r.ok();
}
