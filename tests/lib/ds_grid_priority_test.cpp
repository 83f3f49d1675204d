// The ds_grid and ds_priority built-ins through the built-in call interface: regions, disks,
// grid-to-grid operations, statistics, searches, sorting, shuffling and priority scans.
#include <gtest/gtest.h>

#include "support/capture_console.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "lib/lib_fixture.h"
#include "core/console.h"
#include "core/error_report.h"
#include "lib/ds_builtins.h"
#include "lib/ds_tables.h"
#include "lib/ds_value.h"
#include "lib/maths_builtins.h"

namespace {

// Collects what goes to the error log.
using qvtest::CaptureConsole;

// Runs the grid and priority built-ins by name through Call and checks the values, texts and error
// messages that come back. Grid tests build a grid, apply one operation to a region or disk, then
// read cells back one at a time, either directly or through Marked, which turns the touched cells
// into a comparable string. Priority tests keep one queue through a chain of adds, changes and
// deletes, so a later expectation depends on the calls before it. The comparison tolerance set by
// ds_set_precision is shared state that decides which priorities count as equal.
class DsGrid : public DsBuiltins {
 protected:
  // A w x h grid whose cell (x, y) holds x * 10 + y.
  double Numbered(int w, int h) {
    // The values are distinct while h is at most 10, so a value tells its cell: 21 can come only
    // from (2,1).
    double g = Call("ds_grid_create", {w, h}).real();
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) Call("ds_grid_set", {g, x, y, x * 10 + y});
    return g;
  }
  // Cells in visiting order (column by column) that hold `marker`.
  std::string Marked(double g, double marker) {
    // The marker has to differ from what untouched cells hold, which is 0 in a fresh grid.
    std::string out;
    int w = static_cast<int>(Call("ds_grid_width", {g}).real());
    int h = static_cast<int>(Call("ds_grid_height", {g}).real());
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y)
        if (Call("ds_grid_get", {g, x, y}).real() == marker)
          out += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    return out;
  }
};

TEST_F(DsGrid, RectanglesAreOrderedAndClipped) {
  double a = Call("ds_grid_create", {8, 8}).real(), b = Call("ds_grid_create", {8, 8}).real();
  // The corners are given in reverse here and in order for b; both must cover the same cells.
  Call("ds_grid_set_region", {a, 5, 5, 2, 2, 1});
  Call("ds_grid_set_region", {b, 2, 2, 5, 5, 1});
  EXPECT_EQ(Marked(a, 1), Marked(b, 1));
  // Both corners are included: columns 2 to 5 by rows 2 to 5 are 16 cells of 1. The sum also rules
  // out that the two strings above matched by being empty.
  EXPECT_EQ(Call("ds_grid_get_sum", {a, 0, 0, 7, 7}).real(), 16);

  double c = Call("ds_grid_create", {4, 2}).real();
  // Column -3 lies off the grid, so the region shrinks to columns 0 and 1 of row 0.
  Call("ds_grid_set_region", {c, -3, 0, 1, 0, 7});
  EXPECT_EQ(Marked(c, 7), "(0,0)(1,0)");
  Call("ds_grid_add_region", {c, 0, 0, 3, 1, 2});
  Call("ds_grid_multiply_region", {c, 0, 0, 0, 1, 10});
  // Cell (0,0) went 7, then 7 + 2 = 9, then 9 * 10 = 90. Cell (3,1) got the addition but not the
  // multiplication, so it holds 2.
  EXPECT_EQ(Call("ds_grid_get", {c, 0, 0}).real(), 90);
  EXPECT_EQ(Call("ds_grid_get", {c, 3, 1}).real(), 2);
}

