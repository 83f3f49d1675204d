// The ds_* built-ins: registration in their fixed order and the routines other subsystems call.
#pragma once

#include "core/builtin_table.h"

// Registers the 126 ds built-ins: ds_set_precision, ds_exists, then the stack, queue, list, map,
// priority and grid families.
void InitDsFunctions();
// Binds ds_grid_set and ds_grid_get; both modes use the bounds-checked routines.
void Ds_SetReleaseMode(bool release);

// Routines called directly by the networking code (its reusable async_load map).
void F_DsMapCreate(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args);
void F_DsMapClear(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args);
void F_DsQueueDequeue(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args);
void F_DsQueueSize(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args);

// Family registrars, in the order InitDsFunctions calls them.
void Ds_RegisterGeneralStackQueue();
void Ds_RegisterList();
void Ds_RegisterMap();
void Ds_RegisterPriority();
void Ds_RegisterGrid();
