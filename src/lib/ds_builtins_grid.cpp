// The ds_grid family.
#include "lib/ds_builtins.h"
#include "lib/ds_builtins_common.h"

using namespace ds_builtin;

namespace {

// Script routines that work on the grids held in Ds_GridTable. Each one turns its arguments into
// an id, coordinates and a value, looks the grid up, and hands the work to a CDS_Grid member. A
// missing grid is reported and the routine ends there. Plain set, add, multiply and get first try
// the short path of CellInside, and fall back to a general routine that looks the grid up again
// and reports. Ds_RegisterGrid binds everything by name and then attaches calls on plain reals for
// get, set, width and height, which return false whenever the full routine has to take over.
CDS_Grid* Grid(int argc, ScriptValue* args, int i = 0) { return Lookup(Ds_GridTable, argc, args, i); }
double Real(int argc, ScriptValue* args, int i) { return Arg(argc, args, i).real; }

// A refused size gives -1 instead of an id, so a script can tell the failure from a new grid.
DS_ROUTINE(F_DsGridCreate) {
  int32_t w = Round(argc, args, 0), h = Round(argc, args, 1);
  if (!Ds_GridSizeValid(w, h)) {
    Error_ReportRuntime("ds_grid_create: a grid size must be 0 or more and within the size limit", false);
    Ds_SetResultReal(&result, -1);
    return;
  }
  Ds_SetResultReal(&result, Ds_NewGrid(w, h));
}

DS_ROUTINE(F_DsGridDestroy) {
  if (!Ds_GridTable.Destroy(Round(argc, args, 0))) ReportMissing();
}

// Destination first, source second. Both are fetched straight from the table instead of through
// Grid, so two bad ids still make one report.
DS_ROUTINE(F_DsGridCopy) {
  CDS_Grid* dst = Ds_GridTable.Get(Round(argc, args, 0));
  CDS_Grid* src = Ds_GridTable.Get(Round(argc, args, 1));
  if (!dst || !src) return ReportMissing();
  dst->Copy(*src);
}

DS_ROUTINE(F_DsGridResize) {
  CDS_Grid* g = Grid(argc, args);
  if (!g) return;
  // The test reads the raw reals, before rounding, so 0 and -2 stop here. A size argument left out
  // reads as 0 and is refused the same way, which makes resize stricter than create, whose message
  // allows 0.
  if (Real(argc, args, 1) <= 0 || Real(argc, args, 2) <= 0) {
    Error_ReportRuntime("Error: Can not resize a grid with a dimension of 0\n", true);
    return;
  }
  int32_t w = Round(argc, args, 1), h = Round(argc, args, 2);
  if (!Ds_GridSizeValid(w, h)) {
    Error_ReportRuntime("ds_grid_resize: the grid size is beyond the size limit", false);
    return;
  }
  g->Resize(w, h);
}

// The result is set to 0 before the lookup, so a missing grid yields 0 as well as the report, not
// whatever the result held on entry.
DS_ROUTINE(F_DsGridWidth) {
  Ds_SetResultReal(&result, 0);
  if (CDS_Grid* g = Grid(argc, args)) Ds_SetResultReal(&result, g->Width());
}

DS_ROUTINE(F_DsGridHeight) {
  Ds_SetResultReal(&result, 0);
  if (CDS_Grid* g = Grid(argc, args)) Ds_SetResultReal(&result, g->Height());
}

// Without a second argument the cells are cleared with the shared real 0 that Arg returns.
DS_ROUTINE(F_DsGridClear) {
  if (CDS_Grid* g = Grid(argc, args)) g->Clear(&Arg(argc, args, 1));
}

// The grid and the cell inside it that arguments 0, 1 and 2 name, found in line for the common
// access; false leaves everything else (fewer arguments, a value the quick rounding does not
// give, no such grid, a cell outside it) to the general path, which reports what is wrong.
bool CellInside(int argc, const ScriptValue* args, CDS_Grid** grid, int32_t* x, int32_t* y) {
  int32_t n[3];
  if (!QuickRound<3>(argc, args, n)) return false;
  *grid = Ds_GridTable.Get(n[0]);
  *x = n[1];
  *y = n[2];
  // The null test has to come before Inside. The outputs may be filled in even when this is false,
  // so callers must use them only after true.
  return *grid && (*grid)->Inside(*x, *y);
}

// The slow side of CellOp, kept out of line so that the common access stays small. It repeats the
// lookup because CellInside does not say why it failed, and Grid makes the report for a missing
// one.
[[gnu::noinline]] void GeneralCellOp(ScriptValue& result, int argc, ScriptValue* args, int op, int resultForm) {
  CDS_Grid* g = Grid(argc, args);
  if (!g) return;
  int32_t id = Round(argc, args, 0), x = Round(argc, args, 1), y = Round(argc, args, 2);
  const ScriptValue& value = Arg(argc, args, 3);
  // resultForm 1: the written value; 2: the previous value.
  ScriptValue previous{};
  // The old value is asked for only in form 2, and SetOwned then moves it into the result without
  // a copy, so it must not be released here. When the member returns false, the result stays as it
  // came in.
  if (g->CellOp(id, op, x, y, &value, resultForm == 2 ? &previous : nullptr)) {
    if (resultForm == 1) Ds_SetResult(&result, &value);
    if (resultForm == 2) SetOwned(result, previous);
  }
}

// Only form 0 may take the short path, since it has nothing to return. For ds_grid_set(g, 2, 3,
// 7), CellInside yields x = 2 and y = 3, and Ds_CellOp applies argument 3, the 7, directly to that
// cell. Forms 1 and 2 go to the general routine even for a cell inside the grid.
void CellOp(ScriptValue& result, int argc, ScriptValue* args, int op, int resultForm) {
  CDS_Grid* g;
  int32_t x, y;
  if (resultForm == 0 && CellInside(argc, args, &g, &x, &y)) return Ds_CellOp(op, g->Cell(x, y), &Arg(argc, args, 3));
  GeneralCellOp(result, argc, args, op, resultForm);
}

DS_ROUTINE(F_DsGridSet) { CellOp(result, argc, args, DS_CELL_SET, 0); }
// Form 1: the result is the value just written, where the next routine's form 2 gives the value
// that was there before.
DS_ROUTINE(F_DsGridSetPre) { CellOp(result, argc, args, DS_CELL_SET, 1); }
DS_ROUTINE(F_DsGridSetPost) { CellOp(result, argc, args, DS_CELL_SET, 2); }
DS_ROUTINE(F_DsGridAdd) { CellOp(result, argc, args, DS_CELL_ADD, 0); }
DS_ROUTINE(F_DsGridMultiply) { CellOp(result, argc, args, DS_CELL_MULTIPLY, 0); }

// Arguments 1 to 4 bound the region and argument 5 is the value. They are rounded but not checked
// here, so any clipping or ordering of the corners is up to the member.
void RegionOp(int argc, ScriptValue* args, int op) {
  if (CDS_Grid* g = Grid(argc, args)) {
    g->RegionOp(op, Round(argc, args, 1), Round(argc, args, 2), Round(argc, args, 3), Round(argc, args, 4),
                &Arg(argc, args, 5));
  }
}

DS_ROUTINE(F_DsGridSetRegion) { RegionOp(argc, args, DS_CELL_SET); }
DS_ROUTINE(F_DsGridAddRegion) { RegionOp(argc, args, DS_CELL_ADD); }
DS_ROUTINE(F_DsGridMultiplyRegion) { RegionOp(argc, args, DS_CELL_MULTIPLY); }

// The three numbers that describe the disk stay unrounded, so 2.5 arrives as 2.5. There is one
// number fewer than for a region, so the value is argument 4, not 5.
void DiskOp(int argc, ScriptValue* args, int op) {
  if (CDS_Grid* g = Grid(argc, args)) {
    g->DiskOp(op, Real(argc, args, 1), Real(argc, args, 2), Real(argc, args, 3), &Arg(argc, args, 4));
  }
}

DS_ROUTINE(F_DsGridSetDisk) { DiskOp(argc, args, DS_CELL_SET); }
DS_ROUTINE(F_DsGridAddDisk) { DiskOp(argc, args, DS_CELL_ADD); }
DS_ROUTINE(F_DsGridMultiplyDisk) { DiskOp(argc, args, DS_CELL_MULTIPLY); }

// Argument 0 is the grid written to and argument 1 the one read from. Nothing stops both from
// naming the same grid, so the member can be handed itself as the source.
void GridRegionOp(int argc, ScriptValue* args, int op) {
  CDS_Grid* dst = Ds_GridTable.Get(Round(argc, args, 0));
  CDS_Grid* src = Ds_GridTable.Get(Round(argc, args, 1));
  if (!dst || !src) return ReportMissing();
  dst->GridRegionOp(op, *src, Round(argc, args, 2), Round(argc, args, 3), Round(argc, args, 4),
                    Round(argc, args, 5), Round(argc, args, 6), Round(argc, args, 7));
}

DS_ROUTINE(F_DsGridSetGridRegion) { GridRegionOp(argc, args, DS_CELL_SET); }
DS_ROUTINE(F_DsGridAddGridRegion) { GridRegionOp(argc, args, DS_CELL_ADD); }
DS_ROUTINE(F_DsGridMultiplyGridRegion) { GridRegionOp(argc, args, DS_CELL_MULTIPLY); }

// Reached also for a valid cell when the quick rounding gives up. If Get returns null, SetStored
// turns that into real 0; if the grid itself is missing, the result is left untouched.
[[gnu::noinline]] void GeneralGet(ScriptValue& result, int argc, ScriptValue* args) {
  CDS_Grid* g = Grid(argc, args);
  if (!g) return;
  SetStored(result, g->Get(Round(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2)));
}

DS_ROUTINE(F_DsGridGet) {
  CDS_Grid* g;
  int32_t x, y;
  if (CellInside(argc, args, &g, &x, &y)) return Ds_SetResult(&result, g->Cell(x, y));
  GeneralGet(result, argc, args);
}

// The member writes the statistic into the result itself, so with no such grid the result keeps
// what it held.
void RegionStat(ScriptValue& result, int argc, ScriptValue* args, CDS_Grid::Statistic s) {
  if (CDS_Grid* g = Grid(argc, args)) {
    g->RegionStatistic(s, Round(argc, args, 1), Round(argc, args, 2), Round(argc, args, 3), Round(argc, args, 4),
                       &result);
  }
}

DS_ROUTINE(F_DsGridGetSum) { RegionStat(result, argc, args, CDS_Grid::STAT_SUM); }
DS_ROUTINE(F_DsGridGetMax) { RegionStat(result, argc, args, CDS_Grid::STAT_MAX); }
DS_ROUTINE(F_DsGridGetMin) { RegionStat(result, argc, args, CDS_Grid::STAT_MIN); }
DS_ROUTINE(F_DsGridGetMean) { RegionStat(result, argc, args, CDS_Grid::STAT_MEAN); }

void DiskStat(ScriptValue& result, int argc, ScriptValue* args, CDS_Grid::Statistic s) {
  if (CDS_Grid* g = Grid(argc, args)) {
    g->DiskStatistic(s, Real(argc, args, 1), Real(argc, args, 2), Real(argc, args, 3), &result);
  }
}

DS_ROUTINE(F_DsGridGetDiskSum) { DiskStat(result, argc, args, CDS_Grid::STAT_SUM); }
DS_ROUTINE(F_DsGridGetDiskMax) { DiskStat(result, argc, args, CDS_Grid::STAT_MAX); }
DS_ROUTINE(F_DsGridGetDiskMin) { DiskStat(result, argc, args, CDS_Grid::STAT_MIN); }
DS_ROUTINE(F_DsGridGetDiskMean) { DiskStat(result, argc, args, CDS_Grid::STAT_MEAN); }

// form 0: exists; 1: x; 2: y. A miss gives 0 in every form.
void RegionValue(ScriptValue& result, int argc, ScriptValue* args, int form) {
  CDS_Grid* g = Grid(argc, args);
  if (!g) return;
  int32_t x = 0, y = 0;
  bool found = g->RegionFind(Round(argc, args, 1), Round(argc, args, 2), Round(argc, args, 3),
                             Round(argc, args, 4), &Arg(argc, args, 5), &x, &y);
  Ds_SetResultReal(&result, !found ? 0 : (form == 0 ? 1 : (form == 1 ? x : y)));
}

DS_ROUTINE(F_DsGridValueExists) { RegionValue(result, argc, args, 0); }
DS_ROUTINE(F_DsGridValueX) { RegionValue(result, argc, args, 1); }
DS_ROUTINE(F_DsGridValueY) { RegionValue(result, argc, args, 2); }

// Same forms and same 0 for a miss as RegionValue, but the search area is given in unrounded reals
// and the value sought is argument 4.
void DiskValue(ScriptValue& result, int argc, ScriptValue* args, int form) {
  CDS_Grid* g = Grid(argc, args);
  if (!g) return;
  int32_t x = 0, y = 0;
  bool found = g->DiskFind(Real(argc, args, 1), Real(argc, args, 2), Real(argc, args, 3), &Arg(argc, args, 4), &x, &y);
  Ds_SetResultReal(&result, !found ? 0 : (form == 0 ? 1 : (form == 1 ? x : y)));
}

DS_ROUTINE(F_DsGridValueDiskExists) { DiskValue(result, argc, args, 0); }
DS_ROUTINE(F_DsGridValueDiskX) { DiskValue(result, argc, args, 1); }
DS_ROUTINE(F_DsGridValueDiskY) { DiskValue(result, argc, args, 2); }

DS_ROUTINE(F_DsGridShuffle) {
  if (CDS_Grid* g = Grid(argc, args)) g->Shuffle();
}

DS_ROUTINE(F_DsGridWrite) {
  if (CDS_Grid* g = Grid(argc, args)) SetText(result, g->Write());
}

DS_ROUTINE(F_DsGridRead) {
  CDS_Grid* g = Grid(argc, args);
  // IsText is false for an absent argument, so args[1] is read only when it was passed. Anything
  // but text leaves the grid as it is, without a report.
  if (g && IsText(argc, args, 1)) g->Read(args[1].str);
}

// Stricter than its neighbours: unless there are exactly three plain reals it returns without a
// report. The id and the column are truncated, so 2.7 means grid 2 here, while the rounding
// routines take it as 3.
DS_ROUTINE(F_DsGridSort) {
  if (argc != 3 || args[0].kind != VALUE_REAL || args[1].kind != VALUE_REAL || args[2].kind != VALUE_REAL) return;
  CDS_Grid* g = Ds_GridTable.Get(Trunc(argc, args, 0));
  if (!g) return ReportMissing();
  // Only a value above 0.5 gives direction 1; exactly 0.5 gives -1, whereas ds_list_sort counts
  // 0.5 as true.
  g->SortRows(Trunc(argc, args, 1), args[2].real > 0.5 ? 1 : -1);
}

}  // namespace

