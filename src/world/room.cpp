// Rooms at run time: copies of templates, the depth-ordered instance list, activation, the
// purge of destroyed instances, background scrolling and tiles.
#include "world/room.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/memory_manager.h"
#include "core/qv_assert.h"
#include "core/script_value.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/world_hooks.h"

namespace {

RoomTile FromStored(const RoomStoredTile& s) {
  RoomTile t;
  t.x = static_cast<float>(s.x);
  t.y = static_cast<float>(s.y);
  t.background = s.background;
  t.left = s.left;
  t.top = s.top;
  t.width = s.width;
  t.height = s.height;
  t.depth = static_cast<float>(s.depth);
  t.id = s.id;
  t.xscale = s.xscale;
  t.yscale = s.yscale;
  t.blend = static_cast<int32_t>(s.colour & 0xFFFFFFu);
  t.alpha = static_cast<float>(s.colour >> 24) / 255.0f;
  t.visible = true;
  return t;
}

void SetTiles(CRoom* room, const RoomTile* from, int32_t count) {
  QV_FREE(room->tiles);
  room->tiles = nullptr;
  room->tile_count = room->tile_capacity = 0;
  if (count <= 0) return;
  room->tiles = static_cast<RoomTile*>(QV_ALLOC(sizeof(RoomTile) * static_cast<size_t>(count)));
  for (int32_t i = 0; i < count; ++i) room->tiles[i] = from[i];
  room->tile_count = room->tile_capacity = count;
}

// A template has no run-time tile array, only its stored tiles: make the array from them so
// that copies and additions never read entries that were not set.
void MaterializeTiles(CRoom* room) {
  if (room->tiles || !room->data) {
    if (!room->tiles) room->tile_count = 0;
    return;
  }
  const RoomData* d = room->data;
  room->tile_count = 0;
  if (d->tile_count <= 0) return;
  room->tiles = static_cast<RoomTile*>(QV_ALLOC(sizeof(RoomTile) * static_cast<size_t>(d->tile_count)));
  for (int32_t i = 0; i < d->tile_count; ++i) room->tiles[i] = FromStored(d->tiles[i]);
  room->tile_count = room->tile_capacity = d->tile_count;
}

void DeleteList(RoomInstanceList* list) {
  CInstance* i = list->first;
  while (i) {
    CInstance* next = i->next;
    Room_UnhashInstance(i);
    delete i;
    i = next;
  }
  *list = RoomInstanceList{};
}

bool Covers(const RoomTile& t, float px, float py) {
  return px >= t.x && px < t.x + t.width * t.xscale && py >= t.y && py < t.y + t.height * t.yscale;
}

// Files the instance after the last one, from the end back, whose filed depth is not above its
// depth (before all when none). Returns the instances walked past.
int32_t FileFromEnd(CRoom* room, CInstance* inst) {
  QV_ASSERT(!inst->prev && !inst->next && room->active.first != inst, "an instance is filed only out of every list");
  RoomInstanceList& active = room->active;
  int32_t walked = 0;
  CInstance* after = active.last;
  while (after && after->filed_depth > inst->depth) {
    after = after->prev;
    ++walked;
  }
  inst->filed_depth = inst->depth;
  if (!after) {
    inst->prev = nullptr;
    inst->next = active.first;
    (active.first ? active.first->prev : active.last) = inst;
    active.first = inst;
    ++active.count;
  } else if (!after->next) {
    RoomInstanceList_Append(&active, inst);
  } else {
    inst->prev = after;
    inst->next = after->next;
    after->next->prev = inst;
    after->next = inst;
    ++active.count;
  }
  return walked;
}

// The same order as filing the items one by one from the end, built by a stable sort of the items
// and one merge with the list: at equal depth the list's own instances come first, then the
// items in their order. That holds only while every depth is a number (a NaN stops the walk from
// the end wherever it stands): false, and nothing filed, when one is not.
bool MergeByDepth(CRoom* room, CInstance* const* items, int32_t count) {
  RoomInstanceList& active = room->active;
  for (int32_t k = 0; k < count; ++k)
    if (std::isnan(items[k]->depth)) return false;
  for (const CInstance* i = active.first; i; i = i->next)
    if (std::isnan(i->filed_depth)) return false;
  // Sorted by depth, then by their order: the keys sit together, so the sort reads no instance.
  struct Keyed {
    float depth;
    int32_t order;
    CInstance* instance;
  };
  std::vector<Keyed> sorted(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) sorted[static_cast<size_t>(k)] = {items[k]->depth, k, items[k]};
  std::sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
    return a.depth < b.depth || (a.depth == b.depth && a.order < b.order);
  });
  CInstance* listed = active.first;
  active = RoomInstanceList{};
  size_t k = 0;
  while (listed || k < sorted.size()) {
    CInstance* next;
    if (k < sorted.size() && (!listed || sorted[k].depth < listed->filed_depth)) {
      next = sorted[k++].instance;
      next->filed_depth = next->depth;
    } else {
      next = listed;
      listed = listed->next;
      next->prev = next->next = nullptr;
    }
    RoomInstanceList_Append(&active, next);
  }
  return true;
}

}  // namespace

