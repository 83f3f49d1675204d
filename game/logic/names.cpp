/*
 * Builds one cell per built-in function, built-in variable and distinct slot name on first use,
 * and hands out null-terminated pointer lists through which the ids get bound. The id lookups read
 * the same cells the lists point to, so a binding shows up in them at once, and before it they
 * give -1.
 */
#include "game/logic/names.h"

#include <array>
#include <cstring>

#include "game/logic/slots.h"

namespace game {
namespace {

#define GAME_NAME_TEXT(name) #name,
constexpr const char* kGlobalSlotNames[] = {GAME_GLOBAL_SLOTS(GAME_NAME_TEXT)};
constexpr const char* kInstanceSlotNames[] = {GAME_INSTANCE_SLOTS(GAME_NAME_TEXT)};
#undef GAME_NAME_TEXT

// Cells start unbound (-1) until the loader's pass fills them.
#define GAME_CELL(name) CompiledNameCell{#name, -1},
struct Tables {
  std::array<CompiledNameCell, fn::Count> functionCells = {GAME_BUILTIN_FUNCTIONS(GAME_CELL)};
  std::array<CompiledNameCell, var::Count> builtinVariableCells = {GAME_BUILTIN_VARIABLES(GAME_CELL)};
  std::array<CompiledNameCell*, kFunctionNameCount + 1> functions{};
  // The built-in variables, then the global slots' names, then the instance slots' names
  // without the one name both scopes use (`client`).
  std::array<CompiledNameCell, kVariableNameCount - var::Count> userCells{};
  std::array<CompiledNameCell*, kVariableNameCount + 1> variables{};

  // The pointers aim into this object's own arrays, so a copied or moved table would still refer
  // to the old one. The function list's extra last element keeps its null from initialization.
  Tables() {
    for (int32_t k = 0; k < fn::Count; ++k) functions[k] = &functionCells[k];
    size_t user = 0;
    auto addUser = [&](const char* name) {
      // A name already stored is skipped, so two slots of the same name share one cell.
      for (size_t k = 0; k < user; ++k)
        if (std::strcmp(userCells[k].name, name) == 0) return;
      // The checked access throws if the slots bring more distinct names than kVariableNameCount
      // leaves room for.
      userCells.at(user++) = CompiledNameCell{name, -1};
    };
    for (const char* n : kGlobalSlotNames) addUser(n);
    for (const char* n : kInstanceSlotNames) addUser(n);
    size_t v = 0;
    for (CompiledNameCell& c : builtinVariableCells) variables[v++] = &c;
    for (size_t k = 0; k < user; ++k) variables[v++] = &userCells[k];
    variables.at(v) = nullptr;
  }
};
#undef GAME_CELL

Tables& T() {
  static Tables tables;
  return tables;
}

}  // namespace

CompiledNameCell* const* FunctionNameTable() { return T().functions.data(); }
CompiledNameCell* const* VariableNameTable() { return T().variables.data(); }

int32_t FunctionId(fn::Function f) { return T().functionCells[static_cast<size_t>(f)].id; }
int32_t VariableId(var::Variable v) { return T().builtinVariableCells[static_cast<size_t>(v)].id; }

// Before binding, this lists every function.
std::vector<std::string> UnboundFunctionNames() {
  std::vector<std::string> out;
  for (const CompiledNameCell& c : T().functionCells)
    if (c.id < 0) out.push_back(c.name);
  return out;
}

const char* GlobalSlotName(int32_t slot) {
  return slot >= 0 && slot < kGlobalSlotCount ? kGlobalSlotNames[slot] : nullptr;
}
const char* InstanceSlotName(int32_t slot) {
  return slot >= 0 && slot < kInstanceSlotCount ? kInstanceSlotNames[slot] : nullptr;
}

}  // namespace game
