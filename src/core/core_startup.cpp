/*
 * Brings the core runtime up once and takes it down again, running the clean-ups registered in
 * between. The started flag and the step list share one lock. Shutdown clears the flag last, so a
 * later Core_Init runs in full again.
 */
#include "core/core_startup.h"

#include <mutex>
#include <vector>

#include "core/clock.h"
#include "core/core_state.h"
#include "core/memory_manager.h"
#include "core/random.h"
#include "core/run_globals.h"

namespace {

std::vector<CoreShutdownStep>& Steps() {
  // Allocated and never deleted, so the list stays usable while static destructors run at exit.
  static std::vector<CoreShutdownStep>* steps = new std::vector<CoreShutdownStep>;
  return *steps;
}

}  // namespace

void Core_Init() {
  {
    std::lock_guard<std::mutex> lock(Core_State().startupLock);
    if (Core_State().started) return;
    Core_State().started = true;
  }
  OutOfMemoryHandler_Install();
  Random_SetSeed(0);
  Clock_Init();
  // The run-state values hold their start values before any game data is read.
  Run_InitGlobals();
}

void Core_AtShutdown(CoreShutdownStep step) {
  if (step == nullptr) return;
  std::lock_guard<std::mutex> lock(Core_State().startupLock);
  Steps().push_back(step);
}

void Core_Shutdown() {
  for (;;) {
    CoreShutdownStep step = nullptr;
    {
      // Held only while taking one step: the mutex is not recursive, so a step calling
      // Core_AtShutdown under it would deadlock.
      std::lock_guard<std::mutex> lock(Core_State().startupLock);
      if (Steps().empty()) break;
      step = Steps().back();
      Steps().pop_back();
    }
    step();  // may register further steps; they run next
  }
  Run_FreeGlobals();
  std::lock_guard<std::mutex> lock(Core_State().startupLock);
  Core_State().started = false;
}
