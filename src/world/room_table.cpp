// ROOM: one record per room (settings, 8 background layers, 8 views, placed instances, tiles).
#include "world/room_table.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/real_convert.h"
#include "core/script_value.h"
#include "data/background.h"
#include "script/code_object.h"
#include "world/instance.h"
#include "world/resource_load.h"
#include "world/room.h"
#include "world/world_state.h"

namespace {

RoomTableState& Table() { return World_State().rooms; }

// Frees a template together with what it owns: its stored record and the creation code that
// its run-time copies share.
void DeleteTemplate(CRoom* room) {
  // Holes in the table arrive here as null and are skipped. The record and code pointers are
  // copied out first, because they are reached through the room that is deleted next.
  if (!room) return;
  RoomData* d = room->data;
  CCode* code = room->creation_code;
  delete room;
  delete code;
  if (!d) return;
  // instance_count covers the instances LoadRoom read in full, so a template abandoned halfway
  // through loading is freed correctly too. Each code object goes before its text, which it points
  // to rather than copies.
  for (int32_t i = 0; i < d->instance_count; ++i) {
    delete d->instances[i].creation_code;
    QV_FREE(d->instances[i].creation_code_text);
  }
  QV_FREE(d->instances);
  QV_FREE(d->tiles);
  QV_FREE(d->name);
  QV_FREE(d->caption);
  delete d;
}

// Returns false in every case, so a reader can report a problem and fail in one statement. Without
// a general log the message is dropped but the load still fails.
bool Bad(const char* what, uint32_t index) {
  if (Core_GeneralLog()) Core_GeneralLog()->Output("Bad game data: ROOM entry %u: %s\n", index, what);
  return false;
}

// Code of a room or a placed instance: an index in bytecode games, a text otherwise.
bool ReadCode(const GameDataView& f, uint32_t at, bool codeIsIndex, CCode** code, char** text) {
  // A false result means damaged data; true with both outputs null means there is no code. Nothing
  // is allocated on the failing paths, so a caller has nothing to release after false.
  uint32_t raw = 0;
  if (!f.U32(at, &raw)) return false;
  *code = nullptr;
  *text = nullptr;
  if (static_cast<int32_t>(raw) == -1) return true;  // none, in either form
  // In index form the other negative values count as no code as well, not just -1.
  if (codeIsIndex) {
    if (static_cast<int32_t>(raw) < 0) return true;
    if (!World_IndexHasCode(static_cast<int32_t>(raw))) return false;  // it would run nothing
    *code = new CCode(static_cast<int32_t>(raw), false);
    return true;
  }
  // In text form the value refers to a string. An empty string succeeds and leaves both outputs
  // null. Otherwise the text is duplicated, and the copy has to outlive the code object made over
  // it.
  const char* t = nullptr;
  if (!f.String(raw, &t)) return false;
  if (t && *t) {
    *text = String_Duplicate(t);
    *code = new CCode(*text, false);
  }
  return true;
}

// Fills `r` from the record at offset `at` and stops at the first part that cannot be read. A
// failure leaves `r` partly filled; Room_Load then frees it through the table, so whatever is
// allocated here must already hang on `r` or be counted in its record.
bool LoadRoom(CRoom* r, const GameDataView& f, uint32_t at, uint32_t index, int32_t version, bool codeIsIndex) {
  uint32_t nameRef = 0, captionRef = 0, persistent = 0, colour = 0, showColour = 0, flags = 0;
  uint32_t lists[4] = {};
  const char *name = nullptr, *caption = nullptr;
  if (!f.U32(at, &nameRef) || !f.String(nameRef, &name) || !f.U32(at + 4, &captionRef) ||
      !f.String(captionRef, &caption))
    return Bad("name or caption", index);
  // Offset 32 is passed over here: it holds the creation code, which ReadCode takes further down.
  if (!f.I32(at + 8, &r->width) || !f.I32(at + 12, &r->height) || !f.I32(at + 16, &r->speed) ||
      !f.U32(at + 20, &persistent) || !f.U32(at + 24, &colour) || !f.U32(at + 28, &showColour) ||
      !f.U32(at + 36, &flags))
    return Bad("record outside the file", index);
  // Four references at offsets 40, 44, 48 and 52 lead to the backgrounds, views, instances and
  // tiles, in that order.
  for (int k = 0; k < 4; ++k)
    if (!f.U32(at + 40 + 4 * k, &lists[k])) return Bad("record outside the file", index);
  // Attached to the room before anything is stored in it, so DeleteTemplate finds the record if a
  // later step fails.
  auto* data = new RoomData();
  r->data = data;
  r->SetName(name);
  data->name = String_Duplicate(name);
  if (caption) {
    r->SetCaption(caption);
    data->caption = String_Duplicate(caption);
  }
  data->speed = r->speed;
  r->persistent = persistent != 0;
  r->colour = static_cast<int32_t>(colour);
  r->show_colour = showColour != 0;
  char* text = nullptr;
  if (!ReadCode(f, at + 32, codeIsIndex, &r->creation_code, &text)) {
    const std::string what = std::string("Room.") + (name ? name : "") + ": creation code outside the file, or its code index names no code entry";
    return Bad(what.c_str(), index);
  }
  r->creation_code_text = text;
  r->views_enabled = (flags & 1) != 0;
  r->clear_display = (flags & 2) != 0;
  // Below version 6 these offsets are not read and the room keeps the physics values it was
  // constructed with.
  if (version >= 6) {
    uint32_t physics = 0;
    float gx = 0, gy = 0;
    if (!f.U32(at + 56, &physics) || !f.F32(at + 76, &gx) || !f.F32(at + 80, &gy) ||
        !f.F32(at + 84, &r->pixels_to_metres))
      return Bad("physics fields outside the file", index);
    r->physics = physics != 0;
    // An infinite or NaN gravity becomes 0 before conversion. The fraction is dropped: 9.8 is kept
    // as 9, and -0.5 as 0.
    r->gravity_x = qv::TruncToInt32(std::isfinite(gx) ? gx : 0);  // truncated, saturated
    r->gravity_y = qv::TruncToInt32(std::isfinite(gy) ? gy : 0);
    // The physics world itself is made by the physics layer when the room is entered.
  }
  std::vector<uint32_t> entries;
  if (!f.List(lists[0], f.Size(), &entries)) return Bad("background list", index);
  // This only reports the surplus; the bound of the loop below does the cutting. With 10 layers in
  // the file, the first 8 are read and the last two are not even checked.
  if (entries.size() > ROOM_BACKGROUNDS && Core_GeneralLog())
    Core_GeneralLog()->Output("Room %s: %u background layers, the first %d kept\n", name, unsigned(entries.size()), ROOM_BACKGROUNDS);
  for (size_t k = 0; k < entries.size() && k < ROOM_BACKGROUNDS; ++k) {
    // All ten values are read before the layer is touched, so a layer cut short by the end of the
    // file changes nothing in the room.
    int32_t w[10];
    for (int j = 0; j < 10; ++j)
      if (!f.I32(entries[k] + 4 * j, &w[j])) return Bad("background layer", index);
    RoomBackground& b = r->backgrounds[k];
    b.visible = w[0] != 0;
    b.foreground = w[1] != 0;
    b.index = w[2];
    b.x = static_cast<float>(w[3]);
    b.y = static_cast<float>(w[4]);
    b.htiled = w[5] != 0;
    b.vtiled = w[6] != 0;
    b.hspeed = static_cast<float>(w[7]);
    b.vspeed = static_cast<float>(w[8]);
    b.stretch = w[9] != 0;  // applied in Room_Prepare, when the backgrounds' sizes are known
  }
  if (!f.List(lists[1], f.Size(), &entries)) return Bad("view list", index);
  if (entries.size() > ROOM_VIEWS && Core_GeneralLog())
    Core_GeneralLog()->Output("Room %s: %u views, the first %d kept\n", name, unsigned(entries.size()), ROOM_VIEWS);
  for (size_t k = 0; k < entries.size() && k < ROOM_VIEWS; ++k) {
    // Fourteen values in file order: visibility, four for the view, four for the port, two
    // borders, two speeds and the object. The angle is not among them and starts at 0.
    int32_t w[14];
    for (int j = 0; j < 14; ++j)
      if (!f.I32(entries[k] + 4 * j, &w[j])) return Bad("view", index);
    RoomView& v = r->views[k];
    v.visible = w[0] != 0;
    v.xview = w[1], v.yview = w[2], v.wview = w[3], v.hview = w[4];
    v.xport = w[5], v.yport = w[6], v.wport = w[7], v.hport = w[8];
    v.angle = 0;
    v.hborder = w[9], v.vborder = w[10], v.hspeed = w[11], v.vspeed = w[12], v.object = w[13];
  }
  if (!f.List(lists[2], f.Size(), &entries)) return Bad("instance list", index);
  if (!entries.empty()) {
    // QV_ALLOC gives raw memory, so each element is constructed in place before its fields are
    // assigned.
    data->instances = static_cast<RoomStoredInstance*>(QV_ALLOC(sizeof(RoomStoredInstance) * entries.size()));
    for (size_t k = 0; k < entries.size(); ++k) new (&data->instances[k]) RoomStoredInstance();
  }
  for (size_t k = 0; k < entries.size(); ++k) {
    RoomStoredInstance& s = data->instances[k];
    const uint32_t e = entries[k];
    // ReadCode stands last in the chain on purpose. This instance is not counted yet, so
    // DeleteTemplate would not reach code allocated for it if a later read failed.
    if (!f.I32(e, &s.x) || !f.I32(e + 4, &s.y) || !f.I32(e + 8, &s.object) || !f.I32(e + 12, &s.id) ||
        !f.F32(e + 20, &s.xscale) || !f.F32(e + 24, &s.yscale) || !f.U32(e + 28, &s.colour) ||
        !f.F32(e + 32, &s.angle) || !ReadCode(f, e + 16, codeIsIndex, &s.creation_code, &s.creation_code_text)) {
      const std::string what = std::string("Instance.") + (name ? name : "") + "." + std::to_string(k) +
                                ": outside the file, or its creation code's index names no code entry";
      return Bad(what.c_str(), index);
    }
    // Raised one at a time, which keeps the count equal to the number of complete instances at
    // every exit.
    data->instance_count = static_cast<int32_t>(k + 1);
  }
  if (!f.List(lists[3], f.Size(), &entries)) return Bad("tile list", index);
  if (!entries.empty()) data->tiles = static_cast<RoomStoredTile*>(QV_ALLOC(sizeof(RoomStoredTile) * entries.size()));
  for (size_t k = 0; k < entries.size(); ++k) {
    RoomStoredTile& t = data->tiles[k];
    const uint32_t e = entries[k];
    if (!f.I32(e, &t.x) || !f.I32(e + 4, &t.y) || !f.I32(e + 8, &t.background) || !f.I32(e + 12, &t.left) ||
        !f.I32(e + 16, &t.top) || !f.I32(e + 20, &t.width) || !f.I32(e + 24, &t.height) ||
        !f.I32(e + 28, &t.depth) || !f.I32(e + 32, &t.id) || !f.F32(e + 36, &t.xscale) ||
        !f.F32(e + 40, &t.yscale) || !f.U32(e + 44, &t.colour))
      return Bad("tile", index);
    data->tile_count = static_cast<int32_t>(k + 1);
  }
  // The room takes the stored count although its own tile array is not filled here. The count is
  // therefore no length for `r->tiles`; Room_AddTemplateTile resets it to 0 before it appends to a
  // null array.
  r->tile_count = data->tile_count;
  return true;
}

// No code, code given by index and code compiled earlier all count as success, so repeated calls
// do no extra work. A failure is shown to the user with the compiler's message.
bool Compile(CCode* code, const char* name) {
  if (!code || !code->m_fromText || code->m_compiled) return true;
  if (code->Compile(name)) return true;
  const char* why = Error_LastCompile();
  std::string text = std::string("COMPILATION ERROR in room script\n") + (why ? why : "");
  Error_Display(text.c_str(), false);
  return false;
}

}  // namespace