void Room_UnhashInstance(CInstance* inst) { InstanceHash::RemoveInstance(inst->id, inst); }

CRoom::~CRoom() {
  Reset();
  QV_FREE(name);
}

void CRoom::Reset() {
  DeleteList(&active);
  DeleteList(&deactivated);
  if (physics_world && World_Hooks().physicsRoomFreed) World_Hooks().physicsRoomFreed(this);
  tile_cache = -1;
  QV_FREE(caption);
  caption = nullptr;
  speed = 30;
  width = 640;
  height = 480;
  persistent = false;
  colour = 0xC0C0C0;
  show_colour = true;
  for (RoomBackground& b : backgrounds) b = RoomBackground{};
  views_enabled = false;
  clear_display = false;
  for (RoomView& v : views) {
    int32_t surface = v.surface;
    v = RoomView{};
    v.surface = surface;
  }
  QV_FREE(creation_code_text);
  creation_code_text = nullptr;
  creation_code = nullptr;
  physics = false;
  gravity_x = gravity_y = 0;
  pixels_to_metres = 0;
  QV_FREE(to_create);
  to_create = nullptr;
  to_create_count = 0;
  data = nullptr;
  QV_FREE(tiles);
  tiles = nullptr;
  tile_count = tile_capacity = 0;
}

void CRoom::SetName(const char* text) {
  QV_FREE(name);
  name = String_Duplicate(text);
}

void CRoom::SetCaption(const char* text) {
  QV_FREE(caption);
  caption = String_Duplicate(text);
}

void CRoom::CopyFrom(const CRoom* source, bool fresh) {
  Reset();
  if (!source) return;
  caption = String_Duplicate(source->caption);
  width = source->width;
  height = source->height;
  speed = source->speed;
  persistent = source->persistent;
  colour = source->colour;
  show_colour = source->show_colour;
  creation_code_text = String_Duplicate(source->creation_code_text);
  creation_code = source->creation_code;
  physics = source->physics;
  gravity_x = source->gravity_x;
  gravity_y = source->gravity_y;
  pixels_to_metres = source->pixels_to_metres;
  if (World_Hooks().physicsRoomMade) World_Hooks().physicsRoomMade(this, source);
  for (int32_t i = 0; i < ROOM_BACKGROUNDS; ++i) backgrounds[i] = source->backgrounds[i];
  views_enabled = source->views_enabled;
  clear_display = source->clear_display;
  for (int32_t i = 0; i < ROOM_VIEWS; ++i) {
    int32_t surface = views[i].surface;
    views[i] = source->views[i];
    views[i].surface = surface;
  }
  data = source->data;
  if (fresh && data) {
    if (data->instance_count > 0)
      to_create = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * static_cast<size_t>(data->instance_count)));
    for (int32_t k = 0; k < data->instance_count; ++k) {
      const RoomStoredInstance& s = data->instances[k];
      if (s.object < 0) continue;
      auto* inst = new CInstance(static_cast<float>(s.x), static_cast<float>(s.y), s.id, s.object, true);
      inst->creation_code = s.creation_code;
      inst->SetImageXScale(s.xscale);
      inst->SetImageYScale(s.yscale);
      inst->image_blend = static_cast<int32_t>(s.colour & 0xFFFFFFu);
      inst->image_alpha = static_cast<float>(s.colour >> 24) / 255.0f;
      inst->SetImageAngle(s.angle);
      if (World_Hooks().physicsBodyMade) World_Hooks().physicsBodyMade(inst, this);
      InsertByDepth(inst);
      InstanceHash::Add(inst->id, inst);
      to_create[to_create_count++] = inst->id;
    }
    tile_count = 0;
    if (data->tile_count > 0) {
      tiles = static_cast<RoomTile*>(QV_ALLOC(sizeof(RoomTile) * static_cast<size_t>(data->tile_count)));
      for (int32_t i = 0; i < data->tile_count; ++i) tiles[i] = FromStored(data->tiles[i]);
      tile_count = tile_capacity = data->tile_count;
    }
    // Tiles added to the template at run time follow its stored ones.
    if (source->tiles && source->tile_count > 0) {
      const int32_t total = tile_count + source->tile_count;
      tiles = static_cast<RoomTile*>(QV_REALLOC(tiles, sizeof(RoomTile) * static_cast<size_t>(total)));
      for (int32_t i = 0; i < source->tile_count; ++i) tiles[tile_count + i] = source->tiles[i];
      tile_count = tile_capacity = total;
    }
  } else if (source->tiles) {
    SetTiles(this, source->tiles, source->tile_count);
  } else if (source->data) {
    // A template: its stored tiles stand for its run-time ones.
    data = source->data;
    MaterializeTiles(this);
  }
  for (CInstance* s = source->active.first; s; s = s->next) {
    auto* inst = new CInstance(s->x, s->y, s->id, s->object_index);
    inst->CopyFrom(s, true);
    InsertByDepth(inst);
    InstanceHash::Add(inst->id, inst);
  }
  for (CInstance* s = source->deactivated.first; s; s = s->next) {
    auto* inst = new CInstance(s->x, s->y, s->id, s->object_index);
    inst->CopyFrom(s, false);
    RoomInstanceList_Append(&deactivated, inst);
    InstanceHash::Add(inst->id, inst);
  }
}

