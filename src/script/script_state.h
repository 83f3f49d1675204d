// All mutable state of the script area in one struct with one accessor: the virtual machine's
// (its running activation, counts, hooks, locals, saved arguments, storage per depth, argument
// slots and scripts looked up by index), the instances' remembered stores, the script table,
// breakpoints and steps, the code objects' wiring and the constant folder's scratch list. Each
// part's type sits in a header beside the file that works on it; that file reaches its part
// through Script_State().
//
// What stays outside: state local to one function that no other code reads (the tree
// interpreter's and the code generator's own, the dispatch tables of the machine's loop).
#pragma once

#include <cstdint>
#include <vector>

#include "script/breakpoint_state.h"
#include "script/code_object.h"
#include "script/instance_store_cache.h"
#include "script/script_table_state.h"
#include "script/vm_state.h"

struct ScriptState {
  VMMachineState vm{};
  InstanceStoreCache instanceStores{};
  ScriptTableState scripts{};
  BreakpointState breakpoints{};
  CodeObjectState code{};
  // Names declared with `var` in the code being folded (constant_fold.cpp), kept to reuse its room.
  std::vector<int32_t> foldLocalNames;
};

// Made before any code runs (constant initialisation: no guard on the machine's paths) and never
// destroyed, so that code running at exit still finds it.
inline ScriptState& Script_State() {
  static constinit ScriptState state [[clang::no_destroy]];
  return state;
}