void Room_Init() { Room_Free(); }

bool Room_Exists(int32_t index) { return Room_Template(index) != nullptr; }

// The common bounds check for lookups by index. With three templates, -1 and 3 both give null, as
// does a hole within the range.
CRoom* Room_Template(int32_t index) {
  const auto& t = Table().templates;
  return (index >= 0 && index < static_cast<int32_t>(t.size())) ? t[static_cast<size_t>(index)] : nullptr;
}

const char* Room_Name(int32_t index) {
  CRoom* r = Room_Template(index);
  return (r && r->name) ? r->name : "<undefined>";
}

// Compares exactly, including case, and skips holes and nameless rooms. If two rooms share a name,
// the lower index wins.
int32_t Room_Find(const char* name) {
  if (!name) return -1;
  const auto& t = Table().templates;
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] && t[i]->name && std::strcmp(t[i]->name, name) == 0) return static_cast<int32_t>(i);
  return -1;
}

// Holes are counted, so this is the first index past the table, which Room_Add uses for its new
// template.
int32_t Room_Count() { return static_cast<int32_t>(Table().templates.size()); }

// A negative index is ignored and the room is not taken over. Inserting at 5 into a table of 3
// grows it to 6 and leaves holes at 3 and 4. A template already at the index is deleted together
// with its code, not retired.
void Room_Insert(int32_t index, CRoom* room) {
  if (index < 0) return;
  auto& t = Table().templates;
  if (index >= static_cast<int32_t>(t.size())) t.resize(static_cast<size_t>(index) + 1, nullptr);
  DeleteTemplate(t[static_cast<size_t>(index)]);
  t[static_cast<size_t>(index)] = room;
}

