// The execution loop of the virtual machine.
//
// The value stack is one block that grows downwards; every slot is 8-byte aligned (a .v slot is
// a whole ScriptValue). Script-call frames and with frames are kept beside the stack rather
// than in it, so a malformed branch can never make the machine read a frame as a value. The
// verifier's stack shapes say which slots own texts and values wherever code stops early.
//
// Code is entered many times a step (every instance's event), so an entry does only what the
// code needs: the stack block and the frames' storage are kept per nesting depth between
// activations (ActivationStorage), the dispatch tables are built once, and code that ends with
// an empty stack looks up no shape.
#include "script/vm.h"

#include "script/vm_translated_run.h"  // and the parts before it
#include "script/vm_switch.h"

// ---- seams ----

int32_t VM_ArgumentSlotOf(int32_t id) { return ArgumentSlotOf(id); }
int32_t VM_ArgumentArrayId() { return Machine().argumentSlots.array; }

void VM_SetCaptureErrors(bool capture) { Core_ErrorState().capture = capture; }
bool VM_CaptureErrors() { return Core_ErrorState().capture; }
void VM_SetTrace(bool on) {
  Machine().trace = on;
  VM_ForgetScripts();  // their plainCallRoom depends on it
}
uint64_t VM_BranchCount() { return Machine().branches; }
void VM_SetBranchCount(uint64_t count) { Machine().branches = count; }
VMState* VM_RunningState() { return Machine().running; }

namespace {

// Empties the view without releasing the values it shares.
void ForgetLocalsView() {
  CVariableList* view = Machine().locals.view.get();
  if (!view) return;
  for (VariableNode* n = view->AllNodes(); n; n = n->allNext) n->value = ScriptValue{};
  view->Clear();
}

}  // namespace

CVariableList* VM_LocalsView(const VMState* state) {
  if (!state) return nullptr;
  if (!Machine().locals.view) Machine().locals.view = std::make_unique<CVariableList>();
  ForgetLocalsView();
  CVariableList* view = Machine().locals.view.get();
  const VMVerifyInfo* info = state->code ? state->code->verified.get() : nullptr;
  if (!info || !state->locals) return view;
  // The store made a node when a local was first written, and its buckets list the newest
  // first: made in the same order, the view lists them as the store did.
  std::vector<int32_t> written;
  for (size_t i = 0; i < info->localIds.size(); ++i)
    if (state->locals[i].value.kind != VM_LOCAL_UNSET) written.push_back(static_cast<int32_t>(i));
  std::sort(written.begin(), written.end(), [&](int32_t x, int32_t y) {
    return state->locals[x].created < state->locals[y].created;
  });
  for (int32_t i : written)
    view->FindOrCreate(info->localIds[static_cast<size_t>(i)])->value = state->locals[i].value;
  return view;
}

namespace {

// Fills a report frame for code at pc: its name, and its line when it has line information.
void Describe(ErrorVmFrame* out, const char* name, VMBuffer* lines, const char* text, int32_t pc) {
  static char* directive = nullptr;  // the last "#line" name handed out; freed on the next call
  QV_FREE(directive);
  directive = nullptr;
  *out = ErrorVmFrame{};
  out->hasCode = true;
  out->codeName = name ? name : "";
  const VMLinePair* pair = VM_FindLineEntry(lines, pc);
  if (!pair) return;
  out->hasLineInfo = true;
  out->line = VM_SourceLineNumber(pair, text, &directive);
  out->directiveName = directive;
  out->lineText = VM_SourceLineText(pair, text);
}

}  // namespace

bool VM_DescribeState(ErrorVmState* out) {
  const VMState* st = Machine().running;
  if (!st || !st->code) return false;
  *out = ErrorVmState{};
  Describe(&out->current, st->name, st->lines, st->lineText, st->pc);
  out->callDepth = st->frameCount;
  out->locals = VM_LocalsView(st);
  out->selfVariables = st->self ? World().variableList(st->self) : nullptr;
  return true;
}

bool VM_DescribeFrame(int32_t index, ErrorVmFrame* out) {
  const VMState* st = Machine().running;
  if (!st || index < 0 || index >= st->frameCount) return false;
  // Frame i (innermost first) returns to the code saved in it.
  const VMFrame& f = st->frames[st->frameCount - 1 - index];
  if (!f.savedCode) return false;
  Describe(out, f.savedName, f.savedLines, f.savedLineText, f.savedPc);
  return true;
}

void VM_Init() { VM_ClearBreakpoints(); }
void VM_Shutdown() {
  if (Machine().activations > 0) return;  // never while code runs
  ForgetLocalsView();  // the view shares the slots' values: empty it before both go
  Machine().locals = LocalArena{};
  for (ActivationStorage& kept : Machine().storage) kept.Free();
}

void VM_Error(VMState* state, const char* format, ...) {
  char message[1025];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  // The report (and whatever its hooks run) sees the running script's arguments.
  if (state && state->frameCount > 0) ShareArgumentsIfNeeded(state);
  if (Core_ErrorState().capture) {
    Core_ErrorState().pending = true;
  } else {
    Error_ReportRuntime(message, true);
    if (Machine().hooks.fatalExit)
      Machine().hooks.fatalExit(-1);
    else
      Platform_Exit(-1);
  }
  if (state) state->stopped = true;
}

// ---- the loop ----

