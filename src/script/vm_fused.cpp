#include "script/vm_fused.h"

#include "core/text_block.h"
#include "script/vm_fuse_registers.h"  // and the steps before it
#include "script/vm_switch.h"

namespace {

// Runs name locals by variable id while they are made; the machine reads them by frame slot.
// Every id a run names came from an instruction the verifier numbered; a run whose local has no
// slot all the same is dropped, and its instructions run one by one.
void LocalsToSlots(VMVerifyInfo* info) {
  auto toSlot = [&](int32_t& id, bool* ok) {
    id = info->LocalSlotOf(id);
    if (id < 0) *ok = false;
  };
  for (VMFusedOp& f : info->fused) {
    if (f.kind == VM_FUSED_NONE || f.kind == VM_FUSED_BRANCH || f.kind == VM_FUSED_END ||
        f.kind == VM_FUSED_REGISTERS || f.kind == VM_FUSED_REGISTER_LOOP)  // (made with slots)
      continue;
    bool ok = true;
    // (A call's dest is a function; a store to self's variable names the variable.)
    if (f.kind != VM_FUSED_CALL && f.kind != VM_FUSED_INSTANCE_STORE &&
        f.kind != VM_FUSED_INSTANCE_STORE2 && f.kind != VM_FUSED_INSTANCE_STORE_ELEMENT &&
        f.kind != VM_FUSED_INSTANCE_STORE_ELEMENT1 && f.kind != VM_FUSED_BUILTIN_STORE && f.dest >= 0)
      toSlot(f.dest, &ok);
    if (f.a >= 0 && !f.argA) toSlot(f.a, &ok);
    if (f.b >= 0 && !f.argB) toSlot(f.b, &ok);
    if (f.row >= 0) toSlot(f.row, &ok);
    if (f.column >= 0) toSlot(f.column, &ok);
    if (f.scopeSlot >= 0) toSlot(f.scopeSlot, &ok);
    if (f.indexSlot >= 0) toSlot(f.indexSlot, &ok);
    for (int32_t i = 0; i < f.stepCount; ++i) {
      VMFusedStep& s = info->fusedSteps[static_cast<size_t>(f.firstStep + i)];
      if (s.kind == VM_STEP_LOCAL || s.kind == VM_STEP_ELEMENT || s.kind == VM_STEP_INDEX2 ||
          s.kind == VM_STEP_LOCAL_TARGET || s.kind == VM_STEP_ELEMENT_AT || s.kind == VM_STEP_LOCAL_OP)
        toSlot(s.id, &ok);
      if (s.kind == VM_STEP_INDEX2) toSlot(s.id2, &ok);
      if (s.kind == VM_STEP_INSTANCE_ELEMENT_AT || s.kind == VM_STEP_ELEMENT_AT) toSlot(s.indexSlot, &ok);
    }
    if (!ok) f = VMFusedOp{};
  }
}

// How a site is shared: by the variable and the way the code names it (a bare name, self. or
// other.), so that in a with body the first access on each instance finds the variable for the
// rest. A bare name stays apart from self.: it names a global once declared one. Accesses
// through an instance a local holds (`o.x`) share by the local and the variable: they reach the
// same instance until the local changes, so `o.x += 1; if (o.x > 9)` finds x once. Any other
// access through a scope computed at run time keeps a site of its own: two such accesses mostly
// reach two instances, which would take turns at one site.
struct SiteKey {
  int32_t scope;
  int32_t id;
  int32_t local = -1;  // the frame slot of the local holding the instance, or -1
  auto operator<=>(const SiteKey&) const = default;
};
enum class SiteUse { None, Shared, Own };

// Whether a step or a run reaches an instance variable, and how (the key of a shared site).
SiteUse StepSite(const VMFusedStep& s, SiteKey* key) {
  switch (s.kind) {
    case VM_STEP_INSTANCE: case VM_STEP_INSTANCE_ELEMENT: case VM_STEP_INSTANCE_ELEMENT_AT:
      *key = SiteKey{s.id2, s.id};
      return SiteUse::Shared;
    case VM_STEP_LOCAL_TARGET:
      *key = SiteKey{0, s.id2, s.id};
      return SiteUse::Shared;
    case VM_STEP_TARGET: return SiteUse::Own;
    default: return SiteUse::None;
  }
}
SiteUse RunSite(const VMFusedOp& f, SiteKey* key) {
  switch (f.kind) {
    case VM_FUSED_INSTANCE_STORE: case VM_FUSED_INSTANCE_STORE2:
    case VM_FUSED_INSTANCE_STORE_ELEMENT: case VM_FUSED_INSTANCE_STORE_ELEMENT1:
      *key = SiteKey{f.scope, f.dest, f.scope ? -1 : f.scopeSlot};
      // Scope 0: computed, from a local when scopeSlot says which.
      return f.scope || f.scopeSlot >= 0 ? SiteUse::Shared : SiteUse::Own;
    default: return SiteUse::None;
  }
}

// Gives every step and run that reaches an instance variable its site.
void AssignSites(VMVerifyInfo* info) {
  std::vector<SiteKey> keys;
  size_t own = 0;
  auto note = [&](SiteUse use, const SiteKey& key) {
    if (use == SiteUse::Shared) keys.push_back(key);
    own += use == SiteUse::Own;
  };
  SiteKey key;
  for (const VMFusedStep& s : info->fusedSteps) note(StepSite(s, &key), key);
  for (const VMFusedOp& f : info->fused) note(RunSite(f, &key), key);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // The shared sites first, in the order of their keys; then one for each access of its own.
  info->sites.assign(keys.size() + own, InstanceSite{});
  size_t nextOwn = keys.size();
  auto siteOf = [&](SiteUse use, const SiteKey& k) -> InstanceSite* {
    if (use == SiteUse::None) return nullptr;
    const size_t i = use == SiteUse::Own
                         ? nextOwn++
                         : static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), k) - keys.begin());
    return &info->sites[i];
  };
  for (VMFusedStep& s : info->fusedSteps) {
    const SiteUse use = StepSite(s, &key);
    s.site = siteOf(use, key);
  }
  for (VMFusedOp& f : info->fused) {
    const SiteUse use = RunSite(f, &key);
    f.site = siteOf(use, key);
  }
}