void Ds_SetReleaseMode(bool release) {
  // Whatever the mode, the bounds-checked routines stay bound.
  Code_Function_SetRoutine("ds_grid_set", F_DsGridSet);
  Code_Function_SetRoutine("ds_grid_get", F_DsGridGet);
}

// The number in each row matches the arguments its routine reads. The header promises a fixed
// order and a total of 126 ds built-ins, so a moved row breaks the first and an added one the
// second.
void Ds_RegisterGrid() {
  // The containers' routines only keep values and report errors: they run no other code.
  Builtin_RegisterAll({
      {"ds_grid_create", F_DsGridCreate, 2},
      {"ds_grid_destroy", F_DsGridDestroy, 1},
      {"ds_grid_copy", F_DsGridCopy, 2},
      {"ds_grid_resize", F_DsGridResize, 3},
      {"ds_grid_width", F_DsGridWidth, 1},
      {"ds_grid_height", F_DsGridHeight, 1},
      {"ds_grid_clear", F_DsGridClear, 2},
      {"ds_grid_set", F_DsGridSet, 4},
      {"ds_grid_set_pre", F_DsGridSetPre, 4},
      {"ds_grid_set_post", F_DsGridSetPost, 4},
      {"ds_grid_add", F_DsGridAdd, 4},
      {"ds_grid_multiply", F_DsGridMultiply, 4},
      {"ds_grid_set_region", F_DsGridSetRegion, 6},
      {"ds_grid_add_region", F_DsGridAddRegion, 6},
      {"ds_grid_multiply_region", F_DsGridMultiplyRegion, 6},
      {"ds_grid_set_disk", F_DsGridSetDisk, 5},
      {"ds_grid_add_disk", F_DsGridAddDisk, 5},
      {"ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5},
      {"ds_grid_set_grid_region", F_DsGridSetGridRegion, 8},
      {"ds_grid_add_grid_region", F_DsGridAddGridRegion, 8},
      {"ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8},
      {"ds_grid_get", F_DsGridGet, 3},
      {"ds_grid_get_sum", F_DsGridGetSum, 5},
      {"ds_grid_get_max", F_DsGridGetMax, 5},
      {"ds_grid_get_min", F_DsGridGetMin, 5},
      {"ds_grid_get_mean", F_DsGridGetMean, 5},
      {"ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4},
      {"ds_grid_get_disk_max", F_DsGridGetDiskMax, 4},
      {"ds_grid_get_disk_min", F_DsGridGetDiskMin, 4},
      {"ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4},
      {"ds_grid_value_exists", F_DsGridValueExists, 6},
      {"ds_grid_value_x", F_DsGridValueX, 6},
      {"ds_grid_value_y", F_DsGridValueY, 6},
      {"ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5},
      {"ds_grid_value_disk_x", F_DsGridValueDiskX, 5},
      {"ds_grid_value_disk_y", F_DsGridValueDiskY, 5},
      {"ds_grid_shuffle", F_DsGridShuffle, 1},
      {"ds_grid_write", F_DsGridWrite, 1},
      {"ds_grid_read", F_DsGridRead, 2},
      {"ds_grid_sort", F_DsGridSort, 3},
  }, BUILTIN_RUNS_NO_CODE);
  // In RealWrite the 3 is the index of the value, after grid, x and y. If the cell holds something
  // other than a real, StoreReal changes nothing and returns false, and F_DsGridSet then replaces
  // the value and frees the old one.
  SetRealCalls({
      {"ds_grid_get", RealRead<RealCell>, GridCell(false)},
      {"ds_grid_set", RealWrite<RealCell, 3>, GridCell(true)},
      {"ds_grid_width", RealMeasure<CDS_Grid, &LibState::grids, &CDS_Grid::Width>},
      {"ds_grid_height", RealMeasure<CDS_Grid, &LibState::grids, &CDS_Grid::Height>},
  });
}