// ---- instances ----

CInstance* CRoom::CreateInstance(float px, float py, int32_t objectIndex) {
  auto* inst = new CInstance(px, py, ++LastInstanceId, objectIndex, true);
  if (World_Hooks().physicsBodyMade) World_Hooks().physicsBodyMade(inst, this);
  InsertByDepth(inst);
  InstanceHash::Add(inst->id, inst);
  return inst;
}

// The active list ascends by filed depth, and an instance goes after every instance whose filed
// depth is not above its own. The walk starts at the end, where new instances of one depth (the
// common case: many of one object) land at once: filing them costs a constant each, not a walk
// over every instance before them.
void CRoom::InsertByDepth(CInstance* inst) { FileFromEnd(this, inst); }

void CRoom::InsertAllByDepth(CInstance* const* items, int32_t count) {
  // One by one while the walks stay short (most land near the end: depths that did not change,
  // or changed little); once they have cost about a walk of the whole list, the rest are merged
  // in, so a stage that gives every instance a new depth costs O(N log N), not O(N^2).
  int64_t budget = static_cast<int64_t>(active.count) + 64;
  int32_t k = 0;
  while (k < count && budget > 0) budget -= FileFromEnd(this, items[k++]);
  if (k < count && !MergeByDepth(this, items + k, count - k))
    while (k < count) FileFromEnd(this, items[k++]);
}

void CRoom::Unlink(CInstance* inst) { RoomInstanceList_Unlink(&active, inst); }

void CRoom::DeleteInstance(CInstance* inst) {
  Room_UnhashInstance(inst);
  // The flag may have changed in this stage: the list is the one that holds the instance.
  bool inDeactivated = false;
  for (CInstance* i = deactivated.first; i && !inDeactivated; i = i->next) inDeactivated = i == inst;
  RoomInstanceList_Unlink(inDeactivated ? &deactivated : &active, inst);
  delete inst;
}

void CRoom::PurgeDestroyed() {
  // Most steps destroy nothing: then there is nothing to look for.
  if (Instance_MarkedCount() == 0) return;
  for (RoomInstanceList* list : {&active, &deactivated}) {
    CInstance* i = list->first;
    while (i) {
      CInstance* next = i->next;
      if (i->IsMarkedDestroyed()) {
        Room_UnhashInstance(i);
        RoomInstanceList_Unlink(list, i);
        delete i;  // the destructor clears it from the change lists
      }
      i = next;
    }
  }
}

void CRoom::ApplyActivationChanges() {
  for (CInstance* i = deactivated.first; i;) {
    CInstance* next = i->next;
    if (!i->deactivated) {
      RoomInstanceList_Unlink(&deactivated, i);
      InsertByDepth(i);
      i->LinkToObject();
    }
    i = next;
  }
  for (CInstance* i = active.first; i;) {
    CInstance* next = i->next;
    if (i->deactivated) {
      RoomInstanceList_Unlink(&active, i);
      RoomInstanceList_Append(&deactivated, i);
      i->UnlinkFromObject();
    }
    i = next;
  }
}