// The frame slot of the local each instruction may name (whatever run starts there).
void NoteLocalSlots(const VMBuffer* code, VMVerifyInfo* info) {
  for (int32_t o = 0; o + 8 <= code->length; o += 4) {
    if (!info->ShapeAt(o)) continue;
    const uint32_t w = VM_OriginalWord(code, o);  // a breakpoint may be set there
    const uint8_t op = VM_WordOpcode(w);
    if (op != OP_POP && !(op == OP_PUSH && VM_WordLowType(w) == VM_TYPE_VAR)) continue;
    const uint32_t ref = WordAt(code, o + 4);
    if (VM_RefMayBeLocal(w, ref))
      info->fused[static_cast<size_t>(o / 4)].localSlot =
          info->LocalSlotOf(static_cast<int32_t>(ref & VARREF_ID_MASK));
  }
}

// Lent values sit fewer than this many values below the top of their call's arguments.
constexpr int32_t kMaxLentDepth = 16;

// Whether the code's constant text n is a text (core/text_block.h), which a value may hold as it
// is: generated code's are; a game file's are its bytes, and are lent as copies.
bool ConstantIsText(const VMBuffer* c, int32_t n) {
  return c->strings && n >= 0 && n < c->stringCount && c->strings[n] && Text_IsBlock(c->strings[n]);
}

