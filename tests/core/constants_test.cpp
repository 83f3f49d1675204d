/*
 * Checks how a name in game code becomes a value: built-in constants, constants defined later, and
 * resource names supplied by a hook. Definitions go into one global table, which the fixture fills
 * before each test and releases after it. ResolveName looks up the exact name, and messages about
 * bad names arrive in g_Shown through the message hook.
 */
#include "core/constants.h"
#include "core/core_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string g_Shown;
int32_t Present(const char* text) {
  g_Shown = text;
  return 1;
}

class ConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Shown.clear();
    Core_SetHooks(CoreHooks{.showMessage = Present});
    Code_Constant_RegisterBuiltIns();
  }
  void TearDown() override {
    Code_Constant_ReleaseAll();
    Core_SetHooks(CoreHooks{});
  }
  // Takes the number out before freeing the value, since a constant may also hold text.
  static double Resolve(const char* name, bool* found) {
    ScriptValue v{};
    *found = Code_Constant_ResolveName(name, &v);
    double d = v.real;
    ScriptValue_Free(&v);
    return d;
  }
};

}  // namespace

TEST_F(ConstantsTest, BuiltInsResolve) {
  // Adding or removing a built-in constant changes this count and the 364 further down.
  EXPECT_EQ(Code_Constant_Count(), 363);
  // The value of pi is the single-precision one, compared exactly.
  struct Case { const char* name; double value; } cases[] = {
      {"self", -1}, {"noone", -4}, {"c_orange", 4235519}, {"vk_left", 37}, {"gp_axisrv", 32788},
      {"ev_gui", 64}, {"cr_size_all", -22}, {"lb_disp_time_ms", 3}, {"pi", 3.1415927410125732},
  };
  for (const Case& c : cases) {
    bool found = false;
    EXPECT_EQ(Resolve(c.name, &found), c.value) << c.name;
    EXPECT_TRUE(found) << c.name;
  }
  bool found = true;
  Resolve("VK_LEFT", &found);
  EXPECT_FALSE(found);
  const ScriptValue* v = Code_Constant_LookupIgnoreCase("VK_LEFT");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->real, 37);
  EXPECT_EQ(Code_Constant_LookupIgnoreCase("vk_nothing"), nullptr);
}

TEST_F(ConstantsTest, LaterDefinitionsHideEarlierOnesAndResourcesComeFirst) {
  Code_Constant_DefineReal("c_red", 7);
  bool found = false;
  EXPECT_EQ(Resolve("c_red", &found), 7);
  // A redefinition adds an entry and leaves the old one in place; the look-up finds the newest.
  EXPECT_EQ(Code_Constant_Count(), 364);

  // A name longer than the table keeps names together in, between two short ones.
  const std::string huge(40000, 'h');
  Code_Constant_DefineReal(huge.c_str(), 5);
  Code_Constant_DefineReal("after_huge", 6);
  EXPECT_EQ(Resolve(huge.c_str(), &found), 5);
  EXPECT_EQ(Resolve("after_huge", &found), 6);
  EXPECT_EQ(Resolve("c_red", &found), 7);

  // The resource index 12 must win over the constant 99 of the same name.
  Code_Constant_DefineReal("sprHero", 99);
  Core_SetHooks(CoreHooks{.showMessage = Present,
                          .findResource = [](const char* n) { return std::strcmp(n, "sprHero") == 0 ? 12 : -1; }});
  EXPECT_EQ(Resolve("sprHero", &found), 12);
}

TEST_F(ConstantsTest, GameConstants) {
  // Blanks around the name are trimmed. A value text that reads as a number becomes one, while
  // other text stays a string.
  ASSERT_TRUE(Code_Constant_DefineUser("  MAX_PLAYERS  ", "10"));
  bool found = false;
  EXPECT_EQ(Resolve("MAX_PLAYERS", &found), 10);
  ASSERT_TRUE(Code_Constant_DefineUser("MaxJumpSpeed", "-20"));
  EXPECT_EQ(Resolve("MaxJumpSpeed", &found), -20);
  ASSERT_TRUE(Code_Constant_DefineUser("GREETING", "hello there"));
  ScriptValue v{};
  ASSERT_TRUE(Code_Constant_ResolveName("GREETING", &v));
  EXPECT_STREQ(ScriptValue_Text(v), "hello there");
  ScriptValue_Free(&v);

  const char* names[] = {"PORT_PLAY", "9lives", "after"};
  const char* values[] = {"19050", "1", "2"};
  // Stops at the first bad name: PORT_PLAY, which comes before it, stays defined, and "after" is
  // not reached.
  EXPECT_FALSE(Code_Constant_Prepare(names, values, 3));
  EXPECT_EQ(g_Shown, "Constant name 9lives  is not valid.");
  EXPECT_TRUE(found = Code_Constant_ResolveName("PORT_PLAY", &v));
  EXPECT_FALSE(Code_Constant_ResolveName("after", &v));
  EXPECT_FALSE(Code_Constant_DefineUser("a-b", "1"));
  EXPECT_EQ(g_Shown, "Constant name a-b  is not valid.");

  struct Case { const char* name; bool valid; } cases[] = {
      {"_x1", true}, {"A", true}, {"", false}, {"1a", false}, {"a b", false}, {nullptr, false}};
  for (const Case& c : cases) EXPECT_EQ(Code_Constant_IsValidName(c.name), c.valid) << (c.name ? c.name : "null");
}
