// Action-library initialisation code: nothing runs without a list; empty entries are skipped;
// a text that does not compile ends the game with a fatal error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_report.h"
#include "services/library_init.h"

namespace {

std::vector<std::string> g_ran;
bool g_compiles = true;

bool Runner(const char* name, const char* text) {
  g_ran.push_back(std::string(name) + ":" + text);
  return g_compiles;
}

TEST(LibraryInit, RunsPresentTextsInOrderUnderTheirNames) {
  Core_ErrorState().dialogs = false;
  Library_SetHooks(LibraryHooks{.runCode = Runner});
  EXPECT_FALSE(Library_RunInitCode());  // no list at all
  EXPECT_TRUE(g_ran.empty());

  Library_AddInitCode(nullptr);
  Library_AddInitCode("");
  Library_AddInitCode("x = 1");
  Library_AddInitCode("y = 2");
  EXPECT_TRUE(Library_RunInitCode());
  EXPECT_EQ(g_ran, (std::vector<std::string>{"Library.2:x = 1", "Library.3:y = 2"}));

  g_ran.clear();
  g_compiles = false;
  Error_ResetState();
  EXPECT_TRUE(Library_RunInitCode());
  EXPECT_EQ(g_ran.size(), 1u);  // the fatal error stops the list
  EXPECT_EQ(std::string(Error_LastText()).rfind("COMPILATION ERROR in library initialization code\n", 0), 0u);
  Error_ResetState();

  g_ran.clear();
  Library_FreeInitCode();
  EXPECT_EQ(Library_InitCodeCount(), 4);  // the entries stay, emptied
  EXPECT_TRUE(Library_RunInitCode());
  EXPECT_TRUE(g_ran.empty());
  Library_SetHooks(LibraryHooks{});
}

}  // namespace
