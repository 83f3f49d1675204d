// The runner loads an extension package whose library is the test library in the game folder:
// its init function runs once at game start, script code calls a package function by name, its
// final function runs at game end, and a reserved package's init function never runs.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";
const fs::path kFixture = fs::path(QV_BINARY_DIR) / "tests/fixtures/ext_fixture.so";

// Covers two routes into the same library: add and inits are called by the names the package gives
// them, while ext_concat is absent from the package and is bound at run time by external_define.
// Every value is printed with a label, so the tests can check it in the runner's output.
constexpr char kCreationCode[] =
    "show_debug_message(\"sum=\" + string(add(2, 3)));"
    "show_debug_message(\"inits=\" + string(inits()));"
    "f = external_define(\"ext.so\", \"ext_concat\", dll_cdecl, ty_string, 2, ty_string, ty_string);"
    "show_debug_message(\"concat=\" + string(external_call(f, \"ab\", \"cd\")));"
    "game_end();";

// `name` is what script code calls and `external` is the library's own symbol, as with add and
// ext_add2. The type list has one entry per argument, so leaving it out declares a function
// without arguments.
qvpack::ExtensionFunction Fn(const char* name, int32_t id, const char* external,
                             std::vector<uint32_t> types = {}) {
  qvpack::ExtensionFunction f;
  f.name = name;
  f.id = id;
  f.externalName = external;
  f.argumentTypes = std::move(types);
  return f;
}

void WriteGame(const std::string& path) {
  qvpack::GameData g;
  g.header.gameName = "ExtensionRun";
  g.writeCode = false;
  qvpack::ExtensionPackage pk;
  pk.label = "tools";
  pk.name = "Tools";
  qvpack::ExtensionFile lib;
  lib.fileName = "ext.so";
  lib.kind = 1;
  lib.initFunction = "ext_init";
  lib.finalFunction = "ext_final";
  // The init and final functions named above are listed here too, each under an id of its own.
  lib.functions = {Fn("add", 0, "ext_add2", {2, 2}), Fn("inits", 1, "ext_init_count"),
                   Fn("ext_init", 2, "ext_init"), Fn("ext_final", 3, "ext_final")};
  pk.files = {lib};
  // Copied once the files are filled in, so the two packages differ only in their label. If the
  // reserved one were initialised as well, ext_init would run twice and both the line count and
  // inits=1 would fail.
  qvpack::ExtensionPackage reserved = pk;
  reserved.label = "NimbicGames";
  g.extensions = {reserved, pk};
  g.objects.resize(1);
  g.objects[0].name = "obj_caller";
  g.rooms.resize(1);
  g.rooms[0].name = "room_calls";
  qvpack::RoomInstance inst;
  inst.object = 0;
  inst.id = 100001;
  inst.creationCodeText = kCreationCode;
  g.rooms[0].instances.push_back(inst);
  qvtest::WriteGameFile(g, path);
}

// The search resumes one character after the start of a match, so overlapping matches count too:
// "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ExtensionsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both tests copy to the same name, so an existing file has to be replaced rather than raise
    // an error.
    fs::copy_file(kFixture, "ext.so", fs::copy_options::overwrite_existing);
    WriteGame("ext.win");
  }
};

TEST_F(ExtensionsRun, InitCallsAndFinalRunInOrder) {
  for (const char* mode : {"", "-oldexec"}) {
    std::vector<std::string> args = {kRunner, "-game", "ext.win"};
    if (*mode) args.push_back(mode);
    qvtest::RunResult r = qvtest::RunProgram(args);
    ASSERT_EQ(r.exitCode, 0) << mode << r.output;
    // The ordered search below would accept repeated lines, so the exact counts are checked
    // separately.
    EXPECT_EQ(Count(r.output, "ext_init ran\n"), 1u) << mode << r.output;
    EXPECT_EQ(Count(r.output, "ext_final ran\n"), 1u) << mode << r.output;
    size_t at = 0;
    for (const char* line : {"ext_init ran\n", "sum=5\n", "inits=1\n", "concat=abcd\n", "ext_final ran\n"}) {
      // Each search starts where the previous line was found, which makes a line printed too early
      // count as missing. The assertion must come before the next round, since `at` is then npos
      // and no longer a usable start.
      at = r.output.find(line, at);
      ASSERT_NE(at, std::string::npos) << mode << ": " << line << " missing from\n" << r.output;
    }
  }
}

TEST_F(ExtensionsRun, NoCallsWithTheExtSwitch) {
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "ext.win", "-ext"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The calls still return, giving 0 instead of 5, and the script carries on to game_end, hence
  // the normal exit code.
  EXPECT_NE(r.output.find("sum=0\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("concat=0\n"), std::string::npos) << r.output;  // even for a text result
  EXPECT_EQ(r.output.find("ext_init ran"), std::string::npos) << r.output;
}

}  // namespace
