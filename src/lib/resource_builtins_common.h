// Shared by the units of the resource built-ins: argument conversions, error reports, the hooks
// and the registration tables of each family.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "lib/resource_builtins.h"

namespace resource_builtins {

ResourceBuiltinHooks& Hooks();

// Argument i as a real (0 when missing), rounded to an integer (halves to even), as a flag
// (>= 0.5), or as a text (null unless a string).
double Real(int argc, const ScriptValue* args, int i);
int32_t Int(int argc, const ScriptValue* args, int i);
bool Flag(int argc, const ScriptValue* args, int i);
const char* Text(int argc, const ScriptValue* args, int i);
void Fail(const char* message);

bool TableExists(const ResourceTableHooks& t, int32_t index);
const char* TableName(const ResourceTableHooks& t, int32_t index);
int32_t TableFind(const ResourceTableHooks& t, const char* name);

extern const BuiltinEntry kSpriteAndBackgroundEntries[];
extern const size_t kSpriteAndBackgroundCount;
extern const BuiltinEntry kScriptEntries[];
extern const size_t kScriptCount;
extern const BuiltinEntry kAssetEntries[];
extern const size_t kAssetCount;

}  // namespace resource_builtins
