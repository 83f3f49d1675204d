// The ds_grid container: width x height cells, stored column by column (cell (x, y) is cell y of
// column x), with the rectangle, disk and grid-to-grid operations of the grid built-ins.
// Rectangles and disks are visited column by column, x ascending, then y ascending.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/element_store.h"
#include "core/script_value.h"

class CDS_Grid : public ElementGrid {
 public:
  // Sizes must be valid (see Ds_GridSizeValid); every cell starts as real 0.
  CDS_Grid(int32_t width, int32_t height);
  virtual ~CDS_Grid();
  CDS_Grid(const CDS_Grid&) = delete;
  CDS_Grid& operator=(const CDS_Grid&) = delete;

  void Resize(int32_t width, int32_t height);
  void Clear(const ScriptValue* value);
  void Copy(const CDS_Grid& source);
  // Outside the grid: a line in the error log naming grid `id`, and null.
  const ScriptValue* Get(int32_t id, int32_t x, int32_t y) const;
  // Outside the grid: a line in the error log; false.
  bool CellOp(int32_t id, int operation, int32_t x, int32_t y, const ScriptValue* value,
              ScriptValue* previous = nullptr);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  std::string Write() const;
  bool Read(const char* text);

  void RegionOp(int operation, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value);
  void DiskOp(int operation, double xm, double ym, double r, const ScriptValue* value);
  void GridRegionOp(int operation, const CDS_Grid& source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t xpos, int32_t ypos);

  enum Statistic { STAT_SUM, STAT_MEAN, STAT_MAX, STAT_MIN };
  void RegionStatistic(Statistic s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ScriptValue* result) const;
  void DiskStatistic(Statistic s, double xm, double ym, double r, ScriptValue* result) const;
  // The first cell comparing equal to value: true with its position.
  bool RegionFind(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value, int32_t* fx,
                  int32_t* fy) const;
  bool DiskFind(double xm, double ym, double r, const ScriptValue* value, int32_t* fx, int32_t* fy) const;

  void Shuffle();
  // direction 1 ascending, -1 descending; a column outside the grid leaves it unchanged.
  void SortRows(int32_t column, int direction);

 private:
  template <typename F>
  void VisitRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, F&& visit) const;
  template <typename F>
  void VisitDisk(double xm, double ym, double r, F&& visit) const;
  template <typename Walk>
  void Gather(Statistic s, Walk&& walk, ScriptValue* result) const;
};

// Grid sizes are refused when negative or when width x height would exceed the element limit.
bool Ds_GridSizeValid(int64_t width, int64_t height);

// Row comparison of ds_grid_sort: reals exactly, strings bytewise, and the cell that is not a real
// before the real; the sign follows direction.
int Ds_GridSortCompare(const ScriptValue* a, const ScriptValue* b, int direction);
