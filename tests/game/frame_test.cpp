// The layer the game's handlers are written in: slots that read as the real 0 until written,
// the comparison and truth rules of the game's code, and its fatal errors.
// qv-test-link-target: traitor_house_logic
#include <gtest/gtest.h>

#include <string>

#include "core/error_report.h"
#include "game/logic/frame.h"
#include "script/compiled_code.h"
#include "script/script_hooks.h"
#include "script/vm_operators.h"
#include "world/instance.h"
#include "world/run_main.h"

namespace {

int g_exitCode = 0;
void NoExit(int code) { g_exitCode = code; }

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Run_EarlyInit();  // the world answers the core (value slots of instances)
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    Script_SetHook(&ScriptHooks::fatalExit, NoExit);
    g_exitCode = 0;
  }
  void TearDown() override {
    Script_SetHook(&ScriptHooks::fatalExit, nullptr);
    Code_CreateGlobalSlots(0);
    Instance_SetSlotCount(0);
  }

  // The message of the fatal error raised by f, or "" when none was.
  template <typename F>
  std::string FatalOf(F f) {
    Error_ResetState();
    g_exitCode = 0;
    f();
    if (g_exitCode != -1) return "";
    const char* text = Error_LastText();
    return text ? text : "";
  }
};

// A value holding a two-dimensional array with rows of the given lengths (entries 1, 2, 3...).
game::Value ArrayOf(std::initializer_list<int> rowLengths) {
  game::Value holder;
  ScriptValue slot{};
  game::Slot s(&slot);
  int row = 0, n = 0;
  for (int length : rowLengths) {
    for (int j = 0; j < length; ++j) s.SetAt(row, j, ++n);
    ++row;
  }
  holder = game::Value::Adopt(slot);
  return holder;
}

}  // namespace

TEST_F(FrameTest, SlotsReadAsRealZeroUntilWritten) {
  Instance_SetSlotCount(game::kInstanceSlotCount);
  Code_CreateGlobalSlots(game::kGlobalSlotCount);
  // `count` belongs to the network controller; on a timer nothing ever writes it.
  CInstance* timer = new CInstance(0, 0, 100001, game::objTimer, false);
  for (int32_t s = 0; s < game::kInstanceSlotCount; ++s) {
    game::Slot v = game::I(timer, static_cast<game::inst::Slot>(s));
    EXPECT_EQ(ScriptValue_Kind(v.Raw()), VALUE_REAL) << game::InstanceSlotName(s);
    EXPECT_EQ(v.Real(), 0.0) << game::InstanceSlotName(s);
  }
  EXPECT_EQ(game::I(timer, game::inst::count).Real(), 0.0);
  for (int32_t s = 0; s < game::kGlobalSlotCount; ++s)
    EXPECT_EQ(game::G(static_cast<game::global::Slot>(s)).Real(), 0.0) << game::GlobalSlotName(s);

  // Writes land in their own slot only, and strings are owned by the slot.
  game::I(timer, game::inst::mTimer) = 300;
  game::I(timer, game::inst::name) = "Default";
  game::G(game::global::client) = 7;
  EXPECT_EQ(game::I(timer, game::inst::mTimer).Real(), 300.0);
  EXPECT_STREQ(game::I(timer, game::inst::name).Text(), "Default");
  EXPECT_EQ(game::I(timer, game::inst::client).Real(), 0.0);
  EXPECT_EQ(g_exitCode, 0);
  delete timer;
  // Another instance's variable when there is no such instance: the real 0 as well.
  EXPECT_EQ(game::Get(game::objNetworkController, game::inst::count).Real(), 0.0);
  EXPECT_EQ(game::Get(-4, game::inst::name).Real(), 0.0);
}

TEST_F(FrameTest, CallingABuiltinThatIsNotBoundIsFatalAndNamesIt) {
  std::string message = FatalOf([] { EXPECT_EQ(game::Call(nullptr, nullptr, game::fn::floor, 2.5).Real(), 0.0); });
  EXPECT_NE(message.find("The built-in function floor is not bound"), std::string::npos) << message;
}