TEST_F(DsGrid, DisksCoverCellsWithinTheRadius) {
  struct Case {
    double xm, ym, r;
    const char* cells;
  };
  // A cell belongs to the disk when its distance from the centre is at most r, the edge included.
  // Around (2.5,2) with r 0.5, cells (2,2) and (3,2) lie exactly 0.5 away and count; around (2,2)
  // with r 1, cell (1,1) is about 1.41 away and does not. A NaN radius matches no cell.
  const Case cases[] = {
      {2, 2, 1, "(1,2)(2,1)(2,2)(2,3)(3,2)"},
      {2, 2, 0, "(2,2)"},
      {2.5, 2, 0.5, "(2,2)(3,2)"},
      {0, 0, 1, "(0,0)(0,1)(1,0)"},
      {-10, -10, 2, ""},
      {2, 2, NAN, ""},
  };
  for (const Case& c : cases) {
    // A fresh grid per case keeps the marks of one disk out of the next comparison.
    double g = Call("ds_grid_create", {5, 5}).real();
    Call("ds_grid_set_disk", {g, c.xm, c.ym, c.r, 1});
    EXPECT_EQ(Marked(g, 1), c.cells) << c.xm << "," << c.ym << " r " << c.r;
    Call("ds_grid_destroy", {g});
  }
}

TEST_F(DsGrid, StatisticsAndSearches) {
  double g = Call("ds_grid_create", {3, 1}).real();
  Call("ds_grid_set", {g, 0, 0, 1});
  Call("ds_grid_set", {g, 1, 0, "a"});
  Call("ds_grid_set", {g, 2, 0, 5});
  EXPECT_EQ(Call("ds_grid_get_max", {g, 0, 0, 2, 0}).real(), 5);
  EXPECT_EQ(Call("ds_grid_get_min", {g, 0, 0, 2, 0}).real(), 1);
  // The text cell counts neither in the sum nor in the divisor: (1 + 5) / 2 = 3.
  EXPECT_EQ(Call("ds_grid_get_mean", {g, 0, 0, 2, 0}).real(), 3);
  Call("ds_grid_set", {g, 0, 0, "b"});
  Call("ds_grid_set", {g, 1, 0, 7});
  Call("ds_grid_set", {g, 2, 0, "c"});
  // With texts at both ends and 7 between them the maximum is the text "c", while 1, "a", 5 gave
  // the real 5, so reals do not simply win over texts.
  EXPECT_EQ(Call("ds_grid_get_max", {g, 0, 0, 2, 0}).text(), "c");
  // The disk spans the three cells, but just the real 7 adds to the sum.
  EXPECT_EQ(Call("ds_grid_get_disk_sum", {g, 1, 0, 1}).real(), 7);
  Call("ds_grid_set", {g, 1, 0, "s"});
  // With no real in the region the mean is 0 instead of a division by zero.
  EXPECT_EQ(Call("ds_grid_get_mean", {g, 0, 0, 2, 0}).real(), 0);

  double n = Numbered(4, 4);
  EXPECT_EQ(Call("ds_grid_value_exists", {n, 0, 0, 3, 3, 21}).real(), 1);
  EXPECT_EQ(Call("ds_grid_value_x", {n, 0, 0, 3, 3, 21}).real(), 2);
  EXPECT_EQ(Call("ds_grid_value_y", {n, 0, 0, 3, 3, 21}).real(), 1);
  // A missing value also gives 0, the same answer as a hit in column 0, so a caller needs
  // ds_grid_value_exists to tell them apart.
  EXPECT_EQ(Call("ds_grid_value_x", {n, 0, 0, 3, 3, 99}).real(), 0);
  EXPECT_EQ(Call("ds_grid_value_x", {n, 0, 0, 3, 3, 3}).real(), 0);  // found in column 0
  EXPECT_EQ(Call("ds_grid_value_disk_y", {n, 1, 1, 1, 12}).real(), 2);
  // 22 sits at (2,2), about 1.41 from the centre (1,1) and so outside radius 1; 12 at (1,2) is
  // exactly 1 away and was found.
  EXPECT_EQ(Call("ds_grid_value_disk_exists", {n, 1, 1, 1, 22}).real(), 0);
}

