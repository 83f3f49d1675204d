// The ds_priority family.
#include "lib/ds_builtins.h"
#include "lib/ds_builtins_common.h"

using namespace ds_builtin;

namespace {

// Resolves the queue id for the routines that work on one queue. They skip their work on null,
// leaving result untouched.
CDS_Priority* Queue(int argc, ScriptValue* args) { return Lookup(Ds_PriorityTable, argc, args); }

DS_ROUTINE(F_DsPriorityCreate) { Ds_SetResultReal(&result, Ds_PriorityTable.Add(new CDS_Priority())); }

// Destroy's false answer is reported as a missing structure, whereas ds_map_destroy goes through
// DestroyQuietly.
DS_ROUTINE(F_DsPriorityDestroy) {
  if (!Ds_PriorityTable.Destroy(Round(argc, args, 0))) ReportMissing();
}

DS_ROUTINE(F_DsPriorityClear) {
  if (CDS_Priority* p = Queue(argc, args)) p->Clear();
}

// Copies argument 1's queue into argument 0's. Both are looked up before the copy, and a single
// report covers either or both being missing.
DS_ROUTINE(F_DsPriorityCopy) {
  CDS_Priority* dst = Ds_PriorityTable.Get(Round(argc, args, 0));
  CDS_Priority* src = Ds_PriorityTable.Get(Round(argc, args, 1));
  if (!dst || !src) return ReportMissing();
  dst->Copy(*src);
}

DS_ROUTINE(F_DsPrioritySize) {
  if (CDS_Priority* p = Queue(argc, args)) Ds_SetResultReal(&result, p->Size());
}

DS_ROUTINE(F_DsPriorityEmpty) {
  if (CDS_Priority* p = Queue(argc, args)) Ds_SetResultReal(&result, p->Empty());
}

// Argument 1 is the value and argument 2 its priority, the same order that
// F_DsPriorityChangePriority uses.
DS_ROUTINE(F_DsPriorityAdd) {
  if (CDS_Priority* p = Queue(argc, args)) p->Add(&Arg(argc, args, 1), &Arg(argc, args, 2));
}

DS_ROUTINE(F_DsPriorityChangePriority) {
  if (CDS_Priority* p = Queue(argc, args)) p->ChangePriority(&Arg(argc, args, 1), &Arg(argc, args, 2));
}

// Finds the priority by value. The pointer leads into the queue's own storage, so it is handed on
// through SetStored rather than SetOwned.
DS_ROUTINE(F_DsPriorityFindPriority) {
  if (CDS_Priority* p = Queue(argc, args)) SetStored(result, p->FindPriority(&Arg(argc, args, 1)));
}

DS_ROUTINE(F_DsPriorityDeleteValue) {
  if (CDS_Priority* p = Queue(argc, args)) p->DeleteValue(&Arg(argc, args, 1));
}

// Shared body of the two deleting routines; max picks the end to remove from. An empty queue
// answers 0, while a missing one returns before result is written.
void DeleteExtreme(ScriptValue& result, int argc, ScriptValue* args, bool max) {
  CDS_Priority* p = Queue(argc, args);
  if (!p) return;
  ScriptValue v;
  // v is read only after a delete has answered true. By then the value has left the queue, so
  // SetOwned passes it to result.
  if (max ? p->DeleteMax(&v) : p->DeleteMin(&v)) SetOwned(result, v); else Ds_SetResultReal(&result, 0);
}

DS_ROUTINE(F_DsPriorityDeleteMin) { DeleteExtreme(result, argc, args, false); }
DS_ROUTINE(F_DsPriorityDeleteMax) { DeleteExtreme(result, argc, args, true); }

// Looks without removing: the value stays queued, so asking again with no change in between finds
// the same end. DeleteExtreme is the removing counterpart.
DS_ROUTINE(F_DsPriorityFindMin) {
  if (CDS_Priority* p = Queue(argc, args)) SetStored(result, p->FindMin());
}

DS_ROUTINE(F_DsPriorityFindMax) {
  if (CDS_Priority* p = Queue(argc, args)) SetStored(result, p->FindMax());
}

DS_ROUTINE(F_DsPriorityWrite) {
  if (CDS_Priority* p = Queue(argc, args)) SetText(result, p->Write());
}

DS_ROUTINE(F_DsPriorityRead) {
  CDS_Priority* p = Queue(argc, args);
  // The text check guards the direct read of args[1]; without a text the queue keeps its contents.
  if (p && IsText(argc, args, 1)) p->Read(args[1].str);
}

}  // namespace

// One flag covers the whole family, without the borrowing flag that the map's reading rows carry,
// because the adding routines here are registered in the same run as those that only look.
void Ds_RegisterPriority() {
  // The containers' routines only keep values and report errors: they run no other code.
  Builtin_RegisterAll({
      {"ds_priority_create", F_DsPriorityCreate, 0},
      {"ds_priority_destroy", F_DsPriorityDestroy, 1},
      {"ds_priority_clear", F_DsPriorityClear, 1},
      {"ds_priority_copy", F_DsPriorityCopy, 2},
      {"ds_priority_size", F_DsPrioritySize, 1},
      {"ds_priority_empty", F_DsPriorityEmpty, 1},
      {"ds_priority_add", F_DsPriorityAdd, 3},
      {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
      {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
      {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
      {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
      {"ds_priority_find_min", F_DsPriorityFindMin, 1},
      {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
      {"ds_priority_find_max", F_DsPriorityFindMax, 1},
      {"ds_priority_write", F_DsPriorityWrite, 1},
      {"ds_priority_read", F_DsPriorityRead, 2},
  }, BUILTIN_RUNS_NO_CODE);
}
