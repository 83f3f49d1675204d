// Motion planning: the linear and potential steps towards a goal, paths made of such steps, and
// grids of free and forbidden cells searched breadth-first for a path of cell centres.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

class CInstance;
class CPath;

struct PotentialSettings {
  float max_rotation = 30;
  float rotation_step = 10;
  float ahead = 3;
  bool rotate_on_spot = true;
};
const PotentialSettings& Motion_GetPotentialSettings();

// Object -3: no instance (check all) or no solid instance; otherwise no instance of the object.
bool Motion_PlaceFreeFor(CInstance* inst, float x, float y, int32_t object, bool checkAll);
float Motion_PointDirection(float x1, float y1, float x2, float y2);
float Motion_AngleDifference(float a, float b);

bool Motion_LinearStep(CInstance* inst, float xg, float yg, float stepSize, int32_t object, bool checkAll);
bool Motion_LinearPath(CInstance* inst, CPath* path, float xg, float yg, float stepSize, int32_t object,
                       bool checkAll);
// Each number below 1 is stored as 1.
void Motion_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool rotateOnSpot);
bool Motion_PotentialStep(CInstance* inst, float xg, float yg, float stepSize, int32_t object, bool checkAll);
bool Motion_PotentialPath(CInstance* inst, CPath* path, float xg, float yg, float stepSize, float factor,
                          int32_t object, bool checkAll);

// A grid of cells, column-major (cell (x, y) at x * vcells + y): 0 free, -1 forbidden; during a
// search reached cells hold their distance from the start plus 1.
class CGrid {
 public:
  CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellwidth, int32_t cellheight);
  virtual ~CGrid() = default;

  void ClearAll();
  void ClearCell(int32_t x, int32_t y);
  void AddCell(int32_t x, int32_t y);
  void ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void AddInstance(CInstance* inst, bool precise);
  bool FindPath(CPath* path, float xs, float ys, float xg, float yg, bool diagonal);
  void Draw() const;

  int32_t Cell(int32_t x, int32_t y) const { return cells[static_cast<size_t>(x) * vcells + y]; }

  int32_t left, top, hcells, vcells, cellwidth, cellheight;
  std::vector<int32_t> cells;

 private:
  void FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
  bool CellOf(float px, float py, int32_t* cx, int32_t* cy) const;
  bool InGrid(int32_t x, int32_t y) const { return x >= 0 && x < hcells && y >= 0 && y < vcells; }
  void BuildPath(CPath* path, int32_t sx, int32_t sy, int32_t gx, int32_t gy, float xs, float ys, float xg,
                 float yg, bool diagonal) const;
};

// The grid table. A grid with a size, cell width or cell height below 1 is refused (-1).
int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellwidth,
                          int32_t cellheight);
void MotionGrid_Destroy(int32_t id);
CGrid* MotionGrid_Get(int32_t id);  // null for an id outside the table or an empty slot
void MotionGrid_FreeAll();

