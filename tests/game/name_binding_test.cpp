// The game's 80 built-in function names and 99 variable names, bound by the game-data loader
// against the runner's real built-in tables, and the start-up check that refuses game code
// whose built-ins are missing.
// qv-test-link-target: traitor_house_logic qv_runner_builtins qvpack_writer
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/variables.h"
#include "data/game_data.h"
#include "data/file_sandbox.h"
#include "game/logic/names.h"
#include "game/logic/slots.h"
#include "game/logic/start.h"
#include "main/runner_wiring.h"
#include "script/compiled_code.h"
#include "support/capture_console.h"
#include "qvpack/model.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/object.h"

namespace {

// Built-ins the game calls whose family is registered but which are not themselves yet, each
// with the reason. The binding test lists them without failing.
const std::map<std::string, std::string> kNotYetBuilt = {
    {"draw_set_blend_mode_ext", "the drawing family does not register its blend-mode built-ins yet"},
};

std::string FamilyOf(const std::string& name) { return name.substr(0, name.find('_')); }

class NameBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameData_Release();
    Code_Function_ReleaseAll();
    LoadSave_ResetPlaces();
    Object_SetCount(0);
  }
  void TearDown() override {
    GameData_Release();
    GameData_SetCompiledNameTables(nullptr, nullptr);
    GameData_SetSlotCounts(0, 0);
    GameData_SetHooks(GameDataHooks());
    Code_SetCompiledTable(nullptr, 0);
    Code_SetSlotNames(nullptr, nullptr);
    Code_CreateGlobalSlots(0);
    Instance_SetSlotCount(0);
    Object_SetCount(0);
    Code_Function_ReleaseAll();
  }

  // Loads a small game data with the game's code registered, as traitor-house starts.
  void Load(bool withBuiltins) {
    GameDataHooks hooks;
    hooks.registerBuiltins = withBuiltins ? InitQVSFunctions : nullptr;
    hooks.createGlobalSlots = Code_CreateGlobalSlots;
    GameData_SetHooks(hooks);
    if (Variable_BuiltInCount() == 0) Variable_RegisterAllBuiltIns();
    game::RegisterWithRunner();
    file_ = qvpack::Write(qvpack::GameData());
    testing::internal::CaptureStdout();
    bool ok = Code_Load(file_.data(), static_cast<uint32_t>(file_.size())) && LoadGameData();
    log_ = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << log_;
  }

  std::vector<uint8_t> file_;
  std::string log_;
};

}  // namespace

TEST_F(NameBindingTest, FunctionNamesBindToTheRunnersBuiltins) {
  Load(true);
  std::set<std::string> families;
  for (int32_t id = 0; id < Code_Function_Count(); ++id)
    if (const BuiltinFunction* f = Code_Function_Get(id)) families.insert(FamilyOf(f->name));

  int k = 0;
  std::vector<std::string> unbound;
  for (CompiledNameCell* const* c = game::FunctionNameTable(); *c; ++c, ++k) {
    int32_t id = -1;
    if ((*c)->id < 0) {
      unbound.push_back((*c)->name);
      continue;
    }
    // Bound to the very built-in of that name (the game has no scripts of the same names).
    ASSERT_TRUE(Code_Function_Lookup((*c)->name, &id));
    EXPECT_EQ((*c)->id, id) << (*c)->name;
    EXPECT_STREQ(Code_Function_Get(id)->name, (*c)->name);
  }
  EXPECT_EQ(k, 80);
  std::string joined;
  for (const std::string& n : unbound) joined += (joined.empty() ? "" : " ") + n;
  std::cout << "Unbound built-in names (" << unbound.size() << "): " << joined << "\n";
  RecordProperty("unbound_builtins", joined);
  for (const std::string& n : unbound) {
    auto known = kNotYetBuilt.find(n);
    if (known != kNotYetBuilt.end()) {
      std::cout << "  " << n << ": " << known->second << "\n";
      continue;
    }
    EXPECT_FALSE(families.count(FamilyOf(n)))
        << n << " is unbound though its family " << FamilyOf(n) << "_ is registered";
  }
  for (const auto& [name, why] : kNotYetBuilt) {
    int32_t id = -1;
    if (Code_Function_Lookup(name.c_str(), &id))
      std::cout << "  " << name << " is registered now: drop it from the not-yet-built list\n";
  }
}