void VM_Execute(const char* name, CInstance* self, CInstance* other, VMBuffer* code,
                ScriptValue* result, VMBuffer* lines, const char* lineText) {
  if (Machine().trace && Core_GeneralLog()) Core_GeneralLog()->Output("script = %s\n", name ? name : "");
  if (!code || code->length <= 0) return;
  if (!EnsureVerified(code)) return;
  // (The first block of locals is made before any code takes slots, so the top is never null.)
  VMLocal* const locals =
      Machine().activations < kMaxActivations && (Machine().locals.top || NextLocalBlock(0))
          ? TakeLocals(static_cast<int32_t>(code->verified->localIds.size()))
          : nullptr;
  if (!locals) {
    ShowStackOverflow(name);
    return;
  }

  Activation a;
  VMState& st = a.st;
  st.self = self;
  st.other = other;
  st.code = code;
  st.name = name;
  st.lines = lines;
  st.lineText = lineText;
  st.codeLength = code->length;
  st.locals = locals;
  st.args = Core_ScriptArguments();  // code run from outside reads the shared slots
  st.argLimit = VM_MAX_ARGUMENTS;
  const int32_t savedArgumentCount = Core_ScriptArgumentCount();
  ForgetArgumentsInUse();  // whoever runs this code may have set any of them
  RefreshArgumentSlots();
  VMState* outerRunning = Machine().running;
  Machine().running = &st;
  ++Machine().activations;

  // The depth's storage, given back below.
  ActivationStorage& kept = Machine().storage[Machine().activations - 1];
  static_cast<ActivationStorage&>(a) = kept;
  st.frames = a.frameStore;
  st.withFrames = a.withStore;
  uint8_t* sp = nullptr;
  {
    // The block: the initial size or what the code needs, whichever is larger.
    int64_t size = VM_STACK_INITIAL_BYTES;
    while (size < code->verified->maxStackBytes + 2 * kStackMargin) size *= 2;
    if (a.blockSize < size) {
      std::free(a.block);
      a.block = static_cast<uint8_t*>(std::aligned_alloc(16, static_cast<size_t>(size)));
      if (!a.block) OutOfMemoryHandler();
      a.blockSize = size;
    }
    st.stackBase = a.block;
    st.stackTop = a.block + a.blockSize;
    sp = st.stackTop;
  }

  const uint8_t* bytes = code->data;
  int32_t pc = 0;
  int32_t at = 0;  // offset of the instruction being run
  bool returned = false;  // a `ret` at depth 0 left its value on top
  ScriptValue returning{};  // the value a `ret` hands back, taken off the stack
  bool exited = false;    // an `exit` at depth 0
  uint32_t word = 0;
  uint8_t op = 0;

  // Threaded dispatch: the common instructions jump straight to the next one's handler, so
  // each has its own indirect branch; the rest go through the switch. The tables hold this
  // function's own labels, so they are built once, by the first activation.
  static void* table[256];
  // Runs over the value stack are taken here, but script calls and returns go to RunStackRuns.
  static void* fusedTable[VM_FUSED_ALL_KINDS];
  static bool tablesBuilt = false;
  if (__builtin_expect(!tablesBuilt, 0)) {
    for (void*& t : table) t = &&L_SWITCH;
    table[OP_CONV] = &&L_CONV;
    table[OP_NEG] = table[OP_NOT] = &&L_UNARY;
    for (uint8_t o = OP_MUL; o <= OP_SGT; ++o)
      if (o != OP_NEG && o != OP_NOT) table[o] = &&L_BINARY;
    table[OP_PUSH] = &&L_PUSH;
    table[OP_POP] = &&L_POP;
    table[OP_DUP] = &&L_DUP;
    table[OP_POPZ] = &&L_POPZ;
    table[OP_B] = table[OP_BT] = table[OP_BF] = &&L_BRANCH;
    table[OP_CALL] = &&L_CALL;
    table[OP_RET] = &&L_RET;
    for (void*& t : fusedTable) t = &&L_FUSED;
    fusedTable[VM_FUSED_NONE] = &&L_DECODE;
    fusedTable[VM_FUSED_END] = &&top;
    fusedTable[VM_FUSED_PUSH] = fusedTable[VM_FUSED_PUSH_ARGUMENT] = &&L_FUSED_PUSH;
    fusedTable[VM_FUSED_CALL] = fusedTable[VM_FUSED_CALL_AK] = &&L_FUSED_CALL;
    fusedTable[VM_FUSED_STACK_STORE] = fusedTable[VM_FUSED_STACK_PUSH] =
        fusedTable[VM_FUSED_STACK_ADD] = &&L_FUSED_STACK;
    fusedTable[VM_FUSED_BRANCH_IF2] = &&L_FUSED_TEST;
    for (int32_t k = 0; k < 6; ++k) fusedTable[VM_FUSED_COMPARE_AK + k] = &&L_FUSED_TEST;
    fusedTable[VM_FUSED_WITH_STEP] = &&L_FUSED_WITH_STEP;
    fusedTable[VM_FUSED_BUILTIN_STORE] = &&L_FUSED_BUILTIN_STORE;
    fusedTable[VM_FUSED_TRANSLATED] = &&L_TRANSLATED;
    for (int32_t k = 0; k < 12; ++k) fusedTable[VM_FUSED_LOOP_STEP + k] = &&L_FUSED_LOOP_STEP;
    fusedTable[VM_FUSED_SWITCH] = &&L_FUSED_SWITCH;
    tablesBuilt = true;
  }
  // Fused runs of the running code (none while breakpoints are set: see the dispatch).
  const VMFusedOp* fops = VM_FusedOps(code);
  const VMFusedOp* fop = nullptr;
  const VMBuffer* entered = code;  // whose bytes and runs are loaded
  // DISPATCH checks for break requests and breakpoints, which only code that calls out can
  // set; NEXT_AT follows a fused run, which never calls out.
// NEXT_AT goes on at a run already known with its offset: after a run, the next one's address
// is then one load away rather than a load and a computation. An instruction no run starts at
// goes to L_DECODE through the same table: one jump on the path of every run is worth more
// than a second jump for the instructions.
#define NEXT_AT(RUN, OFFSET)         \
  do {                               \
    const VMFusedOp* run_ = (RUN);   \
    pc = (OFFSET);                   \
    fop = run_;                      \
    goto* fusedTable[fop->kind];     \
  } while (0)
#define DISPATCH_AT(RUN, OFFSET)                                                  \
  do {                                                                            \
    if (__builtin_expect(VM_BreakFlagsSet(), 0)) {                                \
      pc = (OFFSET);                                                              \
      goto top;                                                                   \
    }                                                                             \
    NEXT_AT(RUN, OFFSET);                                                         \
  } while (0)
#define DISPATCH() DISPATCH_AT(fops + (pc >> 2), pc)
// A run's conditional branch: counted (the pump sees the code past it, at OFFSET), then on to
// the run's target when TAKE is set, else to RUN at OFFSET.
// (A run is only dispatched while no break is pending, and unless the pump ran nothing outside
// the machine has run since, so the flags need no second look.)
#define BRANCH_AT(TAKE, RUN, OFFSET)                         \
  do {                                                       \
    const Counted counted_ = CountBranchOutcome(&st, OFFSET); \
    if (__builtin_expect(counted_ != Counted::Quiet, 0)) {   \
      if (counted_ == Counted::Stopped) {                    \
        at = pc; /* the run's own start: it left the stack as it found it */ \
        goto stop_check;                                     \
      }                                                      \
      if (TAKE) DISPATCH_AT(fop->targetOp, fop->target);     \
      DISPATCH_AT(RUN, OFFSET);                              \
    }                                                        \
    if (TAKE) {                                              \
      const VMFusedOp* to_ = fop->targetOp;                  \
      KEEP_BRANCH(to_);                                      \
      NEXT_AT(to_, fop->target);                             \
    }                                                        \
    NEXT_AT(RUN, OFFSET);                                    \
  } while (0)
// After a call or a return: the code now running.
// (A script calling itself, or returning to code of its own, keeps what is loaded.)
#define ENTER_CODE()                                   \
  do {                                                 \
    if (st.code == entered) break;                     \
    entered = st.code;                                 \
    bytes = st.code->data;                             \
    fops = VM_FusedOps(st.code);                       \
  } while (0)

  // The first instruction is dispatched as any other, so that a run starting the code (an
  // event's whole `x += 1`, say) is taken as one.
  DISPATCH_AT(fops, 0);

  if (false) {
  L_DECODE:
    at = pc;
    st.pc = at;
    word = VM_Read<uint32_t>(bytes + pc);
    pc += 4;
    op = VM_WordOpcode(word);
    goto* table[op];
  L_FUSED:
  {
    // pc itself is never passed by address: that would pin it to memory in the whole loop.
    int32_t runPc = pc;
    uint8_t* runSp = sp;  // (not sp itself, for the same reason)
    ScriptValue called;
    const FusedStop stop = RunFused(&st, fops, &runPc, &called, &runSp);
    pc = runPc;
    switch (stop) {
      case FusedStop::End: goto top;
      case FusedStop::Handed:
        sp = runSp;
        at = pc - 8;  // a call that stopped the code stopped as its instruction would have
        if (st.stopped) goto stop_check;
        DISPATCH();
      case FusedStop::Check:
        if (st.stopped) {  // by an error while the pump ran; runs leave the stack as they find it
          at = pc;
          goto stop_check;
        }
        DISPATCH();
      case FusedStop::Called:
        // Where the call instruction would have left its value (see native_call).
        pc = fops[pc >> 2].next;
        at = pc - 8;
        sp -= V;
        std::memcpy(sp, &called, sizeof called);
        if (st.stopped) goto stop_check;
        DISPATCH();
      default:
        fop = fops + (pc >> 2);
        if (VM_BuiltinCallRun(fop->kind)) goto L_FUSED_CALL;  // one the stretch did not make
        if (!VM_StretchTakes(fop->kind)) goto* fusedTable[fop->kind];  // runs the loop takes
        goto L_DECODE;
    }
  }
  L_TRANSLATED: {
    int32_t runPc = pc;
    uint8_t* runSp = sp;
    TranslatedRun run = TranslatedRunOf(a, &runPc, &runSp);
    const TranslatedStop stop = RunTranslated(run, pc);
    pc = runPc;
    sp = runSp;
    ENTER_CODE();  // (the form makes script calls and returns)
    switch (stop) {
      case TranslatedStop::Decode: goto L_DECODE;
      case TranslatedStop::Dispatch: DISPATCH();
      case TranslatedStop::Check:
        if (st.stopped) {  // by an error while the pump ran
          at = pc;
          goto stop_check;
        }
        DISPATCH();
    }
  }
  L_FUSED_PUSH: {
    if (fop->returns) goto L_STACK_RUNS;
    FusedCell cells[8], value;
    if (!PushedValues(&st, fop, cells, &value)) goto L_DECODE;
    sp = PushCell(sp, fop->op2, value);
    NEXT_AT(fop->nextOp, fop->next);
  }
  L_FUSED_STACK: {
    if (fop->returns) goto L_STACK_RUNS;
    FusedCell cells[8];
    if (!StackRunValue(&st, fop, sp, cells)) goto L_DECODE;
    if (fop->kind == VM_FUSED_STACK_STORE) {
      ScriptValue* n = SlotValue(&st, fop->dest);
      if (!ClaimReal(n)) goto L_DECODE;
      n->real = cells[0].d;
      sp += fop->op * V;
    } else {
      sp = PushCell(sp + fop->op * V, fop->op2, cells[0]);
    }
    NEXT_AT(fop->nextOp, fop->next);
  }
  L_FUSED_TEST: {
    // A lone test reached from here (an `if` on an argument, say) costs less taken here, as
    // the branch instruction it feeds would be, than as a stretch of runs. Within a stretch
    // RunFused takes it whole.
    bool take;
    if (!TestTakes(&st, fop, &take)) goto L_DECODE;
    BRANCH_AT(take, fop->nextOp, fop->next);
  }
  L_FUSED_WITH_STEP: {
    // Reached from here (after a body that ends in an instruction, say), the step is taken as
    // its popenv would be; within a stretch of runs RunFused takes it.
    if (!WithStep(&st)) goto L_DECODE;
    BRANCH_AT(true, fop->nextOp, fop->next);
  }
  L_FUSED_BUILTIN_STORE: {
    // A lone store reached from here (the whole of an event's `x += 1`) costs less taken here;
    // within a stretch of runs, or with the branch it absorbed, RunFused takes it.
    if (fop->jumpFrom >= 0) goto L_FUSED;
    FusedCell cells[8];
    if (!BuiltinStore(&st, fop, cells)) goto L_DECODE;
    NEXT_AT(fop->nextOp, fop->next);
  }
  L_STACK_RUNS: {
    StackRuns runs{sp, pc, fop, entered, fops, 0};
    const StackStop stop = RunStackRuns(a, runs);
    sp = runs.sp;
    pc = runs.pc;
    fop = runs.fop;
    if (runs.code != entered) {
      entered = runs.code;
      bytes = entered->data;
      fops = runs.fops;
    }
    switch (stop) {
      case StackStop::Next: goto* fusedTable[fop->kind];
      case StackStop::Decode: goto L_DECODE;
      case StackStop::Call: goto L_RUN_CALL;
      case StackStop::Return:
        returning = ScriptValue_Real(runs.value);
        at = fop->next;
        st.pc = at;
        goto return_value;
      case StackStop::Check:
        if (st.stopped) {  // by an error while the pump ran
          at = pc;
          goto stop_check;
        }
        DISPATCH();
      case StackStop::Handed:  // as after the machine's own RunFused
        at = pc - 8;
        if (st.stopped) goto stop_check;
        DISPATCH();
      case StackStop::Called:  // as after the machine's own RunFused
        pc = fops[pc >> 2].next;
        at = pc - 8;
        sp -= V;
        std::memcpy(sp, &runs.called, sizeof runs.called);
        if (st.stopped) goto stop_check;
        DISPATCH();
    }
  }
  L_FUSED_LOOP_STEP: {
    // A loop step whose loop goes on with work of this loop's (a call, say) is taken here:
    // entering and leaving a stretch of runs for it alone would cost more than the step.
    if (const uint8_t k = fop->targetOp->kind; k != VM_FUSED_NONE && k < VM_FUSED_KINDS) goto L_FUSED;
    double x, bound;
    if (!StepLoopLocal(&st, fop, &x, &bound)) goto L_DECODE;
    // The plain branch back to the comparison; after the pump the comparison runs as itself.
    if (__builtin_expect((++Machine().branches % VM_BRANCHES_PER_PUMP) == 0, 0) && Machine().hooks.pumpMessages) {
      st.pc = fop->jumpFrom;
      Pump(&st);
      if (st.stopped) {
        at = pc;  // the step's own start: it left the stack as it found it
        goto stop_check;
      }
      DISPATCH_AT(fop->nextOp, fop->next);
    }
    const bool take = TestTaken(fop, VM_CompareHolds(fop->op2, x - bound));
    BRANCH_AT(take, fop->next2Op, fop->next2);
  }
  L_FUSED_SWITCH: {
    // A switch's chain of compares in one step: the value stays on top and the chain's branches
    // count at once. Where the pump is due at one of them, or a seq would report an error, the
    // instructions run instead, so the pump and the error come where they would.
    VMSwitchOutcome to;
    if (!VM_SwitchLookup(*fop->switchTable, sp, VM_CompareEpsilon(), &to)) goto L_DECODE;
    uint64_t& branches = Machine().branches;
    if (__builtin_expect(static_cast<int64_t>(branches % VM_BRANCHES_PER_PUMP) + to.branches >= VM_BRANCHES_PER_PUMP, 0) &&
        Machine().hooks.pumpMessages)
      goto L_DECODE;
    branches += static_cast<uint64_t>(to.branches);
    NEXT_AT(fops + (to.target >> 2), to.target);
  }
  }

  for (;;) {
  top:
    if (a.rearm) {
      VM_ArmBreakpoints();
      a.rearm = false;
    }
    if (pc >= st.codeLength) {
      if (st.frameCount > 0) {
        const auto* shape = ShapeAt(st.code, pc);
        sp = a.LeaveScript(shape, shape ? shape->size() : 0, ScriptValue{});
        pc = st.pc;
        ENTER_CODE();
        continue;
      }
      break;
    }
    at = pc;
    st.pc = at;  // where an error or a report finds the running code
    word = VM_Read<uint32_t>(bytes + pc);
    pc += 4;
    if (VM_Break().requested) {
      st.pc = pc;
      if (VM_TakePendingBreak(&st)) word = VM_WORD_PENDING_BREAK;
      ForgetArgumentsInUse();
    }
  dispatch:
    op = VM_WordOpcode(word);
  L_SWITCH:
    switch (op) {
      case OP_CONV: L_CONV: {
        const uint8_t from = VM_WordLowType(word), to = VM_WordHighType(word);
        if (to == VM_TYPE_VAR && (from == VM_TYPE_INT || from == VM_TYPE_DOUBLE || from == VM_TYPE_BOOL)) {
          const double d = from == VM_TYPE_DOUBLE ? VM_Read<double>(sp)
                           : from == VM_TYPE_INT  ? VM_Read<int32_t>(sp)
                                                  : VM_Read<int32_t>(sp) != 0;
          sp -= V - 8;
          WriteReal(sp, d);
          DISPATCH();
        }
        if (from == VM_TYPE_VAR && to == VM_TYPE_INT && VM_Read<uint32_t>(sp) == VALUE_REAL) {
          // An element index or other whole number taken from a real: truncated, saturated.
          const int32_t i = qv::TruncToInt32(VM_Read<double>(sp + offsetof(ScriptValue, real)));
          sp += V - 8;
          VM_Write<int32_t>(sp, i);
          DISPATCH();
        }
        if (from == VM_TYPE_VAR && to == VM_TYPE_BOOL && VM_Read<uint32_t>(sp) == VALUE_REAL) {
          const double d = VM_Read<double>(sp + offsetof(ScriptValue, real));
          sp += V - 8;
          VM_Write<int32_t>(sp, VM_ValueTruth(d));
          DISPATCH();
        }
        sp = VM_DoConv(&st, word, sp);
        if (sp) DISPATCH();  // null: stopped on an error
        break;
      }
      case OP_NEG: case OP_NOT: L_UNARY:
        if (op == OP_NEG && VM_WordLowType(word) == VM_TYPE_VAR && VM_Read<uint32_t>(sp) == VALUE_REAL) {
          VM_Write<double>(sp + offsetof(ScriptValue, real),
                           -VM_Read<double>(sp + offsetof(ScriptValue, real)));
          DISPATCH();
        }
        sp = VM_DoUnary(&st, word, sp);
        if (sp) DISPATCH();
        break;
      case OP_MUL: case OP_DIV: case OP_REM: case OP_MOD: case OP_ADD: case OP_SUB:
      case OP_AND: case OP_OR: case OP_XOR: case OP_SHL: case OP_SHR: case OP_SLT:
      case OP_SLE: case OP_SEQ: case OP_SNE: case OP_SGE: case OP_SGT: L_BINARY: {
        // Numbers on both sides of the common forms stay in registers.
        const uint8_t lo = VM_WordLowType(word), hi = VM_WordHighType(word);
        if (uint8_t* fast = FastBinary(op, lo, hi, sp)) {
          sp = fast;
          DISPATCH();
        }
        sp = VM_DoBinary(&st, word, sp);
        if (sp) DISPATCH();
        break;
      }

      case OP_PUSH: L_PUSH: {
        const uint8_t t = VM_WordLowType(word);
        switch (t) {
          case VM_TYPE_IMM:
            sp -= 8;
            VM_Write<int32_t>(sp, VM_WordImmediate(word));
            DISPATCH();
          case VM_TYPE_DOUBLE: case VM_TYPE_LONG:
            sp -= 8;
            std::memcpy(sp, bytes + pc, 8);
            pc += 8;
            DISPATCH();
          case VM_TYPE_INT: case VM_TYPE_BOOL:
            sp -= 8;
            std::memcpy(sp, bytes + pc, 4);
            pc += 4;
            DISPATCH();
          case VM_TYPE_STRING: {
            const int32_t n = VM_Read<int32_t>(bytes + pc);
            pc += 4;
            const char* text = st.code->strings[n];
            if (fops[at >> 2].lent) {  // lent as a value: its conversion is done here too
              sp -= V;
              WriteLent(sp, const_cast<char*>(text));
              pc += 4;
              DISPATCH();
            }
            sp -= 8;
            VM_Write<char*>(sp, text ? Text_Make(text, std::strlen(text)) : nullptr);
            break;
          }
          default: {  // .v: a variable read
            const uint32_t ref = VM_Read<uint32_t>(bytes + pc);
            pc += 4;
            int32_t index, scope;
            sp = TakeVariableRef(word, ref, sp, &index, &scope);
            const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
            if (const BuiltinRealAccess* b = SelfBuiltInReal(scope, id); b && b->read && index == -1) {
              sp -= V;
              WriteReal(sp, b->read(st.self));
              DISPATCH();
            }
            const VMFusedOp* const here = fops + (at >> 2);
            ScriptValue* const fast = FastValue(&st, scope, id, here);
            if (index == -1 && FastRead(fast, sp - V)) {
              sp -= V;
              DISPATCH();
            }
            // The text appended in the local's own block: no copy of it, no joined block.
            if (index == -1 && scope == TARGET_LOCAL && fast->kind == VALUE_STRING) {
              if (here->lent) {
                sp -= V;
                WriteLent(sp, fast->str);
                DISPATCH();
              }
              const int32_t text = SelfAppendedText(st.code, fops, pc, ref, here->localSlot);
              if (text >= 0) {
                fast->str = String_Append(fast->str, st.code->strings[text]);
                pc += 20;
                DISPATCH();
              }
            }
            double element;
            if (index != -1 && FastElementRead(fast, index, &element)) {
              sp -= V;
              WriteReal(sp, element);
              DISPATCH();
            }
            if (const int32_t slot = index == -1 && (scope == TARGET_BUILTIN || scope == TARGET_SELF) ? ArgumentSlotOf(id) : -1;
                slot >= 0) {
              if (CopyReal(ArgumentRealAtSlot(&st, slot), &element)) {
                sp -= V;
                WriteReal(sp, element);
                DISPATCH();
              }
              // A text argument copied where it lies: through the getter, the frame's arguments
              // would move to the shared slots and every remembered store be forgotten.
              if (const ScriptValue* argument = ArgumentValueAtSlot(&st, slot)) {
                ScriptValue v{};
                ScriptValue_Copy(&v, argument);
                sp -= V;
                std::memcpy(sp, &v, sizeof v);
                DISPATCH();
              }
            }
            ScriptValue v{};
            if (scope != TARGET_LOCAL) ShareArgumentsIfNeeded(&st);  // a getter is outside code
            Core_ArrayOutOfRange().flag = false;
            const bool read = ReadVariable(&st, scope, id, LocalOf(&st, scope, here), index, &v);
            ForgetArgumentsInUse();  // a getter is outside code
            if (!read) {
              ScriptValue_Free(&v);
              const ArrayOutOfRange& r = Core_ArrayOutOfRange();
              if (r.flag)
                VM_Error(&st,
                         "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - "
                         "%d.%s(%d,%d)",
                         r.row, r.column, r.rowCount, r.rowLength, scope,
                         Code_Variable_NameOf(id), id, index);
              else
                VM_Error(&st, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", scope,
                         Code_Variable_NameOf(id), id, index);
              break;
            }
            sp -= V;
            std::memcpy(sp, &v, sizeof v);
            DISPATCH();
          }
        }
        break;
      }

      case OP_POP: L_POP: {
        const uint8_t lo = VM_WordLowType(word), hi = VM_WordHighType(word);
        const uint32_t ref = VM_Read<uint32_t>(bytes + pc);
        pc += 4;
        uint8_t* p = sp;
        uint8_t* valueSlot = nullptr;
        if (lo == VM_TYPE_INT) {  // value on top, the reference below
          valueSlot = p;
          p += VM_SlotSize(hi);
        }
        int32_t index, scope;
        p = TakeVariableRef(word, ref, p, &index, &scope);
        if (!valueSlot) {
          valueSlot = p;
          p += VM_SlotSize(hi);
        }
        const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
        const VMFusedOp* const here = fops + (at >> 2);
        {
          double d;
          if (hi != VM_TYPE_VAR || VM_Read<uint32_t>(valueSlot) == VALUE_REAL) {
            bool plain = true;
            switch (hi) {
              case VM_TYPE_DOUBLE: d = VM_Read<double>(valueSlot); break;
              case VM_TYPE_INT: case VM_TYPE_BOOL: d = VM_Read<int32_t>(valueSlot); break;
              case VM_TYPE_VAR: d = VM_Read<double>(valueSlot + offsetof(ScriptValue, real)); break;
              default: plain = false; d = 0; break;
            }
            if (const BuiltinRealAccess* b = SelfBuiltInReal(scope, id); b && b->write && plain && index == -1) {
              b->write(st.self, d);
              sp = p;
              DISPATCH();
            }
            ScriptValue* const fast = FastValue(&st, scope, id, here);
            if (plain && index == -1 && scope == TARGET_LOCAL && ClaimReal(fast)) {
              fast->real = d;
              sp = p;
              DISPATCH();
            }
            if (plain && (index == -1 ? FastWrite(fast, d) : FastElementWrite(fast, index, d))) {
              sp = p;
              DISPATCH();
            }
          }
        }
        ScriptValue v{};
        switch (hi) {
          case VM_TYPE_DOUBLE: v.real = VM_Read<double>(valueSlot); break;
          case VM_TYPE_INT: case VM_TYPE_BOOL: v.real = VM_Read<int32_t>(valueSlot); break;
          case VM_TYPE_LONG: v.real = static_cast<double>(VM_Read<int64_t>(valueSlot)); break;
          case VM_TYPE_STRING:
            v.kind = VALUE_STRING;
            v.str = VM_Read<char*>(valueSlot);
            break;
          default: std::memcpy(&v, valueSlot, sizeof v); break;
        }
        Core_ArrayOutOfRange().flag = false;
        if (v.kind == VALUE_STRING && index == -1 && scope == TARGET_LOCAL) {
          // A text stored whole into a local that holds no array: the local takes the stack's
          // copy instead of a copy of it.
          ScriptValue* n = SlotValue(&st, here->localSlot);
          if (n->kind == VALUE_REAL || n->kind == VALUE_STRING) {
            ScriptValue_Free(n);
            *n = v;
            sp = p;
            DISPATCH();
          }
        }
        if (scope != TARGET_LOCAL) ShareArgumentsIfNeeded(&st);  // a setter is outside code
        const bool written = WriteVariable(&st, scope, id, LocalOf(&st, scope, here), index, &v);
        ForgetArgumentsInUse();  // a setter may write the argument values
        if (!written) {
          // The value stays on the stack, owned there, until the activation unwinds.
          if (Core_ArrayOutOfRange().flag)
            VM_Error(&st, "Pop :: Execution Error - Variable index out of range %s",
                     Code_Variable_NameOf(id));
          else
            VM_Error(&st, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                     Code_Variable_NameOf(id));
          break;
        }
        ScriptValue_Free(&v);
        sp = p;
        DISPATCH();
      }

      case OP_DUP: L_DUP: {
        const uint8_t t = VM_WordLowType(word);
        const int32_t slot = VM_SlotSize(t);
        const int32_t n = VM_WordImmediate(word) + 1;
        uint8_t* src = sp;
        sp -= n * slot;
        std::memcpy(sp, src, static_cast<size_t>(n) * slot);
        if (t == VM_TYPE_STRING) {
          for (int32_t i = 0; i < n; ++i) {
            VM_Write<char*>(sp + i * slot, Text_ShareHeld(VM_Read<char*>(sp + i * slot)));
          }
        } else if (t == VM_TYPE_VAR) {
          for (int32_t i = 0; i < n; ++i) {
            auto* d = reinterpret_cast<ScriptValue*>(sp + i * slot);
            *d = ScriptValue{};
            ScriptValue_Copy(d, reinterpret_cast<ScriptValue*>(src + i * slot));
          }
        }
        DISPATCH();
      }

      case OP_POPZ: L_POPZ: {
        const uint8_t t = VM_WordLowType(word);
        if (t <= VM_TYPE_STRING) {
          VM_ReleaseSlot(t, sp);
          sp += VM_SlotSize(t);
        }
        DISPATCH();
      }

      case OP_B: case OP_BT: case OP_BF: L_BRANCH: {
        if (CountBranch(&st, pc)) break;
        bool take = true;
        if (op != OP_B) {
          const bool v = VM_Read<int32_t>(sp) != 0;
          sp += 8;
          take = (op == OP_BT) == v;
        }
        if (take) {
          pc = at + 4 * VM_WordBranchOffset(word);
          KEEP_BRANCH(pc);
        }
        DISPATCH();
      }

      case OP_CALL: L_CALL: {
        int32_t id, n;
        ScriptValue* args;
        // Of the arguments, the first ones known to be reals: those a run computed (one at least),
        // or none.
        int32_t realArguments;
        if (false) {
        L_FUSED_CALL:
          if (CallsScript(fop)) goto L_STACK_RUNS;
          {
            // A built-in that runs no other code, every argument computed by the run: a plain
            // call, with nothing to forget or free around it (texts it reads are lent).
            const VMCallee c = StretchCallee(fop);
            const bool plain = c.fn && fop->callValues >= fop->op2;
            if (plain && fop->readsValues) {
              uint8_t* const values = ReadCallValues(&st, fop, sp, c.fn);
              if (!values) goto L_DECODE;
              sp = values;
            } else {
              // Pushed as the instructions would have pushed them.
              FusedCell cells[8], last;
              if (!PushedValues(&st, fop, cells, &last)) goto L_DECODE;
              sp = PushCallValues(sp, fop, cells, last);
            }
            if (plain) {
              n = fop->op2;
              args = reinterpret_cast<ScriptValue*>(sp);
              pc = fop->next;
              at = pc - 8;
              st.pc = pc;
              double real;
              ScriptValue r;
              const uint8_t called =
                  VM_CallBuiltin(&st, c.fn, c.form, VMCallArgs{.n = n, .values = args}, pc, &real, &r);
              sp += n * V - V;
              if (called == VM_CALLED_REAL) {  // a faster form's: nothing ran
                WriteReal(sp, real);
                DISPATCH();
              }
              // The call instruction's run knows whether its value is dropped, as below.
              if (!(called & VM_CALLED_SEE_TO) && fops[at >> 2].dropped) {
                sp += V;
                NEXT_AT(fop->next2Op, fop->next2);
              }
              std::memcpy(sp, &r, sizeof r);
              if (st.stopped) break;
              DISPATCH_AT(fop->nextOp, pc);
            }
          }
        L_RUN_CALL:  // (RunStackRuns pushed them)
          id = fop->dest;
          n = fop->op2;
          args = reinterpret_cast<ScriptValue*>(sp);
          realArguments = fop->callValues;  // (argument0 is on top)
          pc = fop->next;
          at = pc - 8;
          st.pc = pc;
          if (id < FUNCTION_ID_SCRIPT_BASE || id >= FUNCTION_ID_EXTENSION_BASE) goto native_call;
          goto script_call;
        }
        id = VM_Read<int32_t>(bytes + pc);
        pc += 4;
        n = VM_WordImmediate(word);
        args = reinterpret_cast<ScriptValue*>(sp);
        realArguments = 0;
        st.pc = pc;
        if (id < FUNCTION_ID_SCRIPT_BASE || id >= FUNCTION_ID_EXTENSION_BASE) {
        native_call:
          ScriptValue r{};
          if (id < FUNCTION_ID_SCRIPT_BASE) {
            // The record and form chosen when the code was prepared, while the table is unchanged.
            const VMFusedOp& site = fops[at >> 2];
            const BuiltinFunction* f = site.siteFunction;
            uint8_t form = site.siteForm;
            if (__builtin_expect(!f || site.siteChanges != Core_BuiltinTable().changes, 0)) {
              f = Code_Function_Get(id);
              if (!f || !f->routine) {
                VM_Error(&st, "DoCall :: Execution Engine type error");
                break;
              }
              form = VM_CallFormOf(f, n, false, false);
            }
            // A trace logs every call, which the routine's path does.
            if (Machine().trace) form = VM_CALL_ROUTINE;
            const uint32_t borrowed = site.lent ? LendArguments(f, n, args) : 0;
            double real;
            const uint8_t called = VM_CallBuiltin(&st, f, form, VMCallArgs{.n = n, .values = args}, pc, &real, &r);
            if (called == VM_CALLED_REAL) {
              // A faster form's (a pure maths built-in's, a real call's): the script's arguments
              // stay where they are, and no other code ran, so the machine forgets nothing.
              sp += n * V - V;
              WriteReal(sp, real);
              DISPATCH();
            }
            // Only a routine that changes its arguments or runs other code (a script may set
            // them) can leave anything but reals where the run pushed reals.
            const int32_t first = f->borrowsArguments || f->runsNoCode ? realArguments : 0;
            FreeCallArguments(args, first, n, borrowed);
            sp += n * V - V;
            // A call made for its effect is followed by the drop of its value: a real one is
            // dropped here, without decoding the drop (no break pending, so no breakpoint on it).
            if (fops[at >> 2].dropped && !(called & VM_CALLED_SEE_TO)) {
              sp += V;
              pc += 4;
              NEXT_AT(fops + (pc >> 2), pc);
            }
            std::memcpy(sp, &r, sizeof r);
            if (st.stopped) break;
            DISPATCH();
          }
          // An extension's function.
          ShareArgumentsIfNeeded(&st);
          const uint32_t borrowed = fops[at >> 2].lent ? LendArguments(nullptr, n, args) : 0;
          if (Machine().hooks.extensionCall) {
            Machine().hooks.extensionCall(&r, id - FUNCTION_ID_EXTENSION_BASE, n, args);
            ForgetArgumentsInUse();
          }
          FreeCallArguments(args, 0, n, borrowed);
          sp += n * V - V;
          if (fops[at >> 2].dropped && r.kind == VALUE_REAL && !st.stopped && !VM_BreakFlagsSet()) {
            sp += V;
            pc += 4;
            NEXT_AT(fops + (pc >> 2), pc);
          }
          std::memcpy(sp, &r, sizeof r);
          if (st.stopped) break;
          DISPATCH();
        }
        // A script.
      script_call:
        const ScriptCallEnd call = MakeScriptCall(a, id - FUNCTION_ID_SCRIPT_BASE, sp, n, realArguments, pc, fops);
        sp = call.sp;
        if (call.made != ScriptCallMade::Entered) break;  // stopped, or empty code's value pushed
        ENTER_CODE();
        // A run is dispatched only while no break is pending, and nothing outside the machine
        // has run since: the flags need no second look.
        if (realArguments > 0) NEXT_AT(fops, 0);
        pc = 0;
        DISPATCH();
      }

      case OP_RET: L_RET: {
        std::memcpy(&returning, sp, sizeof returning);
        sp += V;
      return_value:  // `returning` holds the value, no longer on the stack; `at` is the ret
        if (st.frameCount == 0) {
          // The returned value is the result; whatever lies below it is discarded.
          const auto* shape = ShapeAt(st.code, at);
          if (shape && !shape->empty()) ReleaseShape(*shape, shape->size() - 1, st.stackTop);
          sp = st.stackTop - V;
          std::memcpy(sp, &returning, sizeof returning);
          returned = true;
          pc = st.codeLength;
          break;
        }
        if (sp == a.FrameBase()) {
          sp = a.ReturnToCaller(returning);  // nothing lies below the value
        } else {
          const auto* shape = ShapeAt(st.code, at);
          sp = a.LeaveScript(shape, shape && !shape->empty() ? shape->size() - 1 : 0, returning);
        }
        pc = st.pc;
        ENTER_CODE();
        DISPATCH();
      }

      case OP_EXIT: {
        if (st.frameCount == 0) {  // (the end releases what the stack holds)
          exited = true;
          pc = st.codeLength;
          break;
        }
        const auto* shape = ShapeAt(st.code, at);
        sp = a.LeaveScript(shape, shape ? shape->size() : 0, ScriptValue{});
        pc = st.pc;
        ENTER_CODE();
        break;
      }

      case OP_PUSHENV: {
        const int32_t target = VM_Read<int32_t>(sp);
        const WithBegun begun = BeginWith(a, target);
        if (begun == WithBegun::Refused) {  // the target stays where the stack shape expects it
          ReportWithRefused(&st, target);
          break;
        }
        sp += 8;
        if (begun == WithBegun::None) {
          // A jump like any other, so that a loop of them (bytecode from a file) meets the pump.
          if (CountBranch(&st, pc)) break;
          pc = at + 4 * VM_WordBranchOffset(word);
        }
        DISPATCH();  // into the body's runs, not its first instruction alone
      }

      case OP_POPENV: {
        const WithStepped stepped = StepWith(a, word == VM_WORD_LEAVE_WITH);
        if (stepped == WithStepped::Refused) {
          VM_Error(&st, "popenv without a with statement");
          break;
        }
        if (stepped == WithStepped::Again) {
          if (CountBranch(&st, pc)) break;
          pc = at + 4 * VM_WordBranchOffset(word);
        }
        DISPATCH();
      }

      case OP_BREAK: {
        const uint32_t code16 = word & 0xFFFF;
        if (code16 == static_cast<uint32_t>(VM_BREAK_INDEX_CHECK)) {
          const int32_t i = VM_Read<int32_t>(sp);
          if (i < 0)
            VM_Error(&st, "Array index must be +'ve");
          else if (i >= ARRAY_ROW_STRIDE)
            VM_Error(&st, "Array index must be < %d", ARRAY_ROW_STRIDE);
          // An operand its type byte names is stepped over, as the verifier reads it.
          if (op & 0x40) pc += VM_OperandSize(static_cast<uint8_t>(word >> 16));
          break;
        }
        if (code16 == 0 && VM_WordLowType(word) == VM_TYPE_IMM) {
          ShareArgumentsIfNeeded(&st);  // the debugger may read them
          st.pc = pc;
          uint32_t saved = 0;
          VM_DoBreak(&st, &saved);
          ForgetArgumentsInUse();
          pc = st.pc;
          word = saved;
          a.rearm = true;
          VM_Break().requested = true;  // so the next dispatch passes by the loop's top
          if (st.stopped || (VM_WordOpcode(saved) == OP_BREAK && (saved & 0xFFFF) == 0)) break;
          goto dispatch;
        }
        if (op & 0x40) pc += VM_OperandSize(static_cast<uint8_t>(word >> 16));
        break;
      }

      default:
        // Does nothing; an operand, when the opcode carries one, is stepped over.
        if (op & 0x40) pc += VM_OperandSize(static_cast<uint8_t>(word >> 16));
        break;
    }
  stop_check:
    if (!sp || st.stopped) {
      st.stopped = true;
      break;
    }
  }

  if (st.stopped) {
    st.pc = at;
    a.Unwind(at);
  } else if (returned) {
    if (result) {
      ScriptValue_Free(result);
      std::memcpy(result, sp, sizeof *result);
    } else {
      ScriptValue_Free(reinterpret_cast<ScriptValue*>(sp));
    }
    a.PopWithsTo(0);
  } else {
    // The end of the code: a finished expression leaves exactly one value, which is the result.
    // (An event's code leaves nothing, and then has nothing to look up.)
    const auto* shape = sp != st.stackTop ? ShapeAt(st.code, exited ? at : st.codeLength) : nullptr;
    if (!exited && shape && shape->size() == 1 && (*shape)[0] == VM_TYPE_VAR && result) {
      ScriptValue_Free(result);
      std::memcpy(result, st.stackTop - V, sizeof *result);
    } else if (shape) {
      ReleaseShape(*shape, shape->size(), st.stackTop);
    }
    a.PopWithsTo(0);
  }
#undef DISPATCH
#undef DISPATCH_AT
#undef BRANCH_AT
#undef NEXT_AT
#undef ENTER_CODE
  Core_ScriptArgumentCount() = savedArgumentCount;
  ReleaseLocals(st.locals);
  a.blockSize = st.stackTop - st.stackBase;  // (a grown stack moved to a larger block)
  if (a.blockSize > kKeptBlockBytes) {
    std::free(a.block);
    a.block = nullptr;
    a.blockSize = 0;
  }
  kept = a;
  --Machine().activations;
  Machine().running = outerRunning;
}
