// What a hook table says about its own fields, so that start-up can find a hook left unset.
// A hook table is a struct of function pointers that a lower area offers and the composition
// root fills. Beside each table its header lists every field in declaration order; a field that
// may stay null in the real runner names why, every other field must be set once the runner is
// wired. The size check below makes a field added to a table without a line in its list a
// compile error.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

struct HookField {
  const char* name;
  // Null: the runner must set it. Otherwise why null is fine (a stand-in runs, a mode that may
  // be off...). kHookNotAPointer marks a field that is a value, not a hook.
  const char* optionalBecause = nullptr;
};

inline constexpr const char* kHookNotAPointer = "a value, not a hook";

// Appends "Table.field" for every required field of `table` that is null.
template <class Table, size_t N>
void HookTable_CollectUnset(const char* tableName, const Table& table, const HookField (&fields)[N],
                            std::vector<std::string>* unset) {
  static_assert(sizeof(Table) == N * sizeof(void*), "every field of a hook table has a line in its field list");
  void* slots[N];
  std::memcpy(slots, &table, sizeof(slots));
  for (size_t i = 0; i < N; ++i)
    if (slots[i] == nullptr && fields[i].optionalBecause == nullptr)
      unset->push_back(std::string(tableName) + "." + fields[i].name);
}

// Sets one field of an area's table and keeps the others: reads the table through `get`, changes
// the field and hands the table back to `set`.
template <class Table, class Hook>
void HookTable_SetField(const Table& (*get)(), void (*set)(const Table&), Hook Table::*field,
                        std::type_identity_t<Hook> hook) {
  Table table = get();
  table.*field = hook;
  set(table);
}

// Logs "Hook left unset: Table.field" for each name and stops the run with a failed assertion
// when there is any (test builds; release builds skip the check).
void HookTable_StopIfUnset(const std::vector<std::string>& unset);
