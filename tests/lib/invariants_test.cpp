// The library's invariants trip their assertion when broken on purpose.
#include <gtest/gtest.h>

#include "lib/ds_grid.h"

namespace {

TEST(LibInvariantsDeathTest, AGridOfUncheckedSizeStops) {
  EXPECT_DEATH(CDS_Grid(-1, 4), "made only with sizes its caller checked");
  CDS_Grid grid(2, 2);
  EXPECT_DEATH(grid.Resize(4, -3), "resized only to sizes its caller checked");
  grid.Resize(3, 1);
  EXPECT_EQ(grid.Width(), 3);
}

}  // namespace