bool Room_Load(const GameDataView& f, const GameDataChunk& chunk) {
  Room_Free();
  std::vector<uint32_t> entries;
  if (!f.List(chunk.offset, chunk.offset + chunk.length, &entries)) return Bad("list", 0);
  const int32_t version = GameData_Header().version;
  const bool codeIsIndex = World_CodeIsIndex();
  // One slot per list entry, zero entries included, so a room's index equals its position in the
  // file's list.
  Table().templates.assign(entries.size(), nullptr);
  for (uint32_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == 0) continue;
    auto* r = new CRoom();
    // Stored before it is read, so that the Room_Free on failure releases the partial template as
    // well.
    Table().templates[i] = r;
    if (!LoadRoom(r, f, entries[i], i, version, codeIsIndex)) {
      Room_Free();
      return false;
    }
  }
  // The room order names rooms of this file, the first above all: a hostile index would size
  // the kept-room table by it or start a room that is not there.
  for (int32_t room : GameData_Header().roomOrder) {
    // Checked after the loop because a hole is as invalid here as an index out of range. One bad
    // entry rejects the whole load and leaves the table empty.
    if (room < 0 || static_cast<size_t>(room) >= entries.size() || !Table().templates[static_cast<size_t>(room)]) {
      if (Core_GeneralLog()) Core_GeneralLog()->Output("Bad game data: the room order names room %d, which the file does not hold\n", room);
      Room_Free();
      return false;
    }
  }
  Table().order = GameData_Header().roomOrder;
  // Run-time additions increment these counters before use, so new ids continue after the file's:
  // a last instance id of 100041 makes the next one 100042.
  LastTileId = GameData_Header().lastTileId;
  LastInstanceId = GameData_Header().lastInstanceId;
  return true;
}