void CRoom::FreeActiveInstances() { DeleteList(&active); }
void CRoom::FreeDeactivatedInstances() { DeleteList(&deactivated); }

void CRoom::ScrollBackgrounds() {
  for (RoomBackground& b : backgrounds) {
    b.x += b.hspeed;
    b.y += b.vspeed;
  }
}

// ---- tiles ----

int32_t CRoom::AddTile(const RoomTile& tile) {
  MaterializeTiles(this);
  if (tile_count >= tile_capacity) {
    int32_t grown = tile_count + 10;
    tiles = static_cast<RoomTile*>(QV_REALLOC(tiles, sizeof(RoomTile) * static_cast<size_t>(grown)));
    tile_capacity = grown;
  }
  tiles[tile_count] = tile;
  tiles[tile_count].id = ++LastTileId;
  tile_cache = tile_count;
  return tile_count++;
}

int32_t CRoom::FindTileIndex(int32_t id) {
  if (!tiles) return -1;
  if (tile_cache >= 0 && tile_cache < tile_count && tiles[tile_cache].id == id) return tile_cache;
  for (int32_t i = 0; i < tile_count; ++i)
    if (tiles[i].id == id) return tile_cache = i;
  return -1;
}

int32_t CRoom::FindTileAt(int32_t px, int32_t py, bool foreground) {
  if (!tiles) return -1;
  const float fx = static_cast<float>(px), fy = static_cast<float>(py);
  for (int32_t i = 0; i < tile_count; ++i) {
    const RoomTile& t = tiles[i];
    if ((foreground ? t.depth < 0 : t.depth >= 0) && Covers(t, fx, fy)) return tile_cache = i;
  }
  return -1;
}

void CRoom::DeleteTilesAt(int32_t px, int32_t py, bool foreground) {
  if (!tiles) return;
  const float fx = static_cast<float>(px), fy = static_cast<float>(py);
  for (int32_t i = tile_count - 1; i >= 0; --i) {
    const RoomTile& t = tiles[i];
    bool side = foreground ? t.depth <= 0 : t.depth >= 0;
    if (side && fx >= t.x && fx <= t.x + t.width * t.xscale && fy >= t.y && fy <= t.y + t.height * t.yscale)
      DeleteTile(i);
  }
}

void CRoom::DeleteTile(int32_t index) {
  if (!tiles || index < 0 || index >= tile_count) return;
  for (int32_t i = index + 1; i < tile_count; ++i) tiles[i - 1] = tiles[i];
  if (--tile_count == 0) ClearTiles();
}

void CRoom::ClearTiles() {
  QV_FREE(tiles);
  tiles = nullptr;
  tile_count = tile_capacity = 0;
  tile_cache = -1;
}

void CRoom::SortTiles() {
  if (!tiles) return;
  bool ordered = true;
  for (int32_t i = 0; i + 1 < tile_count; ++i) ordered = ordered && tiles[i].depth >= tiles[i + 1].depth;
  if (ordered) return;
  for (int32_t i = 1; i < tile_count; ++i) {
    RoomTile t = tiles[i];
    int32_t j = i;
    while (j > 0 && tiles[j - 1].depth < t.depth) {
      tiles[j] = tiles[j - 1];
      --j;
    }
    tiles[j] = t;
  }
}

// ---- list helpers ----

void RoomInstanceList_Append(RoomInstanceList* list, CInstance* inst) {
  QV_ASSERT(!inst->prev && !inst->next && list->first != inst, "an instance joins a list only out of every list");
  inst->prev = list->last;
  inst->next = nullptr;
  (list->last ? list->last->next : list->first) = inst;
  list->last = inst;
  ++list->count;
}

void RoomInstanceList_Unlink(RoomInstanceList* list, CInstance* inst) {
  QV_ASSERT(list->count > 0 && (inst->prev ? inst->prev->next == inst : list->first == inst) &&
                (inst->next ? inst->next->prev == inst : list->last == inst),
            "an instance leaves only the list that holds it");
  (inst->prev ? inst->prev->next : list->first) = inst->next;
  (inst->next ? inst->next->prev : list->last) = inst->prev;
  inst->next = inst->prev = nullptr;
  --list->count;
}