// The offset of the call that takes the value pushed at `o` as an argument, unchanged: a plain
// local's, or a constant text (a text: see ConstantIsText) with its conversion to a value, with
// nothing but pushes of constants and plain locals (and conversions of those to values) between.
// Else -1.
int32_t CallTaking(const VMBuffer* c, int32_t o) {
  const uint32_t first = VM_OriginalWord(c, o);
  int32_t p;
  if (VM_WordOpcode(first) != OP_PUSH || o + 12 > c->length) return -1;
  if (VM_WordLowType(first) == VM_TYPE_VAR && LocalRef(first, WordAt(c, o + 4))) {
    p = o + 8;
  } else if (VM_WordLowType(first) == VM_TYPE_STRING &&
             VM_OriginalWord(c, o + 8) == VM_MakeWord(OP_CONV, VM_TYPE_STRING, VM_TYPE_VAR) &&
             ConstantIsText(c, static_cast<int32_t>(WordAt(c, o + 4)))) {
    p = o + 12;
  } else {
    return -1;
  }
  for (int32_t above = 0; above < kMaxLentDepth && p + 8 <= c->length;) {
    const uint32_t w = VM_OriginalWord(c, p);
    const uint8_t op = VM_WordOpcode(w), lo = VM_WordLowType(w), hi = VM_WordHighType(w);
    if (op == OP_CALL) return above < VM_WordImmediate(w) ? p : -1;
    if (op == OP_PUSH && (lo != VM_TYPE_VAR || LocalRef(w, WordAt(c, p + 4)))) {
      p += 4 + VM_OperandSize(static_cast<uint8_t>(w >> 16));
      ++above;
    } else if (op == OP_CONV && hi == VM_TYPE_VAR && lo != VM_TYPE_VAR && above > 0) {
      p += 4;  // a value pushed over the lent one
    } else {
      return -1;
    }
  }
  return -1;
}

// Pushes whose texts a built-in that only reads its arguments may borrow, and their calls.
void NoteLentArguments(const VMBuffer* code, VMVerifyInfo* info) {
  for (int32_t o = 0; o + 8 <= code->length; o += 4) {
    if (!info->ShapeAt(o)) continue;
    const int32_t call = CallTaking(code, o);
    if (call < 0) continue;
    int32_t id;
    std::memcpy(&id, code->data + call + 4, 4);
    const BuiltinFunction* f = id < FUNCTION_ID_SCRIPT_BASE ? Code_Function_Get(id) : nullptr;
    if (!f || !f->borrowsArguments) continue;
    info->fused[static_cast<size_t>(o / 4)].lent = true;
    info->fused[static_cast<size_t>(call / 4)].lent = true;
  }
}

// Calls whose value the next instruction drops: a call made for its effect. And each call of a
// built-in's record and the form the machine's loop calls it by, chosen once here: the loop holds
// its arguments as values, so never a text call.
void NoteCallSites(const VMBuffer* code, VMVerifyInfo* info) {
  for (int32_t o = 0; o + 8 <= code->length; o += 4) {
    if (!info->ShapeAt(o) || VM_WordOpcode(VM_OriginalWord(code, o)) != OP_CALL) continue;
    const uint32_t w = VM_OriginalWord(code, o);
    VMFusedOp& site = info->fused[static_cast<size_t>(o / 4)];
    if (o + 12 <= code->length && VM_WordOpcode(code->Word(o)) == OP_CALL) {
      const uint32_t next = code->Word(o + 8);
      if (VM_WordOpcode(next) == OP_POPZ && VM_WordLowType(next) == VM_TYPE_VAR) site.dropped = true;
    }
    int32_t id;
    std::memcpy(&id, code->data + o + 4, 4);
    const BuiltinFunction* fn = id < FUNCTION_ID_SCRIPT_BASE ? Code_Function_Get(id) : nullptr;
    if (!fn || !fn->routine) continue;
    site.siteFunction = fn;
    site.siteChanges = Core_BuiltinTable().changes;
    site.siteForm = VM_CallFormOf(fn, VM_WordImmediate(w), false, false);
  }
}

// Whether a call run computes each of its values (its arguments and any pushed before them)
// with one read of its own step.
bool ReadsValues(const VMFusedOp& f, const VMFusedStep* s) {
  if (f.op || f.a >= 0 || f.stepCount != f.callValues) return false;
  return std::all_of(s, s + f.stepCount, [](const VMFusedStep& r) {
    return r.kind == VM_STEP_LOCAL || r.kind == VM_STEP_ARGUMENT || r.kind == VM_STEP_REAL ||
           r.kind == VM_STEP_INSTANCE_ELEMENT_AT || r.kind == VM_STEP_ELEMENT_AT;
  });
}

