/*
 * Lets the game's compiled code run against the engine: a registered table maps code indexes to
 * routines, and those routines call back here for built-ins, `with` loops and variable slots. The
 * registrations and the global slot array sit in one state object reached through S(). Bad indexes
 * go to VM_FatalError, which can return, so the lookups still hand back a fallback. A `with` loop
 * has to run WithLoop_Begin, then WithLoop_Next until it gives false, then WithLoop_End.
 */
#include "script/compiled_code.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/world_interface.h"
#include "platform/platform_process.h"
#include "script/script_hooks.h"
#include "script/vm.h"

namespace {

// What the game's compiled code registered: its table, its global value slots and the slots'
// names.
struct CompiledCodeState {
  const CompiledCodeEntry* table = nullptr;
  int32_t tableCount = 0;
  ScriptValue* globalSlots = nullptr;
  int32_t globalSlotCount = 0;
  // Stands in for a slot that cannot be found; every failed lookup shares this one value.
  ScriptValue scratchSlot{};
  SlotNameLookup globalSlotName = nullptr;
  SlotNameLookup instanceSlotName = nullptr;
};

// The state is built on first use, so a registration made during static initialisation already
// finds it ready.
CompiledCodeState& S() {
  static CompiledCodeState state;
  return state;
}

}  // namespace

void Code_SetCompiledTable(const CompiledCodeEntry* table, int32_t count) {
  S().table = table;
  // A null table counts as zero entries, so every index then fails the range check and the pointer
  // is never read.
  S().tableCount = table && count > 0 ? count : 0;
}

int32_t Code_CompiledCount() { return S().tableCount; }

const CompiledCodeEntry* Code_CompiledEntry(int32_t codeIndex) {
  if (codeIndex < 0 || codeIndex >= S().tableCount) {
    VM_FatalError("Code index %d is outside the compiled code table (%d entries)", codeIndex,
                  S().tableCount);
    return nullptr;
  }
  return &S().table[codeIndex];
}

ScriptValue* VM_CallBuiltin(int32_t index, CInstance* self, CInstance* other, ScriptValue* result,
                            int32_t argc, ScriptValue** args) {
  const BuiltinFunction* f = Code_Function_Get(index);
  if (!f) {
    VM_FatalError("Built-in function index %d is outside the function table (%d entries)", index,
                  Code_Function_Count());
    return result;
  }
  if (argc < 0) argc = 0;
  // The copies live on the call frame for the usual counts.
  ScriptValue local[16];
  // Above 16 arguments the copies move to this vector; it releases only the storage, so the values
  // still need the ScriptValue_Free loop at the end.
  std::vector<ScriptValue> large;
  ScriptValue* temp = local;
  if (argc > 16) {
    large.resize(static_cast<size_t>(argc));
    temp = large.data();
  }
  for (int32_t i = 0; i < argc; ++i) {
    // A null args or a null entry leaves this default value in place, so the routine still
    // receives argc values.
    temp[i] = ScriptValue{};
    if (args && args[i]) ScriptValue_Copy(&temp[i], args[i]);
  }
  // A caller without a result slot still gets a call; the value is dropped.
  ScriptValue scratch{};
  // An entry without a routine leaves result as it was.
  if (f->routine) f->routine(result ? *result : scratch, self, other, argc, temp);
  ScriptValue_Free(&scratch);
  for (int32_t i = 0; i < argc; ++i) ScriptValue_Free(&temp[i]);
  return result;
}

// Takes a snapshot of the matching instances, so one created by the loop body does not join the
// walk. self and other change only when the return value is above 0.
int32_t WithLoop_Begin(WithLoop* loop, CInstance** self, CInstance** other, int32_t target) {
  loop->savedSelf = *self;
  loop->savedOther = *other;
  loop->list = nullptr;
  loop->cursor = nullptr;

  const WorldInterface& world = World();
  auto single = [&](CInstance* inst) {
    // A missing self or other (an event run without one) has nothing to visit.
    if (!inst) return 0;
    // The one instance goes straight into self, so the list holds just the ending null. The cursor
    // starts at index 1, and the first WithLoop_Next steps back onto that null and stops.
    loop->list = static_cast<CInstance**>(QV_ALLOC(sizeof(CInstance*)));
    loop->list[0] = nullptr;
    loop->cursor = loop->list + 1;
    *self = inst;
    *other = loop->savedSelf;
    return 1;
  };

  std::vector<CInstance*> matches;  // in walk order
  switch (target) {
    case TARGET_SELF:
    case TARGET_BUILTIN:
      // Self and other are visited without the active check that an instance id gets below.
      return single(loop->savedSelf);
    case TARGET_OTHER:
      return single(loop->savedOther);
    case TARGET_NOONE:
    case TARGET_GLOBAL:
    case TARGET_LOCAL:
      return -1;
    case TARGET_ALL:
      for (CInstance* i = world.roomFirst(); i; i = world.roomNext(i))
        if (world.isActive(i)) matches.push_back(i);
      break;
    default:
      if (target >= INSTANCE_ID_BASE) {
        // The lookup finds deactivated instances too, hence the separate active check.
        CInstance* inst = world.findById(target);
        if (inst && world.isActive(inst)) return single(inst);
        return 0;
      }
      if (target < 0) return 0;
      {
        InstanceCursor cursor;
        for (CInstance* i = world.familyFirst(target, &cursor); i; i = world.familyNext(&cursor))
          if (world.isActive(i)) matches.push_back(i);
        // Instances on the object change list are added after the family walk; here the object
        // index must equal the target, so a descendant does not match.
        int32_t changed = world.changeCount(WorldChangeList::Object);
        for (int32_t k = 0; k < changed; ++k) {
          CInstance* i = world.changeAt(WorldChangeList::Object, k);
          if (i && world.objectIndexOf(i) == target && world.isActive(i)) matches.push_back(i);
        }
      }
      break;
  }
  if (matches.empty()) return 0;
  // A null that ends the walk, then every match but the last, which is visited first.
  size_t n = matches.size();
  // With matches A, B, C the list becomes null, A, B and the cursor list + 3: self starts at C,
  // then WithLoop_Next gives B, A and finally the null.
  loop->list = static_cast<CInstance**>(QV_ALLOC(sizeof(CInstance*) * n));
  loop->list[0] = nullptr;
  for (size_t k = 0; k + 1 < n; ++k) loop->list[k + 1] = matches[k];
  loop->cursor = loop->list + n;
  *self = matches[n - 1];
  *other = loop->savedSelf;
  return static_cast<int32_t>(n);
}