TEST_F(DsGrid, CellOperationsAndOutOfBoundsLines) {
  CaptureConsole capture;
  tagIConsole* saved = Core_ErrorLog();
  // Core_ErrorLog returns a reference, so this assignment swaps the log for the whole program. It
  // has to be put back before capture goes out of scope, or the log would point at a dead object.
  Core_ErrorLog() = &capture;
  double g = Call("ds_grid_create", {10, 3}).real();
  Call("ds_grid_set", {g, 0, 0, "a"});
  Call("ds_grid_add", {g, 0, 0, "b"});
  EXPECT_EQ(Call("ds_grid_get", {g, 0, 0}).text(), "ab");
  Call("ds_grid_set", {g, 1, 0, 2});
  // Adding a text to a real replaces the real: 2 and "b" give "b", not a sum or a joined text.
  // Multiplying a text, below, leaves it unchanged.
  Call("ds_grid_add", {g, 1, 0, "b"});
  EXPECT_EQ(Call("ds_grid_get", {g, 1, 0}).text(), "b");
  Call("ds_grid_multiply", {g, 1, 0, 3});
  EXPECT_EQ(Call("ds_grid_get", {g, 1, 0}).text(), "b");
  // The post form returns what the cell held before the write, the pre form the value just
  // written.
  EXPECT_EQ(Call("ds_grid_set_post", {g, 1, 0, 4}).text(), "b");
  EXPECT_EQ(Call("ds_grid_set_pre", {g, 1, 0, 6}).real(), 6);

  // Joined texts stop at 1023 bytes.
  std::string longText(1000, 'x');
  Call("ds_grid_set", {g, 2, 0, longText.c_str()});
  Call("ds_grid_add", {g, 2, 0, longText.c_str()});
  EXPECT_EQ(Call("ds_grid_get", {g, 2, 0}).text().size(), 1023u);

  // Column 10 is one past the last column of a grid 10 wide. Nothing is written, and the call
  // returns real 0 rather than the 1 passed in.
  Val untouched = Call("ds_grid_set_pre", {g, 10, 0, 1});
  EXPECT_EQ(Call("ds_grid_get", {g, -1, 2}).real(), 0);
  Core_ErrorLog() = saved;
  // The whole log is compared, so the calls on valid cells above must have logged nothing. The id
  // 0 in the text depends on this being the first grid in the table.
  EXPECT_EQ(capture.text,
            "Grid 0, index out of bounds writing [10,0] - size is [10,3]\n"
            "Grid 0, index out of bounds reading [-1,2] - size is [10,3]\n");
  EXPECT_EQ(untouched.real(), 0);
}

TEST_F(DsGrid, SizesResizeAndRefusals) {
  double g = Numbered(4, 4);
  Call("ds_grid_resize", {g, 2, 2});
  Call("ds_grid_resize", {g, 4, 4});
  EXPECT_EQ(Call("ds_grid_get", {g, 1, 1}).real(), 11);
  // Shrinking drops the cells outside 2 x 2 for good, and growing again fills the new ones with 0,
  // so just four of the old values are left in the sum.
  EXPECT_EQ(Call("ds_grid_get_sum", {g, 0, 0, 3, 3}).real(), 0 + 1 + 10 + 11);
  // A width of 0.3 is accepted and ends up as 0 without an error, while an exact 0 is refused
  // below: the check looks at the argument before it loses its fraction.
  Call("ds_grid_resize", {g, 0.3, 4});
  EXPECT_EQ(Call("ds_grid_width", {g}).real(), 0);
  EXPECT_TRUE(LastError().empty());
  Call("ds_grid_resize", {g, 0, 4});
  EXPECT_NE(LastError().find("Can not resize a grid with a dimension of 0"), std::string::npos);
  EXPECT_TRUE(Core_ErrorState().abort);  // fatal

  // The refusal above set the abort flag, so the state is cleared and dialogs are turned off
  // before more errors are raised.
  Error_ResetState();
  Core_ErrorState().dialogs = false;
  for (double w : {-1.0, 1e6}) {
    // A negative width and a grid of 1e12 cells are both refused, with -1 in place of an id.
    EXPECT_EQ(Call("ds_grid_create", {w, 1e6}).real(), -1);
    EXPECT_FALSE(LastError().empty());
  }
  Call("ds_grid_resize", {g, 1e6, 1e6});
  // The width is still the 0 left by the 0.3 resize.
  EXPECT_EQ(Call("ds_grid_width", {g}).real(), 0);
}