// A stretched layer covers the room: its scales are the room's size over the background's, each
// only when that side of the background is above 0.
static void StretchBackgrounds(CRoom* r) {
  // A room 640 wide over a background 320 wide gets an xscale of 2. A layer whose background does
  // not exist keeps its scales.
  for (RoomBackground& b : r->backgrounds) {
    if (!b.stretch || !Background_Exists(b.index)) continue;
    const CBackground* bg = Background_Data(b.index);
    if (bg->width > 0) b.xscale = static_cast<float>(r->width) / static_cast<float>(bg->width);
    if (bg->height > 0) b.yscale = static_cast<float>(r->height) / static_cast<float>(bg->height);
  }
}

bool Room_Prepare() {
  bool result = true;
  // The longest name fits: "Instance." takes 9 characters, the room name at most 255, the dot 1,
  // the index up to 10 and the terminator 1, together 276.
  char name[300];
  for (CRoom* r : Table().templates) {
    if (!r) continue;
    StretchBackgrounds(r);
    std::snprintf(name, sizeof name, "Room.%.255s", r->name ? r->name : "");
    if (!Compile(r->creation_code, name)) return false;
    if (!r->data) continue;
    for (int32_t i = 0; i < r->data->instance_count; ++i) {
      CCode* code = r->data->instances[i].creation_code;
      // Compile makes the same tests; making them first avoids formatting a name that nothing
      // would use.
      if (!code || !code->m_fromText || code->m_compiled) continue;
      std::snprintf(name, sizeof name, "Instance.%.255s.%d", r->name ? r->name : "", i);
      result = Compile(code, name);
      if (!result) break;
    }
  }
  return result;
}

