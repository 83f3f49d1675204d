/*
 * Turns a JSON level description into a checked Level, then into collision geometry. Small helpers
 * read the values and throw Bad with the entry's name when a type or range is wrong; LoadLevel
 * catches that and reports it as false plus a message. RasteriseMask paints the loaded shapes into
 * a grid of picture rows, and RoomSolid answers queries in room pixels by mapping the room row to
 * a mask row. The later steps rely on the ranges LoadLevel has checked.
 */
#include "level.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace th_assets {

namespace {

struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returns a borrowed pointer into the tree, valid until LoadLevel releases the root. json-c hands
// back a JSON null as a null pointer, so a null value counts as missing: an error for a required
// key, the default for an optional one.
json_object* Member(json_object* o, const char* key, bool required, const std::string& where) {
  json_object* v = nullptr;
  if (!json_object_object_get_ex(o, key, &v) || v == nullptr) {
    if (required) throw Bad(where + ": \"" + key + "\" is missing");
    return nullptr;
  }
  return v;
}

double Number(json_object* v, const std::string& where) {
  if (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double))
    throw Bad(where + ": must be a number");
  double d = json_object_get_double(v);
  if (!std::isfinite(d) || std::fabs(d) > 1e6) throw Bad(where + ": out of range");
  return d;
}

// Goes by the JSON type, so 48 is accepted and 48.0 is not. RectOf starts from doubles and takes
// both.
int Whole(json_object* v, const std::string& where) {
  if (!json_object_is_type(v, json_type_int)) throw Bad(where + ": must be a whole number");
  int64_t n = json_object_get_int64(v);
  if (n < -1000000 || n > 1000000) throw Bad(where + ": out of range");
  return static_cast<int>(n);
}

std::vector<double> Numbers(json_object* v, size_t count, const std::string& where) {
  if (!json_object_is_type(v, json_type_array) || json_object_array_length(v) != count)
    throw Bad(where + ": must be an array of " + std::to_string(count) + " numbers");
  std::vector<double> out;
  for (size_t i = 0; i < count; ++i) out.push_back(Number(json_object_array_get_idx(v, i), where));
  return out;
}

std::vector<json_object*> Items(json_object* o, const char* key, const std::string& where) {
  json_object* v = Member(o, key, true, where);
  if (!json_object_is_type(v, json_type_array)) throw Bad(where + "." + key + ": must be an array");
  std::vector<json_object*> out;
  for (size_t i = 0; i < json_object_array_length(v); ++i) out.push_back(json_object_array_get_idx(v, i));
  return out;
}

Rect RectOf(json_object* v, const Level& l, const std::string& where) {
  std::vector<double> n = Numbers(v, 4, where);
  Rect r{int(n[0]), int(n[1]), int(n[2]), int(n[3])};
  // The cast drops a fraction, so comparing back finds it: 10.5 becomes 10 and is refused.
  if (r.x0 != n[0] || r.y0 != n[1] || r.x1 != n[2] || r.y1 != n[3]) throw Bad(where + ": must be whole numbers");
  if (r.x0 >= r.x1 || r.y0 >= r.y1) throw Bad(where + ": has no area");
  if (r.x0 < 0 || r.y0 < 0 || r.x1 > l.roomWidth || r.y1 > l.roomHeight) throw Bad(where + ": leaves the room");
  return r;
}

Placement PlacementOf(json_object* v, const Level& l, const std::string& where, bool withScale) {
  if (!json_object_is_type(v, json_type_array)) throw Bad(where + ": must be an array");
  size_t n = json_object_array_length(v);
  if (n != 2 && !(withScale && n == 3)) throw Bad(where + (withScale ? ": must be [x, y] or [x, y, scale]" : ": must be [x, y]"));
  std::vector<double> d = Numbers(v, n, where);
  Placement p{d[0], d[1], n == 3 ? d[2] : 1.0};
  if (p.x < 0 || p.y < 0 || p.x > l.roomWidth || p.y > l.roomHeight) throw Bad(where + ": leaves the room");
  if (p.scale <= 0) throw Bad(where + ": scale must be above 0");
  return p;
}

}  // namespace

Rect Stair::Bounds() const {
  int run = steps * tread;
  return dir > 0 ? Rect{x, top, x + run, floor} : Rect{x - run, top, x, floor};
}