TEST_F(DsGrid, GridRegionsCopyAsFromAnUntouchedSource) {
  double g = Numbered(4, 4);
  // Source and target overlap, shifted by one cell. Cell (2,2) must get 11, the old content of
  // (1,1), although (1,1) is itself a target and becomes 0.
  Call("ds_grid_set_grid_region", {g, g, 0, 0, 2, 2, 1, 1});
  for (int x = 1; x <= 3; ++x)
    for (int y = 1; y <= 3; ++y) EXPECT_EQ(Call("ds_grid_get", {g, x, y}).real(), (x - 1) * 10 + (y - 1));
  double back = Numbered(4, 4);
  // The opposite shift is tested too, because a copy that walks the cells in one fixed order would
  // come out right in one direction but not in the other.
  Call("ds_grid_set_grid_region", {back, back, 1, 1, 3, 3, 0, 0});
  EXPECT_EQ(Call("ds_grid_get", {back, 0, 0}).real(), 11);
  EXPECT_EQ(Call("ds_grid_get", {back, 2, 2}).real(), 33);

  double src = Numbered(10, 10), dst = Call("ds_grid_create", {20, 10}).real();
  Call("ds_grid_set_region", {src, 0, 0, 0, 2, -1});
  // Column 12 exists in the target but not in the source, which is 10 wide, so targets must be
  // clipped against the size of the target grid.
  Call("ds_grid_set_grid_region", {dst, src, 0, 0, 0, 2, 12, 0});
  EXPECT_EQ(Marked(dst, -1), "(12,0)(12,1)(12,2)");
  double far = Call("ds_grid_create", {4, 4}).real();
  Call("ds_grid_set_grid_region", {far, src, 0, 0, 0, 2, 40, 0});
  EXPECT_EQ(Marked(far, -1), "");
  Call("ds_grid_set_grid_region", {far, src, 0, 0, 0, 2, 0, -1});  // row 0 skipped, row 1 lands in row 0
  EXPECT_EQ(Marked(far, -1), "(0,0)(0,1)");
  Call("ds_grid_set_grid_region", {far, 77, 0, 0, 0, 0, 0, 0});
  EXPECT_NE(LastError().find(kMissing), std::string::npos);
}

TEST_F(DsGrid, SortMovesWholeRows) {
  double g = Call("ds_grid_create", {2, 3}).real();
  Call("ds_grid_set", {g, 0, 0, 3});
  Call("ds_grid_set", {g, 0, 1, "a"});
  Call("ds_grid_set", {g, 0, 2, 1});
  for (int y = 0; y < 3; ++y) Call("ds_grid_set", {g, 1, y, y});
  // Ascending order puts the text before the reals: "a", 1, 3.
  Call("ds_grid_sort", {g, 0, 1});
  EXPECT_EQ(Call("ds_grid_get", {g, 0, 0}).text(), "a");
  EXPECT_EQ(Call("ds_grid_get", {g, 0, 1}).real(), 1);
  EXPECT_EQ(Call("ds_grid_get", {g, 0, 2}).real(), 3);
  EXPECT_EQ(Call("ds_grid_get", {g, 1, 1}).real(), 2);  // the row moved with its cell
  // An order flag of 0.5 counts as descending, giving 3, 1, "a".
  Call("ds_grid_sort", {g, 0, 0.5});
  EXPECT_EQ(Call("ds_grid_get", {g, 0, 0}).real(), 3);
  EXPECT_EQ(Call("ds_grid_get", {g, 0, 2}).text(), "a");
  Call("ds_grid_sort", {g, 0, "1"});  // not three reals: nothing
  Call("ds_grid_sort", {g, 5, 1});    // no such column
  EXPECT_EQ(Call("ds_grid_get", {g, 0, 0}).real(), 3);

  // Absent texts make the comparison inconsistent; the sort must still stay in bounds.
  double s = Call("ds_grid_create", {1, 64}).real();
  ScriptValue absent{};
  absent.kind = VALUE_STRING;
  // The cells are written directly, giving texts with a null pointer. No result is compared; the
  // test passes if the sort returns.
  for (int y = 0; y < 64; ++y) *Ds_GridTable.Get(s)->Cell(0, y) = absent;
  Call("ds_grid_sort", {s, 0, 1});
}

