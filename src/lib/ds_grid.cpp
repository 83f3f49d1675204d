/*
 * Stores a two-dimensional grid of script values in one flat vector, column after column, and
 * carries out cell, region, disk, sorting and text operations on it. The grid owns its values, so
 * they are copied in, released when dropped, and moved bit by bit when cells merely change place.
 * Region and disk work goes through VisitRegion and VisitDisk, which clip to the grid and call a
 * visitor per cell; the operations, statistics and searches are visitors. Sizes must pass
 * Ds_GridSizeValid before a grid is made or resized.
 */
#include "lib/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/console.h"
#include "core/random.h"
#include "lib/ds_text.h"
#include "lib/ds_value.h"
#include "platform/qv_assert.h"

bool Ds_GridSizeValid(int64_t width, int64_t height) {
  // Signs are checked before the division, and dividing the limit avoids multiplying two large
  // sizes. If the limit were 10, width 3 would allow height 3 but not 4. A zero width passes with
  // any height in range, and is tested first so that nothing is divided by zero.
  return width >= 0 && height >= 0 && width <= INT32_MAX && height <= INT32_MAX &&
         (width == 0 || height <= DS_MAX_ELEMENTS / width);
}

CDS_Grid::CDS_Grid(int32_t width, int32_t height) {
  QV_ASSERT(Ds_GridSizeValid(width, height), "a grid is made only with sizes its caller checked");
  width_ = width;
  height_ = height;
  cells_.resize(static_cast<size_t>(width) * height, ScriptValue{});
}

CDS_Grid::~CDS_Grid() { Ds_FreeValues(&cells_); }

// Cells inside both sizes keep their coordinates, though their index changes with the height:
// growing the height from 2 to 4 moves cell (1, 0) from index 2 to 4. New cells start zeroed.
void CDS_Grid::Resize(int32_t width, int32_t height) {
  QV_ASSERT(Ds_GridSizeValid(width, height), "a grid is resized only to sizes its caller checked");
  std::vector<ScriptValue> cells(static_cast<size_t>(width) * height, ScriptValue{});
  for (int32_t x = 0; x < width_; ++x) {
    for (int32_t y = 0; y < height_; ++y) {
      ScriptValue& old = cells_[Index(x, y)];
      if (x < width && y < height) {
        cells[static_cast<size_t>(x) * height + y] = old;  // moved, not copied
      } else {
        // Cells cut off by the new size are released here, as nothing refers to them after the
        // swap.
        Ds_Release(&old);
      }
    }
  }
  cells_.swap(cells);
  width_ = width;
  height_ = height;
}

void CDS_Grid::Clear(const ScriptValue* value) {
  ScriptValue copy = Ds_StoreCopy(value);  // value may be one of the cells
  for (ScriptValue& c : cells_) Ds_Assign(&c, &copy);
  Ds_Release(&copy);
}

void CDS_Grid::Copy(const CDS_Grid& source) {
  // Copying a grid onto itself would otherwise free the cells before they are read.
  if (&source == this) return;
  Ds_FreeValues(&cells_);
  cells_.reserve(source.cells_.size());
  for (const ScriptValue& c : source.cells_) cells_.push_back(Ds_StoreCopy(&c));
  width_ = source.width_;
  height_ = source.height_;
}

// id serves only the log message. Outside the grid the answer is null, so callers must check it.
const ScriptValue* CDS_Grid::Get(int32_t id, int32_t x, int32_t y) const {
  if (Inside(x, y)) return Cell(x, y);
  if (Core_ErrorLog()) {
    Core_ErrorLog()->Output("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", id, x, y, width_,
                       height_);
  }
  return nullptr;
}

bool CDS_Grid::CellOp(int32_t id, int operation, int32_t x, int32_t y, const ScriptValue* value,
                      ScriptValue* previous) {
  if (!Inside(x, y)) {
    if (Core_ErrorLog()) {
      Core_ErrorLog()->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, width_,
                         height_);
    }
    return false;
  }
  // The old value is saved before the operation changes the cell.
  if (previous) Ds_SetResult(previous, Cell(x, y));
  Ds_CellOp(operation, Cell(x, y), value);
  return true;
}