void Room_RetireCode(CCode* code) {
  if (code) Table().retired.push_back(code);
}

void Room_RetireText(char* text) {
  if (text) Table().retiredTexts.push_back(text);
}

// Retired code objects are deleted before the retired texts they point to. Run-time rooms share
// the templates' records and code, so none of them may be used after this. The lists are left
// empty, which makes a second call harmless.
void Room_Free() {
  for (CRoom* r : Table().templates) DeleteTemplate(r);
  for (CCode* code : Table().retired) delete code;
  Table().retired.clear();
  for (char* text : Table().retiredTexts) QV_FREE(text);
  Table().retiredTexts.clear();
  Table().templates.clear();
  Table().order.clear();
}

int32_t Room_OrderCount() { return static_cast<int32_t>(Table().order.size()); }
int32_t Room_First() { return Table().order.empty() ? -1 : Table().order.front(); }
int32_t Room_Last() { return Table().order.empty() ? -1 : Table().order.back(); }

// Starts at 1 because the first room has no predecessor. In the order 3, 5, 7 the room before 7 is
// 5, and 3 gives -1. For a room listed twice, the earliest place that has a predecessor counts.
int32_t Room_Previous(int32_t room) {
  const auto& o = Table().order;
  if (o.size() < 2) return -1;
  for (size_t i = 1; i < o.size(); ++i)
    if (o[i] == room) return o[i - 1];
  return -1;
}

// Searches backwards from the second-last entry, as the last has no successor. In the order 1, 2,
// 1, 3 the room after 1 is therefore 3, not 2. The size check also keeps `size() - 1` from
// wrapping on an empty order.
int32_t Room_Next(int32_t room) {
  const auto& o = Table().order;
  if (o.size() < 2) return -1;
  for (size_t i = o.size() - 1; i-- > 0;)
    if (o[i] == room) return o[i + 1];
  return -1;
}

// Replaces the whole order; a count of 0 or less empties it.
void Room_SetOrder(const int32_t* rooms, int32_t count) {
  Table().order.assign(rooms, rooms + (count > 0 ? count : 0));
}
