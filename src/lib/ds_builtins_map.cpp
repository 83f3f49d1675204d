// The ds_map family.
#include "lib/ds_builtins.h"
#include "lib/ds_builtins_common.h"

using namespace ds_builtin;

namespace {

// Turns the call's map id into the live map, or null. The routines below test the result and do
// nothing more on null, so whatever they put in result before the lookup is what a missing map
// answers.
CDS_Map* Map(int argc, ScriptValue* args) { return Lookup(Ds_MapTable, argc, args); }

DS_ROUTINE(F_DsMapDestroy) { DestroyQuietly(Ds_MapTable, argc, args); }

// Argument 0 is the destination and argument 1 the source. Both ids are resolved before anything
// changes, so a missing source leaves the destination's contents as they were.
DS_ROUTINE(F_DsMapCopy) {
  CDS_Map* dst = Ds_MapTable.Get(Round(argc, args, 0));
  CDS_Map* src = Ds_MapTable.Get(Round(argc, args, 1));
  if (!dst || !src) return ReportMissing();
  dst->Copy(*src);
}

DS_ROUTINE(F_DsMapSize) {
  if (CDS_Map* m = Map(argc, args)) Ds_SetResultReal(&result, m->Size());
}

DS_ROUTINE(F_DsMapEmpty) {
  if (CDS_Map* m = Map(argc, args)) Ds_SetResultReal(&result, m->Empty());
}

// The key and value arguments are the call's own: the map takes their texts over.
DS_ROUTINE(F_DsMapAdd) {
  // Set before the lookup so that a missing map answers 0. When the map is found, AddTaking's own
  // answer overwrites it.
  Ds_SetResultReal(&result, 0);
  // One spare slot for the key and one for the value: both pointers are in use during the same
  // AddTaking call, so they must not share a slot.
  ScriptValue spare[2];
  if (CDS_Map* m = Map(argc, args))
    Ds_SetResultReal(&result, m->AddTaking(Given(argc, args, 1, &spare[0]), Given(argc, args, 2, &spare[1])));
}

// Unlike F_DsMapAdd, this leaves result alone, and the null last argument says that the caller
// does not want the value being replaced.
DS_ROUTINE(F_DsMapSet) {
  ScriptValue spare[2];
  if (CDS_Map* m = Map(argc, args)) m->SetTaking(Given(argc, args, 1, &spare[0]), Given(argc, args, 2, &spare[1]), nullptr);
}

DS_ROUTINE(F_DsMapSetPre) {
  // Must come before SetTaking, which takes over the text of this same argument. Since it also
  // precedes the lookup, the value is answered even when the map is missing.
  Ds_SetResult(&result, &Arg(argc, args, 2));
  ScriptValue spare[2];
  if (CDS_Map* m = Map(argc, args)) m->SetTaking(Given(argc, args, 1, &spare[0]), Given(argc, args, 2, &spare[1]), nullptr);
}

DS_ROUTINE(F_DsMapSetPost) {
  CDS_Map* m = Map(argc, args);
  if (!m) return;
  // old starts zeroed, so it is well defined even when there was no earlier value for SetTaking to
  // hand back.
  ScriptValue old{}, spare[2];
  m->SetTaking(Given(argc, args, 1, &spare[0]), Given(argc, args, 2, &spare[1]), &old);
  // The old value has left the map, so it goes to result through SetOwned. Values that stay in the
  // map go through SetStored instead.
  SetOwned(result, old);
}

// The nested forms: the third argument must be a real naming a live container of the kind.
template <typename T>
void AddNested(ScriptValue& result, int argc, ScriptValue* args, DsTable<T>& table, uint32_t mark,
               const char* message, bool replace) {
  Ds_SetResultReal(&result, 0);
  CDS_Map* m = Map(argc, args);
  if (!m) return;
  const ScriptValue& nested = Arg(argc, args, 2);
  // The kind is tested before the number is used as an id. The id is truncated, so 2.9 checks
  // container 2. A failure returns before the key is taken, leaving the map unchanged and the
  // answer at 0.
  if (nested.kind != VALUE_REAL || table.Get(qv::TruncToInt32(nested.real)) == nullptr) {
    Error_ReportRuntime(message, false);
    return;
  }
  ScriptValue value = ScriptValue_Real(nested.real);
  // The entry keeps the container's number, but its kind becomes the list or map mark. That mark
  // is what tells a nested container from a plain real with the same number.
  value.kind = mark;
  ScriptValue spare;
  ScriptValue* key = Given(argc, args, 1, &spare);
  // Both calls take over the key's text, so exactly one of them may run. The answer tells the
  // script whether the map accepted the pair.
  bool done = replace ? m->ReplaceTaking(key, &value) : m->AddTaking(key, &value);
  Ds_SetResultReal(&result, done);
}

DS_ROUTINE(F_DsMapAddList) {
  AddNested(result, argc, args, Ds_ListTable, VALUE_MARK_DS_LIST, "Invalid list index for value", false);
}
DS_ROUTINE(F_DsMapAddMap) {
  AddNested(result, argc, args, Ds_MapTable, VALUE_MARK_DS_MAP, "Invalid map index for value", false);
}

// Answers 0 for a missing map and otherwise what ReplaceTaking reports, in the same way as
// F_DsMapAdd.
DS_ROUTINE(F_DsMapReplace) {
  Ds_SetResultReal(&result, 0);
  ScriptValue spare[2];
  if (CDS_Map* m = Map(argc, args)) {
    Ds_SetResultReal(&result, m->ReplaceTaking(Given(argc, args, 1, &spare[0]), Given(argc, args, 2, &spare[1])));
  }
}

DS_ROUTINE(F_DsMapReplaceList) {
  AddNested(result, argc, args, Ds_ListTable, VALUE_MARK_DS_LIST, "Invalid list index for value", true);
}
DS_ROUTINE(F_DsMapReplaceMap) {
  AddNested(result, argc, args, Ds_MapTable, VALUE_MARK_DS_MAP, "Invalid map index for value", true);
}

DS_ROUTINE(F_DsMapDelete) {
  if (CDS_Map* m = Map(argc, args)) m->Delete(&Arg(argc, args, 1));
}

DS_ROUTINE(F_DsMapExists) {
  if (CDS_Map* m = Map(argc, args)) Ds_SetResultReal(&result, m->Exists(&Arg(argc, args, 1)));
}

// Find gives the entry, not its value, so a miss has to be turned into null here before the
// address of the value is taken. The found value stays in the map.
DS_ROUTINE(F_DsMapFindValue) {
  if (CDS_Map* m = Map(argc, args)) {
    DsMapEntry* e = m->Find(&Arg(argc, args, 1));
    SetStored(result, e ? &e->value : nullptr);
  }
}

DS_ROUTINE(F_DsMapFindPrevious) {
  if (CDS_Map* m = Map(argc, args)) SetStored(result, m->FindPrevious(&Arg(argc, args, 1)));
}

DS_ROUTINE(F_DsMapFindNext) {
  if (CDS_Map* m = Map(argc, args)) SetStored(result, m->FindNext(&Arg(argc, args, 1)));
}

DS_ROUTINE(F_DsMapFindFirst) {
  if (CDS_Map* m = Map(argc, args)) SetStored(result, m->FindFirst());
}

DS_ROUTINE(F_DsMapFindLast) {
  if (CDS_Map* m = Map(argc, args)) SetStored(result, m->FindLast());
}

DS_ROUTINE(F_DsMapWrite) {
  if (CDS_Map* m = Map(argc, args)) SetText(result, m->WriteText());
}

DS_ROUTINE(F_DsMapRead) {
  CDS_Map* m = Map(argc, args);
  // IsText has to pass first, because args[1] is then read directly, without the Arg helper.
  if (m && IsText(argc, args, 1)) m->ReadText(args[1].str);
}

}  // namespace

