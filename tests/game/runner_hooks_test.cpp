// The runner's start-up wiring fills every field of the areas' single-call hook tables, and the
// start-up check stops a run whose wiring leaves any one of them out, naming "Table.field".
// qv-test-link-target: qv_runner_wiring
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/audio_hooks.h"
#include "core/core_hooks.h"
#include "core/core_startup.h"
#include "data/data_hooks.h"
#include "main/runner_wiring.h"
#include "platform/qv_assert.h"
#include "platform/test_seams.h"
#include "script/script_hooks.h"
#include "services/library_init.h"

namespace {

struct Removal {
  const char* field;  // "Table.field"
  void (*remove)();
};

const Removal kRemovals[] = {
    {"CoreHooks.pumpMessages", [] { Core_SetHook(&CoreHooks::pumpMessages, nullptr); }},
    {"CoreHooks.showMessage", [] { Core_SetHook(&CoreHooks::showMessage, nullptr); }},
    {"CoreHooks.findResource", [] { Core_SetHook(&CoreHooks::findResource, nullptr); }},
    {"CoreHooks.indexError", [] { Core_SetHook(&CoreHooks::indexError, nullptr); }},
    {"ScriptHooks.pumpMessages", [] { Script_SetHook(&ScriptHooks::pumpMessages, nullptr); }},
    {"ScriptHooks.fatalExit", [] { Script_SetHook(&ScriptHooks::fatalExit, nullptr); }},
    {"ScriptHooks.extensionCall", [] { Script_SetHook(&ScriptHooks::extensionCall, nullptr); }},
    {"ScriptHooks.treeExtensionCall", [] { Script_SetHook(&ScriptHooks::treeExtensionCall, nullptr); }},
    {"DataHooks.pumpMessages", [] { Data_SetHook(&DataHooks::pumpMessages, nullptr); }},
    {"DataHooks.createShader", [] { Data_SetHook(&DataHooks::createShader, nullptr); }},
    {"AudioHooks.roomSpeed", [] { Audio_SetHook(&AudioHooks::roomSpeed, nullptr); }},
    {"LibraryHooks.runCode", [] { Library_SetHooks(LibraryHooks{}); }},
};

class RunnerHooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestSeams_ForTest().virtualClock = true;
    TestSeams_ForTest().hasDialogAnswers = true;
    Core_Init();
    Runner_Connect(RunnerOptions());
    Run_EarlyInitWiring();
  }
  static void TearDownTestSuite() {
    Runner_Disconnect();
    Core_Shutdown();
  }
};

TEST_F(RunnerHooks, TheWiringSetsEveryRequiredField) {
  // Before the game data is read some tables are still empty; none of these is among them.
  const std::vector<std::string> unset = Runner_UnsetHooks();
  for (const Removal& r : kRemovals)
    EXPECT_EQ(std::find(unset.begin(), unset.end(), r.field), unset.end()) << r.field;
  // What the runner leaves to the platform is optional, and so never reported.
  for (const char* optional : {"ScriptHooks.messageBox", "ScriptHooks.pauseLoop", "AudioHooks.openDevice",
                               "InputHooks.readJoystick", "GraphicsHooks.makeDevice", "PlatformServiceHooks.shellOpen"})
    EXPECT_EQ(std::find(unset.begin(), unset.end(), optional), unset.end()) << optional;
}

#if QV_ASSERTS_ON
TEST_F(RunnerHooks, AFieldTakenOutOfTheWiringStopsTheStartNamingIt) {
  for (const Removal& r : kRemovals) {
    // The names follow "Hook left unset: " in one line, the tables still empty before this one.
    std::string pattern = "Hook left unset: .*";
    for (const char* c = r.field; *c; ++c) pattern += *c == '.' ? std::string("\\.") : std::string(1, *c);
    EXPECT_DEATH(
        {
          r.remove();
          Runner_CheckWiring();
        },
        pattern)
        << r.field;
  }
}
#endif

}  // namespace