// Call runs: whether each value they push is one read. Those of built-ins that compute every
// argument, run no other code and whose value is dropped a stretch of runs may make without
// leaving for the machine's loop. (A routine replaced since is the machine's loop's again.)
void NoteBuiltinCalls(VMVerifyInfo* info) {
  for (VMFusedOp& f : info->fused) {
    if (f.kind != VM_FUSED_CALL) continue;
    f.readsValues = ReadsValues(f, info->fusedSteps.data() + f.firstStep);
    f.computesArguments = f.script >= 0 && !f.readsValues && f.callValues >= f.op2;
    if (f.dest >= FUNCTION_ID_SCRIPT_BASE) continue;
    const bool dropped = info->fused[static_cast<size_t>((f.next - 8) / 4)].dropped;
    if (dropped) f.next2 = f.next + 4;  // past the drop
    const BuiltinFunction* fn = Code_Function_Get(f.dest);
    if (fn && fn->routine && fn->runsNoCode) {
      f.function = fn;
      f.builtinChanges = Core_BuiltinTable().changes;
      f.callForm = VM_CallFormOf(fn, f.op2, false, false);
    }
    if (f.callValues != f.op2 || !fn || !fn->runsNoCode || !dropped) continue;
    f.kind = VM_FUSED_BUILTIN_CALL;
    if (f.readsValues && f.op2 >= 2) f.kind = VM_FUSED_BUILTIN_CALL_READS;
  }
}

// Whether a statement that starts with a run of the kind is the translated form's when it takes
// the statement whole: runs over locals and constants, their tests and branches.
bool TranslatedTakes(uint8_t kind) {
  switch (kind) {
    case VM_FUSED_NONE: case VM_FUSED_STORE: case VM_FUSED_BRANCH_IF: case VM_FUSED_BRANCH:
    case VM_FUSED_STORE2: case VM_FUSED_BRANCH_IF2: case VM_FUSED_STORE3:
    case VM_FUSED_STORE_L_LK: case VM_FUSED_STORE_LL_K:
      return true;
    default:
      return kind >= VM_FUSED_ARITH_LL && kind < VM_FUSED_STORE_ELEMENT2;
  }
}

// By instruction, whether the form running from there may reach a with statement's instruction
// before it hands over: through the branches, backwards from each with instruction.
std::vector<bool> ReachesWith(const VMTranslated& t) {
  const size_t count = t.code.size();
  const auto isWith = [](const VMTInstr& in) {
    return in.op == VM_T_WITHBEGIN || in.op == VM_T_WITHNEXT || in.op == VM_T_WITHEND;
  };
  if (std::none_of(t.code.begin(), t.code.end(), isWith)) return std::vector<bool>(count, false);
  std::vector<std::vector<int32_t>> from(count);  // by instruction, the instructions going there
  const auto edge = [&](size_t i, int32_t to) {
    if (to >= 0 && static_cast<size_t>(to) < count) from[static_cast<size_t>(to)].push_back(static_cast<int32_t>(i));
  };
  std::vector<int32_t> work;
  for (size_t i = 0; i < count; ++i) {
    const VMTInstr& in = t.code[i];
    if (isWith(in)) work.push_back(static_cast<int32_t>(i));
    if (in.op == VM_T_HAND) continue;
    if (in.op == VM_T_SWITCH) {
      for (int32_t to : t.switches[in.b].targets) edge(i, to);
      continue;
    }
    if (VM_TIsBranch(in.op)) edge(i, in.t);
    if (in.op != VM_T_JMP) edge(i, static_cast<int32_t>(i + 1));
  }
  std::vector<bool> reaches(count, false);
  for (int32_t i : work) reaches[static_cast<size_t>(i)] = true;
  while (!work.empty()) {
    const int32_t i = work.back();
    work.pop_back();
    for (int32_t p : from[static_cast<size_t>(i)])
      if (!reaches[static_cast<size_t>(p)]) {
        reaches[static_cast<size_t>(p)] = true;
        work.push_back(p);
      }
  }
  return reaches;
}