template <typename F>
void CDS_Grid::VisitRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, F&& visit) const {
  // The corners may come in either order and are clipped to the grid: x from 5 to 2 in a grid 4
  // wide visits columns 2 and 3. A region wholly outside gives a lower bound above the upper one,
  // so nothing is visited. A visitor that returns false ends the walk.
  int32_t xa = std::max(0, std::min(x1, x2));
  int32_t xb = std::min(width_ - 1, std::max(x1, x2));
  int32_t ya = std::max(0, std::min(y1, y2));
  int32_t yb = std::min(height_ - 1, std::max(y1, y2));
  for (int32_t x = xa; x <= xb; ++x)
    for (int32_t y = ya; y <= yb; ++y)
      if (!visit(x, y)) return;
}

namespace {

// Clamps a bound computed in doubles to [lo, hi]; NaN gives an empty range through `ok`.
int32_t ClampBound(double d, int32_t lo, int32_t hi, bool* ok) {
  if (std::isnan(d)) {
    *ok = false;
    return lo;
  }
  // Compared as doubles before the cast, because converting a double outside the int32 range is
  // undefined.
  if (d < lo) return lo;
  if (d > hi) return hi;
  return static_cast<int32_t>(d);
}

}  // namespace

template <typename F>
void CDS_Grid::VisitDisk(double xm, double ym, double r, F&& visit) const {
  if (width_ == 0 || height_ == 0) return;
  bool ok = true;
  // Bounds past the far edge stay past it (hi + 1) so that an empty range stays empty.
  int32_t xa = ClampBound(std::floor(xm - r), 0, width_, &ok);
  // The upper bound may fall to -1 for a disk left of the grid. On the other side, centre 10 and
  // radius 2 in a width of 4 give bounds 4 and 3, which is empty as well.
  int32_t xb = ClampBound(std::ceil(xm + r), -1, width_ - 1, &ok);
  int32_t ya = ClampBound(std::floor(ym - r), 0, height_, &ok);
  int32_t yb = ClampBound(std::ceil(ym + r), -1, height_ - 1, &ok);
  if (!ok) return;
  double r2 = r * r;
  for (int32_t x = xa; x <= xb; ++x) {
    for (int32_t y = ya; y <= yb; ++y) {
      double dx = x - xm, dy = y - ym;
      // The square around the disk is narrowed by distance, rim included: radius 1 around cell (2,
      // 2) takes that cell and its four direct neighbours, but not (1, 1).
      if (dx * dx + dy * dy <= r2 && !visit(x, y)) return;
    }
  }
}

void CDS_Grid::RegionOp(int operation, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value) {
  // Works from a copy, since value may point at a cell of this grid that the walk is about to
  // change. DiskOp does the same.
  ScriptValue copy = Ds_StoreCopy(value);
  VisitRegion(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
    Ds_CellOp(operation, Cell(x, y), &copy);
    return true;
  });
  Ds_Release(&copy);
}

void CDS_Grid::DiskOp(int operation, double xm, double ym, double r, const ScriptValue* value) {
  ScriptValue copy = Ds_StoreCopy(value);
  VisitDisk(xm, ym, r, [&](int32_t x, int32_t y) {
    Ds_CellOp(operation, Cell(x, y), &copy);
    return true;
  });
  Ds_Release(&copy);
}

void CDS_Grid::GridRegionOp(int operation, const CDS_Grid& source, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2, int32_t xpos, int32_t ypos) {
  // The region is clipped to the source first, in 64 bits so that the position arithmetic below
  // cannot overflow.
  int64_t sx0 = std::max(0, std::min(x1, x2));
  int64_t sx1 = std::min(source.width_ - 1, std::max(x1, x2));
  int64_t sy0 = std::max(0, std::min(y1, y2));
  int64_t sy1 = std::min(source.height_ - 1, std::max(y1, y2));
  int64_t px = xpos, py = ypos;
  // A negative position drops the source columns that would land left of the grid: source columns
  // 0 to 4 placed at -2 become columns 2 to 4, starting at 0.
  if (px < 0) {
    sx0 -= px;
    px = 0;
  }
  if (py < 0) {
    sy0 -= py;
    py = 0;
  }
  // Trims the far side in the same way: in a grid 5 wide, source columns 0 to 4 placed at 3 shrink
  // to 0 and 1, landing in 3 and 4.
  if (px + (sx1 - sx0) > width_ - 1) sx1 = width_ - 1 - px + sx0;
  if (py + (sy1 - sy0) > height_ - 1) sy1 = height_ - 1 - py + sy0;
  if (sx0 > sx1 || sy0 > sy1) return;
  // Walk away from the destination so that, on one grid, every source cell is read before it
  // is overwritten.
  bool xDown = sx0 < px, yDown = sy0 < py;
  for (int64_t i = 0; i <= sx1 - sx0; ++i) {
    int64_t x = xDown ? sx1 - i : sx0 + i;
    for (int64_t j = 0; j <= sy1 - sy0; ++j) {
      int64_t y = yDown ? sy1 - j : sy0 + j;
      int64_t dx = px + x - sx0, dy = py + y - sy0;
      if (!source.Inside(x, y) || !Inside(dx, dy)) continue;
      Ds_CellOp(operation, Cell(static_cast<int32_t>(dx), static_cast<int32_t>(dy)),
                source.Cell(static_cast<int32_t>(x), static_cast<int32_t>(y)));
    }
  }
}

