/*
 * Brings an instance to a goal in a straight line, by trying turned headings around obstacles, or
 * along a path found by breadth-first search over a grid of cells. The step functions move the
 * real instance once; the path functions repeat them on that same instance, record the places, and
 * put it back afterwards. Potential settings, grids and the search queue live in the shared world
 * state, so one grid search must finish before another begins. A cell is -1 when blocked and 0
 * when open; positive values exist only while FindPath runs.
 */
#include "world/motion_planning.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/real_convert.h"
#include "data/path.h"
#include "gfx/draw_primitives.h"
#include "world/collision.h"
#include "world/instance.h"
#include "world/world_state.h"

namespace {

constexpr double kPi = 3.1415927410125732;
// Cells per grid at most: larger requests are refused rather than exhausting memory.
constexpr int64_t kMaxGridCells = int64_t{1} << 26;
// Steps of a linear or potential path at most: a far goal and a tiny step would otherwise grow
// the path without bound (a potential path also gives up when the instance cannot move).
constexpr int32_t kMaxPathSteps = 10000;

MotionPlanningState& State() { return World_State().motionPlanning; }

double Distance(double x1, double y1, double x2, double y2) {
  return std::sqrt((y1 - y2) * (y1 - y2) + (x1 - x2) * (x1 - x2));
}

// Discards what the path held, so a potential path that fails later has already replaced the old
// points.
void StartPath(CPath* path, float x, float y) {
  path->Clear();
  path->SetKind(0);
  path->SetClosed(false);
  path->AddPoint(x, y, 100);
}

// Undoes a walk made only for planning. Nothing happens on destruction: each way out of a path
// function after the walk has begun must call Restore itself.
struct SavedPlace {
  explicit SavedPlace(CInstance* i) : inst(i), x(i->x), y(i->y), direction(i->direction) {}
  void Restore() const {
    inst->SetPosition(x, y);
    inst->SetDirection(direction);
  }
  CInstance* inst;
  float x, y, direction;
};

bool PotentialTryDirection(CInstance* inst, float d, float stepSize, int32_t object, bool checkAll) {
  const PotentialSettings& s = State().potential;
  // The limit is measured from the present heading, not from the goal: at heading 0 with a limit
  // of 30, a candidate of 40 is refused even if the way is free.
  if (Motion_AngleDifference(d, inst->direction) > s.max_rotation) return false;
  const double r = d * kPi / 180.0;
  const double c = std::cos(r), sn = std::sin(r);
  // Looks further than it moves: a step of 4 with ahead 3 tests the place 12 away, then the place
  // 4 away. Both must be free, but nothing in between is tested.
  const float aheadX = static_cast<float>(inst->x + c * stepSize * s.ahead);
  const float aheadY = static_cast<float>(inst->y - sn * stepSize * s.ahead);
  if (!Motion_PlaceFreeFor(inst, aheadX, aheadY, object, checkAll)) return false;
  const float stepX = static_cast<float>(inst->x + c * stepSize), stepY = static_cast<float>(inst->y - sn * stepSize);
  if (!Motion_PlaceFreeFor(inst, stepX, stepY, object, checkAll)) return false;
  // Reached only when both places are free, so a refused direction leaves the instance unchanged
  // and the caller can try the next one.
  inst->SetDirection(d);
  inst->SetPosition(stepX, stepY);
  return true;
}

}  // namespace

const PotentialSettings& Motion_GetPotentialSettings() { return State().potential; }

bool Motion_PlaceFreeFor(CInstance* inst, float x, float y, int32_t object, bool checkAll) {
  // For a particular target every meeting blocks, solid or not, and checkAll plays no part.
  if (object != TARGET_ALL) return !Instance_PlaceMeeting(inst, object, x, y);
  return checkAll ? Instance_PlaceEmpty(inst, x, y) : Instance_PlaceFree(inst, x, y);
}

float Motion_PointDirection(float x1, float y1, float x2, float y2) {
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  // Straight down is 270 and straight up 90, because y grows downwards; two equal points give 0.
  if (dx == 0) return dy > 0 ? 270.0f : (dy < 0 ? 90.0f : 0.0f);
  const double d = std::atan2(dy, dx) * 180.0 / kPi;
  // atan2 measures clockwise here, as y points down, so the sign is turned: a target down and to
  // the right has d = 45 and gives 315, one up and to the right has d = -45 and gives 45.
  return static_cast<float>(d <= 0 ? -d : 360.0 - d);
}

