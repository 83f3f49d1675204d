// The data area's single calls up into the areas above it, in one table that the composition
// root (src/main) fills at start-up and the start-up check reads back. Outside the runner (unit
// tests) a field may stay null, and the data area then does what the field's comment says.
#pragma once

#include "core/hook_table.h"

struct ShaderChunkRecord;

struct DataHooks {
  // Pumps window messages while execute_program waits for a program it started (null: the wait
  // simply blocks).
  void (*pumpMessages)() = nullptr;
  // Makes the shader of each record of the game data's shader chunk (null: the records are read
  // and checked, and no shader is made).
  void (*createShader)(const ShaderChunkRecord& record) = nullptr;
};

// Copies the table.
void Data_SetHooks(const DataHooks& hooks);
const DataHooks& Data_Hooks();
// Sets one field and keeps the others (Data_SetHook(&DataHooks::pumpMessages, Pump)).
template <class Hook>
void Data_SetHook(Hook DataHooks::*field, std::type_identity_t<Hook> hook) {
  HookTable_SetField(Data_Hooks, Data_SetHooks, field, hook);
}