// Translates the code and enters the translated form at the statements it takes whole, and
// past the script calls of the loops it takes (entries with a stack).
//
// Code that would run a with statement in the form keeps its runs unless the machine is told
// otherwise (`formTakesWith`, which the tests of those instructions set): a with over many
// instances misses the sites of self's variables at every visit, and the form's instructions
// cost more around those misses than the runs' stores (with_loop took 30% more instructions).
// The measuring build enters the form everywhere.
void EnterTranslated(const VMBuffer* code, VMVerifyInfo* info) {
  VM_Translate(code, &info->translated);
  const VMTranslated& t = info->translated;
#ifndef QV_FORM_ONLY
  const bool takesWith = Script_State().vm.formTakesWith;
  const std::vector<bool> reachesWith = takesWith ? std::vector<bool>() : ReachesWith(t);
#endif
  for (size_t w = 0; w + 1 < info->fused.size() && w < t.entry.size(); ++w) {
    const int32_t e = t.entry[w];
#ifdef QV_FORM_ONLY
    // The measuring build runs code as it will once the runs are gone: the form at every entry,
    // the plain loop everywhere else.
    info->fused[w] = e >= 0 ? VMFusedOp{.kind = VM_FUSED_TRANSLATED} : VMFusedOp{};
#else
    if (e >= 0 && !takesWith && reachesWith[static_cast<size_t>(e)]) continue;
    if (e >= 0 && (TranslatedTakes(info->fused[w].kind) || t.sites[static_cast<size_t>(e)].slotCount > 0))
      info->fused[w] = VMFusedOp{.kind = VM_FUSED_TRANSLATED};
#endif
  }
}


// A switch's chain of compares is one run at its first `dup` that nothing else starts at. The
// cases after a case that ends a table (no constant) start another at their own `dup`.
void NoteSwitches(const VMBuffer* code, VMVerifyInfo* info) {
  for (int32_t o = 0, covered = 0; o + 4 <= code->length; o += 4) {
    VMFusedOp& f = info->fused[static_cast<size_t>(o / 4)];
    if (o < covered || f.kind != VM_FUSED_NONE || VM_WordOpcode(VM_OriginalWord(code, o)) != OP_DUP) continue;
    std::shared_ptr<const VMSwitchTable> table = VM_RecogniseSwitch(code, o);
    if (!table) continue;
    f.kind = VM_FUSED_SWITCH;
    f.firstStep = static_cast<int32_t>(info->switches.size());
    f.next = covered = table->end;
    f.target = table->fallTarget;
    info->switches.push_back(std::move(table));
  }
}

}  // namespace

