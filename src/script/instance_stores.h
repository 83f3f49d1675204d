// The variable stores of the instances running code reaches (self, other, an instance by id),
// for both engines. Asking the world costs more than the look-up in the store, so the stores of
// self, of other and of the instances reached by id lately are remembered (by id, in a table
// of recent ids: code that walks a few hundred instances by id asks the world once for each). Outside code may
// delete, destroy or create instances (another may then take the address or the id) or replace
// stores: an engine forgets them when a run starts and whenever outside code may have run.
// Code remembers the variable node an access found last (InstanceSite; accesses that name a
// variable alike share one): nodes never move, and only outside code frees them, so forgetting
// the stores forgets every site as well.
#pragma once

#include <cstdint>

#include "core/builtin_table.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "script/script_state.h"

inline InstanceStoreCache& InstanceStores() { return Script_State().instanceStores; }

inline void InstanceStores_Forget() {
  InstanceStoreCache& c = InstanceStores();
  ++c.stamp;
  c.selfOf = nullptr;
  c.selfStore = nullptr;
  c.otherOf = nullptr;
  c.otherStore = nullptr;
}

// The store of `instance` (self or other) through its entry `of`/`store` of the cache.
inline CVariableList* InstanceStores_Remembered(CInstance* instance, const CInstance*& of,
                                                CVariableList*& store) {
  if (__builtin_expect(instance != of, 0)) {
    of = instance;
    store = instance ? World().variableList(instance) : nullptr;
  }
  return store;
}

inline CVariableList* InstanceStores_Self(CInstance* self) {
  return InstanceStores_Remembered(self, InstanceStores().selfOf, InstanceStores().selfStore);
}

inline CVariableList* InstanceStores_Other(CInstance* other) {
  return InstanceStores_Remembered(other, InstanceStores().otherOf, InstanceStores().otherStore);
}

// The instance `scope` names by id as the general path reaches it: found and not marked
// destroyed; null for any other scope.
inline CInstance* InstanceStores_LiveById(int32_t scope) {
  if (scope < INSTANCE_ID_BASE) return nullptr;
  const WorldInterface& w = World();
  CInstance* i = w.findById(scope);
  return i && !w.isMarkedDestroyed(i) ? i : nullptr;
}

// The store of other, or of an instance by id as the general path reaches it
// (InstanceStores_LiveById); null for any other scope. Out of line: self's is the one loops ask for, and
// every case in line takes the machine's loops registers. `Run` is the running code's state,
// with its `self` and `other`.
template <typename Run>
[[gnu::noinline]] CVariableList* InstanceStores_Target(const Run* run, int32_t scope) {
  if (scope < INSTANCE_ID_BASE)
    return scope == TARGET_OTHER ? InstanceStores_Other(run->other) : nullptr;
  CInstance* i = InstanceStores_LiveById(scope);
  CVariableList* store = i ? World().variableList(i) : nullptr;
  InstanceStoreCache& c = InstanceStores();
  c.byId[scope & (InstanceStoreCache::kByIdCount - 1)] = InstanceStoreCache::ById{c.stamp, scope, store};
  return store;
}

// InstanceStores_Target with the instances by id remembered checked in line.
template <typename Run>
[[gnu::always_inline]] inline CVariableList* InstanceStores_Scope(const Run* run, int32_t scope) {
  const InstanceStoreCache& c = InstanceStores();
  const InstanceStoreCache::ById& e = c.byId[scope & (InstanceStoreCache::kByIdCount - 1)];
  if (__builtin_expect(e.id == scope && e.stamp == c.stamp, 1)) return e.store;  // (filled for ids only)
  return InstanceStores_Target(run, scope);
}

// The node of user variable `id` of the instance `scope` names by id (at least INSTANCE_ID_BASE),
// kept in `site` under the id; null when no store holds it. For a site just seen not to hold it:
// code that walks many instances misses its sites at every access.
template <typename Run>
[[gnu::always_inline]] inline VariableNode* InstanceStores_ById(const Run* run, int32_t scope, int32_t id,
                                                                InstanceSite* site) {
  CVariableList* store = InstanceStores_Scope(run, scope);
  VariableNode* n = store ? store->Find(id) : nullptr;
  if (n) *site = InstanceSite{InstanceStores().stamp, static_cast<uintptr_t>(scope), n};
  return n;
}

// The store user variable `id` lives in when reached through `scope` (self, other, global.,
// the bare name, which a declared global takes over, an instance by id); null when the general
// path must run. The global store is one more plain store: its nodes never move either.
template <typename Run>
[[gnu::always_inline]] inline CVariableList* InstanceStores_Of(const Run* run, int32_t scope, int32_t id) {
  if (id < VARIABLE_ID_BUILTIN_LIMIT) return nullptr;
  switch (scope) {
    case TARGET_BUILTIN:
      if (Variable_IsDeclaredGlobal(id)) return Variable_GlobalStore();
      return InstanceStores_Self(run->self);
    case TARGET_SELF: return InstanceStores_Self(run->self);
    case TARGET_GLOBAL: return Variable_GlobalStore();
    default: return InstanceStores_Scope(run, scope);
  }
}

// The node of user variable `id` reached through `scope`, as InstanceStores_Of finds it; null
// when the general path must run. A found node is remembered in `site` under `key` (0: not kept).
// Inline: in a `with` over many instances every visit looks self's variables up again.
template <typename Run>
[[gnu::always_inline]] inline VariableNode* InstanceStores_Find(const Run* run, int32_t scope, int32_t id,
                                                                uintptr_t key, InstanceSite* site) {
  CVariableList* store = InstanceStores_Of(run, scope, id);
  VariableNode* n = store ? store->Find(id) : nullptr;
  if (n && key) *site = InstanceSite{InstanceStores().stamp, key, n};
  return n;
}

template <typename Run>
[[gnu::always_inline]] inline ScriptValue* InstanceStores_AtSite(const Run* run, int32_t scope, int32_t id,
                                                                 uintptr_t key, InstanceSite* site) {
  if (__builtin_expect(site->stamp == InstanceStores().stamp && site->key == key, 1))
    return &site->node->value;
  VariableNode* n = InstanceStores_Find(run, scope, id, key, site);
  return n ? &n->value : nullptr;
}

// The value of user variable `id` of self or other as the code names it (`scope`: self, other,
// or the bare name), through the access's site; null when the general path must run.
template <typename Run>
[[gnu::always_inline]] inline ScriptValue* InstanceStores_Named(const Run* run, int32_t scope, int32_t id,
                                                                InstanceSite* site) {
  const CInstance* i = scope == TARGET_OTHER ? run->other : run->self;
  return InstanceStores_AtSite(run, scope, id, reinterpret_cast<uintptr_t>(i), site);
}

// The same through a scope computed at run time (`inst.name`). A site keeps only instances by
// id: the address of self or other and an id could be the same number.
template <typename Run>
[[gnu::always_inline]] inline ScriptValue* InstanceStores_Computed(const Run* run, int32_t scope, int32_t id,
                                                                   InstanceSite* site) {
  const uintptr_t key = scope >= INSTANCE_ID_BASE ? static_cast<uintptr_t>(scope) : 0;
  return InstanceStores_AtSite(run, scope, id, key, site);
}
