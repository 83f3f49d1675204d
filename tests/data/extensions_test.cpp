// Extension packages: the EXTN chunk loaded from a qvpack fixture whose library file is the test
// library copied into the game folder, the per-id call paths, and the init and final walks.
// qv-test-link-target: qvpack_writer
#include "data/extensions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/error_report.h"
#include "data/dll_table.h"
#include "data/file_sandbox.h"
#include "data/resource_fixture.h"

namespace {

namespace fs = std::filesystem;

// The library built for these tests. SetUp copies it to ext.so, the file name that the packages in
// Game give, so the loader finds it by that name.
const fs::path kFixture = fs::path(QV_BINARY_DIR) / "tests/fixtures/ext_fixture.so";

// Builds one function record. Judging by the uses below, type 1 goes with text and type 2 with
// reals: concat takes {1, 1} and returns 1, add takes {2, 2} and returns 2. The defaults describe
// a function without arguments that returns a real.
qvpack::ExtensionFunction Fn(const char* name, int32_t id, const char* external,
                             std::vector<uint32_t> types = {}, uint32_t returnType = 2) {
  qvpack::ExtensionFunction f;
  f.name = name;
  f.id = id;
  f.externalName = external;
  f.argumentTypes = std::move(types);
  f.returnType = returnType;
  return f;
}

class Extensions : public ResourceLoadTest {
 protected:
  // The base fixture is set up first. Dialogs are switched off so that an error is only recorded,
  // where Error_LastText can read it. The data path names a data.win inside the game folder, which
  // makes that folder the place where ext.so is looked for.
  void SetUp() override {
    ResourceLoadTest::SetUp();
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    GameData_RegisterChunkLoader(ChunkTag("EXTN"), Extension_Load, Extension_Free);
    const fs::path game = fs::current_path() / "game";
    fs::create_directories(game);
    fs::copy_file(kFixture, game / "ext.so", fs::copy_options::skip_existing);
    LoadSave_ResetPlaces();
    LoadSave_SetGameDataPath((game / "data.win").c_str());
  }
  // Default hooks go in first, so no script lambda outlasts its test. The packages are then freed
  // before the library they refer to is released, and the base fixture goes last.
  void TearDown() override {
    Extension_SetHooks(ExtensionHooks());
    Extension_Free();
    DLL_Free("ext.so");
    DLL_ReleaseAll();
    LoadSave_ResetPlaces();
    Error_ResetState();
    ResourceLoadTest::TearDown();
  }

  // One library package (with init and final functions), one no-op file, and a reserved
  // package that names the same library and init function.
  static qvpack::GameData Game(const char* init = "ext_init") {
    qvpack::GameData g;
    qvpack::ExtensionPackage pk;
    pk.label = "tools";
    pk.name = "Tools";
    qvpack::ExtensionFile lib;
    lib.fileName = "ext.so";
    lib.kind = EXTENSION_FILE_DLL;
    lib.initFunction = init;
    lib.finalFunction = "ext_final";
    lib.functions = {Fn("add", 3, "ext_add2", {2, 2}, 2), Fn("concat", 1, "ext_concat", {1, 1}, 1),
                     Fn("ext_init", 8, "ext_init"), Fn("ext_final", 9, "ext_final"),
                     Fn("inits", 4, "ext_init_count"), Fn("finals", 5, "ext_final_count"),
                     Fn("missing", 6, "no_such_export")};
    qvpack::ExtensionFile noop;
    noop.fileName = "nothing";
    noop.kind = EXTENSION_FILE_NOOP;
    noop.functions = {Fn("nop", 2, "")};
    pk.files = {lib, noop};
    // Copied from pk while still identical, so it repeats every id and library name. Only "hidden"
    // with id 7 is its own, which lets the tests tell whether this package was taken in.
    qvpack::ExtensionPackage reserved = pk;
    reserved.label = "NimbicGames";
    reserved.files[0].functions.push_back(Fn("hidden", 7, "ext_add2", {2, 2}));
    qvpack::ExtensionPackage absent;
    absent.absent = true;
    // The order matters: tests change the ordinary package through extensions[2], and its files[1]
    // is the no-op file.
    g.extensions = {absent, reserved, pk};
    return g;
  }