TEST_F(DsGrid, SeededShuffleMatchesTheGoldenOrder) {
  double g = Numbered(3, 3);
  Call("random_set_seed", {7});
  Call("ds_grid_shuffle", {g});
  // Indexed [x][y], so an inner row here is a grid column. The order depends on both the generator
  // and the sequence in which the shuffle draws from it.
  const double golden[3][3] = {{0, 2, 11}, {22, 1, 12}, {10, 20, 21}};
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) EXPECT_EQ(Call("ds_grid_get", {g, x, y}).real(), golden[x][y]) << x << "," << y;
}

TEST_F(DsBuiltins, PriorityScansKeepTheEarliestOfEqualPriorities) {
  double p = Call("ds_priority_create").real();
  // Deleting from an empty queue returns 0 and is not an error.
  EXPECT_EQ(Call("ds_priority_delete_min", {p}).real(), 0);
  EXPECT_TRUE(LastError().empty());
  Call("ds_priority_add", {p, "a", 5});
  Call("ds_priority_add", {p, "b", 1});
  Call("ds_priority_add", {p, "c", 1});
  EXPECT_EQ(Call("ds_priority_find_min", {p}).text(), "b");
  EXPECT_EQ(Call("ds_priority_delete_min", {p}).text(), "b");
  EXPECT_EQ(Call("ds_priority_find_min", {p}).text(), "c");
  EXPECT_EQ(Call("ds_priority_find_max", {p}).text(), "a");

  double q = Call("ds_priority_create").real();
  Call("ds_priority_add", {q, "x", 1});
  // The two priorities differ by 1e-9, which the tolerance treats as equal, so the first entry is
  // both the minimum and the maximum.
  Call("ds_priority_add", {q, "y", 1.000000001});
  EXPECT_EQ(Call("ds_priority_find_min", {q}).text(), "x");
  EXPECT_EQ(Call("ds_priority_find_max", {q}).text(), "x");

  double r = Call("ds_priority_create").real();
  Call("ds_priority_add", {r, "a", 100});
  Call("ds_priority_add", {r, "b", "z"});
  Call("ds_priority_add", {r, "a", 3});
  // A text priority ranks above the reals, even above 100.
  EXPECT_EQ(Call("ds_priority_find_max", {r}).text(), "b");
  // With "a" stored twice, the change hits the first entry, 100 to 50; the second keeps 3 and is
  // therefore the minimum.
  Call("ds_priority_change_priority", {r, "a", 50});
  EXPECT_EQ(Call("ds_priority_find_priority", {r, "a"}).real(), 50);
  EXPECT_EQ(Call("ds_priority_find_min", {r}).text(), "a");
  Call("ds_priority_delete_value", {r, "a"});  // the last entry moves into its place
  EXPECT_EQ(Call("ds_priority_find_priority", {r, "a"}).real(), 3);
  EXPECT_EQ(Call("ds_priority_size", {r}).real(), 2);
  // Copying a queue onto itself must not empty it first.
  Call("ds_priority_copy", {r, r});
  EXPECT_EQ(Call("ds_priority_size", {r}).real(), 2);
  Call("ds_priority_destroy", {r});
  Call("ds_priority_destroy", {r});
  EXPECT_NE(LastError().find(kMissing), std::string::npos);
}