bool WithLoop_Next(WithLoop* loop, CInstance** self) {
  if (!loop->list || loop->cursor <= loop->list) return false;
  --loop->cursor;
  CInstance* next = *loop->cursor;
  // At the null the cursor equals list, so a further call fails the first test and never reads
  // before the block. self keeps the last instance.
  if (!next) return false;
  *self = next;
  return true;
}

void WithLoop_End(WithLoop* loop, CInstance** self, CInstance** other) {
  QV_FREE(loop->list);
  // With the list null, a later WithLoop_Next returns false instead of reading the freed block.
  loop->list = nullptr;
  loop->cursor = nullptr;
  *self = loop->savedSelf;
  *other = loop->savedOther;
}

CInstance* Instance_FindById(int32_t id) { return World().findById(id); }

namespace {
ScriptValue* ScratchSlot() {
  // Drops what an earlier caller left in the shared value before it is handed out again.
  ScriptValue_Free(&S().scratchSlot);
  return &S().scratchSlot;
}
}  // namespace

void Code_CreateGlobalSlots(int32_t count) {
  // The values go before their array, since freeing the array alone would not release what they
  // own. Pointers from Code_GlobalSlot must not be kept across this call.
  for (int32_t i = 0; i < S().globalSlotCount; ++i) ScriptValue_Free(&S().globalSlots[i]);
  QV_FREE(S().globalSlots);
  S().globalSlots = nullptr;
  S().globalSlotCount = 0;
  if (count <= 0) return;
  S().globalSlots = static_cast<ScriptValue*>(QV_ALLOC(sizeof(ScriptValue) * static_cast<size_t>(count)));
  S().globalSlotCount = count;
}

int32_t Code_GlobalSlotCount() { return S().globalSlotCount; }

ScriptValue* Code_GlobalSlot(int32_t slot) {
  if (slot < 0 || slot >= S().globalSlotCount) {
    VM_FatalError("Global slot %d is outside the global value array (%d slots)", slot,
                  S().globalSlotCount);
    return ScratchSlot();
  }
  return &S().globalSlots[slot];
}

ScriptValue* Code_InstanceSlot(CInstance* inst, int32_t slot) {
  ScriptValue* v = inst ? Variable_Slot(inst, slot) : nullptr;
  // A null instance lands here as well as a slot out of range.
  if (!v) {
    VM_FatalError("Instance slot %d is outside the instance's value slots", slot);
    return ScratchSlot();
  }
  return v;
}

void Code_SetSlotNames(SlotNameLookup globalName, SlotNameLookup instanceName) {
  S().globalSlotName = globalName;
  S().instanceSlotName = instanceName;
}

const char* Code_GlobalSlotName(int32_t slot) { return S().globalSlotName ? S().globalSlotName(slot) : nullptr; }
const char* Code_InstanceSlotName(int32_t slot) { return S().instanceSlotName ? S().instanceSlotName(slot) : nullptr; }


void VM_FatalError(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters and the terminator.
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // The debugger's evaluation sets either flag (the error state's or the machine's).
  if (Core_ErrorState().capture || VM_CaptureErrors()) {
    // While capturing, the message is dropped and control goes back to the caller, which must cope
    // with the bad index itself.
    Core_ErrorState().pending = true;
    return;
  }
  Error_ReportRuntime(message, true);
  if (Script_Hooks().fatalExit) {
    // If the hook returns, so does this function, and the process exit below is not reached.
    Script_Hooks().fatalExit(-1);
    return;
  }
  Platform_Exit(-1);
}
