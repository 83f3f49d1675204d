// ds_set_precision, ds_exists, and the stack and queue families; InitDsFunctions.
#include "lib/ds_builtins.h"
#include "lib/ds_builtins_common.h"

using namespace ds_builtin;

namespace {

DS_ROUTINE(F_DsSetPrecision) { Ds_SetPrecision(Arg(argc, args, 0).real); }

// Argument 1 selects the table and argument 0 the slot, so ds_exists(3, 2) asks whether list 3 is
// live. An unknown kind or a free slot answers 0 and reports nothing, since asking about a missing
// structure is the point of the call.
DS_ROUTINE(F_DsExists) {
  int32_t id = Round(argc, args, 0);
  bool exists = false;
  switch (Round(argc, args, 1)) {
    case 1: exists = Ds_MapTable.Get(id) != nullptr; break;
    case 2: exists = Ds_ListTable.Get(id) != nullptr; break;
    case 3: exists = Ds_StackTable.Get(id) != nullptr; break;
    case 4: exists = Ds_QueueTable.Get(id) != nullptr; break;
    case 5: exists = Ds_GridTable.Get(id) != nullptr; break;
    case 6: exists = Ds_PriorityTable.Get(id) != nullptr; break;
    default: break;
  }
  Ds_SetResultReal(&result, exists ? 1 : 0);
}

// ---- stack ----

DS_ROUTINE(F_DsStackCreate) { Ds_SetResultReal(&result, Ds_NewStack()); }

// Destroy answers false when the id names no live stack, and only then is the error reported.
DS_ROUTINE(F_DsStackDestroy) {
  if (!Ds_StackTable.Destroy(Round(argc, args, 0))) ReportMissing();
}

DS_ROUTINE(F_DsStackClear) {
  if (CDS_Stack* s = Lookup(Ds_StackTable, argc, args)) s->Clear();
}

// Argument 0 receives the contents of argument 1. The destination is not touched unless both
// stacks exist.
DS_ROUTINE(F_DsStackCopy) {
  CDS_Stack* dst = Ds_StackTable.Get(Round(argc, args, 0));
  CDS_Stack* src = Ds_StackTable.Get(Round(argc, args, 1));
  if (!dst || !src) return ReportMissing();
  dst->Copy(*src);
}

DS_ROUTINE(F_DsStackSize) {
  if (CDS_Stack* s = Lookup(Ds_StackTable, argc, args)) Ds_SetResultReal(&result, s->Size());
}

DS_ROUTINE(F_DsStackEmpty) {
  if (CDS_Stack* s = Lookup(Ds_StackTable, argc, args)) Ds_SetResultReal(&result, s->Empty());
}

DS_ROUTINE(F_DsStackPush) {
  if (CDS_Stack* s = Lookup(Ds_StackTable, argc, args)) s->Push(&Arg(argc, args, 1));
}

// A missing stack returns with result unwritten; an empty stack answers 0. A popped value no
// longer belongs to the stack, so it moves to result through SetOwned.
DS_ROUTINE(F_DsStackPop) {
  CDS_Stack* s = Lookup(Ds_StackTable, argc, args);
  if (!s) return;
  ScriptValue v;
  if (s->Pop(&v)) SetOwned(result, v); else Ds_SetResultReal(&result, 0);
}

// The top value stays on the stack, hence SetStored, where F_DsStackPop uses SetOwned.
DS_ROUTINE(F_DsStackTop) {
  if (CDS_Stack* s = Lookup(Ds_StackTable, argc, args)) SetStored(result, s->Top());
}

DS_ROUTINE(F_DsStackWrite) {
  if (CDS_Stack* s = Lookup(Ds_StackTable, argc, args)) SetText(result, s->Write());
}

DS_ROUTINE(F_DsStackRead) {
  CDS_Stack* s = Lookup(Ds_StackTable, argc, args);
  // IsText must pass before args[1] is read directly. A call without a text leaves the stack
  // unchanged.
  if (s && IsText(argc, args, 1)) s->Read(args[1].str);
}

// ---- queue ----

DS_ROUTINE(F_DsQueueCreate) { Ds_SetResultReal(&result, Ds_QueueTable.Add(new CDS_Queue())); }

DS_ROUTINE(F_DsQueueDestroy) {
  if (!Ds_QueueTable.Destroy(Round(argc, args, 0))) ReportMissing();
}

DS_ROUTINE(F_DsQueueClear) {
  if (CDS_Queue* q = Lookup(Ds_QueueTable, argc, args)) q->Clear();
}

// Same argument order and same rule as the stack copy: destination first, and no change unless
// both ids are live.
DS_ROUTINE(F_DsQueueCopy) {
  CDS_Queue* dst = Ds_QueueTable.Get(Round(argc, args, 0));
  CDS_Queue* src = Ds_QueueTable.Get(Round(argc, args, 1));
  if (!dst || !src) return ReportMissing();
  dst->Copy(*src);
}

DS_ROUTINE(F_DsQueueEmpty) {
  if (CDS_Queue* q = Lookup(Ds_QueueTable, argc, args)) Ds_SetResultReal(&result, q->Empty());
}

DS_ROUTINE(F_DsQueueEnqueue) {
  if (CDS_Queue* q = Lookup(Ds_QueueTable, argc, args)) q->Enqueue(&Arg(argc, args, 1));
}

// Reads the end that F_DsQueueDequeue would remove next, but leaves the value in the queue.
DS_ROUTINE(F_DsQueueHead) {
  if (CDS_Queue* q = Lookup(Ds_QueueTable, argc, args)) SetStored(result, q->Head());
}

DS_ROUTINE(F_DsQueueTail) {
  if (CDS_Queue* q = Lookup(Ds_QueueTable, argc, args)) SetStored(result, q->Tail());
}

DS_ROUTINE(F_DsQueueWrite) {
  if (CDS_Queue* q = Lookup(Ds_QueueTable, argc, args)) SetText(result, q->Write());
}

DS_ROUTINE(F_DsQueueRead) {
  CDS_Queue* q = Lookup(Ds_QueueTable, argc, args);
  if (q && IsText(argc, args, 1)) q->Read(args[1].str);
}

// The real call of a dequeue: a real at the head is taken; an empty queue gives 0, as the routine
// does.
bool R_DsQueueDequeue(const double* args, int32_t argc, double* result) {
  CDS_Queue* q = RealLookup(Ds_QueueTable, argc, args);
  if (!q) return false;
  const ScriptValue* head = q->Head();
  // A double cannot carry a text or other kind, so such a head is refused before the queue
  // changes. A null head means an empty queue and is let through.
  if (head && !Ds_IsReal(*head)) return false;
  // Zeroed so that a Dequeue from an empty queue leaves v.real at 0. With 7 at the head, v.real
  // becomes 7 and the entry is gone.
  ScriptValue v{};
  q->Dequeue(&v);
  *result = v.real;
  return true;
}

}  // namespace

