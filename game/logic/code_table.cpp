/*
 * Builds the constant table pairing each compiled script and event function with its name, scripts
 * first, its size checked at compile time.
 */
#include "game/logic/handlers.h"

#include <iterator>

namespace game {
namespace {

#define GAME_TABLE_ENTRY(name) CompiledCodeEntry(#name, name),
constexpr CompiledCodeEntry kTable[] = {
    GAME_SCRIPT_CODE(GAME_TABLE_ENTRY)
    GAME_EVENT_CODE(GAME_TABLE_ENTRY)
};
#undef GAME_TABLE_ENTRY
static_assert(std::size(kTable) == kCompiledCodeCount);

}  // namespace

const CompiledCodeEntry* CompiledCodeTable() { return kTable; }

}  // namespace game