const VMFusedOp* VM_FuseCode(VMBuffer* code) {
  VMVerifyInfo* info = code->verified.get();
  if (!info->fused.empty() && info->fusedArgumentTable == Script_State().vm.argumentTable) return info->fused.data();
  // Made anew under another argument table: only at an activation's start, before any of it runs.
  info->fused.clear();
  info->fusedSteps.clear();
  info->regOps.clear();
  info->switches.clear();
  info->fusedArgumentTable = Script_State().vm.argumentTable;
  info->runsChecked = false;
  const int32_t words = code->length / 4 + 1;
  info->fused.resize(static_cast<size_t>(words));
  // Only instruction starts the verifier reached get a run.
  for (int32_t w = 0; w + 1 < words; ++w)
    if (const std::vector<uint8_t>* shape = info->ShapeAt(w * 4)) {
      VMFusedOp& f = info->fused[static_cast<size_t>(w)];
      f = FuseAt(code, w * 4, shape, &info->fusedSteps);
      // A statement the step runs stop short of at a built-in call is one register run.
      // One that tests a loop whose body is such statements carries the loop.
      std::vector<VMRegOp> ops;
      VMFusedOp r;
      bool made = CompileLoop(code, w * 4, info, &r, &ops);
      if (!made) {
        ops.clear();
        r = VMFusedOp{};
        made = CompileRegisters(code, w * 4, info, &r, &ops);
      }
      if (made) {
        r.firstStep = static_cast<int32_t>(info->regOps.size());
        r.stepCount = static_cast<uint8_t>(ops.size());
        info->regOps.insert(info->regOps.end(), ops.begin(), ops.end());
        info->regOps.push_back(VMRegOp{.kind = VM_REG_END});
        f = r;
      }
    }
  info->fused.back().kind = VM_FUSED_END;
  NoteSwitches(code, info);
  // Stores take the plain branch after them.
  static constexpr uint8_t kStores[] = {
      VM_FUSED_STORE,          VM_FUSED_STORE2,           VM_FUSED_STORE3,
      VM_FUSED_STORE_ELEMENT,  VM_FUSED_STORE_ELEMENT2,   VM_FUSED_STORE_OF_ELEMENT2,
      VM_FUSED_STORE_L_LK,     VM_FUSED_STORE_LL_K,       VM_FUSED_INSTANCE_STORE,
      VM_FUSED_INSTANCE_STORE_ELEMENT, VM_FUSED_INSTANCE_STORE_ELEMENT1,
      VM_FUSED_STORE_OF_INSTANCE_ELEMENT, VM_FUSED_STORE2_READ, VM_FUSED_INSTANCE_STORE2,
      VM_FUSED_ELEMENT_STORE2, VM_FUSED_BUILTIN_STORE};
  for (VMFusedOp& f : info->fused) {
    if (std::find(std::begin(kStores), std::end(kStores), f.kind) == std::end(kStores)) continue;
    const VMFusedOp& after = info->fused[static_cast<size_t>(f.next / 4)];
    if (after.kind != VM_FUSED_BRANCH) continue;
    f.jumpFrom = after.next;
    f.next = after.target;
  }
  LocalsToSlots(info);
  AssignSites(info);
  // The kind says what the common runs' fields would: the operator of two-operand runs over a
  // local and a local or a constant; an argument's test against a constant, a call on an
  // argument plus a constant and a push of an argument alone; the sum of two values on top; an
  // element of self's array alone or plus a local, and a local written to one; a 2-D element written
  // with the sum of two locals, and one added to a local.
  for (VMFusedOp& f : info->fused) {
    if (f.kind == VM_FUSED_BRANCH_IF2 && f.a >= 0 && f.argA && f.b < 0) {
      f.kind = static_cast<uint8_t>(VM_FUSED_COMPARE_AK + f.op - OP_SLT);
      continue;
    }
    if (f.kind == VM_FUSED_CALL && f.callValues == 1 && f.a >= 0 && f.argA && f.b < 0 &&
        (f.op == OP_ADD || f.op == OP_SUB)) {
      // x - k is x + -k to the bit.
      if (f.op == OP_SUB) f.kb = -f.kb;
      f.op = OP_ADD;
      f.kind = VM_FUSED_CALL_AK;
      continue;
    }
    if (f.kind == VM_FUSED_PUSH && f.op == 0 && f.a >= 0 && f.argA && f.op2 == VM_TYPE_VAR) {
      f.kind = VM_FUSED_PUSH_ARGUMENT;
      continue;
    }
    if (f.kind == VM_FUSED_STACK_PUSH && f.stackOp == OP_ADD) {
      f.kind = VM_FUSED_STACK_ADD;
      continue;
    }
    if (f.kind == VM_FUSED_INSTANCE_STORE && f.scope && !f.resultInt &&
        Accumulates(info->fusedSteps.data() + f.firstStep, f.stepCount)) {
      f.kind = VM_FUSED_INSTANCE_STORE_ACC;
      continue;
    }
    if (f.kind == VM_FUSED_STORE_OF_INSTANCE_ELEMENT && f.op == OP_ADD && f.b >= 0 && !f.argB) {
      f.kind = VM_FUSED_INSTANCE_ELEMENT_ADD_L;
      continue;
    }
    if (f.kind == VM_FUSED_STORE_OF_INSTANCE_ELEMENT && f.op == 0) {
      f.kind = VM_FUSED_INSTANCE_ELEMENT_L;
      continue;
    }
    if (f.kind == VM_FUSED_INSTANCE_STORE_ELEMENT1 && f.a >= 0 && !f.argA) {
      f.kind = VM_FUSED_INSTANCE_STORE_ELEMENT_L;
      continue;
    }
    const bool localA = f.a >= 0 && !f.argA, localB = f.b >= 0 && !f.argB;
    if (f.kind == VM_FUSED_STORE_ELEMENT2 && f.op == OP_ADD && localA && localB) {
      f.kind = VM_FUSED_STORE_ELEMENT2_ADD_LL;
      continue;
    }
    if (f.kind == VM_FUSED_STORE_OF_ELEMENT2 && f.op == OP_ADD && localA) {
      f.kind = VM_FUSED_ELEMENT2_ADD_L;
      continue;
    }
    if (f.a < 0 || f.argA || (f.b >= 0 && f.argB)) continue;
    const bool lk = f.b < 0;
    if (f.kind == VM_FUSED_STORE2 && (f.op == OP_ADD || f.op == OP_SUB || f.op == OP_MUL)) {
      const int32_t i = f.op == OP_ADD ? 0 : f.op == OP_SUB ? 1 : 2;
      f.kind = static_cast<uint8_t>((lk ? VM_FUSED_ARITH_LK : VM_FUSED_ARITH_LL) + i);
    } else if (f.kind == VM_FUSED_BRANCH_IF2) {
      f.kind = static_cast<uint8_t>((lk ? VM_FUSED_COMPARE_LK : VM_FUSED_COMPARE_LL) + f.op - OP_SLT);
    }
  }
  // Element runs on a variable of self or other hold what their hits need: which instance the
  // site is kept for, and of a read its step's site and index, so that only a miss looks further.
  for (VMFusedOp& f : info->fused) {
    const bool read = f.kind == VM_FUSED_STORE_OF_INSTANCE_ELEMENT || f.kind == VM_FUSED_INSTANCE_ELEMENT_ADD_L ||
                      f.kind == VM_FUSED_INSTANCE_ELEMENT_L;
    if (read) {
      const VMFusedStep& s = info->fusedSteps[static_cast<size_t>(f.firstStep)];
      f.scope = static_cast<int8_t>(s.id2);
      f.site = s.site;
      f.indexSlot = s.indexSlot;
    }
    if (read || f.kind == VM_FUSED_INSTANCE_STORE_ELEMENT1 || f.kind == VM_FUSED_INSTANCE_STORE_ELEMENT_L)
      f.otherInstance = f.scope == TARGET_OTHER;
  }
  // i += k; b top; top: i < K (or a local n other than i); bf out -- one step per turn of
  // the loop.
  for (VMFusedOp& f : info->fused) {
    if (f.kind < VM_FUSED_ARITH_LK || f.kind >= VM_FUSED_ARITH_LK + 2 || f.jumpFrom < 0 ||
        f.dest != f.a)
      continue;
    const VMFusedOp& c = info->fused[static_cast<size_t>(f.next / 4)];
    const bool constantBound = c.kind >= VM_FUSED_COMPARE_LK && c.kind < VM_FUSED_COMPARE_LK + 6;
    const bool localBound = c.kind >= VM_FUSED_COMPARE_LL && c.kind < VM_FUSED_COMPARE_LL + 6 && c.b != f.a;
    if ((!constantBound && !localBound) || c.a != f.a) continue;
    f.kind = static_cast<uint8_t>((localBound ? VM_FUSED_LOOP_STEP_LL : VM_FUSED_LOOP_STEP) + c.op - OP_SLT);
    // i - k is i + -k to the bit, so every step adds.
    if (f.op == OP_SUB) f.kb = -f.kb;
    f.op = OP_ADD;
    f.op2 = c.op;
    f.ka = c.kb;
    f.b = localBound ? c.b : -1;
    f.branchOp = c.branchOp;
    f.target = c.target;
    f.next2 = c.next;
  }
  EnterTranslated(code, info);
  NoteLocalSlots(code, info);
  NoteLentArguments(code, info);
  NoteCallSites(code, info);
  NoteBuiltinCalls(info);
  // Offsets into runs; an offset that is no instruction start (or past the end) has a run of
  // kind none, so it leads to the instruction-by-instruction path as the offset would.
  const int32_t last = words - 1;
  auto opAt = [&](int32_t offset) -> const VMFusedOp* {
    const int32_t w = offset >= 0 && (offset & 3) == 0 ? std::min(offset / 4, last) : last;
    return &info->fused[static_cast<size_t>(w)];
  };
  for (VMFusedOp& f : info->fused) {
    if (f.kind == VM_FUSED_NONE || f.kind == VM_FUSED_END) continue;
    f.branchIfFalse = f.branchOp != OP_BT;
    if (f.kind == VM_FUSED_REGISTERS || f.kind == VM_FUSED_REGISTER_LOOP)
      f.regOps = info->regOps.data() + f.firstStep;
    else if (f.kind == VM_FUSED_SWITCH)
      f.switchTable = info->switches[static_cast<size_t>(f.firstStep)].get();
    else
      f.steps = info->fusedSteps.data() + f.firstStep;
    f.nextOp = opAt(f.next);
    f.targetOp = opAt(f.target);
    f.next2Op = opAt(f.next2);
  }
  return info->fused.data();
}