DS_ROUTINE(F_DsMapCreate) {
  // Called with one argument (by the networking code) the map gets that many buckets.
  int32_t buckets = argc == 1 ? qv::TruncToInt32(args[0].real) : CDS_Map::kDefaultBuckets;
  // The slot is chosen first and filled by Store afterwards, where the stacks, queues and priority
  // queues get their id in a single step.
  int32_t id = Ds_NewMapIndex();
  Ds_MapTable.Store(id, new CDS_Map(buckets));
  Ds_SetResultReal(&result, id);
}

DS_ROUTINE(F_DsMapClear) {
  if (CDS_Map* m = Map(argc, args)) m->Clear();
}

void Ds_RegisterMap() {
  // The containers' routines only keep values and report errors: they run no other code. Those
  // that store no key or value only read their arguments (a key is looked up, never kept), so a
  // caller may lend them its texts.
  // Three runs of rows, in the table's order (which gives the functions' ids).
  constexpr uint32_t kReads = BUILTIN_BORROWS_ARGUMENTS | BUILTIN_RUNS_NO_CODE;
  // Lacks the borrowing flag because these routines keep what they are given. Moving such a row to
  // a kReads run would leave the map holding a text that the caller still owns.
  constexpr uint32_t kTakes = BUILTIN_RUNS_NO_CODE;
  // Rows give the script name, the routine and the argument count. Inserting or moving a row
  // shifts the ids of the functions after it.
  Builtin_RegisterAll({
      {"ds_map_create", F_DsMapCreate, 0},
      {"ds_map_destroy", F_DsMapDestroy, 1},
      {"ds_map_clear", F_DsMapClear, 1},
      {"ds_map_copy", F_DsMapCopy, 2},
      {"ds_map_size", F_DsMapSize, 1},
      {"ds_map_empty", F_DsMapEmpty, 1},
  }, kReads);
  Builtin_RegisterAll({
      {"ds_map_add", F_DsMapAdd, 3},
      {"ds_map_set", F_DsMapSet, 3},
      {"ds_map_set_pre", F_DsMapSetPre, 3},
      {"ds_map_set_post", F_DsMapSetPost, 3},
      {"ds_map_add_list", F_DsMapAddList, 3},
      {"ds_map_add_map", F_DsMapAddMap, 3},
      {"ds_map_replace", F_DsMapReplace, 3},
      {"ds_map_replace_list", F_DsMapReplaceList, 3},
      {"ds_map_replace_map", F_DsMapReplaceMap, 3},
  }, kTakes);
  Builtin_RegisterAll({
      {"ds_map_delete", F_DsMapDelete, 2},
      {"ds_map_exists", F_DsMapExists, 2},
      {"ds_map_find_value", F_DsMapFindValue, 2},
      {"ds_map_find_previous", F_DsMapFindPrevious, 2},
      {"ds_map_find_next", F_DsMapFindNext, 2},
      {"ds_map_find_first", F_DsMapFindFirst, 1},
      {"ds_map_find_last", F_DsMapFindLast, 1},
      {"ds_map_write", F_DsMapWrite, 1},
      {"ds_map_read", F_DsMapRead, 2},
  }, kReads);
}