// Measured from the floor, not from the step below, so rounding does not add up and the last step
// lands exactly on top. With floor 400, top 200 and 4 steps, step 0 is at 350 and step 3 at 200.
int Stair::StepTop(int k) const {
  return floor - static_cast<int>(std::lround(double(floor - top) * (k + 1) / steps));
}

// At a scale of 1.5, room row 4 gives floor(2.67) = 2, the picture row that covers [3, 4.5). Rows
// outside the picture are clamped to its first or last row.
int Level::PictureRow(double roomY) const {
  int r = static_cast<int>(std::floor(roomY / YScale()));
  return std::clamp(r, 0, pictureHeight - 1);
}

bool LoadLevel(const std::string& path, Level* out, std::string* error, int wantRooms) {
  json_object* root = json_object_from_file(path.c_str());
  if (root == nullptr) {
    *error = path + ": not readable JSON";
    return false;
  }
  // Filled locally, so *out stays untouched when a check fails.
  Level l;
  try {
    if (!json_object_is_type(root, json_type_object)) throw Bad("the level must be an object");
    // The sizes are read first because RectOf and PlacementOf check coordinates against them. A
    // size that is left out keeps the default from Level.
    if (json_object* v = Member(root, "room", false, "level")) {
      std::vector<double> n = Numbers(v, 2, "room");
      l.roomWidth = int(n[0]);
      l.roomHeight = int(n[1]);
    }
    if (json_object* v = Member(root, "picture", false, "level")) {
      std::vector<double> n = Numbers(v, 2, "picture");
      l.pictureWidth = int(n[0]);
      l.pictureHeight = int(n[1]);
    }
    // Equal widths let a mask column stand for a room column one to one, and a picture no taller
    // than the room keeps YScale at 1 or more.
    if (l.roomWidth < 1 || l.roomHeight < 1 || l.pictureWidth != l.roomWidth || l.pictureHeight < 1 ||
        l.pictureHeight > l.roomHeight || l.roomWidth > 16384 || l.roomHeight > 16384)
      throw Bad("room and picture: the picture must be as wide as the room and at most as tall");
    l.house = RectOf(Member(root, "house", true, "level"), l, "house");
    std::vector<json_object*> rooms = Items(root, "rooms", "level");
    for (size_t i = 0; i < rooms.size(); ++i) {
      std::string where = "rooms[" + std::to_string(i) + "]";
      LevelRoom r;
      json_object* name = Member(rooms[i], "name", true, where);
      if (!json_object_is_type(name, json_type_string)) throw Bad(where + ".name: must be a string");
      r.name = json_object_get_string(name);
      if (json_object* s = Member(rooms[i], "style", false, where)) {
        if (!json_object_is_type(s, json_type_string)) throw Bad(where + ".style: must be a string");
        r.style = json_object_get_string(s);
      }
      r.inside = RectOf(Member(rooms[i], "inside", true, where), l, where + ".inside");
      if (json_object* s = Member(rooms[i], "piece_yscale", false, where)) {
        r.pieceYScale = Number(s, where + ".piece_yscale");
        if (r.pieceYScale < 0.5 || r.pieceYScale > 4) throw Bad(where + ".piece_yscale: must be from 0.5 to 4");
      }
      l.rooms.push_back(r);
    }
    if (wantRooms > 0 && int(l.rooms.size()) != wantRooms)
      throw Bad("rooms: the level needs " + std::to_string(wantRooms) + " rooms, it has " + std::to_string(l.rooms.size()));
    std::vector<json_object*> openings = Items(root, "openings", "level");
    for (size_t i = 0; i < openings.size(); ++i)
      l.openings.push_back(RectOf(openings[i], l, "openings[" + std::to_string(i) + "]"));
    std::vector<json_object*> stairs = Items(root, "stairs", "level");
    for (size_t i = 0; i < stairs.size(); ++i) {
      std::string where = "stairs[" + std::to_string(i) + "]";
      Stair s;
      s.x = Whole(Member(stairs[i], "x", true, where), where + ".x");
      s.floor = Whole(Member(stairs[i], "floor", true, where), where + ".floor");
      s.top = Whole(Member(stairs[i], "top", true, where), where + ".top");
      s.dir = Whole(Member(stairs[i], "dir", true, where), where + ".dir");
      s.steps = Whole(Member(stairs[i], "steps", true, where), where + ".steps");
      s.tread = Whole(Member(stairs[i], "tread", true, where), where + ".tread");
      if (s.dir != 1 && s.dir != -1) throw Bad(where + ".dir: must be 1 or -1");
      // Tested before Bounds is called: at most 100 steps with a tread of at most 1000000 keep
      // steps * tread within an int.
      if (s.steps < 1 || s.steps > 100 || s.tread < 1 || s.top >= s.floor) throw Bad(where + ": needs steps, a tread and a top above its floor");
      Rect b = s.Bounds();
      if (b.x0 < 0 || b.x1 > l.roomWidth || b.y0 < 0 || b.y1 > l.roomHeight) throw Bad(where + ": leaves the room");
      l.stairs.push_back(s);
    }
    auto placements = [&](const char* key, bool withScale, std::vector<Placement>* into) {
      std::vector<json_object*> items = Items(root, key, "level");
      for (size_t i = 0; i < items.size(); ++i)
        into->push_back(PlacementOf(items[i], l, std::string(key) + "[" + std::to_string(i) + "]", withScale));
    };
    placements("doors", false, &l.doors);
    placements("chandeliers", true, &l.chandeliers);
    placements("spawns", false, &l.spawns);
    l.fireAxe = PlacementOf(Member(root, "fire_axe", true, "level"), l, "fire_axe", true);
  } catch (const Bad& e) {
    json_object_put(root);
    *error = path + ": " + e.what();
    return false;
  }
  json_object_put(root);
  *out = std::move(l);
  return true;
}