// The scans follow the tolerance of the moment: at 0 no two reals are equal, so the later of
// two equal priorities counts as the higher; a wide one makes a lower priority equal.
TEST_F(DsBuiltins, PriorityScansFollowTheTolerance) {
  double p = Call("ds_priority_create").real();
  Call("ds_priority_add", {p, "first", 2});
  Call("ds_priority_add", {p, "second", 2});
  Call("ds_set_precision", {0});
  EXPECT_EQ(Call("ds_priority_find_max", {p}).text(), "second");
  EXPECT_EQ(Call("ds_priority_find_min", {p}).text(), "first");
  Call("ds_set_precision", {0.5});
  Call("ds_priority_add", {p, "near", 1.7});
  Call("ds_priority_add", {p, "low", 1});
  // The scan starts at 2, passes over 1.7 as equal because it is 0.3 away, and takes 1, which is a
  // full 1 below.
  EXPECT_EQ(Call("ds_priority_find_min", {p}).text(), "low");
  Call("ds_priority_delete_min", {p});
  EXPECT_EQ(Call("ds_priority_find_min", {p}).text(), "first");  // 1.7 is within 0.5 of 2
}

// Over many entries the scans still walk them in order under the tolerance: an entry within it
// of the best so far never takes over, even where it is the least of all; a text priority
// coming and going, and the text form, leave the answers as they were.
TEST_F(DsBuiltins, PriorityScansOverManyEntriesWalkThemInOrder) {
  Call("ds_set_precision", {0.5});
  double p = Call("ds_priority_create").real();
  Call("ds_priority_add", {p, "first", 10});
  // These lie between 9.52 and 10.4, within 0.5 of the first entry's 10, so none of them replaces
  // it as minimum or maximum.
  const double near[] = {9.6, 9.7, 9.8, 9.9, 9.55, 10.3, 9.65, 9.75, 9.85, 9.95, 9.52, 10.4, 9.58};
  for (double priority : near) Call("ds_priority_add", {p, "near", priority});
  EXPECT_EQ(Call("ds_priority_find_min", {p}).text(), "first");
  EXPECT_EQ(Call("ds_priority_find_max", {p}).text(), "first");
  Call("ds_priority_add", {p, "low", 9.4});
  Call("ds_priority_add", {p, "lower", 8.95});
  // 9.4 is 0.6 below 10 and takes over; 8.95 is then just 0.45 below 9.4 and does not, though it
  // is the smallest number present.
  EXPECT_EQ(Call("ds_priority_find_min", {p}).text(), "low");
  Call("ds_priority_add", {p, "text", "t"});
  EXPECT_EQ(Call("ds_priority_find_min", {p}).text(), "low");
  EXPECT_EQ(Call("ds_priority_find_max", {p}).text(), "text");
  Call("ds_priority_change_priority", {p, "text", 8.2});
  // 8.2 is 1.2 below 9.4, so the changed entry becomes the minimum.
  EXPECT_EQ(Call("ds_priority_find_min", {p}).text(), "text");
  Call("ds_priority_delete_value", {p, "text"});
  EXPECT_EQ(Call("ds_priority_delete_min", {p}).text(), "low");
  // With 9.4 gone, 8.95 is compared with 10 directly and wins by 1.05.
  EXPECT_EQ(Call("ds_priority_find_min", {p}).text(), "lower");

  const std::string written = Call("ds_priority_write", {p}).text();
  double q = Call("ds_priority_create").real();
  Call("ds_priority_read", {q, written.c_str()});
  EXPECT_EQ(Call("ds_priority_size", {q}).real(), Call("ds_priority_size", {p}).real());
  EXPECT_EQ(Call("ds_priority_delete_min", {q}).text(), "lower");
  // This answer needs "first" to stay ahead of the near entries, so the text form has to keep the
  // order of entries.
  EXPECT_EQ(Call("ds_priority_find_min", {q}).text(), "first");
}

}  // namespace