// Outside the unnamed namespace, like F_DsQueueDequeue, so that it can be linked to from
// elsewhere. Ds_QueueSizeById calls it directly.
DS_ROUTINE(F_DsQueueSize) {
  if (CDS_Queue* q = Lookup(Ds_QueueTable, argc, args)) Ds_SetResultReal(&result, q->Size());
}

DS_ROUTINE(F_DsQueueDequeue) {
  CDS_Queue* q = Lookup(Ds_QueueTable, argc, args);
  if (!q) return;
  ScriptValue v;
  // The removed value is handed to result as owned. An empty queue answers 0, which a script
  // cannot tell from a stored 0 without asking for the size.
  if (q->Dequeue(&v)) SetOwned(result, v); else Ds_SetResultReal(&result, 0);
}

// Runs the script routine from C++ by building its one argument by hand, so both paths behave
// alike. A negative id means no queue: result is left as the caller set it.
void Ds_QueueDequeueById(int32_t queueId, ScriptValue* result) {
  if (queueId < 0) return;
  ScriptValue arg = ScriptValue_Real(queueId);
  F_DsQueueDequeue(*result, nullptr, nullptr, 1, &arg);
}

int32_t Ds_QueueSizeById(int32_t queueId) {
  if (queueId < 0) return 0;
  ScriptValue arg = ScriptValue_Real(queueId);
  // Zeroed because the routine does not write the size when the queue is missing; the function
  // then returns 0, as it does for a negative id.
  ScriptValue size{};
  F_DsQueueSize(size, nullptr, nullptr, 1, &arg);
  // The size travels as a script real, so it is rounded back to an integer: 3.0 gives 3.
  return qv::RoundToInt32(size.real);
}

