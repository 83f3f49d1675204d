// The level description (game/assets/level.json) and the solid geometry drawn from it.
//
// Every coordinate of the description is in room pixels of the game room, as the player moves
// through it. The house picture and its mask are stored squeezed: a picture row covers
// yScale room rows (the house instance is drawn and collides at 1 x yScale), so picture row r
// is room rows [r * yScale, (r + 1) * yScale).
//
// The solid geometry: the house's block is solid; every room's inside, every opening and every
// stair well is carved out of it; stairs are then filled back in as solid steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace th_assets {

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  bool Contains(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

struct LevelRoom {
  std::string name;   // shown in messages ("Attic West")
  std::string style;  // how the inside is decorated: hall, kitchen, library, ...
  Rect inside;        // from the ceiling (y0) to the floor surface (y1)
  double pieceYScale = 1.5;  // the room piece's vertical scale in the room
};

// A flight of steps standing on `floor` (its lowest step) and rising to `top` at its high end.
// `dir` is +1 when it rises to the right, -1 to the left; `x` is where the lowest step begins
// (its left edge for dir +1, its right edge for dir -1). Under the flight is solid.
struct Stair {
  int x = 0, floor = 0, top = 0, dir = 1;
  int steps = 1, tread = 48;
  Rect Bounds() const;
  int StepTop(int k) const;  // surface of step k (0 lowest) in room pixels
};

struct Placement {
  double x = 0, y = 0, scale = 1;
};

struct Level {
  int roomWidth = 2000, roomHeight = 4500;
  int pictureWidth = 2000, pictureHeight = 3000;
  Rect house;  // the solid block of the house
  std::vector<LevelRoom> rooms;  // room pieces 1..N in order
  std::vector<Rect> openings;    // door ways and stair wells
  std::vector<Stair> stairs;
  std::vector<Placement> doors, chandeliers, spawns;
  Placement fireAxe;

  double YScale() const { return double(roomHeight) / pictureHeight; }
  int PictureRow(double roomY) const;  // picture row that holds room row roomY
};

// Reads and checks the shape of a description. Coordinates outside the room, rectangles with
// no area or a room count other than `wantRooms` (when given) are errors naming the entry.
bool LoadLevel(const std::string& path, Level* out, std::string* error, int wantRooms = 32);

// The collision mask in picture pixels: 1 where solid.
struct LevelMask {
  int width = 0, height = 0;
  std::vector<uint8_t> solid;
  bool At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && solid[size_t(y) * width + x] != 0;
  }
};
LevelMask RasteriseMask(const Level& level);

// The same geometry in room pixels, as the player's probes see it (a room point is solid when
// the picture pixel that holds it is); outside the room nothing is solid.
class RoomSolid {
 public:
  RoomSolid(const Level& level, const LevelMask& mask);
  bool At(int x, int y) const;
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  const LevelMask& mask_;
  std::vector<int> rowOf_;  // room row -> picture row
  int width_, height_;
};

// The room piece of room i: its sprite size in picture pixels (the piece is placed at the room's
// top-left corner and stretched by pieceYScale).
void PieceSize(const LevelRoom& room, int* width, int* height);

}  // namespace th_assets
