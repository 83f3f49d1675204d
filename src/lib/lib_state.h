// The library's mutable state in one struct with one accessor: the six tables of ds containers,
// the nested-release walk in progress and the containers' comparison tolerance. The names the
// rest of the runner uses (Ds_ListTable, Ds_Precision, ...) are references into it.
//
// What stays apart: each family of built-ins keeps its own small state beside its code, reached
// through that file's accessor.
#pragma once

#include <vector>

#include "lib/ds_tables.h"

struct DsPendingDestroy {
  uint32_t kind;  // VALUE_MARK_DS_MAP or VALUE_MARK_DS_LIST
  int32_t id;
};

struct LibState {
  DsTable<CDS_Stack> stacks;
  DsTable<CDS_Queue> queues;
  DsTable<CDS_List> lists;
  DsTable<CDS_Map> maps;
  DsTable<CDS_Priority> priorities;
  DsTable<CDS_Grid> grids;
  // While a release is draining, nested releases only add to this work list; the container
  // being released is never destroyed by its own walk.
  std::vector<DsPendingDestroy>* pendingDestroys = nullptr;
  const void* releaseRoot = nullptr;
  double dsPrecision = 1e-8;
};

LibState* LibState_Make();
inline LibState& Lib_State() {
  static LibState* state = LibState_Make();
  return *state;
}
