// The built-in function table's state, kept in the core's state: written by the table alone
// (builtin_table.cpp), read inline by the look-up on every built-in call (Code_Function_Get).
#pragma once

#include <cstdint>

struct BuiltinFunction;

struct FunctionLookupHooks {
  int32_t (*findScript)(const char* name);
  int32_t (*findExtensionFunction)(const char* name);
  int32_t (*extensionArgCount)(int32_t extensionId);
};
struct BuiltinTableState {
  BuiltinFunction* records = nullptr;  // ids 0 .. count - 1
  int32_t count = 0;
  FunctionLookupHooks lookupHooks{};  // names and ids past the built-ins
  // Counts every change to the records (a registration, a routine or form set, the release):
  // a caller that resolved a built-in once may keep its record while the count is unchanged.
  uint32_t changes = 0;
};
