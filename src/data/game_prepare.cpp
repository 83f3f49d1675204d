// Resource preparation after loading.
#include "data/game_prepare.h"

#include <vector>

#include "core/console.h"
#include "core/constants.h"
#include "data/game_data.h"

namespace {

// The pointer arrays borrow the strings held by the options, so those must stay unchanged until
// the call returns.
bool DefineGameConstants() {
  const GameOptions& o = GameData_Options();
  std::vector<const char*> names, values;
  for (size_t i = 0; i < o.constantNames.size(); ++i) {
    names.push_back(o.constantNames[i].c_str());
    // A constant without a value is passed as a null pointer, which keeps it distinct from one
    // whose value is the empty text.
    values.push_back(o.constantHasValue[i] ? o.constantValues[i].c_str() : nullptr);
  }
  return Code_Constant_Prepare(names.data(), values.data(), static_cast<int32_t>(names.size()));
}

struct Step {
  const char* log;
  const char* failure;
  PrepareRoutine routine;
};

// Row order must match PrepareStep, because GameData_SetPrepareStep uses the enum value as the
// index: Constants is 1, so its row comes second. A new step needs its row at the same place as
// its enum value.
Step g_steps[static_cast<int>(PrepareStep::Count)] = {
    {"Extension_Prepare() \n", "Failed to prepare extension packages.", nullptr},
    {"Code_Constant_Prepare() \n", "Failed to define the constants.", DefineGameConstants},
    {"Script_Prepare() \n", "Failed to compile the scripts.", nullptr},
    {"TimeLine_Prepare() \n", "Failed to compile the actions in the time lines.", nullptr},
    {"Object_Prepare() \n", "Failed to compile the actions in the objects.", nullptr},
    {"Room_Prepare() \n", "Failed to compile the actions in the objects.", nullptr},
    {"Sound_Prepare() \n", "Failed to prepare the sounds.", nullptr},
};

}  // namespace

// Registering a null routine turns a step back into one that counts as done.
void GameData_SetPrepareStep(PrepareStep step, PrepareRoutine routine) {
  int i = static_cast<int>(step);
  if (i >= 0 && i < static_cast<int>(PrepareStep::Count)) g_steps[i].routine = routine;
}

bool PrepareGameResources() {
  for (const Step& s : g_steps) {
    if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("%s", s.log);
    if (s.routine != nullptr && !s.routine()) {
      ShowMessageBox(s.failure);
      return false;
    }
  }
  // Reached when no step failed. These are log lines alone; no graphics work happens here.
  if (Core_GeneralLog() != nullptr) {
    Core_GeneralLog()->Output("InitGraphics() \n");
    Core_GeneralLog()->Output("Finished PrepareGame() \n");
  }
  return true;
}