float Motion_AngleDifference(float a, float b) {
  // Values beyond any real angle would loop for ever; they are reduced first.
  if (!std::isfinite(a) || !std::isfinite(b)) return 360.0f;
  // fmod keeps the sign, so both values now lie between -360 and 360 and each loop below runs at
  // most once: -30 becomes 330.
  a = std::fmod(a, 360.0f);
  b = std::fmod(b, 360.0f);
  while (a <= 0) a += 360;
  while (a >= 360) a -= 360;
  while (b < 0) b += 360;
  while (b >= 360) b -= 360;
  const float c = std::fabs(b - a);
  // Takes the shorter way round: 350 and 10 differ by 340, which gives 20.
  return c > 180 ? 360 - c : c;
}

// True means that the goal lies within one step, not that the instance stands on it: when the goal
// is blocked it stays where it is and the answer is still true.
bool Motion_LinearStep(CInstance* inst, float xg, float yg, float stepSize, int32_t object, bool checkAll) {
  if (inst->x == xg && inst->y == yg) return true;
  const double dist = Distance(inst->x, inst->y, xg, yg);
  float tx = xg, ty = yg;
  const bool reached = stepSize >= dist;
  if (!reached) {
    // Moves the fraction stepSize / dist of the way: from (0,0) to (30,40) with step 10 the
    // distance is 50 and the target (6,8). The early return above keeps dist from being zero.
    tx = static_cast<float>(inst->x + (xg - inst->x) * stepSize / dist);
    ty = static_cast<float>(inst->y + (yg - inst->y) * stepSize / dist);
  }
  if (Motion_PlaceFreeFor(inst, tx, ty, object, checkAll)) {
    // The direction needs the old position, so it is set before the move.
    inst->SetDirection(Motion_PointDirection(inst->x, inst->y, tx, ty));
    inst->SetPosition(tx, ty);
  }
  return reached;
}

bool Motion_LinearPath(CInstance* inst, CPath* path, float xg, float yg, float stepSize, int32_t object,
                       bool checkAll) {
  // Written as a negated comparison so that NaN is refused too. Refusal comes before the path is
  // cleared and leaves its points as they were.
  if (!path || !(stepSize > 0) || !std::isfinite(xg) || !std::isfinite(yg)) return false;
  const SavedPlace saved(inst);
  path->Clear();
  path->SetKind(0);
  path->SetClosed(false);
  for (int32_t steps = 0; steps < kMaxPathSteps; ++steps) {
    // Recording the place before each step makes the start the first point; the goal is added when
    // it is within reach.
    path->AddPoint(inst->x, inst->y, 100);
    const float px = inst->x, py = inst->y;
    if (Motion_LinearStep(inst, xg, yg, stepSize, object, checkAll)) {
      path->AddPoint(xg, yg, 100);
      saved.Restore();
      return true;
    }
    // A straight step that did not move would test the same place again for ever, so the walk
    // ends. The points gathered so far stay in the path although the answer is false.
    if (inst->x == px && inst->y == py) break;
  }
  saved.Restore();
  return false;
}

void Motion_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool rotateOnSpot) {
  PotentialSettings& s = State().potential;
  // The lower limits keep later code working: Motion_PotentialPath divides by max_rotation, and a
  // rotation_step of 0 would never end the loop of Motion_PotentialStep. An ahead of at least 1
  // keeps the look-ahead from falling short of the step.
  s.max_rotation = maxRotation < 1 ? 1 : maxRotation;
  s.rotation_step = rotationStep < 1 ? 1 : rotationStep;
  s.ahead = ahead < 1 ? 1 : ahead;
  s.rotate_on_spot = rotateOnSpot;
}

bool Motion_PotentialStep(CInstance* inst, float xg, float yg, float stepSize, int32_t object, bool checkAll) {
  if (inst->x == xg && inst->y == yg) return true;
  // The last step goes straight to the goal without regard to the turning limit, and as with the
  // linear step the answer is true even if the goal is blocked.
  if (stepSize >= Distance(inst->x, inst->y, xg, yg)) {
    if (Motion_PlaceFreeFor(inst, xg, yg, object, checkAll)) {
      inst->SetDirection(Motion_PointDirection(inst->x, inst->y, xg, yg));
      inst->SetPosition(xg, yg);
    }
    return true;
  }
  const PotentialSettings& s = State().potential;
  const float g = Motion_PointDirection(inst->x, inst->y, xg, yg);
  // Fans out from the goal's direction, clockwise side first: with a rotation_step of 30 the
  // offsets are 0, -30, +30, -60, +60 and so on up to 150. The first direction accepted has
  // already moved the instance; false then means that the goal is still ahead.
  for (float m = 0; m < 180; m += s.rotation_step) {
    if (PotentialTryDirection(inst, g - m, stepSize, object, checkAll)) return false;
    if (PotentialTryDirection(inst, g + m, stepSize, object, checkAll)) return false;
  }
  // No direction was accepted. Turning brings other headings within the limit for the next call.
  if (s.rotate_on_spot) inst->SetDirection(inst->direction + s.max_rotation);
  return false;
}

