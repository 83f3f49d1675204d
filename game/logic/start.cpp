/*
 * Passes the game's generated tables to the runner and later reports which names in them found no
 * counterpart. The two steps frame the loading of the game data: registration comes first, loading
 * fills in the ids, and the check reads them afterwards.
 */
#include "game/logic/start.h"

#include <string>
#include <vector>

#include "core/console.h"
#include "data/game_data.h"
#include "game/logic/handlers.h"
#include "game/logic/names.h"
#include "game/logic/slots.h"
#include "script/compiled_code.h"
#include "script/script_table.h"
#include "world/instance.h"
#include "world/object.h"

namespace game {

void RegisterWithRunner() {
  Code_SetCompiledTable(CompiledCodeTable(), kCompiledCodeCount);
  GameData_SetCompiledNameTables(VariableNameTable(), FunctionNameTable());
  GameData_SetSlotCounts(kGlobalSlotCount, kInstanceSlotCount);
  Instance_SetSlotCount(kInstanceSlotCount);
  Code_SetSlotNames(GlobalSlotName, InstanceSlotName);
}

bool CheckBoundNames() {
  bool ok = true;
  // The table ends with a null pointer; a cell whose id is still negative was not bound.
  for (CompiledNameCell* const* v = VariableNameTable(); *v; ++v) {
    if ((*v)->id >= 0) continue;
    Core_ErrorLog()->Output("Game code: the variable %s could not be bound\n", (*v)->name);
    ok = false;
  }
  std::vector<std::string> missing = UnboundFunctionNames();
  for (const std::string& name : missing)
    Core_ErrorLog()->Output("Game code: the runner has no built-in function %s\n", name.c_str());
  if (missing.empty()) return ok;
  // Only missing functions are excused here; an unbound variable found above still makes the
  // result false.
  if (Object_Count() == 0 && Script_Count() == 0) {
    Core_GeneralLog()->Output("Game code: the game data carries no game code; %d built-in names stay unbound\n",
                         static_cast<int>(missing.size()));
    return ok;
  }
  return false;
}

}  // namespace game

void QvGame_RegisterCompiledCode() { game::RegisterWithRunner(); }
bool QvGame_CheckCompiledNames() { return game::CheckBoundNames(); }
