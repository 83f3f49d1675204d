// The time-line and room families of the resource built-ins edit the world's tables.
#include "main/resource_wiring.h"

#include "core/script_value.h"
#include "lib/resource_builtins.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/timeline.h"

namespace {

// Leaves a step with one moment: the sign of FindMoment's result decides between changing the
// script of the moment already at that step and adding a new one. An index without a time line is
// ignored.
void MomentSetScript(int32_t index, int32_t step, int32_t script) {
  CTimeLine* t = TimeLine_Data(index);
  if (t == nullptr) return;
  if (t->FindMoment(step) >= 0)
    t->SetMomentScript(step, script);
  else
    t->AddMoment(step, script);
}

// Every field arrives as an int32_t. The three flags become true for any non-zero value, so 2 and
// -1 both switch persistence on, while width, height and colour are stored as given, with no range
// check.
void SetField(int32_t index, RoomField field, int32_t value) {
  CRoom* r = Room_Template(index);
  if (r == nullptr) return;
  switch (field) {
    case RoomField::Width: r->width = value; break;
    case RoomField::Height: r->height = value; break;
    case RoomField::Persistent: r->persistent = value != 0; break;
    case RoomField::Colour: r->colour = value; break;
    case RoomField::ShowColour: r->show_colour = value != 0; break;
    case RoomField::ViewsEnabled: r->views_enabled = value != 0; break;
  }
}

void SetBackground(int32_t index, int32_t layer, const RoomBackgroundSetting& s) {
  CRoom* r = Room_Template(index);
  // Layers run from 0 to ROOM_BACKGROUNDS - 1. The test must come before the array access below,
  // and a layer outside the range changes nothing.
  if (r == nullptr || layer < 0 || layer >= ROOM_BACKGROUNDS) return;
  RoomBackground& b = r->backgrounds[layer];  // the blend colour stays
  b.visible = s.visible;
  b.foreground = s.foreground;
  b.index = s.background;
  b.x = s.x, b.y = s.y;
  b.htiled = s.htiled, b.vtiled = s.vtiled;
  b.hspeed = s.hspeed, b.vspeed = s.vspeed;
  // Any earlier scaling of the layer is lost, since each call puts both scales back to 1.
  b.xscale = b.yscale = 1;
  b.alpha = s.alpha;
}

void SetView(int32_t index, int32_t view, const RoomViewSetting& s) {
  CRoom* r = Room_Template(index);
  // The same guard as for backgrounds, with ROOM_VIEWS as the limit.
  if (r == nullptr || view < 0 || view >= ROOM_VIEWS) return;
  RoomView& v = r->views[view];
  v.visible = s.visible;
  v.xview = s.xview, v.yview = s.yview, v.wview = s.wview, v.hview = s.hview;
  v.xport = s.xport, v.yport = s.yport, v.wport = s.wport, v.hport = s.hport;
  v.hborder = s.hborder, v.vborder = s.vborder, v.hspeed = s.hspeed, v.vspeed = s.vspeed;
  v.object = s.object;
}

// The casts drop the fraction towards zero, so an x of 12.75 is stored as 12 and -3.5 as -3.
RoomStoredTile StoredTile(const RoomTileRecord& t) {
  RoomStoredTile s;
  s.x = static_cast<int32_t>(t.x), s.y = static_cast<int32_t>(t.y);
  s.background = t.background;
  s.left = t.left, s.top = t.top, s.width = t.width, s.height = t.height;
  s.depth = static_cast<int32_t>(t.depth);
  s.xscale = t.xscale, s.yscale = t.yscale;
  // The record's own blend and alpha are not carried over; only RunTile keeps them.
  s.colour = 0xFFFFFFFFu;  // white, opaque
  return s;
}

RoomTile RunTile(const RoomTileRecord& t) {
  RoomTile r;
  r.x = t.x, r.y = t.y;
  r.background = t.background;
  r.left = t.left, r.top = t.top, r.width = t.width, r.height = t.height;
  r.depth = t.depth;
  r.xscale = t.xscale, r.yscale = t.yscale;
  // The mask keeps the low 24 bits, so 0xFF3366CC becomes 0x3366CC and the result is never
  // negative. Opacity travels separately in alpha.
  r.blend = static_cast<int32_t>(t.blend & 0xFFFFFFu);
  r.alpha = t.alpha;
  r.visible = true;
  return r;
}

}  // namespace

// Writes through the pointer unchecked, so it must not be null. Runner_Connect calls this before
// passing the hooks to ResourceBuiltins_SetHooks.
void ConnectWorldResourceEdits(ResourceBuiltinHooks* hooks) {
  TimeLineResourceHooks& t = hooks->timeLineEdits;
  t.remove = TimeLine_Delete;
  t.momentClear = [](int32_t index, int32_t step) {
    if (CTimeLine* line = TimeLine_Data(index)) line->DeleteMoment(step);
  };
  t.clear = [](int32_t index) {
    if (CTimeLine* line = TimeLine_Data(index)) line->Clear();
  };
  t.momentSetScript = MomentSetScript;

  RoomResourceHooks& r = hooks->roomEdits;
  r.setField = SetField;
  r.setCaption = [](int32_t index, const char* text) {
    if (CRoom* room = Room_Template(index)) room->SetCaption(text);
  };
  r.setCode = Room_SetCreationCode;
  r.setBackground = SetBackground;
  r.setView = SetView;
  r.add = Room_Add;
  r.duplicate = Room_Duplicate;
  r.assign = Room_Assign;
  r.instanceAdd = Room_AddStoredInstance;
  r.instanceClear = Room_ClearStoredInstances;
  // Both tile operations take the same record: this one rounds and whitens it through StoredTile,
  // the next keeps position, depth, blend and alpha through RunTile.
  r.storedTileAdd = [](int32_t index, const RoomTileRecord& tile) { return Room_AddStoredTile(index, StoredTile(tile)); };
  r.tileAdd = [](int32_t index, const RoomTileRecord& tile) { return Room_AddTemplateTile(index, RunTile(tile)); };
  r.tileClear = [](int32_t index) {
    if (CRoom* room = Room_Template(index)) room->ClearTiles();
  };
}