LevelMask RasteriseMask(const Level& level) {
  LevelMask m;
  m.width = level.pictureWidth;
  m.height = level.pictureHeight;
  m.solid.assign(size_t(m.width) * m.height, 0);
  double ys = level.YScale();
  auto fill = [&](const Rect& r, uint8_t v) {
    // Both edges are rounded the same way, so shapes that share an edge in the room share it in
    // the mask, without gap or overlap. At a scale of 1.5, y from 100 to 200 fills rows 67 to 132.
    int row0 = std::clamp(static_cast<int>(std::lround(r.y0 / ys)), 0, m.height);
    int row1 = std::clamp(static_cast<int>(std::lround(r.y1 / ys)), 0, m.height);
    int x0 = std::clamp(r.x0, 0, m.width), x1 = std::clamp(r.x1, 0, m.width);
    for (int y = row0; y < row1; ++y) std::fill(&m.solid[size_t(y) * m.width + x0], &m.solid[size_t(y) * m.width + x1], v);
  };
  // Later fills overwrite earlier ones, so steps filled before the rooms and openings would be
  // carved away again.
  fill(level.house, 1);
  for (const LevelRoom& r : level.rooms) fill(r.inside, 0);
  for (const Rect& r : level.openings) fill(r, 0);
  for (const Stair& s : level.stairs) {
    for (int k = 0; k < s.steps; ++k) {
      // For dir -1 with x 500 and tread 48, step 0 covers [452, 500) and step 1 [404, 452). Each
      // column is filled down to the floor, which makes the space under the flight solid.
      int a = s.dir > 0 ? s.x + k * s.tread : s.x - (k + 1) * s.tread;
      fill(Rect{a, s.StepTop(k), a + s.tread, s.floor}, 1);
    }
  }
  return m;
}

// Holds a reference to the mask, not a copy, so the mask must outlive this object. The row table
// is worked out once here and spares At a division on each query.
RoomSolid::RoomSolid(const Level& level, const LevelMask& mask)
    : mask_(mask), width_(level.roomWidth), height_(level.roomHeight) {
  rowOf_.resize(size_t(height_));
  for (int y = 0; y < height_; ++y) rowOf_[size_t(y)] = level.PictureRow(y);
}

bool RoomSolid::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return mask_.At(x, rowOf_[size_t(y)]);
}

// Undoes the vertical stretch: an inside 300 rows high at pieceYScale 1.5 gives a piece 200 high.
// The division relies on the lower limit of 0.5 that LoadLevel sets for the scale.
void PieceSize(const LevelRoom& room, int* width, int* height) {
  *width = room.inside.x1 - room.inside.x0;
  *height = std::max(1, static_cast<int>(std::lround((room.inside.y1 - room.inside.y0) / room.pieceYScale)));
}

}  // namespace th_assets