TEST_F(FrameTest, ComparisonsFollowTheGamesRules) {
  using game::Value;
  struct Case {
    Value a, b;
    bool eq, lt, gt, le, ge;
  } cases[] = {
      {0.1 + 0.2, 0.3, true, false, false, true, true},  // 5.6e-17 apart: equal
      {1.0, 1.0000000001, false, true, false, true, false},
      {2.0, 1.0, false, false, true, false, true},
      {1.0, 1.0 + 5e-17, true, false, false, true, true},
      {"1", 1.0, false, false, false, false, false},     // a string and a real: never equal
      {"abc", "abc", true, false, false, true, true},
      {"abc", "abd", false, true, false, true, false},
      {"b", "abc", false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a.IsString() ? c.a.Text() : std::to_string(c.a.Real())) + " vs " +
                 (c.b.IsString() ? c.b.Text() : std::to_string(c.b.Real())));
    EXPECT_EQ(game::Eq(c.a, c.b), c.eq);
    EXPECT_EQ(game::Ne(c.a, c.b), !c.eq);
    EXPECT_EQ(game::Lt(c.a, c.b), c.lt);
    EXPECT_EQ(game::Gt(c.a, c.b), c.gt);
    EXPECT_EQ(game::Le(c.a, c.b), c.le);
    EXPECT_EQ(game::Ge(c.a, c.b), c.ge);
  }
  struct Truth {
    Value v;
    bool holds;
  } truths[] = {{0.5, false}, {0.5000001, true}, {1.0, true}, {0.0, false}, {-1.0, false}, {"1", false}};
  for (const Truth& t : truths) EXPECT_EQ(game::Truth(t.v), t.holds) << t.v.Real();
}

// math_set_epsilon sets the one tolerance that scripts and the game's compiled code share.
TEST_F(FrameTest, ComparisonsTakeTheEpsilonScriptsSet) {
  VM_SetCompareEpsilon(0.01);
  EXPECT_TRUE(game::Eq(1.0, 1.005));
  EXPECT_FALSE(game::Lt(1.0, 1.005));
  EXPECT_TRUE(game::Lt(1.0, 1.02));
  VM_SetCompareEpsilon(1e-16);
  EXPECT_FALSE(game::Eq(1.0, 1.005));
}

TEST_F(FrameTest, ArrayReadsInsideTheArrayAndFatalOutside) {
  game::Value a = ArrayOf({5, 2});
  EXPECT_EQ(game::ArrayRead(a.Raw(), 0, 4).Real(), 5.0);
  EXPECT_EQ(game::ArrayRead(a.Raw(), 1, 1).Real(), 7.0);
  EXPECT_EQ(g_exitCode, 0);

  struct Case {
    double i, j;
    const char* message;
  } cases[] = {
      {0, 5, "second index out of bounds request 0,5 maximum size is 5"},
      {1, 2, "second index out of bounds request 1,2 maximum size is 2"},
      {2, 0, "first index out of bounds request 2 maximum size is 2"},
      {0, -1, "second index out of bounds request 0,-1 maximum size is 5"},
      {-1, 0, "first index out of bounds request -1 maximum size is 2"},
  };
  for (const Case& c : cases) {
    std::string message = FatalOf([&] { EXPECT_EQ(game::ArrayRead(a.Raw(), c.i, c.j).Real(), 0.0); });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.i << "," << c.j << ": " << message;
  }
  game::Value notArray = 3.0;
  EXPECT_NE(FatalOf([&] { game::ArrayRead(notArray.Raw(), 0, 0); })
                .find("trying to index variable that is not an array"),
            std::string::npos);
  // Writes never reach outside the array either.
  ScriptValue slot{};
  game::Slot s(&slot);
  EXPECT_NE(FatalOf([&] { s.SetAt(-1, 0, 1); }).find("Array index must be +'ve"), std::string::npos);
  EXPECT_NE(FatalOf([&] { s.SetAt(0, 32000, 1); }).find("Array index must be < 32000"), std::string::npos);
  EXPECT_EQ(ScriptValue_Kind(slot), VALUE_REAL);
}

TEST_F(FrameTest, ArithmeticOnTheWrongKindsIsFatal) {
  EXPECT_STREQ(game::Add("ab", "cd").Text(), "abcd");
  EXPECT_EQ(game::Add(2.0, 3.5).Real(), 5.5);
  EXPECT_NE(FatalOf([] { game::Add("score: ", 5.0); }).find("unable to add a number to string"), std::string::npos);
  EXPECT_NE(FatalOf([] { game::Add(5.0, "x"); }).find("unable to add a number to string"), std::string::npos);

  ScriptValue slot = ScriptValue_String("text");
  game::Slot s(&slot);
  EXPECT_NE(FatalOf([&] { s *= 2.0; }).find("invalid type for *="), std::string::npos);
  EXPECT_NE(FatalOf([&] { s /= 2.0; }).find("invalid type for /="), std::string::npos);
  EXPECT_STREQ(s.Text(), "text");  // left as it was
  s = 6.0;
  EXPECT_EQ(FatalOf([&] { s *= 2.0; s /= 4.0; s += 1.0; s -= 0.5; }), "");
  EXPECT_EQ(s.Real(), 3.5);
  ScriptValue_Free(&slot);
}
