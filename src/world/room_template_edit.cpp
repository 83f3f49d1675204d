// Run-time edits of room templates: new, duplicated and assigned templates, creation code,
// placed instances and tiles. The running room and kept rooms share a template's stored record
// and code objects, so records are edited in place and dropped code objects are retired.
#include <cstdio>
#include <new>
#include <string>

#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/script_value.h"
#include "script/code_object.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"

namespace {

// A compiled code object over `text` (which the caller keeps alive), or null when the text is
// empty or does not compile (reported, not fatal).
CCode* CodeFromText(const char* text, const std::string& name) {
  if (!text || !*text) return nullptr;
  auto* code = new CCode(text, false);
  if (code->Compile(name.c_str())) return code;
  const char* why = Error_LastCompile();
  Error_ReportRuntime((std::string("COMPILATION ERROR in room script\n") + (why ? why : "")).c_str(), false);
  delete code;
  return nullptr;
}

// Another code object doing what `code` does; its text (if any) is `text`, owned by the caller.
CCode* CloneCode(const CCode* code, const char* text, const std::string& name) {
  if (!code) return nullptr;
  if (code->m_fromText) return CodeFromText(text, name);
  return new CCode(code->m_codeIndex, false);
}

std::string RoomCodeName(const CRoom* r) { return std::string("Room.") + (r->name ? r->name : ""); }

void FreeStoredInstances(RoomData* d) {
  for (int32_t i = 0; i < d->instance_count; ++i) {
    Room_RetireCode(d->instances[i].creation_code);
    Room_RetireText(d->instances[i].creation_code_text);
  }
  QV_FREE(d->instances);
  d->instances = nullptr;
  d->instance_count = 0;
}

RoomStoredInstance* GrowInstances(RoomData* d) {
  d->instances = static_cast<RoomStoredInstance*>(
      QV_REALLOC(d->instances, sizeof(RoomStoredInstance) * static_cast<size_t>(d->instance_count + 1)));
  return new (&d->instances[d->instance_count++]) RoomStoredInstance();
}

// Fills the template `to` (a fresh, empty one or one being replaced) from `from`.
void CopyTemplate(CRoom* to, const CRoom* from, bool withInstances) {
  RoomData* d = to->data;
  FreeStoredInstances(d);
  QV_FREE(d->tiles);
  d->tiles = nullptr;
  d->tile_count = 0;
  Room_RetireCode(to->creation_code);
  Room_RetireText(to->creation_code_text);
  to->creation_code = nullptr;
  to->creation_code_text = nullptr;
  to->CopyFrom(from, false);  // settings, layers, views, caption and code text (the name stays)
  to->data = d;
  to->creation_code = CloneCode(from->creation_code, to->creation_code_text, RoomCodeName(to));
  d->speed = to->speed;
  // Only the template's own run-time additions stay in its tile array.
  to->ClearTiles();
  if (from->tiles && from->tile_count > 0) {
    to->tiles = static_cast<RoomTile*>(QV_ALLOC(sizeof(RoomTile) * static_cast<size_t>(from->tile_count)));
    for (int32_t i = 0; i < from->tile_count; ++i) to->tiles[i] = from->tiles[i];
    to->tile_count = to->tile_capacity = from->tile_count;
  }
  const RoomData* s = from->data;
  if (!s) return;
  if (s->tile_count > 0) {
    d->tiles = static_cast<RoomStoredTile*>(QV_ALLOC(sizeof(RoomStoredTile) * static_cast<size_t>(s->tile_count)));
    for (int32_t i = 0; i < s->tile_count; ++i) d->tiles[i] = s->tiles[i];
    d->tile_count = s->tile_count;
  }
  if (!withInstances) return;
  for (int32_t i = 0; i < s->instance_count; ++i) {
    const RoomStoredInstance& src = s->instances[i];
    RoomStoredInstance* n = GrowInstances(d);
    *n = src;
    n->creation_code_text = String_Duplicate(src.creation_code_text);
    n->creation_code = CloneCode(src.creation_code, n->creation_code_text,
                                 "Instance." + std::string(to->name ? to->name : "") + "." + std::to_string(i));
  }
}

// A new empty template at the end of the table, named "__newroom<index>".
int32_t AppendTemplate() {
  const int32_t index = Room_Count();
  auto* r = new CRoom();
  r->data = new RoomData();
  char name[32];
  std::snprintf(name, sizeof name, "__newroom%d", index);
  r->SetName(name);
  r->data->name = String_Duplicate(name);
  Room_Insert(index, r);
  return index;
}

}  // namespace

int32_t Room_Add() { return AppendTemplate(); }

int32_t Room_Duplicate(int32_t index) {
  const CRoom* from = Room_Template(index);
  if (!from) return -1;
  const int32_t copy = AppendTemplate();
  CopyTemplate(Room_Template(copy), Room_Template(index), false);
  return copy;
}

bool Room_Assign(int32_t to, int32_t from) {
  CRoom* d = Room_Template(to);
  const CRoom* s = Room_Template(from);
  if (!d || !s) return false;
  if (d == s) return true;
  if (!d->data) d->data = new RoomData();
  CopyTemplate(d, s, true);
  return true;
}

void Room_SetCreationCode(int32_t index, const char* text) {
  CRoom* r = Room_Template(index);
  if (!r) return;
  Room_RetireCode(r->creation_code);
  Room_RetireText(r->creation_code_text);
  r->creation_code = nullptr;
  r->creation_code_text = (text && *text) ? String_Duplicate(text) : nullptr;
  r->creation_code = CodeFromText(r->creation_code_text, RoomCodeName(r));
}

int32_t Room_AddStoredInstance(int32_t index, float x, float y, int32_t object) {
  CRoom* r = Room_Template(index);
  if (!r) return -1;
  if (!r->data) r->data = new RoomData();
  RoomStoredInstance* n = GrowInstances(r->data);
  // Placed instances keep whole coordinates in the record.
  n->x = static_cast<int32_t>(x);
  n->y = static_cast<int32_t>(y);
  n->object = object;
  n->id = ++LastInstanceId;
  n->colour = 0xFFFFFFFFu;
  return n->id;
}

void Room_ClearStoredInstances(int32_t index) {
  CRoom* r = Room_Template(index);
  if (r && r->data) FreeStoredInstances(r->data);
}

int32_t Room_AddStoredTile(int32_t index, const RoomStoredTile& tile) {
  CRoom* r = Room_Template(index);
  if (!r) return -1;
  if (!r->data) r->data = new RoomData();
  RoomData* d = r->data;
  d->tiles = static_cast<RoomStoredTile*>(QV_REALLOC(d->tiles, sizeof(RoomStoredTile) * static_cast<size_t>(d->tile_count + 1)));
  d->tiles[d->tile_count] = tile;
  d->tiles[d->tile_count].id = ++LastTileId;
  return d->tiles[d->tile_count++].id;
}

int32_t Room_AddTemplateTile(int32_t index, const RoomTile& tile) {
  CRoom* r = Room_Template(index);
  if (!r) return -1;
  if (!r->tiles) r->tile_count = 0;  // a loaded template counts its stored tiles there
  r->tiles = static_cast<RoomTile*>(QV_REALLOC(r->tiles, sizeof(RoomTile) * static_cast<size_t>(r->tile_count + 1)));
  r->tiles[r->tile_count] = tile;
  r->tiles[r->tile_count].id = ++LastTileId;
  r->tile_capacity = r->tile_count + 1;
  return r->tile_count++;
}