template <typename Walk>
void CDS_Grid::Gather(Statistic s, Walk&& walk, ScriptValue* result) const {
  // sum and reals cover only the real cells, while candidate tracks the minimum or maximum. One
  // pass fills them, and the switch after it picks which to use.
  double sum = 0;
  int64_t reals = 0;
  const ScriptValue* candidate = nullptr;
  walk([&](int32_t x, int32_t y) {
    const ScriptValue* c = Cell(x, y);
    if (c->kind == VALUE_REAL) {
      sum += c->real;
      ++reals;
    }
    if (candidate == nullptr) {
      // The first visited cell fixes the kind to compare, and cells of other kinds are passed
      // over: the maximum of "a", 5, "b" is "b". Ties keep the earlier cell.
      candidate = c;
    } else if (c->kind == candidate->kind) {
      int order = 0;
      if (c->kind == VALUE_REAL) {
        order = c->real > candidate->real ? 1 : (c->real < candidate->real ? -1 : 0);
      } else if (c->kind == VALUE_STRING) {
        order = std::strcmp(c->str ? c->str : "", candidate->str ? candidate->str : "");
        order = order > 0 ? 1 : (order < 0 ? -1 : 0);
      }
      if ((s == STAT_MAX && order > 0) || (s == STAT_MIN && order < 0)) candidate = c;
    }
    return true;
  });
  switch (s) {
    case STAT_SUM:
      Ds_SetResultReal(result, sum);
      return;
    case STAT_MEAN:
      // Divides by the number of reals, not of cells: 2, "a", 4 gives 3. Without any real the mean
      // is 0.
      Ds_SetResultReal(result, reals ? sum / static_cast<double>(reals) : 0.0);
      return;
    default:
      if (candidate && (candidate->kind == VALUE_REAL || candidate->kind == VALUE_STRING)) {
        Ds_SetResult(result, candidate);
      } else {
        Ds_SetResultReal(result, 0);
      }
  }
}

void CDS_Grid::RegionStatistic(Statistic s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               ScriptValue* result) const {
  // Hands Gather a walk that feeds its visitor to VisitRegion, so the region and disk statistics
  // share one set of rules.
  Gather(s, [&](auto&& visit) { VisitRegion(x1, y1, x2, y2, visit); }, result);
}

void CDS_Grid::DiskStatistic(Statistic s, double xm, double ym, double r, ScriptValue* result) const {
  Gather(s, [&](auto&& visit) { VisitDisk(xm, ym, r, visit); }, result);
}

// Answers the first match, going down a column before moving to the next. fx and fy are written
// only when a match is found.
bool CDS_Grid::RegionFind(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value,
                          int32_t* fx, int32_t* fy) const {
  bool found = false;
  VisitRegion(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
    if (Ds_CompareValues(Cell(x, y), value) != 0) return true;
    found = true;
    *fx = x;
    *fy = y;
    return false;
  });
  return found;
}

bool CDS_Grid::DiskFind(double xm, double ym, double r, const ScriptValue* value, int32_t* fx,
                        int32_t* fy) const {
  bool found = false;
  VisitDisk(xm, ym, r, [&](int32_t x, int32_t y) {
    if (Ds_CompareValues(Cell(x, y), value) != 0) return true;
    found = true;
    *fx = x;
    *fy = y;
    return false;
  });
  return found;
}