bool Motion_PotentialPath(CInstance* inst, CPath* path, float xg, float yg, float stepSize, float factor,
                          int32_t object, bool checkAll) {
  if (!path || !(factor >= 1) || !(stepSize > 0) || !std::isfinite(xg) || !std::isfinite(yg)) return false;
  const SavedPlace saved(inst);
  StartPath(path, inst->x, inst->y);
  // The longest detour accepted: with the goal 100 away and a factor of 4, the search gives up
  // once the path is longer than 400.
  const double limit = Distance(inst->x, inst->y, xg, yg) * factor;
  // An instance that cannot move never lengthens the path: it gives up after a full turn on
  // the spot without moving (at once when it does not turn on the spot).
  const PotentialSettings& s = State().potential;
  // With a max_rotation of 30 a full turn takes 12 steps, so the limit is 13.
  const int32_t stuckLimit = s.rotate_on_spot ? static_cast<int32_t>(std::ceil(360.0f / s.max_rotation)) + 1 : 1;
  int32_t stuck = 0;
  for (int32_t steps = 0; steps < kMaxPathSteps && !(path->GetLength() > limit); ++steps) {
    const float px = inst->x, py = inst->y;
    if (Motion_PotentialStep(inst, xg, yg, stepSize, object, checkAll)) {
      path->AddPoint(xg, yg, 100);
      saved.Restore();
      return true;
    }
    // Any movement starts the count again, so only consecutive steps on the spot add up.
    stuck = (inst->x == px && inst->y == py) ? stuck + 1 : 0;
    if (stuck >= stuckLimit) break;
    path->AddPoint(inst->x, inst->y, 100);
  }
  saved.Restore();
  return false;
}

// ---- grids ----

CGrid::CGrid(int32_t l, int32_t t, int32_t h, int32_t v, int32_t cw, int32_t ch)
    : left(l), top(t), hcells(h), vcells(v), cellwidth(cw), cellheight(ch),
      cells(static_cast<size_t>(h) * static_cast<size_t>(v), 0) {}

void CGrid::ClearAll() { std::fill(cells.begin(), cells.end(), 0); }

void CGrid::ClearCell(int32_t x, int32_t y) {
  // Cells are stored column by column: with 10 rows, cell (3,4) is at index 34. Coordinates
  // outside the grid are ignored.
  if (InGrid(x, y)) cells[static_cast<size_t>(x) * vcells + y] = 0;
}

void CGrid::AddCell(int32_t x, int32_t y) {
  if (InGrid(x, y)) cells[static_cast<size_t>(x) * vcells + y] = -1;
}

// Takes room coordinates, with the corners in either order, and writes every cell from the first
// corner's to the last's, both included. With left 0 and cells 32 wide, 40 to 100 covers columns 1
// to 3.
void CGrid::FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
  // 64-bit: room coordinates far outside the grid must not wrap.
  const int64_t c0 = std::max<int64_t>(0, (static_cast<int64_t>(std::min(x1, x2)) - left) / cellwidth);
  // Clamping keeps the indexes inside the array. For a rectangle wholly to the right of the grid
  // c0 exceeds c1, and the loop does not run.
  const int64_t c1 = std::min<int64_t>(hcells - 1, (static_cast<int64_t>(std::max(x1, x2)) - left) / cellwidth);
  const int64_t r0 = std::max<int64_t>(0, (static_cast<int64_t>(std::min(y1, y2)) - top) / cellheight);
  const int64_t r1 = std::min<int64_t>(vcells - 1, (static_cast<int64_t>(std::max(y1, y2)) - top) / cellheight);
  for (int64_t x = c0; x <= c1; ++x)
    for (int64_t y = r0; y <= r1; ++y) cells[static_cast<size_t>(x * vcells + y)] = value;
}

void CGrid::ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { FillRectangle(x1, y1, x2, y2, 0); }
void CGrid::AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { FillRectangle(x1, y1, x2, y2, -1); }

