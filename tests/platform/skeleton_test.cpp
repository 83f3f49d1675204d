#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// Every test process runs in a private working folder and save area.
TEST(TestIsolation, EachProcessHasItsOwnSaveArea) {
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::filesystem::path(data).parent_path(), std::filesystem::current_path().parent_path());
}