void CDS_Grid::Shuffle() {
  // Eight swaps per cell, so a 4 by 4 grid makes 128. An empty grid makes none, which also keeps
  // Random_Below from being asked for a number below 0. The order of the four draws decides the
  // outcome for a given random sequence.
  int64_t rounds = static_cast<int64_t>(width_) * height_ * 8;
  for (int64_t r = 0; r < rounds; ++r) {
    int32_t xa = static_cast<int32_t>(Random_Below(width_));
    int32_t xb = static_cast<int32_t>(Random_Below(width_));
    int32_t ya = static_cast<int32_t>(Random_Below(height_));
    int32_t yb = static_cast<int32_t>(Random_Below(height_));
    std::swap(*Cell(xa, ya), *Cell(xb, yb));
  }
}

// direction is 1 for ascending and -1 for descending and multiplies the answer: 3 against 5 gives
// -1 or 1. Between a real and a text, the text therefore comes first ascending and last
// descending.
int Ds_GridSortCompare(const ScriptValue* a, const ScriptValue* b, int direction) {
  if (a->kind == VALUE_REAL && b->kind == VALUE_REAL) {
    if (a->real > b->real) return direction;
    if (a->real < b->real) return -direction;
    return 0;
  }
  if (a->kind == VALUE_STRING && b->kind == VALUE_STRING) {
    if (a->str == nullptr || b->str == nullptr) return -direction;
    int c = std::strcmp(a->str, b->str);
    return (c > 0 ? 1 : (c < 0 ? -1 : 0)) * direction;
  }
  // The cell that is not a real orders first.
  return (a->kind == VALUE_REAL ? 1 : -1) * direction;
}

void CDS_Grid::SortRows(int32_t column, int direction) {
  if (column < 0 || column >= width_ || height_ < 2) return;
  // A merge sort of row numbers: it stays within bounds whatever the comparison answers, which
  // matters because the row comparison is not a strict ordering for absent texts.
  std::vector<int32_t> order(height_), scratch(height_);
  for (int32_t i = 0; i < height_; ++i) order[i] = i;
  auto less = [&](int32_t ra, int32_t rb) {
    return Ds_GridSortCompare(Cell(column, ra), Cell(column, rb), direction) < 0;
  };
  // Merges runs of 1, 2, 4 and so on rows. With 5 rows, the fifth has no partner until the last
  // pass, where mid and hi are cut to the height. On a tie the left run goes first, so equal rows
  // keep their order.
  for (int32_t width = 1; width < height_; width *= 2) {
    for (int32_t lo = 0; lo < height_; lo += 2 * width) {
      int32_t mid = std::min(lo + width, height_), hi = std::min(lo + 2 * width, height_);
      int32_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) scratch[k++] = less(order[j], order[i]) ? order[j++] : order[i++];
      while (i < mid) scratch[k++] = order[i++];
      while (j < hi) scratch[k++] = order[j++];
    }
    order.swap(scratch);
  }
  // Whole rows follow the sorted column. order holds each row number once, so every value moves to
  // exactly one new cell and nothing is copied or released.
  std::vector<ScriptValue> cells(cells_.size());
  for (int32_t x = 0; x < width_; ++x)
    for (int32_t row = 0; row < height_; ++row) cells[Index(x, row)] = cells_[Index(x, order[row])];
  cells_.swap(cells);
}

// The sizes go before the cells, and the cells follow in storage order, column by column. Read
// depends on this layout.
std::string CDS_Grid::Write() const {
  DsRecordWriter w(DS_HEADER_GRID);
  w.Int(width_);
  w.Int(height_);
  for (const ScriptValue& c : cells_) w.Value(c);
  return w.Hex();
}

bool CDS_Grid::Read(const char* text) {
  DsRecordReader r;
  if (!r.Open(text) || r.Int() != DS_HEADER_GRID) return false;
  int32_t width = r.Int(), height = r.Int();
  if (!Ds_GridSizeValid(width, height)) return false;
  int64_t cells = static_cast<int64_t>(width) * height;
  // Refuses a cell count larger than what the reader has left before trying to read the values, so
  // a short text cannot claim a huge grid.
  if (static_cast<uint64_t>(cells) > r.Remaining()) return false;
  std::vector<ScriptValue> values;
  // The values are read into a separate vector, so a failure here or earlier leaves the present
  // grid intact. Only after success are the old cells freed and replaced.
  if (!Ds_ReadValues(r, cells, &values)) return false;
  Ds_FreeValues(&cells_);
  cells_.swap(values);
  width_ = width;
  height_ = height;
  return true;
}
