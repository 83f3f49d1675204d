// The compiled-code table, scripts by index, Code_Run on native entries, the with-loop and
// VM_CallBuiltin.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "script/script_hooks.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/compiled_code.h"
#include "script/script_table.h"
#include "script/vm.h"
#include "script/bytecode.h"
#include "script/codegen.h"
#include "support/script_runner.h"
#include "support/fake_world.h"

namespace {

// What the compiled functions saw.
int g_eventCalls = 0;
CInstance* g_eventSelf = nullptr;
std::vector<double> g_seenArguments;
// Starts at -1 so that a call with no arguments, which stores 0, differs from no call at all.
int32_t g_seenCount = -1;

// An event entry has no result, so the count and the self it was given are the evidence that it
// ran.
void StepEvent(CInstance* self, CInstance*) {
  ++g_eventCalls;
  g_eventSelf = self;
}
void RoomCreate(CInstance*, CInstance*) {}
// Reads sixteen arguments whatever argc says, so the caller must supply sixteen valid pointers.
// The result is argc itself, which lets a test check the way back as well.
ScriptValue* RecordArguments(CInstance*, CInstance*, ScriptValue* result, int32_t argc,
                             ScriptValue** args) {
  g_seenCount = argc;
  g_seenArguments.clear();
  for (int i = 0; i < 16; ++i) g_seenArguments.push_back(args[i]->real);
  *result = ScriptValue_Real(argc);
  return result;
}

// The tests refer to these entries by position: 0 is the script, 1 the step event, 2 the room
// code. Reordering them breaks the code indexes used below.
const CompiledCodeEntry kTable[] = {
    {"qvs_Script_record", RecordArguments},
    {"qvs_Object_objThing_Step_0", StepEvent},
    {"qvs_Room_rmStart_Create", RoomCreate},
};

int g_exitCode = 0;
// Stands in for the fatal exit, so the test process goes on and can read the code that was passed.
void NoExit(int code) { g_exitCode = code; }

// A SCPT chunk image: the names of the scripts in order, nullptr for a hole; the code word of each
// script is its position in the compiled table.
std::vector<uint8_t> ScriptChunk(const std::vector<const char*>& names) {
  // The image is a count, one offset word per script, then the records. For {"record"} the table
  // ends at 8, the record starts there, its length word is at 16, the text at 20, and the whole
  // image is 27 bytes.
  std::vector<uint8_t> form(4 + 4 * names.size(), 0);
  // The address is taken afresh on each call because resize may move the bytes. memcpy is needed
  // since a record can start at an odd offset: the text before it is not padded.
  auto put = [&form](size_t at, uint32_t v) { std::memcpy(&form[at], &v, 4); };
  put(0, static_cast<uint32_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    // The offset word of a hole keeps the zero from the initial fill.
    if (!names[i]) continue;
    size_t record = form.size();
    form.resize(record + 8 + 4 + std::strlen(names[i]) + 1, 0);
    // The name reference points at the first character, past the length word, not at the length.
    uint32_t nameRef = static_cast<uint32_t>(record + 8 + 4);
    put(record, nameRef);
    put(record + 4, static_cast<uint32_t>(i));
    put(record + 8, static_cast<uint32_t>(std::strlen(names[i])));
    std::memcpy(&form[nameRef], names[i], std::strlen(names[i]) + 1);
    put(4 + 4 * i, static_cast<uint32_t>(record));
  }
  return form;
}

class CompiledCodeTest : public ::testing::Test {
 protected:
  // The exit hook and the counters are shared by the whole process, so each test starts by setting
  // them again.
  void SetUp() override {
    Error_ResetState();
    Code_SetCompiledTable(kTable, 3);
    Script_SetHook(&ScriptHooks::fatalExit, NoExit);
    g_exitCode = 0;
    g_eventCalls = 0;
  }
  // Scripts loaded by one test must not be found by the next, and the hook goes back to its
  // default.
  void TearDown() override {
    Script_ReleaseAll();
    Script_SetHook(&ScriptHooks::fatalExit, nullptr);
  }
  // GoogleTest builds a new fixture for each test, so no instances carry over between worlds.
  FakeWorld world;
};

TEST_F(CompiledCodeTest, ScriptTableKeepsHolesAndFindsByExactName) {
  std::vector<uint8_t> chunk = ScriptChunk({"record", nullptr, "Record", "record"});
  ASSERT_TRUE(Script_Load(chunk.data(), chunk.size(), 0, chunk.size(), true));
  // The hole counts too: positions are script numbers, and dropping it would shift "Record" from 2
  // to 1.
  EXPECT_EQ(Script_Count(), 4);
  EXPECT_TRUE(Script_Exists(0));
  EXPECT_FALSE(Script_Exists(1));
  EXPECT_FALSE(Script_Exists(4));
  EXPECT_FALSE(Script_Exists(-1));
  EXPECT_STREQ(Script_Name(1), "<undefined>");
  EXPECT_STREQ(Script_Name(9), "<undefined>");
  // Two scripts are named "record", at 0 and 3; the lower index is found.
  EXPECT_EQ(Script_Find("record"), 0);
  EXPECT_EQ(Script_Find("Record"), 2);
  EXPECT_EQ(Script_Find("RECORD"), -1);
}

TEST_F(CompiledCodeTest, ScriptChunkWithBadReferencesIsRefused) {
  std::vector<uint8_t> chunk = ScriptChunk({"record"});
  // Each kind of damage is applied to a fresh copy, so a refusal comes from one bad word and not
  // from two.
  std::vector<uint8_t> broken = chunk;
  uint32_t far = 100000;
  std::memcpy(&broken[4], &far, 4);  // record outside the image
  EXPECT_FALSE(Script_Load(broken.data(), broken.size(), 0, broken.size(), true));
  EXPECT_EQ(Script_Count(), 0);
  // Four bytes for each of 0x40000000 entries make 2^32, which wraps to 0 in 32 bits. A size check
  // done in that width would let the count through.
  uint32_t many = 0x40000000;
  broken = chunk;
  std::memcpy(&broken[0], &many, 4);  // a count the body cannot hold
  EXPECT_FALSE(Script_Load(broken.data(), broken.size(), 0, broken.size(), true));
}

TEST_F(CompiledCodeTest, ScriptRunClearsUnusedArgumentsAndRestoresTheCallers) {
  std::vector<uint8_t> chunk = ScriptChunk({"record"});
  ASSERT_TRUE(Script_Load(chunk.data(), chunk.size(), 0, chunk.size(), true));
  ASSERT_TRUE(Script_Prepare());
  // The caller received five arguments.
  for (int i = 0; i < 5; ++i) Core_ScriptArguments()[i] = ScriptValue_Real(10 + i);
  // This slot lies beyond the five arguments the caller received, yet its text has to survive the
  // nested call as well.
  Core_ScriptArguments()[5] = ScriptValue_String("kept");

  ScriptValue args[2] = {ScriptValue_Real(1), ScriptValue_Real(2)};
  ScriptValue result{};
  EXPECT_TRUE(Script_Run(0, nullptr, nullptr, 2, &result, ScriptArgs{2, args}));
  EXPECT_EQ(g_seenCount, 2);
  EXPECT_EQ(g_seenArguments[0], 1);
  EXPECT_EQ(g_seenArguments[1], 2);
  // Slots 2 to 4 held 12 to 14 for the caller; the script must see 0 there and not those
  // leftovers.
  for (int i = 2; i < 16; ++i) EXPECT_EQ(g_seenArguments[i], 0) << i;
  EXPECT_EQ(result.real, 2);

  for (int i = 0; i < 5; ++i) EXPECT_EQ(Core_ScriptArguments()[i].real, 10 + i);
  EXPECT_STREQ(ScriptValue_Text(Core_ScriptArguments()[5]), "kept");

  // A script handing its own arguments on: the block is the shared values themselves.
  EXPECT_TRUE(Script_Run(0, nullptr, nullptr, 3, &result, ScriptArgs{3, Core_ScriptArguments()}));
  // Source and destination are the same block here, so the values must be taken before the slots
  // are overwritten. The script sees 10, 11 and 12, and then 0 where the caller's 13 was.
  EXPECT_EQ(g_seenArguments[0], 10);
  EXPECT_EQ(g_seenArguments[2], 12);
  EXPECT_EQ(g_seenArguments[3], 0);
  EXPECT_EQ(Core_ScriptArguments()[4].real, 14);
  // Texts are freed first and the slots then emptied, so that the shared block holds no pointer to
  // released memory.
  for (ScriptValue& v : Core_ScriptArguments()) ScriptValue_Free(&v), v = ScriptValue{};

  // One script is loaded, so index 3 names none and the run reports false.
  EXPECT_FALSE(Script_Run(3, nullptr, nullptr, 0, &result, ScriptArgs{0, nullptr}));
  // A result that held a text is released before the script writes its own (LeakSanitizer), and
  // a caller without a result slot is served too.
  result = ScriptValue_String("previous");
  EXPECT_TRUE(Script_Run(0, nullptr, nullptr, 0, &result, ScriptArgs{0, nullptr}));
  EXPECT_EQ(result.real, 0);
  EXPECT_TRUE(Script_Run(0, nullptr, nullptr, 0, nullptr, ScriptArgs{0, nullptr}));
}

TEST_F(CompiledCodeTest, CodeRunCallsTheEventOnceAndLeavesTheResult) {
  FakeInstance* inst = world.Add(100000, 0);
  // The index constructor binds to entry 1 of the table; no Compile call is needed before running.
  CCode code(1, false);
  EXPECT_STREQ(code.m_name, "qvs_Object_objThing_Step_0");
  ScriptValue result = ScriptValue_Real(99);
  EXPECT_TRUE(Code_Run(FakeWorld::ToInstance(inst), nullptr, &code, &result));
  EXPECT_EQ(g_eventCalls, 1);
  EXPECT_EQ(g_eventSelf, FakeWorld::ToInstance(inst));
  // The event writes no result, so the 99 put there beforehand must still be in place.
  EXPECT_EQ(result.real, 99);
  // Native code runs the same way with "-oldexec".
  Code_SetBytecodeMode(false);
  EXPECT_TRUE(Code_Run(FakeWorld::ToInstance(inst), nullptr, &code, &result));
  Code_SetBytecodeMode(true);
  EXPECT_EQ(g_eventCalls, 2);
}

TEST_F(CompiledCodeTest, IndexedCodeObjectsJoinAndLeaveTheList) {
  // Counted relative to the start, because code objects from elsewhere in the process may already
  // be in the list.
  int32_t before = CCode::IndexedCount();
  {
    CCode a(0, false);
    CCode b(2, false);
    EXPECT_EQ(CCode::IndexedCount(), before + 2);
    // New objects go in at the head, so the one built last comes first.
    EXPECT_EQ(CCode::IndexedHead(), &b);
    // An object made from source text has no code index and stays out of the list.
    CCode text("a = 1", false);
    EXPECT_EQ(CCode::IndexedCount(), before + 2);
  }
  // Leaving the block destroyed both indexed objects, and each took itself out.
  EXPECT_EQ(CCode::IndexedCount(), before);
}

TEST_F(CompiledCodeTest, IndexesOutsideTheTablesAreFatalReportsNotReads) {
  // The table has three entries, so 7 is past its end. The report comes from the constructor,
  // before anything is run.
  CCode outside(7, false);
  EXPECT_EQ(g_exitCode, -1);
  EXPECT_EQ(outside.m_pEntry, nullptr);
  EXPECT_NE(std::string(Error_LastText() ? Error_LastText() : "").find("Code index 7"), std::string::npos);
  ScriptValue result{};
  // Running an object without an entry does nothing and still returns true, in bytecode mode and
  // out of it.
  EXPECT_TRUE(Code_Run(nullptr, nullptr, &outside, &result));
  Code_SetBytecodeMode(false);
  EXPECT_TRUE(Code_Run(nullptr, nullptr, &outside, &result));
  Code_SetBytecodeMode(true);

  Error_ResetState();
  g_exitCode = 0;
  ScriptValue r = ScriptValue_Real(5);
  // A bad function number still returns the caller's result slot, and the value 5 in it is left
  // alone.
  EXPECT_EQ(VM_CallBuiltin(Code_Function_Count() + 10, nullptr, nullptr, &r, 0, nullptr), &r);
  EXPECT_EQ(g_exitCode, -1);
  EXPECT_EQ(r.real, 5);
  Error_ResetState();
  g_exitCode = 0;
  VM_CallBuiltin(-1, nullptr, nullptr, &r, 0, nullptr);
  EXPECT_EQ(g_exitCode, -1);

  // While the debugger evaluates, the error is only marked pending.
  Error_ResetState();
  g_exitCode = 0;
  // Capture must be switched off again right after the call, or later errors in this process would
  // also be held back from the exit hook.
  VM_SetCaptureErrors(true);
  VM_CallBuiltin(-1, nullptr, nullptr, &r, 0, nullptr);
  VM_SetCaptureErrors(false);
  EXPECT_EQ(g_exitCode, 0);
  EXPECT_TRUE(Core_ErrorState().pending);
}

void JoinArguments(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  std::string joined;
  // The texts are joined before the first argument is freed below, since the join reads it.
  for (int i = 0; i < argc; ++i) joined += ScriptValue_Text(args[i]);
  // The routine owns its copies only for the call: scribbling on them must not reach the caller.
  if (argc > 0) ScriptValue_Free(&args[0]);
  ScriptValue_Free(&result);
  result = ScriptValue_String(joined.c_str());
}

TEST_F(CompiledCodeTest, CallBuiltinPassesCopiesAndReleasesThem) {
  // The static makes registration happen once per process, even when the test is repeated. The -1
  // leaves the argument count open, which the calls with 0, 3 and 20 rely on.
  static bool registered = Code_Function_Register("test_join", JoinArguments, -1);
  ASSERT_TRUE(registered);
  int32_t id = -1;
  ASSERT_TRUE(Code_Function_Lookup("test_join", &id));
  std::vector<ScriptValue> values;
  for (int i = 0; i < 20; ++i) values.push_back(ScriptValue_String(std::to_string(i % 10).c_str()));
  // Pointers are collected after the vector is complete; a later push_back could move the values
  // and leave them dangling.
  std::vector<ScriptValue*> pointers;
  for (ScriptValue& v : values) pointers.push_back(&v);
  ScriptValue result{};
  // Twenty exceeds the sixteen arguments a script can take, so a built-in's copies must not be
  // limited to that. The result slot is reused, and the routine releases the previous text each
  // time.
  for (int32_t argc : {0, 3, 20}) {
    VM_CallBuiltin(id, nullptr, nullptr, &result, argc, pointers.data());
  }
  EXPECT_STREQ(ScriptValue_Text(result), "01234567890123456789");
  // The routine freed its own first argument, so an intact "0" here shows that it worked on a
  // copy.
  EXPECT_STREQ(ScriptValue_Text(values[0]), "0");
  // Without a result slot the call still happens and its value is released.
  EXPECT_EQ(VM_CallBuiltin(id, nullptr, nullptr, nullptr, 3, pointers.data()), nullptr);
  ScriptValue_Free(&result);
  for (ScriptValue& v : values) ScriptValue_Free(&v);
}

// Runs a with statement the way compiled code does and lists the ids visited.
struct WithWalk {
  std::vector<int32_t> visited;
  // What WithLoop_Begin returned: the number of instances to visit, 0 when there are none, or -1
  // for targets that cannot be walked.
  int32_t begin = 0;
  CInstance* selfAfter = nullptr;
  CInstance* otherAfter = nullptr;
  CInstance* otherInBody = nullptr;
};

// Takes self and other by value, so the loop changes these local copies and one pair of instances
// can serve many walks.
WithWalk Walk(CInstance* self, CInstance* other, int32_t target) {
  WithWalk w;
  WithLoop loop;
  w.begin = WithLoop_Begin(&loop, &self, &other, target);
  if (w.begin > 0) {
    w.otherInBody = other;
    // Begin has already put the first instance into self, so the body runs before Next is asked
    // for another.
    do {
      w.visited.push_back(FakeWorld::FromInstance(self)->id);
    } while (WithLoop_Next(&loop, &self));
  }
  // End is called even when nothing was visited, and self and other must come out as they went in.
  WithLoop_End(&loop, &self, &other);
  w.selfAfter = self;
  w.otherAfter = other;
  return w;
}

TEST_F(CompiledCodeTest, WithLoopVisitsWhatTheTargetNamesInSnapshotOrder) {
  FakeInstance* a = world.Add(100001, 3);
  FakeInstance* b = world.Add(100002, 4);
  world.Add(100003, 3);
  FakeInstance* gone = world.Add(100004, 3);
  // Destroyed and deactivated instances stay in the world but must not be visited, neither through
  // their object nor through "all".
  gone->markedDestroyed = true;
  FakeInstance* off = world.Add(100005, 3);
  off->deactivated = true;
  world.SetParent(4, 3);  // b's object descends from object 3
  // An instance changed into object 3 during this step, not yet in its lists.
  FakeInstance* changed = world.Add(100006, 3);
  changed->inFamily = false;
  world.AddToChangeList(WorldChangeList::Object, changed);

  CInstance* self = FakeWorld::ToInstance(a);
  CInstance* other = FakeWorld::ToInstance(b);

  WithWalk all = Walk(self, other, TARGET_ALL);
  // Newest first: the walk runs against the order of creation, with 100004 and 100005 left out.
  EXPECT_EQ(all.visited, (std::vector<int32_t>{100006, 100003, 100002, 100001}));
  EXPECT_EQ(all.begin, 4);
  EXPECT_EQ(all.otherInBody, self);
  EXPECT_EQ(all.selfAfter, self);
  EXPECT_EQ(all.otherAfter, other);

  WithWalk object = Walk(self, other, 3);
  // The same four as for "all": 100002 gets in through its parent object and 100006 through the
  // change list.
  EXPECT_EQ(object.visited, (std::vector<int32_t>{100006, 100003, 100002, 100001}));

  WithWalk swapped = Walk(self, other, TARGET_OTHER);
  EXPECT_EQ(swapped.visited, (std::vector<int32_t>{100002}));
  // Inside the body the former self becomes other, so the two instances have traded places.
  EXPECT_EQ(swapped.otherInBody, self);
  EXPECT_EQ(swapped.otherAfter, other);

  EXPECT_EQ(Walk(self, other, TARGET_SELF).visited, (std::vector<int32_t>{100001}));
  // An event run without an other instance has no other to visit.
  WithWalk noOther = Walk(self, nullptr, TARGET_OTHER);
  EXPECT_EQ(noOther.begin, 0);
  EXPECT_EQ(noOther.selfAfter, self);
  // A number that belongs to an instance visits just that instance.
  EXPECT_EQ(Walk(self, other, 100003).visited, (std::vector<int32_t>{100003}));
  EXPECT_TRUE(Walk(self, other, 100005).visited.empty());  // deactivated
  EXPECT_TRUE(Walk(self, other, 77).visited.empty());      // no such object
  EXPECT_EQ(Walk(self, other, 77).begin, 0);

  // These targets give -1 and not 0, which keeps "cannot be walked" apart from "nobody there".
  // Self and other stay as they were.
  for (int32_t target : {TARGET_NOONE, TARGET_GLOBAL, TARGET_LOCAL}) {
    WithWalk none = Walk(self, other, target);
    EXPECT_EQ(none.begin, -1);
    EXPECT_TRUE(none.visited.empty());
    EXPECT_EQ(none.selfAfter, self);
    EXPECT_EQ(none.otherAfter, other);
  }
}

TEST_F(CompiledCodeTest, WithLoopListIsASnapshot) {
  world.Add(100001, 3);
  world.Add(100002, 3);
  // Object 9 keeps this instance out of the walk over object 3, so the count is 2.
  CInstance* self = FakeWorld::ToInstance(world.Add(100010, 9));
  CInstance* other = nullptr;
  WithLoop loop;
  std::vector<int32_t> visited;
  ASSERT_EQ(WithLoop_Begin(&loop, &self, &other, 3), 2);
  do {
    visited.push_back(FakeWorld::FromInstance(self)->id);
    // An instance of the target object is created during the first pass. The list was fixed by
    // Begin, so it must not turn up in the visits.
    if (visited.size() == 1) world.Add(100020 + static_cast<int32_t>(visited.size()), 3);
  } while (WithLoop_Next(&loop, &self));
  WithLoop_End(&loop, &self, &other);
  EXPECT_EQ(visited, (std::vector<int32_t>{100002, 100001}));
}

TEST_F(CompiledCodeTest, SlotsOutsideTheirArraysAreFatalReports) {
  Code_CreateGlobalSlots(3);
  *Code_GlobalSlot(2) = ScriptValue_Real(4);
  EXPECT_EQ(Code_GlobalSlot(2)->real, 4);
  EXPECT_EQ(g_exitCode, 0);
  // With three slots the last valid index is 2. Index 3 is reported but still yields a usable
  // pointer, so a caller that writes through it has somewhere to write.
  ScriptValue* scratch = Code_GlobalSlot(3);
  EXPECT_NE(scratch, nullptr);
  EXPECT_EQ(g_exitCode, -1);
  g_exitCode = 0;
  Error_ResetState();
  FakeInstance* inst = world.Add(100000, 0, 2);
  EXPECT_EQ(Code_InstanceSlot(FakeWorld::ToInstance(inst), 1), &inst->slots[1]);
  // Two slots were given to the instance, so 2 is the first index outside.
  Code_InstanceSlot(FakeWorld::ToInstance(inst), 2);
  EXPECT_EQ(g_exitCode, -1);
  Code_CreateGlobalSlots(0);
}

// Without compiled game code, a code index binds to the game data's bytecode, which runs in
// both modes (it has no tree).
VMBuffer* g_served = nullptr;
// Hands out pointers into the buffer behind g_served without copying, so that buffer has to
// outlive the code objects bound to it. Indexes other than 4 are refused.
bool ServeBytecode(int32_t index, const char** name, const uint8_t** data, int32_t* length) {
  if (index != 4) return false;
  *name = "gml_Script_served";
  *data = g_served->data;
  *length = g_served->length;
  return true;
}

TEST(IndexedBytecodeTest, CodeIndexWithoutCompiledTableRunsTheGameDataBytecode) {
  Error_ResetState();
  Code_SetCompiledTable(nullptr, 0);
  qvtest::RegisterTestBuiltins();
  Code_SetBytecodeMode(true);
  // Declared outside the block below, so that it is destroyed after the indexed object that shares
  // its bytes.
  CCode source("show_debug_message(5)", false);
  ASSERT_TRUE(source.Compile("source")) << Error_LastCompile();
  ASSERT_NE(source.m_pVM, nullptr);
  g_served = source.m_pVM;
  CodeIndexSource served;
  served.bytecode = ServeBytecode;
  served.strings = source.m_pVM->strings;
  served.stringCount = source.m_pVM->stringCount;
  Code_SetIndexSource(served);

  FakeWorld world;
  CInstance* self = FakeWorld::ToInstance(world.Add(100000, 0));
  {
    CCode indexed(4, false);
    EXPECT_STREQ(indexed.m_name, "gml_Script_served");
    ASSERT_NE(indexed.m_pVM, nullptr);
    // Equal pointers show that the bytecode is shared and not copied.
    EXPECT_EQ(indexed.m_pVM->data, source.m_pVM->data);
    for (bool bytecode : {true, false}) {
      Code_SetBytecodeMode(bytecode);
      qvtest::CapturedOutput().clear();
      ScriptValue result{};
      EXPECT_TRUE(Code_Run(self, self, &indexed, &result));
      EXPECT_EQ(qvtest::CapturedOutput(), "5\n");
      ScriptValue_Free(&result);
    }
    Code_SetBytecodeMode(true);
    // The source refuses 9, so the object has no bytecode; running it is still reported as true.
    CCode outside(9, false);
    EXPECT_EQ(outside.m_pVM, nullptr);
    ScriptValue result{};
    EXPECT_TRUE(Code_Run(self, self, &outside, &result));
  }
  // The served bytes belong to an object that ends with this test, so the index source is emptied
  // before that.
  Code_SetIndexSource(CodeIndexSource{});
}

// Compiling in bytecode mode makes bytecode without the machine having been started (a packer
// compiles outside the runner).
TEST(ScriptRunnerTest, BytecodeModeReallyRunsBytecode) {
  Error_ResetState();
  qvtest::ScriptRun r =
      qvtest::RunProgram("x = 1 + 2; show_debug_message(x)", qvtest::ScriptMode::Bytecode);
  EXPECT_TRUE(r.compiled && r.ran) << r.error;
  // The output would be 3 in either mode, so this flag is what proves which one ran.
  EXPECT_TRUE(r.bytecode);
  EXPECT_EQ(r.output, "3\n");
  // Code with nothing for the machine to do has no bytecode, and that is not a failure.
  EXPECT_FALSE(qvtest::RunProgram("var a, b;", qvtest::ScriptMode::Bytecode).bytecode);
}

}  // namespace
