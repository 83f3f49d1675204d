// The remembered variable stores of instances (see script/instance_stores.h), a part of
// ScriptState (script/script_state.h).
#pragma once

#include <cstdint>

class CInstance;
class CVariableList;

struct InstanceStoreCache {
  const CInstance* selfOf = nullptr;
  CVariableList* selfStore = nullptr;  // of `selfOf`; null for none
  // The same for other (a with statement's body reaches the same other from every instance).
  const CInstance* otherOf = nullptr;
  CVariableList* otherStore = nullptr;
  uint64_t stamp = 1;  // counts the forgettings; a site holds the count it was filled under
  // Instances by id, at their id's place in the table; an entry holds for its `stamp` only.
  struct ById {
    uint64_t stamp = 0;
    int32_t id = 0;
    CVariableList* store = nullptr;  // null: none, or marked destroyed
  };
  static constexpr int32_t kByIdCount = 256;
  ById byId[kByIdCount];
};