void Ds_RegisterGeneralStackQueue() {
  // The containers' routines only keep values and report errors: they run no other code.
  Builtin_RegisterAll({
      {"ds_set_precision", F_DsSetPrecision, 1},
      {"ds_exists", F_DsExists, 2},
      {"ds_stack_create", F_DsStackCreate, 0},
      {"ds_stack_destroy", F_DsStackDestroy, 1},
      {"ds_stack_clear", F_DsStackClear, 1},
      {"ds_stack_copy", F_DsStackCopy, 2},
      {"ds_stack_size", F_DsStackSize, 1},
      {"ds_stack_empty", F_DsStackEmpty, 1},
      {"ds_stack_push", F_DsStackPush, 2},
      {"ds_stack_pop", F_DsStackPop, 1},
      {"ds_stack_top", F_DsStackTop, 1},
      {"ds_stack_write", F_DsStackWrite, 1},
      {"ds_stack_read", F_DsStackRead, 2},
      {"ds_queue_create", F_DsQueueCreate, 0},
      {"ds_queue_destroy", F_DsQueueDestroy, 1},
      {"ds_queue_clear", F_DsQueueClear, 1},
      {"ds_queue_copy", F_DsQueueCopy, 2},
      {"ds_queue_size", F_DsQueueSize, 1},
      {"ds_queue_empty", F_DsQueueEmpty, 1},
      {"ds_queue_enqueue", F_DsQueueEnqueue, 2},
      {"ds_queue_dequeue", F_DsQueueDequeue, 1},
      {"ds_queue_head", F_DsQueueHead, 1},
      {"ds_queue_tail", F_DsQueueTail, 1},
      {"ds_queue_write", F_DsQueueWrite, 1},
      {"ds_queue_read", F_DsQueueRead, 2},
  }, BUILTIN_RUNS_NO_CODE);
  // Adds forms that work on plain doubles to some of the functions registered above. They are
  // matched by name, so a renamed row must be renamed here too. Pushing and popping a stack have
  // no such form and go through their routines.
  SetRealCalls({
      {"ds_stack_size", RealMeasure<CDS_Stack, &LibState::stacks, &CDS_Stack::Size>},
      {"ds_stack_empty", RealMeasure<CDS_Stack, &LibState::stacks, &CDS_Stack::Empty>},
      {"ds_queue_size", RealMeasure<CDS_Queue, &LibState::queues, &CDS_Queue::Size>},
      {"ds_queue_empty", RealMeasure<CDS_Queue, &LibState::queues, &CDS_Queue::Empty>},
      {"ds_queue_enqueue", RealAppend<CDS_Queue, &LibState::queues, &CDS_Queue::Enqueue>},
      {"ds_queue_dequeue", R_DsQueueDequeue},
  });
}

// The function ids follow the order of registration, so swapping these calls or adding one in the
// middle would renumber the functions that come after.
void InitDsFunctions() {
  Ds_RegisterGeneralStackQueue();
  Ds_RegisterList();
  Ds_RegisterMap();
  Ds_RegisterPriority();
  Ds_RegisterGrid();
}
