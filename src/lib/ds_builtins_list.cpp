// The ds_list family.
#include "lib/ds_builtins.h"
#include "lib/ds_builtins_common.h"

using namespace ds_builtin;

namespace {

// Script routines that work on the lists held in Ds_ListTable. Most look the list up by its
// rounded id, report a missing one, and pass the rest to a CDS_List member. Replace, set and
// find_value first try ElementInside, which reaches an existing element directly, and otherwise
// look the list up again so that the member can deal with the odd position. Ds_RegisterList binds
// the names, then attaches calls on plain reals for the frequent operations.
CDS_List* List(int argc, ScriptValue* args) { return Lookup(Ds_ListTable, argc, args); }

// The list and the position inside it that arguments 0 and 1 name, found in line for the common
// access; false leaves everything else (fewer arguments, a value the quick rounding does not
// give, no such list, a position outside it) to the general path, which reports what is wrong.
bool ElementInside(int argc, const ScriptValue* args, CDS_List** list, int32_t* position) {
  int32_t n[2];
  if (!QuickRound<2>(argc, args, n)) return false;
  *list = Ds_ListTable.Get(n[0]);
  *position = n[1];
  // The null test guards Inside. After false the list pointer may be unset or null, so callers
  // assign it again from List before using it.
  return *list && (*list)->Inside(n[1]);
}

// The id is obtained first and the new list stored under it. From then on the table holds the
// list, and ds_list_destroy is what removes it.
DS_ROUTINE(F_DsListCreate) {
  int32_t id = Ds_NewListIndex();
  Ds_ListTable.Store(id, new CDS_List());
  Ds_SetResultReal(&result, id);
}

// Destroying the same list twice is silent: with a table length of 5, an emptied slot 3 passes
// without a word, while id 7 is reported.
DS_ROUTINE(F_DsListDestroy) { DestroyQuietly(Ds_ListTable, argc, args); }

DS_ROUTINE(F_DsListClear) {
  if (CDS_List* l = List(argc, args)) l->Clear();
}

// Destination first, source second, with a single report even if both ids are bad.
DS_ROUTINE(F_DsListCopy) {
  CDS_List* dst = Ds_ListTable.Get(Round(argc, args, 0));
  CDS_List* src = Ds_ListTable.Get(Round(argc, args, 1));
  if (!dst || !src) return ReportMissing();
  dst->Copy(*src);
}

DS_ROUTINE(F_DsListSize) {
  if (CDS_List* l = List(argc, args)) Ds_SetResultReal(&result, l->Size());
}

DS_ROUTINE(F_DsListEmpty) {
  if (CDS_List* l = List(argc, args)) Ds_SetResultReal(&result, l->Empty());
}

DS_ROUTINE(F_DsListAdd) {
  if (CDS_List* l = List(argc, args)) l->Add(&Arg(argc, args, 1));
}

DS_ROUTINE(F_DsListInsert) {
  if (CDS_List* l = List(argc, args)) l->Insert(Round(argc, args, 1), &Arg(argc, args, 2));
}

DS_ROUTINE(F_DsListReplace) {
  CDS_List* l;
  int32_t at;
  if (ElementInside(argc, args, &l, &at)) return Ds_Assign(l->At(at), &Arg(argc, args, 2));
  // Inside the list, replace and set do the same assignment. They differ only here, where Replace
  // and not Set decides what a position outside the list means.
  if ((l = List(argc, args))) l->Replace(Round(argc, args, 1), &Arg(argc, args, 2));
}

DS_ROUTINE(F_DsListDelete) {
  if (CDS_List* l = List(argc, args)) l->Delete(Round(argc, args, 1));
}

// So id 2.7 searches list 2, while ds_list_find_value with the same id reads list 3.
DS_ROUTINE(F_DsListFindIndex) {
  // This one id is truncated, not rounded.
  CDS_List* l = Ds_ListTable.Get(Trunc(argc, args, 0));
  if (!l) return ReportMissing();
  Ds_SetResultReal(&result, l->FindIndex(&Arg(argc, args, 1)));
}

DS_ROUTINE(F_DsListFindValue) {
  CDS_List* l;
  int32_t at;
  if (ElementInside(argc, args, &l, &at)) return Ds_SetResult(&result, l->At(at));
  if ((l = List(argc, args))) SetStored(result, l->Get(Round(argc, args, 1)));
}

// The mark is added to the stored element's kind and stays there; marks already present are not
// cleared. The result is a copy without marks, or real 0 when the position has no element.
void Mark(ScriptValue& result, int argc, ScriptValue* args, uint32_t mark) {
  CDS_List* l = List(argc, args);
  if (!l) return;
  ScriptValue* element = l->Get(Round(argc, args, 1));
  if (element) element->kind |= mark;
  SetStored(result, element);
}

DS_ROUTINE(F_DsListMarkAsList) { Mark(result, argc, args, VALUE_MARK_DS_LIST); }
DS_ROUTINE(F_DsListMarkAsMap) { Mark(result, argc, args, VALUE_MARK_DS_MAP); }

DS_ROUTINE(F_DsListSort) {
  // 0.5 already counts as true, and a missing argument reads as 0, which is false.
  if (CDS_List* l = List(argc, args)) l->Sort(Arg(argc, args, 1).real >= 0.5);
}

DS_ROUTINE(F_DsListShuffle) {
  if (CDS_List* l = List(argc, args)) l->Shuffle();
}

DS_ROUTINE(F_DsListWrite) {
  if (CDS_List* l = List(argc, args)) SetText(result, l->Write());
}

DS_ROUTINE(F_DsListRead) {
  CDS_List* l = List(argc, args);
  if (l && IsText(argc, args, 1)) l->Read(args[1].str);
}

DS_ROUTINE(F_DsListSet) {
  CDS_List* l;
  int32_t at;
  if (ElementInside(argc, args, &l, &at)) return Ds_Assign(l->At(at), &Arg(argc, args, 2));
  if ((l = List(argc, args))) l->Set(Round(argc, args, 1), &Arg(argc, args, 2), nullptr);
}

DS_ROUTINE(F_DsListSetPost) {
  CDS_List* l = List(argc, args);
  if (!l) return;
  ScriptValue old{};
  // The old value is owned here and must be dealt with exactly once: handed to the result when Set
  // succeeds, released when it does not.
  if (l->Set(Round(argc, args, 1), &Arg(argc, args, 2), &old)) SetOwned(result, old); else Ds_Release(&old);
}

DS_ROUTINE(F_DsListSetPre) {
  CDS_List* l = List(argc, args);
  if (!l) return;
  const ScriptValue& value = Arg(argc, args, 2);
  // The result is filled before the store and does not depend on what Set returns, so the script
  // gets its value back even if nothing was stored.
  Ds_SetResult(&result, &value);
  l->Set(Round(argc, args, 1), &value, nullptr);
}

}  // namespace

