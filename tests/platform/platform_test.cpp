/*
 * Exercises the platform layer's test seams, virtual clock, message box, show hooks and memory
 * prefaulting. The parsing tests feed the seam parser from a map instead of the process
 * environment. The clock and message box tests change the process-wide seams, so they copy them
 * first and put them back at the end; a test added here must do the same or it alters those that
 * run after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform_clock.h"
#include "platform/platform_hooks.h"
#include "platform/platform_memory.h"
#include "platform/platform_process.h"
#include "platform/test_seams.h"

namespace {

std::map<std::string, std::string> g_env;
// Stands in for getenv: null means unset. The pointer belongs to the map entry, so g_env must not
// change while a result is in use.
const char* Lookup(const char* name) {
  auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(TestSeams, ParsesEachVariable) {
  g_env = {};
  TestSeams none = TestSeams_Parse(Lookup);
  EXPECT_FALSE(none.AnySet());
  EXPECT_EQ(none.stopAfterFrames, -1);

  g_env = {{"QV_VIRTUAL_CLOCK", "1"},      {"QV_STOP_AFTER_FRAMES", "120"},
           {"QV_DIALOG_ANSWERS", "yes;2"}, {"QV_BROADCAST_ADDR", "127.255.255.255"},
           {"QV_RANDOM_SEED", "-42"},      {"QV_STATE_DUMP", "state.json"},
           {"QV_INPUT_SCRIPT", "input.txt"}, {"QV_ROUND_SECONDS", "12"},
           {"QV_FORM_KINDS", "kinds.txt"}};
  TestSeams all = TestSeams_Parse(Lookup);
  EXPECT_TRUE(all.virtualClock);
  EXPECT_EQ(all.stopAfterFrames, 120);
  EXPECT_TRUE(all.hasDialogAnswers);
  EXPECT_EQ(all.dialogAnswers, "yes;2");
  EXPECT_EQ(all.broadcastAddress, "127.255.255.255");
  // The seed has its own presence flag because negative seeds are valid, as -42 shows, so no
  // number is free to mean unset.
  EXPECT_TRUE(all.hasRandomSeed);
  EXPECT_EQ(all.randomSeed, -42);
  EXPECT_EQ(all.stateDump, "state.json");
  EXPECT_EQ(all.inputScript, "input.txt");
  EXPECT_EQ(all.roundSeconds, 12);
  EXPECT_EQ(all.formKinds, "kinds.txt");
}

TEST(TestSeams, MalformedNumbersAreIgnored) {
  // A number must be whole and in range: "12x" is not read as 12, and 99999999999 is past what 32
  // bits hold. A refused value leaves the field at its default, so AnySet stays false.
  g_env = {{"QV_VIRTUAL_CLOCK", "yes"}, {"QV_STOP_AFTER_FRAMES", "12x"}, {"QV_RANDOM_SEED", "99999999999"},
           {"QV_ROUND_SECONDS", "0"}};
  TestSeams s = TestSeams_Parse(Lookup);
  EXPECT_FALSE(s.virtualClock);
  EXPECT_EQ(s.stopAfterFrames, -1);
  EXPECT_FALSE(s.hasRandomSeed);
  EXPECT_EQ(s.roundSeconds, -1) << "a round of no seconds would never end";
  EXPECT_FALSE(s.AnySet());
}

TEST(VirtualClock, SleepAdvancesWithoutSleeping) {
  TestSeams saved = TestSeams_Get();
  TestSeams_ForTest().virtualClock = true;
  uint64_t before = Platform_MonotonicMicroseconds();
  // The product is 3,600,000,000, too large for a signed 32-bit int, hence the ull suffixes. The
  // exact comparison below holds because the virtual clock does not advance with real time.
  Platform_SleepMicroseconds(3600ull * 1000000ull);  // an hour, at once
  EXPECT_EQ(Platform_MonotonicMicroseconds(), before + 3600ull * 1000000ull);
  TestSeams_ForTest() = saved;
}

TEST(MessageBox, NeverBlocksOutsideAnInteractiveRun) {
  ::testing::internal::CaptureStderr();
  Platform_ShowMessageBox("Fatal Memory Error", "Out of Memory!");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Fatal Memory Error] Out of Memory!\n");

  // Even an interactive run only logs while a test seam is in force.
  TestSeams saved = TestSeams_Get();
  // The seam is set before the run is made interactive, and interactivity is dropped before the
  // seams are restored, so at no point could a real box open and block the test run.
  TestSeams_ForTest().hasDialogAnswers = true;
  Platform_SetInteractive(true);
  ::testing::internal::CaptureStderr();
  Platform_ShowMessageBox("Caption", "Text");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Caption] Text\n");
  Platform_SetInteractive(false);
  TestSeams_ForTest() = saved;
}

TEST(PlatformHooks, ShowBackEndsSucceedWithoutShowing) {
  Platform_OnViewTransform();
  VCL_Shutdown();
  EXPECT_TRUE(Platform_ShowVideo("intro.avi", true));
  EXPECT_TRUE(Platform_ShowImage("splash.png", 100));
  EXPECT_TRUE(Platform_ShowText("readme.txt", 0));
}

// Prefaulting is only a hint: whatever range it is given, including parts of pages that hold
// other data and no bytes at all, every byte keeps its value.
TEST(PlatformMemory, PrefaultLeavesContentsAlone) {
  std::vector<uint8_t> bytes(5 * 4096 + 123);
  // Multiplying by 7 gives neighbouring bytes different values and repeats only after 256 bytes,
  // so a cleared or shifted range would show: byte 36 is 253 and byte 37 wraps to 4.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  Platform_PrefaultForWrite(bytes.data() + 10, bytes.size() - 20);
  // Offsets 4000 to 4199 lie inside the range already prefaulted, so a repeated call over touched
  // memory is covered too.
  Platform_PrefaultForWrite(bytes.data() + 4000, 200);
  Platform_PrefaultForWrite(bytes.data() + 5, 0);
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7 + 1)) << i;
}

}  // namespace