void CGrid::AddInstance(CInstance* inst, bool precise) {
  inst->EnsureBoundingBox();
  if (!precise) {
    FillRectangle(inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom, -1);
    return;
  }
  // The bounding box only narrows down the candidates; each cell in it is then tested against the
  // instance itself.
  const int64_t c0 = std::max<int64_t>(0, (static_cast<int64_t>(inst->bbox_left) - left) / cellwidth);
  const int64_t c1 = std::min<int64_t>(hcells - 1, (static_cast<int64_t>(inst->bbox_right) - left) / cellwidth);
  const int64_t r0 = std::max<int64_t>(0, (static_cast<int64_t>(inst->bbox_top) - top) / cellheight);
  const int64_t r1 = std::min<int64_t>(vcells - 1, (static_cast<int64_t>(inst->bbox_bottom) - top) / cellheight);
  for (int64_t x = c0; x <= c1; ++x)
    for (int64_t y = r0; y <= r1; ++y) {
      int32_t& cell = cells[static_cast<size_t>(x * vcells + y)];
      if (cell == -1) continue;
      const float cl = static_cast<float>(left + x * cellwidth), ct = static_cast<float>(top + y * cellheight);
      // The edges are inclusive, hence the -1: cells 32 wide cover 0 to 31 and 32 to 63, so an
      // instance touching pixel 31 does not block the second one.
      const float cr = static_cast<float>(left + (x + 1) * cellwidth - 1);
      const float cb = static_cast<float>(top + (y + 1) * cellheight - 1);
      if (inst->CollisionRectangle(cl, ct, cr, cb, true)) cell = -1;
    }
}

bool CGrid::CellOf(float px, float py, int32_t* cx, int32_t* cy) const {
  const double rx = static_cast<double>(px) - left, ry = static_cast<double>(py) - top;
  // Checked before the division, since truncation would turn -5 / 32 into column 0. The negated
  // form also refuses NaN before it is converted to an integer.
  if (!(rx >= 0 && rx < static_cast<double>(hcells) * cellwidth)) return false;
  if (!(ry >= 0 && ry < static_cast<double>(vcells) * cellheight)) return false;
  *cx = static_cast<int32_t>(rx / cellwidth);
  *cy = static_cast<int32_t>(ry / cellheight);
  // A blocked cell answers false as well, so neither the start nor the goal of a search can lie in
  // one.
  return InGrid(*cx, *cy) && Cell(*cx, *cy) != -1;
}

bool CGrid::FindPath(CPath* path, float xs, float ys, float xg, float yg, bool diagonal) {
  if (!path) return false;
  GridQueue& queue = State().queue;
  // An earlier search stops as soon as it reaches its goal and can leave entries behind in the
  // shared queue.
  queue.Reset();
  int32_t sx, sy, gx, gy;
  if (!CellOf(xs, ys, &sx, &sy) || !CellOf(xg, yg, &gx, &gy)) return false;
  auto at = [&](int32_t x, int32_t y) -> int32_t& { return cells[static_cast<size_t>(x) * vcells + y]; };
  // Counting starts at 1 because 0 marks a cell that has not been reached; a cell n steps away
  // gets n + 1.
  at(sx, sy) = 1;
  queue.Push(sx * vcells + sy);
  bool found = false;
  while (queue.count > 0) {
    const int32_t index = queue.Pop();
    const int32_t x = index / vcells, y = index % vcells;
    if (x == gx && y == gy) {
      found = true;
      break;
    }
    const int32_t w = at(x, y) + 1;
    auto open = [&](int32_t nx, int32_t ny) { return InGrid(nx, ny) && at(nx, ny) == 0; };
    // All eight neighbours are read before any is written: reach makes a cell non-zero, and the
    // diagonal tests below still need to know that it was open.
    const bool west = open(x - 1, y), east = open(x + 1, y), up = open(x, y - 1), down = open(x, y + 1);
    const bool downLeft = open(x - 1, y + 1), upLeft = open(x - 1, y - 1);
    const bool downRight = open(x + 1, y + 1), upRight = open(x + 1, y - 1);
    auto reach = [&](bool isOpen, int32_t nx, int32_t ny) {
      if (!isOpen) return;
      at(nx, ny) = w;
      queue.Push(nx * vcells + ny);
    };
    reach(west, x - 1, y);
    reach(east, x + 1, y);
    reach(up, x, y - 1);
    reach(down, x, y + 1);
    if (diagonal) {
      // A diagonal step needs both cells beside it open as well, so it does not cut the corner of
      // a blocked cell. A side cell reached earlier rules it out too.
      reach(downLeft && down && west, x - 1, y + 1);
      reach(upLeft && up && west, x - 1, y - 1);
      reach(downRight && down && east, x + 1, y + 1);
      reach(upRight && up && east, x + 1, y - 1);
    }
  }
  if (found) BuildPath(path, sx, sy, gx, gy, xs, ys, xg, yg, diagonal);
  // Removes the step counts and keeps the -1 cells, ready for the next search. It must follow
  // BuildPath, which finds its way by those counts.
  for (int32_t& c : cells)
    if (c > 0) c = 0;
  return found;
}