  // Calls by id with real arguments and expects the call itself to succeed. The result starts as
  // real 0, so a returned 0 also fits a call that wrote nothing.
  static double CallReal(int32_t id, std::vector<double> reals = {}) {
    std::vector<ScriptValue> args;
    for (double r : reals) args.push_back(ScriptValue_Real(r));
    ScriptValue result = ScriptValue_Real(0);
    EXPECT_TRUE(Extension_CallDLL(id, static_cast<int32_t>(args.size()), args.data(), &result));
    return result.real;
  }
};

TEST_F(Extensions, FunctionsAreFoundByNameAndCalledById) {
  ASSERT_TRUE(Load(Game()));
  ASSERT_TRUE(Extension_Prepare());
  EXPECT_EQ(Extension_FindFunction("add"), 3);
  EXPECT_EQ(Extension_FindFunction("hidden"), -1);  // the reserved package is invisible
  EXPECT_EQ(Extension_FindFunction("Add"), -1);
  EXPECT_EQ(Extension_FunctionArgCount(3), 2);
  EXPECT_EQ(Extension_FunctionArgCount(7), -100);
  EXPECT_EQ(Extension_FunctionName(1), "concat");

  // 1.25, 2 and 3.25 are exact in binary, so a plain equality test is enough.
  EXPECT_EQ(CallReal(3, {1.25, 2}), 3.25);
  ScriptValue args[2] = {ScriptValue_String("ab"), ScriptValue_String("c")};
  ScriptValue result = ScriptValue_Real(0);
  // Text arguments stay the caller's: they are freed here after the call, as is the text result.
  EXPECT_TRUE(Extension_CallFunction(1, nullptr, nullptr, 2, args, &result));
  EXPECT_STREQ(ScriptValue_Text(result), "abc");
  for (ScriptValue& v : args) ScriptValue_Free(&v);
  ScriptValue_Free(&result);

  // A no-op function, an id no function has and an export that is missing all yield real 0 and
  // succeed; an id beyond the largest one fails.
  EXPECT_EQ(CallReal(2), 0);
  EXPECT_EQ(CallReal(0), 0);
  EXPECT_EQ(CallReal(6), 0);
  ScriptValue r = ScriptValue_Real(0);
  // The largest id in Game is 9 (ext_final), so 10 is the first one out of range, while the unused
  // 0 above lies inside it.
  EXPECT_FALSE(Extension_CallDLL(10, 0, nullptr, &r));
  EXPECT_FALSE(Extension_CallDLL(-1, 0, nullptr, &r));
}

// The counters are compared with a reading taken beforehand, so calls made by earlier tests do not
// matter. The reserved package names the same two functions, so running it as well would show as
// +2.
TEST_F(Extensions, InitAndFinalRunOnceAndTheReservedPackageNever) {
  ASSERT_TRUE(Load(Game()));
  ASSERT_TRUE(Extension_Prepare());
  const double inits = CallReal(4), finals = CallReal(5);
  EXPECT_TRUE(Extension_CallInitFunctions());
  EXPECT_EQ(CallReal(4), inits + 1);
  EXPECT_TRUE(Extension_CallFinalFunctions());
  EXPECT_EQ(CallReal(5), finals + 1);
}

TEST_F(Extensions, AScriptOfTheInitNameWinsAndAMissingOneIsFatal) {
  // No function in the package is called "setup" and no script hook is set yet, so neither lookup
  // can succeed.
  ASSERT_TRUE(Load(Game("setup")));
  ASSERT_TRUE(Extension_Prepare());
  EXPECT_FALSE(Extension_CallInitFunctions());
  EXPECT_STREQ(Error_LastText(), "Could not locate initialization function setup");

  // Static so that the lambda can count without capturing. It is zeroed separately because a
  // static initialiser runs once, even when the test is repeated.
  static int ran;
  ran = 0;
  ExtensionHooks hooks;
  // Script index 0 is a valid find; only -1 means there is none.
  hooks.findScript = [](const char* name) { return std::string(name) == "setup" ? 0 : -1; };
  hooks.runScript = [](int32_t) { return ++ran > 0; };
  Extension_SetHooks(hooks);
  Error_ResetState();
  const double inits = CallReal(4);
  EXPECT_TRUE(Extension_CallInitFunctions());
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(CallReal(4), inits);
}

// An array indexed by id would need two billion entries here. Ids in the gap, such as 123456, must
// still count as in range and yield 0, and small ids must keep working.
TEST_F(Extensions, AHugeIdAsksForNoTable) {
  qvpack::GameData g = Game();
  g.extensions[2].files[1].functions.push_back(Fn("far", 2000000000, ""));
  ASSERT_TRUE(Load(g));
  ASSERT_TRUE(Extension_Prepare());
  EXPECT_EQ(Extension_FindFunction("far"), 2000000000);
  EXPECT_EQ(CallReal(2000000000), 0);
  EXPECT_EQ(CallReal(123456), 0);
  EXPECT_EQ(CallReal(3, {1, 1}), 2);
}

// Patches the u32 that follows the first occurrence of `marker` in the file.
void PatchAfter(std::vector<uint8_t>* bytes, uint32_t marker, uint32_t value, uint32_t skip = 0) {
  // Steps byte by byte because the marker need not be aligned, and memcpy keeps such reads valid.
  // The bound leaves room for both words: with skip 12 the value goes to i + 16 and ends at i +
  // 20.
  for (size_t i = 0; i + 8 + skip <= bytes->size(); ++i) {
    uint32_t word;
    std::memcpy(&word, bytes->data() + i, 4);
    if (word != marker) continue;
    std::memcpy(bytes->data() + i + 4 + skip, &value, 4);
    return;
  }
  // Without this, an unpatched file would load normally and the caller's failure would point to
  // the wrong cause.
  ADD_FAILURE() << "marker not found";
}

TEST_F(Extensions, CountsBeyondTheFileFailTheLoadWithoutSizingAnything) {
  // Unusual values that serve as search marks: they are stored in fields just before the counts to
  // be patched. The unpatched file loads at the end, so the marks themselves are not what causes
  // the refusal.
  constexpr uint32_t kFileKind = 0x55AA55AA, kFunctionId = 0x0BADF00D;
  qvpack::GameData g = Game();
  g.extensions[2].files[1].kind = kFileKind;
  g.extensions[2].files[1].functions[0].id = kFunctionId;
  const std::vector<uint8_t> good = qvpack::Write(g);
  std::vector<uint8_t> manyFunctions = good, manyArguments = good;
  PatchAfter(&manyFunctions, kFileKind, 0xFFFFFFF0u);         // the file's function count
  PatchAfter(&manyArguments, kFunctionId, 0xFFFFFFF0u, 12);  // the function's argument count
  for (const std::vector<uint8_t>* bytes : {&manyFunctions, &manyArguments}) {
    EXPECT_FALSE(Load(*bytes));
    EXPECT_EQ(Extension_FindFunction("add"), -1);  // nothing half-loaded is left
  }
  EXPECT_TRUE(Load(good));
}

// Id 0 is accepted even with no packages at all, and yields 0 like any unused id.
TEST_F(Extensions, NoPackagesLeaveOneEmptySlot) {
  ASSERT_TRUE(Load(qvpack::GameData()));
  ASSERT_TRUE(Extension_Prepare());
  EXPECT_EQ(CallReal(0), 0);
  EXPECT_EQ(Extension_FindFunction("add"), -1);
}

}  // namespace