TEST_F(NameBindingTest, VariableNamesBindToBuiltinsOrUserVariables) {
  Load(true);
  std::vector<CompiledNameCell*> cells;
  for (CompiledNameCell* const* c = game::VariableNameTable(); *c; ++c) cells.push_back(*c);
  ASSERT_EQ(cells.size(), 99u);
  std::set<std::string> names;
  for (size_t k = 0; k < cells.size(); ++k) {
    const CompiledNameCell& c = *cells[k];
    EXPECT_TRUE(names.insert(c.name).second) << "twice: " << c.name;
    if (k < static_cast<size_t>(game::var::Count)) {
      // The runner's own variables: a built-in id, never a user variable of the same name.
      EXPECT_GE(c.id, 0) << c.name;
      EXPECT_LT(c.id, VARIABLE_ID_BUILTIN_LIMIT) << c.name << " is not a built-in variable";
      EXPECT_EQ(c.id, Variable_LookupBuiltIn(c.name)) << c.name;
    } else {
      EXPECT_GE(c.id, VARIABLE_ID_USER_BASE) << c.name;
      EXPECT_STREQ(Code_Variable_NameOf(c.id), c.name);
    }
  }
  // Every slot's name is in the table: the 29 globals and the 45 instance slots, `client` once.
  for (int32_t s = 0; s < game::kGlobalSlotCount; ++s) EXPECT_TRUE(names.count(game::GlobalSlotName(s)));
  for (int32_t s = 0; s < game::kInstanceSlotCount; ++s) EXPECT_TRUE(names.count(game::InstanceSlotName(s)));
  EXPECT_EQ(game::VariableId(game::var::alarm), Variable_LookupBuiltIn("alarm"));
}

TEST_F(NameBindingTest, MissingBuiltinsFailTheStartOnceTheDataCarriesGameCode) {
  Load(false);  // a runner without any built-in family
  ASSERT_EQ(game::UnboundFunctionNames().size(), 80u);
  {
    // Data without objects or scripts runs none of the game's code: the gap is only logged.
    qvtest::CaptureConsole errors(&Core_ErrorLog()), general(&Core_GeneralLog());
    EXPECT_TRUE(game::CheckBoundNames());
    EXPECT_NE(errors.text.find("no built-in function buffer_seek\n"), std::string::npos) << errors.text;
    EXPECT_NE(general.text.find("80 built-in names stay unbound"), std::string::npos) << general.text;
  }
  Object_SetCount(1);
  qvtest::CaptureConsole errors(&Core_ErrorLog());
  EXPECT_FALSE(game::CheckBoundNames());
  for (const char* name : {"buffer_seek", "ds_map_find_value", "randomize"})
    EXPECT_NE(errors.text.find(std::string("no built-in function ") + name + "\n"), std::string::npos)
        << name << "\n" << errors.text;
}

TEST_F(NameBindingTest, RegistrationDeclaresTheSlotsAndTheTable) {
  Load(true);
  EXPECT_EQ(Code_CompiledCount(), 110);
  EXPECT_EQ(Code_GlobalSlotCount(), 29);
  EXPECT_EQ(Instance_SlotCount(), 45);
  EXPECT_EQ(GameData_InstanceSlotCount(), 45);
  for (int32_t s = 0; s < 29; ++s) {
    EXPECT_EQ(ScriptValue_Kind(*Code_GlobalSlot(s)), VALUE_REAL);
    EXPECT_EQ(Code_GlobalSlot(s)->real, 0.0);
  }
}