void CGrid::BuildPath(CPath* path, int32_t sx, int32_t sy, int32_t gx, int32_t gy, float xs, float ys, float xg,
                      float yg, bool diagonal) const {
  // Built backwards: from the goal, each move goes to a neighbour whose count is one lower, such
  // as 4, 3, 2, 1, and the finished path is reversed to run from start to goal.
  StartPath(path, xg, yg);
  // The straight neighbours come first, so the loop can stop after four when diagonals are off,
  // and a straight move wins over a diagonal one with the same count.
  static constexpr int32_t kOrder[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  int32_t x = gx, y = gy;
  while (x != sx || y != sy) {
    const int32_t v = Cell(x, y);
    bool moved = false;
    for (int32_t k = 0; k < (diagonal ? 8 : 4) && !moved; ++k) {
      const int32_t nx = x + kOrder[k][0], ny = y + kOrder[k][1];
      if (!InGrid(nx, ny) || Cell(nx, ny) != v - 1) continue;
      x = nx, y = ny;
      moved = true;
    }
    if (!moved) break;  // cannot happen: every reached cell has a neighbour one nearer the start
    // The start cell's centre is left out because the exact start point follows. Other cells give
    // their centre: column 2 of 32 wide cells from left 0 gives x = 80.
    if (x != sx || y != sy)
      path->AddPoint(static_cast<float>(left + x * cellwidth + cellwidth / 2),
                     static_cast<float>(top + y * cellheight + cellheight / 2), 100);
  }
  path->AddPoint(xs, ys, 100);
  path->Reverse();
}

void CGrid::Draw() const {
  for (int32_t x = 0; x < hcells; ++x)
    for (int32_t y = 0; y < vcells; ++y) {
      const uint32_t c = Cell(x, y) == -1 ? 255 : 0x8000;
      GR_Draw_RectangleColour(static_cast<float>(left + x * cellwidth), static_cast<float>(top + y * cellheight),
                              static_cast<float>(left + (x + 1) * cellwidth),
                              static_cast<float>(top + (y + 1) * cellheight), c, c, c, c, false);
    }
}

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellwidth,
                          int32_t cellheight) {
  // Sizes of at least 1 are what the divisions by cell size elsewhere rely on.
  if (hcells < 1 || vcells < 1 || cellwidth < 1 || cellheight < 1) return -1;
  // Multiplied in 64 bits, as 65536 by 65536 cells would not fit in 32.
  if (static_cast<int64_t>(hcells) * vcells > kMaxGridCells) return -1;
  auto& grids = State().grids;
  auto grid = std::make_unique<CGrid>(left, top, hcells, vcells, cellwidth, cellheight);
  // The number of a grid is its place in the list, and the first place freed by a destroyed grid
  // is used again before the list grows.
  for (size_t k = 0; k < grids.size(); ++k)
    if (!grids[k]) {
      grids[k] = std::move(grid);
      return static_cast<int32_t>(k);
    }
  grids.push_back(std::move(grid));
  return static_cast<int32_t>(grids.size() - 1);
}

void MotionGrid_Destroy(int32_t id) {
  auto& grids = State().grids;
  // Empties the place but keeps it in the list, so the numbers of the other grids stay valid.
  if (id >= 0 && static_cast<size_t>(id) < grids.size()) grids[static_cast<size_t>(id)].reset();
}

// The list keeps ownership: the pointer is good only until the grid is destroyed or all grids are
// freed. An emptied place gives null, like a number out of range.
CGrid* MotionGrid_Get(int32_t id) {
  auto& grids = State().grids;
  return (id >= 0 && static_cast<size_t>(id) < grids.size()) ? grids[static_cast<size_t>(id)].get() : nullptr;
}

void MotionGrid_FreeAll() {
  // Drops the places too, so numbering begins at 0 again.
  State().grids.clear();
  State().grids.shrink_to_fit();
}