void Ds_RegisterList() {
  // The containers' routines only keep values and report errors: they run no other code.
  Builtin_RegisterAll({
      {"ds_list_create", F_DsListCreate, 0},
      {"ds_list_destroy", F_DsListDestroy, 1},
      {"ds_list_clear", F_DsListClear, 1},
      {"ds_list_copy", F_DsListCopy, 2},
      {"ds_list_size", F_DsListSize, 1},
      {"ds_list_empty", F_DsListEmpty, 1},
      {"ds_list_add", F_DsListAdd, 2},
      {"ds_list_insert", F_DsListInsert, 3},
      {"ds_list_replace", F_DsListReplace, 3},
      {"ds_list_delete", F_DsListDelete, 2},
      {"ds_list_find_index", F_DsListFindIndex, 2},
      {"ds_list_find_value", F_DsListFindValue, 2},
      {"ds_list_mark_as_list", F_DsListMarkAsList, 2},
      {"ds_list_mark_as_map", F_DsListMarkAsMap, 2},
      {"ds_list_sort", F_DsListSort, 2},
      {"ds_list_shuffle", F_DsListShuffle, 1},
      {"ds_list_write", F_DsListWrite, 1},
      {"ds_list_read", F_DsListRead, 2},
      {"ds_list_set", F_DsListSet, 3},
      {"ds_list_set_post", F_DsListSetPost, 3},
      {"ds_list_set_pre", F_DsListSetPre, 3},
  }, BUILTIN_RUNS_NO_CODE);
  // Replace and set can share one real call because it handles only an element that ListElementAt
  // finds and that holds a real. Everything else returns false and goes to the two separate
  // routines. The 2 is the index of the value, after list and position.
  SetRealCalls({
      {"ds_list_size", RealMeasure<CDS_List, &LibState::lists, &CDS_List::Size>},
      {"ds_list_empty", RealMeasure<CDS_List, &LibState::lists, &CDS_List::Empty>},
      {"ds_list_add", RealAppend<CDS_List, &LibState::lists, &CDS_List::Add>},
      {"ds_list_find_value", RealRead<RealElement>, ListElement(false)},
      {"ds_list_replace", RealWrite<RealElement, 2>, ListElement(true)},
      {"ds_list_set", RealWrite<RealElement, 2>, ListElement(true)},
  });
}
