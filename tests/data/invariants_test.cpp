// The data area's invariants trip their assertion when broken on purpose.
#include <gtest/gtest.h>

#include "core/memory_manager.h"
#include "data/memory_file.h"

namespace {

TEST(DataInvariantsDeathTest, AMemoryFileReadBeforeItsDataStops) {
  auto* bytes = static_cast<uint8_t*>(QV_ALLOC(8));
  MemoryFile* file = MemoryFile_Adopt(bytes, 8, false);
  ASSERT_NE(file, nullptr);
  char out[4];
  file->position = -4;  // no seek can put it there
  EXPECT_DEATH(MemoryFile_Read(out, 1, 4, file), "never lies before its data");
  file->position = 0;
  EXPECT_EQ(MemoryFile_Read(out, 1, 4, file), 4);
  MemoryFile_Close(file);
}

}  // namespace
