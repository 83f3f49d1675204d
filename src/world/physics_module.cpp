/*
 * Connects the script built-ins, the phy_ variables and the world hooks to a separately loaded
 * physics module that is opened on demand. Built-in calls and rooms that want a world go through
 * Physics_Module, which may open it; the other paths ask Opened and do nothing while it is closed.
 * The outcome of the single opening attempt sits in the PhysicsLink of the world state, which
 * these functions share.
 */
#include "world/physics_module.h"

#include <array>
#include <string>
#include <utility>

#include "core/console.h"
#include "core/error_report.h"
#include "core/registration_table.h"
#include "platform/dynamic_library.h"
#include "platform/platform_services.h"
#include "world/room.h"
#include "world/world_hooks.h"
#include "world/world_state.h"

#ifndef QV_PHYSICS_MODULE_PATH
#define QV_PHYSICS_MODULE_PATH ""
#endif

namespace {

constexpr char kModuleFile[] = "qv_physics.so";
constexpr char kUnavailable[] = "Physics is not available: the physics module could not be loaded";

PhysicsLink& Link() { return World_State().physicsLink; }

const PhysicsModule* Accept(const PhysicsModule* m) {
  // Forward indexes the module's routine table by position, so a module with another count is
  // refused: a shorter table would be read past its end.
  return m && m->version == PHYSICS_MODULE_VERSION && m->builtinCount == PHYSICS_BUILTIN_COUNT ? m : nullptr;
}

// Beside the program first (a build or an installed copy moved as one), then where this build
// put it.
const PhysicsModule* OpenFile() {
  const std::string folder = Platform_ExecutableFolder();
  // Without the empty-folder case the first path would become "/qv_physics.so", at the root of the
  // file system.
  const std::string paths[] = {folder.empty() ? std::string() : folder + "/" + kModuleFile, QV_PHYSICS_MODULE_PATH};
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    void* library = DynamicLibrary_Open(path.c_str());
    if (!library) continue;
    using Entry = const PhysicsModule* (*)();
    const auto entry = reinterpret_cast<Entry>(DynamicLibrary_Symbol(library, "QvPhysicsModule"));
    // The library stays open on success because the function pointers in the returned structure
    // lead into it.
    if (const PhysicsModule* m = entry ? Accept(entry()) : nullptr) return m;
    DynamicLibrary_Close(library);
  }
  if (Core_GeneralLog()) Core_GeneralLog()->Output("Physics module %s not found or not of this build\n", kModuleFile);
  return nullptr;
}

// The module when it is open, else null; never opens it.
const PhysicsModule* Opened() { return Link().module; }

// The index is a template argument because a BuiltinRoutine receives just the call's own arguments
// and could not tell which name was called.
template <int32_t N>
void Forward(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* argv) {
  if (const PhysicsModule* m = Physics_Module()) return m->builtins[N](result, self, other, argc, argv);
  result = ScriptValue_Real(0);
  Error_ReportRuntime(kUnavailable, false);
}

template <int32_t... N>
constexpr std::array<BuiltinRoutine, sizeof...(N)> Forwarders(std::integer_sequence<int32_t, N...>) {
  return {Forward<N>...};
}
QV_REGISTRATION_TABLE constexpr auto kForwarders =
    Forwarders(std::make_integer_sequence<int32_t, PHYSICS_BUILTIN_COUNT>{});

struct BuiltinName {
  const char* name;
  int32_t argCount;
};
#define QV_PHYSICS_NAME(name, routine, argc) {name, argc},
QV_REGISTRATION_TABLE constexpr BuiltinName kNames[] = {QV_PHYSICS_BUILTINS(QV_PHYSICS_NAME)};
#undef QV_PHYSICS_NAME

bool StepWorld(bool anyPath) { return Opened() && Link().hooks.physicsStep(anyPath); }

void RoomMade(CRoom* room, const CRoom* source) {
  const bool wanted = room->physics || (source && source->physics_world);
  // A room that wants no world is still announced once the module is open, but does not open it.
  if (wanted ? Physics_Module() : Opened()) Link().hooks.physicsRoomMade(room, source);
}

void RoomFreed(CRoom* room) {
  if (Opened()) Link().hooks.physicsRoomFreed(room);
}

void BodyMade(CInstance* inst, CRoom* room) {
  if (Opened()) Link().hooks.physicsBodyMade(inst, room);
}

void BodyFreed(CInstance* inst) {
  if (Opened()) Link().hooks.physicsBodyFreed(inst);
}

}  // namespace

const PhysicsModule* Physics_Module() {
  PhysicsLink& link = Link();
  if (link.module || link.tried) return link.module;
  // Set before the attempt, so a failed opening is not repeated by later calls.
  link.tried = true;
  // The weak symbol has a null address in a program not linked with the module's units, so it is
  // tested before the call.
  const PhysicsModule* m = QvPhysicsModule ? Accept(QvPhysicsModule()) : OpenFile();
  if (!m) return nullptr;
  m->fillWorldHooks(&link.hooks);
  // Set last: once Opened returns non-null, link.hooks is already filled.
  link.module = m;
  return m;
}

bool Physics_ModuleOpen() { return Opened() != nullptr; }

void InitPhysicsFunctions() {
  for (int32_t i = 0; i < PHYSICS_BUILTIN_COUNT; ++i)
    Code_Function_Register(kNames[i].name, kForwarders[i], kNames[i].argCount);
}

bool PhysicsVariable_Get(PhysicsVar v, CInstance* inst, int32_t index, ScriptValue* out) {
  const PhysicsModule* m = Opened();
  return m && m->variableGet(v, inst, index, out);
}

bool PhysicsVariable_Set(PhysicsVar v, CInstance* inst, int32_t index, const ScriptValue* value) {
  const PhysicsModule* m = Opened();
  return m && m->variableSet(v, inst, index, value);
}

void Physics_FillWorldHooks(WorldHooks* hooks) {
  WorldHooks_SetPhysics(hooks, StepWorld, RoomMade, RoomFreed, BodyMade, BodyFreed);
}

void Physics_FreeAll() {
  if (const PhysicsModule* m = Opened()) m->freeAll();
}
