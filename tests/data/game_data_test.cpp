// Writer-to-reader round trips of the game-data file and the rejection of malformed files.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/variables.h"
#include "data/file_sandbox.h"
#include "data/game_data.h"
#include "data/ini_file.h"
#include "qvpack/model.h"

namespace {

using qvpack::GameData;

// Checks the loading of game data by building a model, writing it to bytes with qvpack and running
// those bytes through two passes, Code_Load and then LoadGameData. Most tests go through the
// fixture's Load, which keeps the result of both passes and the captured standard output, where
// messages are searched. The checks look from two sides: raw words are read back from the file at
// fixed offsets, and the loaded state is queried through the GameData_ functions. That state is
// global, so the fixture releases it before and after a test. The tests with side files call the
// loading functions themselves, because the debug file has to be there before the code is loaded.
struct Loaded {
  bool headerPass = false;
  bool fullPass = false;
  std::string log;
};

class GameDataTest : public ::testing::Test {
 protected:
  // Hooks and places outlive a single test, so they are put back to defaults here, whatever ran
  // earlier in the process.
  void SetUp() override {
    GameData_Release();
    GameData_SetHooks(GameDataHooks());
    LoadSave_ResetPlaces();
  }
  // The compiled name tables must be unhooked here: the test that sets them passes arrays of local
  // variables, which are gone once its body ends.
  void TearDown() override {
    GameData_Release();
    GameData_SetCompiledNameTables(nullptr, nullptr);
    LoadSave_ResetPlaces();
  }

  // Runs both passes over file (kept in file_ so that the tables may point into it).
  Loaded Load(std::vector<uint8_t> file) {
    // A second Load in the same test replaces these bytes, so pointers into the earlier image must
    // not be used after it.
    file_ = std::move(file);
    Loaded r;
    testing::internal::CaptureStdout();
    r.headerPass = Code_Load(file_.data(), static_cast<uint32_t>(file_.size()));
    // The second pass runs only after the first has accepted the file. fullPass stays false
    // otherwise, so checking it alone covers both passes.
    if (r.headerPass) r.fullPass = LoadGameData();
    // This also ends the capture. It has to be reached whether or not the passes succeed, since
    // the next CaptureStdout needs the previous one closed.
    r.log = testing::internal::GetCapturedStdout();
    return r;
  }

  std::vector<uint8_t> file_;
};

// Reads the operand of the 8-byte instruction at offset from the loaded code, not from file_. The
// operand is the second word, so offset 8 reads bytes 12 to 15.
uint32_t Operand(int32_t code, uint32_t offset) {
  uint32_t w;
  std::memcpy(&w, GameData_Code(code)->bytecode + offset + 4, 4);
  return w;
}

// The fields get values that differ from one another, so a reader that mixes up two offsets fails
// here instead of passing by chance.
TEST_F(GameDataTest, Version13HeaderRoundTrips) {
  GameData g;
  g.header.debugOff = 0;
  g.header.fileName = "house";
  g.header.configName = "Release";
  g.header.lastInstanceId = 100123;
  g.header.lastTileId = 10000456;
  g.header.gameId = 77;
  g.header.gameName = "Traitor Test";
  g.header.windowWidth = 1024;
  g.header.windowHeight = 640;
  g.header.infoFlags = INFO_SHOW_CURSOR | INFO_ROAMING_SAVE;
  g.header.displayName = "Caption";
  g.header.optionFlags = 4;
  g.header.steamAppId = 480;
  g.header.roomOrder = {0, 1, 2, 3, 4, 5, 6, 7};
  Loaded r = Load(qvpack::Write(g));
  ASSERT_TRUE(r.headerPass) << r.log;
  ASSERT_TRUE(r.fullPass) << r.log;
  const GameHeader& h = GameData_Header();
  EXPECT_EQ(h.version, 13);
  EXPECT_EQ(h.debugOff, 0);
  EXPECT_EQ(h.fileName, "house");
  EXPECT_EQ(h.configName, "Release");
  EXPECT_EQ(h.lastInstanceId, 100123);
  EXPECT_EQ(h.lastTileId, 10000456);
  EXPECT_EQ(h.gameId, 77);
  EXPECT_EQ(h.gameName, "Traitor Test");
  EXPECT_EQ(h.windowWidth, 1024);
  EXPECT_EQ(h.windowHeight, 640);
  EXPECT_EQ(h.infoFlags, INFO_SHOW_CURSOR | INFO_ROAMING_SAVE);
  EXPECT_STREQ(Header_Caption(h), "Caption");
  EXPECT_EQ(h.optionFlags, 4u);
  EXPECT_EQ(h.steamAppId, 480);
  EXPECT_EQ(h.roomOrder, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // With the default header tag the level is 800; the test with the GENL tag gets 700.
  EXPECT_EQ(GameData_FormatLevel(), 800);
  // The roaming flag puts the save area under the config folder, named after the game.
  EXPECT_EQ(std::string(LoadSave_SaveDirectory()),
            std::string(std::getenv("XDG_CONFIG_HOME")) + "/Traitor Test/");
  // The lines are searched one by one, so their presence is checked but not their order.
  for (const char* line : {"Get Header Information\n", "InitQVSFunctions\n", "Process Chunk: GEN8   ",
                           "Process Chunk: OPTN   "})
    EXPECT_NE(r.log.find(line), std::string::npos) << line;
}

TEST_F(GameDataTest, RoomOrderLiesWhereEachVersionPutsIt) {
  struct Case {
    uint8_t version;
    // The count moves as versions add fields in front of it: 100 for versions 8 and 9, then 104,
    // 112, 120 and 124 for version 13.
    uint32_t countAt;  // of the room order, in the header body
    bool displayName;
    bool optionFlagsRead;
  } cases[] = {{8, 100, false, false}, {9, 100, false, false}, {10, 104, true, false},
               {11, 112, true, false}, {12, 120, true, true},  {13, 124, true, true}};
  for (const Case& c : cases) {
    GameData g;
    g.header.version = c.version;
    g.header.roomOrder = {4, 2, 9};
    // Zero is chosen because the fallback is all ones, so a value read from the file can be told
    // from the default.
    g.header.optionFlags = 0;
    g.header.steamAppId = 5;
    Loaded r = Load(qvpack::Write(g));
    // In the file: the count and the indices right after it, where this version puts them.
    const uint32_t body = qvpack::FindChunk(file_, "GEN8")->offset;
    // The version is the second byte of the header body.
    EXPECT_EQ(file_[body + 1], c.version);
    EXPECT_EQ(qvpack::ReadU32(file_, body + c.countAt), 3u) << int(c.version);
    EXPECT_EQ(qvpack::ReadU32(file_, body + c.countAt + 4), 4u) << int(c.version);
    // The third index lies 12 bytes after the count. For version 8 the count is at 100 and the
    // indices 4, 2 and 9 are at 104, 108 and 112.
    EXPECT_EQ(qvpack::ReadU32(file_, body + c.countAt + 12), 9u) << int(c.version);
    ASSERT_TRUE(r.fullPass) << int(c.version) << r.log;
    const GameHeader& h = GameData_Header();
    EXPECT_EQ(h.roomOrder, (std::vector<int32_t>{4, 2, 9})) << int(c.version);
    EXPECT_EQ(h.hasDisplayName, c.displayName) << int(c.version);
    // Before 12 the option flags read as all ones (gamepad polling on).
    EXPECT_EQ(h.optionFlags, c.optionFlagsRead ? 0u : ~uint64_t{0}) << int(c.version);
    // The writer is given 5 for all versions, but the value comes back only from version 13 on;
    // older headers give 0.
    EXPECT_EQ(h.steamAppId, c.version >= 13 ? 5 : 0) << int(c.version);
  }
}

TEST_F(GameDataTest, OlderHeaderTagsSetTheFormatLevel) {
  GameData g;
  g.header.tag = "GENL";
  Loaded r = Load(qvpack::Write(g));
  ASSERT_TRUE(r.fullPass) << r.log;
  EXPECT_EQ(GameData_FormatLevel(), 700);
}

TEST_F(GameDataTest, UnsupportedVersionsAndEmptyRoomOrdersFail) {
  // 7 and 14 lie just outside the accepted range of 8 to 13, and 0 and 255 are the ends of the
  // byte.
  for (uint8_t v : {0, 7, 14, 255}) {
    GameData g;
    g.header.version = 13;
    std::vector<uint8_t> file = qvpack::Write(g);
    // The byte is patched after writing, so the rest of the file keeps a good version 13 layout
    // and only the version can cause the failure.
    file[qvpack::FindChunk(file, "GEN8")->offset + 1] = v;
    Loaded r = Load(file);
    EXPECT_FALSE(r.headerPass) << int(v);
    EXPECT_NE(r.log.find("unsupported header version"), std::string::npos) << r.log;
  }
  GameData g;
  // The model starts with a room order that is not empty, as the other tests load without setting
  // one, so it has to be cleared.
  g.header.roomOrder.clear();
  Loaded r = Load(qvpack::Write(g));
  EXPECT_FALSE(r.headerPass);
  EXPECT_NE(r.log.find("the room order is empty"), std::string::npos) << r.log;
}

TEST_F(GameDataTest, OptionsCarryConstantsAndVersionNumbers) {
  GameData g;
  g.options->words[0] = 1;       // full screen
  g.options->words[2] = 1;       // new audio
  g.options->words[22] = 1;      // freeze when inactive
  g.options->words[32] = 1;      // every error fatal
  g.options->text104 = "ignored";
  // The two version entries serve twice, as constants and as the source of versionMajor and
  // versionMinor. Blank has no value at all, which differs from an empty one.
  g.options->constants = {{"VersionMajor", "3"}, {"VersionMinor", "14"}, {"Speed", "2.5"}, {"Blank", std::nullopt}};
  GameOptions seen;
  GameDataHooks hooks;
  // Being static, the pointer can be used by the lambda without a capture.
  static GameOptions* sink;
  sink = &seen;
  hooks.optionsLoaded = [](const GameOptions& o) { *sink = o; };
  GameData_SetHooks(hooks);
  Loaded r = Load(qvpack::Write(g));
  ASSERT_TRUE(r.fullPass) << r.log;
  // In the file: the constant count at 140, then {name, value} string references from 144.
  const uint32_t optn = qvpack::FindChunk(file_, "OPTN")->offset;
  EXPECT_EQ(qvpack::ReadU32(file_, optn + 140), 4u);
  // Option words are four bytes wide and start at the body's beginning, so word 22 is at 22 * 4 =
  // 88.
  EXPECT_EQ(qvpack::ReadU32(file_, optn + 88), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file_.data()) + qvpack::ReadU32(file_, optn + 144)), "VersionMajor");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file_.data()) + qvpack::ReadU32(file_, optn + 148)), "3");
  // A pair takes 8 bytes, so the fourth pair starts at 144 + 24 = 168 and its value reference is
  // at 172. Reference 0 means no value.
  EXPECT_EQ(qvpack::ReadU32(file_, optn + 144 + 8 * 3 + 4), 0u);  // the missing value
  const GameOptions& o = GameData_Options();
  EXPECT_TRUE(o.fullScreen);
  EXPECT_TRUE(o.newAudio);
  EXPECT_TRUE(o.freezeOnLostFocus);
  EXPECT_TRUE(o.allErrorsFatal);
  EXPECT_TRUE(o.altEnter);
  EXPECT_EQ(o.windowColour, 0xFFFFFFu);
  EXPECT_EQ(o.versionMajor, 3);
  EXPECT_EQ(o.versionMinor, 14);
  ASSERT_EQ(o.constantNames.size(), 4u);
  EXPECT_EQ(o.constantNames[0], "VersionMajor");  // still a constant
  EXPECT_EQ(o.constantValues[2], "2.5");
  EXPECT_FALSE(o.constantHasValue[3]);
  // The hook copied the options while the load was running, so the version numbers must have been
  // worked out before it was called.
  EXPECT_EQ(seen.versionMinor, 14);

  // Word 0 of the file still asks for full screen, and the in-a-window setting must win over it.
  // The setting is turned off right after the load so that it does not reach the next one.
  GameData_SetInAWindow(true);
  r = Load(qvpack::Write(g));
  GameData_SetInAWindow(false);
  EXPECT_FALSE(GameData_Options().fullScreen);

  // Without OPTN the defaults stand and the version numbers stay 0.
  g.options.reset();
  r = Load(qvpack::Write(g));
  ASSERT_TRUE(r.fullPass);
  EXPECT_EQ(GameData_Options().versionMajor, 0);
  EXPECT_TRUE(GameData_Options().constantNames.empty());
  EXPECT_TRUE(GameData_Options().showCursor);
}

int32_t g_calls = 0;
// Gives the registration calls a routine to bind. The tests compare the ids of the registered
// names.
void CountingRoutine(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) { ++g_calls; }

TEST_F(GameDataTest, VariableAndFunctionReferencesAreBoundIntoTheCodeCopy) {
  ASSERT_TRUE(Code_Function_Register("qvtest_fn_a", CountingRoutine, 1));
  int32_t fnId = -1;
  ASSERT_TRUE(Code_Function_Lookup("qvtest_fn_a", &fnId));
  // The ids are fetched from the runtime's own registries, so the test compares against them
  // without assuming any numbers.
  const int32_t varId = Code_Variable_Resolve("qvtest_var_a");

  GameData g;
  // Two code entries of four 8-byte instructions; the top 3 bits of variable operands belong to
  // the instruction and must survive.
  std::vector<uint8_t> bytes(32, 0);
  // Puts the bits 101 at the top of all four operands, so that a binding that overwrites the whole
  // word of a variable reference is noticed.
  for (int i = 0; i < 4; ++i) {
    uint32_t operand = 0xA0000000u;
    std::memcpy(bytes.data() + 8 * i + 4, &operand, 4);
  }
  g.code = {{"qvs_Script_a", bytes}, {"qvs_Script_b", bytes}};
  // A reference is {code entry, byte offset of the instruction}. This chain runs forward through
  // entry 0 and on into entry 1.
  g.variables = {{"qvtest_var_a", {{0, 8}, {0, 24}, {1, 0}}}};
  g.functions = {{"qvtest_fn_a", {{1, 16}, {0, 0}}}};
  Loaded r = Load(qvpack::Write(g));
  ASSERT_TRUE(r.fullPass) << r.log;

  // In the file: a chain of distances (variables in the low 29 bits, signed).
  const qvpack::ChunkSpan code = *qvpack::FindChunk(file_, "CODE");
  // The CODE body is a count followed by entry offsets from the start of the file. An entry has
  // two words, the second being its length, and its bytecode follows, hence the 8 added below.
  uint32_t entry0 = qvpack::ReadU32(file_, code.offset + 4);
  uint32_t bc0 = entry0 + 8;
  // The operand holds the distance to the next reference, 24 - 8 = 16, under the untouched top
  // bits.
  EXPECT_EQ(qvpack::ReadU32(file_, bc0 + 8 + 4), 0xA0000000u | 16u);
  const qvpack::ChunkSpan vari = *qvpack::FindChunk(file_, "VARI");
  // In a VARI record the reference count is at 4 and the file offset of the first reference at 8.
  // That offset names the instruction, not its operand.
  EXPECT_EQ(qvpack::ReadU32(file_, vari.offset + 4), 3u);
  EXPECT_EQ(qvpack::ReadU32(file_, vari.offset + 8), bc0 + 8);
  // The function chain runs backwards, from entry 1 to entry 0: a negative whole-word distance.
  uint32_t bc1 = qvpack::ReadU32(file_, code.offset + 8) + 8;
  const qvpack::ChunkSpan func = *qvpack::FindChunk(file_, "FUNC");
  EXPECT_EQ(qvpack::ReadU32(file_, func.offset + 4), 2u);
  EXPECT_EQ(qvpack::ReadU32(file_, func.offset + 8), bc1 + 16);
  // The subtraction wraps in 32 bits, which gives the two's complement form of the negative
  // distance stored in the file.
  EXPECT_EQ(qvpack::ReadU32(file_, bc1 + 16 + 4), bc0 - (bc1 + 16));
  // The last variable reference (entry 1, offset 0) lies after a positive jump across entries.
  EXPECT_EQ(qvpack::ReadU32(file_, bc0 + 24 + 4) & 0x1FFFFFFFu, (bc1 - (bc0 + 24)) & 0x1FFFFFFFu);

  ASSERT_EQ(GameData_CodeCount(), 2);
  EXPECT_STREQ(GameData_Code(1)->name, "qvs_Script_b");
  // Loading replaces the chain distance in the low 29 bits with the variable's id and keeps the
  // top 3 bits.
  const uint32_t expectedVar = 0xA0000000u | (static_cast<uint32_t>(varId) & 0x1FFFFFFFu);
  EXPECT_EQ(Operand(0, 8), expectedVar);
  EXPECT_EQ(Operand(0, 24), expectedVar);
  EXPECT_EQ(Operand(1, 0), expectedVar);
  // A function id takes the whole word, so the 0xA0000000 set above is gone here, unlike in
  // variable operands.
  EXPECT_EQ(Operand(1, 16), static_cast<uint32_t>(fnId));
  EXPECT_EQ(Operand(0, 0), static_cast<uint32_t>(fnId));
  EXPECT_EQ(Operand(0, 16), 0xA0000000u);  // untouched
  // The file image itself is never written to.
  EXPECT_EQ(qvpack::ReadU32(file_, bc0 + 8 + 4), 0xA0000000u | 16u);
  EXPECT_TRUE(GameData_BytecodeMode());
}

TEST_F(GameDataTest, UnknownFunctionsFailTheLoadWithTheirName) {
  GameData g;
  g.code = {{"c", std::vector<uint8_t>(16, 0)}};
  // The single reference is a valid one inside the 16 bytes of code, so the unknown name is all
  // that can fail.
  g.functions = {{"qvtest_no_such_function", {{0, 0}}}};
  Loaded r = Load(qvpack::Write(g));
  EXPECT_TRUE(r.headerPass);
  EXPECT_FALSE(r.fullPass);
  EXPECT_NE(r.log.find("Unable to find function qvtest_no_such_function"), std::string::npos) << r.log;
}

TEST_F(GameDataTest, CompiledNameTablesAreBoundAfterTheWalk) {
  ASSERT_TRUE(Code_Function_Register("qvtest_fn_b", CountingRoutine, 0));
  // The cells start at -5, which is neither an id nor the -1 for unknown names, so an unchanged
  // cell shows up as an error.
  CompiledNameCell v1{"qvtest_var_b", -5}, f1{"qvtest_fn_b", -5}, f2{"qvtest_missing_fn", -5};
  // A null pointer ends both lists; there is no separate count.
  CompiledNameCell* vars[] = {&v1, nullptr};
  CompiledNameCell* fns[] = {&f1, &f2, nullptr};
  GameData_SetCompiledNameTables(vars, fns);
  Loaded r = Load(qvpack::Write(GameData()));
  ASSERT_TRUE(r.fullPass) << r.log;
  EXPECT_EQ(v1.id, Code_Variable_Resolve("qvtest_var_b"));
  int32_t id = -1;
  Code_Function_Lookup("qvtest_fn_b", &id);
  EXPECT_EQ(f1.id, id);
  EXPECT_EQ(f2.id, -1);  // unknown names keep -1 without an error
}

TEST_F(GameDataTest, StringsAndChunkLoadersSeeTheFile) {
  GameData g;
  g.extraStrings = {"alpha", ""};
  g.scripts = {{false, "scr_one", 0}, {true, "", -1}, {false, "scr_three", 2}};
  // Both variables are static so that the loader lambda can reach them without captures. They
  // outlive the test body, hence the clear below.
  static std::vector<uint32_t> seen;
  static bool fail = false;
  seen.clear();
  GameData_RegisterChunkLoader(ChunkTag("SCPT"), [](const GameDataView& f, const GameDataChunk& c) {
    if (fail) return false;
    return GameData_ReadList(f, c, &seen);
  }, nullptr);
  Loaded r = Load(qvpack::Write(g));
  ASSERT_TRUE(r.fullPass) << r.log;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], 0u);  // a hole stays 0
  const char* name = nullptr;
  uint32_t ref = 0;
  // Two steps lead to the name: seen[2] is the file offset of the script record, and the record's
  // first word is the reference to its string.
  GameData_File().U32(seen[2], &ref);
  ASSERT_TRUE(GameData_File().String(ref, &name));
  EXPECT_STREQ(name, "scr_three");
  bool found = false;
  // Searches the whole table, because the test does not fix the index at which the writer places
  // an extra string.
  for (int32_t i = 0; i < GameData_StringCount(); ++i) found |= std::strcmp(GameData_String(i), "alpha") == 0;
  EXPECT_TRUE(found);

  // The same loader now returns false, which the walk must turn into a failed load naming the
  // chunk.
  fail = true;
  r = Load(qvpack::Write(g));
  fail = false;
  EXPECT_FALSE(r.fullPass);
  EXPECT_NE(r.log.find("chunk SCPT has a malformed record"), std::string::npos) << r.log;
  // The fixture does not remove chunk loaders, so without this call later tests with scripts would
  // still run the lambda above.
  GameData_RegisterChunkLoader(ChunkTag("SCPT"), nullptr, nullptr);
}

TEST_F(GameDataTest, ContainerQuirksThatAreAccepted) {
  GameData g;
  // One chunk has an odd length, which leaves the chunk after it unaligned, and the other has no
  // body at all.
  g.rawChunks = {{"HELP", {1, 2, 3}}, {"SPRT", {}}};
  // The second option writes the container's magic with its bytes reversed.
  std::vector<uint8_t> file = qvpack::Write(g, {{}, true, 0});
  Loaded r = Load(file);
  ASSERT_TRUE(r.fullPass) << r.log;
  EXPECT_NE(r.log.find("Process Chunk: HELP   3"), std::string::npos);
  EXPECT_NE(r.log.find("Process Chunk: SPRT   0"), std::string::npos);
  // Any other magic is walked all the same when the length word is right.
  std::memcpy(file.data(), "JUNK", 4);
  r = Load(file);
  EXPECT_TRUE(r.fullPass) << r.log;
}

TEST_F(GameDataTest, UnknownChunksAreNamedAndFailTheLoad) {
  GameData g;
  g.rawChunks = {{"ABCD", {0, 0, 0, 0}}};
  Loaded r = Load(qvpack::Write(g));
  EXPECT_TRUE(r.headerPass);
  EXPECT_FALSE(r.fullPass);
  // The number is the tag read as a little-endian word: A, B, C, D are the bytes 41, 42, 43, 44 in
  // hex, which makes 0x44434241 = 1145258561.
  EXPECT_NE(r.log.find("unknown Chunk ABCD:1145258561"), std::string::npos) << r.log;
}

// Each case damages a good file; every one must fail a pass with a log line and no crash.
TEST_F(GameDataTest, MalformedFilesFailCleanly) {
  GameData g;
  g.code = {{"c0", std::vector<uint8_t>(16, 0)}};
  g.variables = {{"qvtest_var_c", {{0, 0}, {0, 8}}}};
  g.scripts = {{false, "s", 0}};
  const std::vector<uint8_t> good = qvpack::Write(g);
  // Positions are looked up in the good file. They also hold for the damaged copies, as long as a
  // change does not move the bytes before them.
  auto chunk = [&](const char* tag) { return *qvpack::FindChunk(good, tag); };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  // Applies one change to a fresh copy, so that damage never adds up between cases.
  auto damaged = [&](const char* what, auto change) {
    std::vector<uint8_t> f = good;
    change(f);
    cases.push_back({what, f});
  };
  damaged("length word one short", [](auto& f) { qvpack::PatchU32(f, 4, qvpack::ReadU32(f, 4) - 1); });
  damaged("empty file", [](auto& f) { f.clear(); });
  damaged("only a magic", [](auto& f) { f.resize(4); });
  damaged("cut chunk header", [](auto& f) {
    f.insert(f.end(), {'G', 'E'});
    // The length word counts the bytes after the 8-byte container header. It is corrected here so
    // that the half chunk header is the fault and not the length.
    qvpack::PatchU32(f, 4, static_cast<uint32_t>(f.size() - 8));
  });
  // A chunk's length word is the four bytes before its body.
  damaged("chunk runs past the end", [&](auto& f) { qvpack::PatchU32(f, chunk("AUDO").offset - 4, 0x7FFFFFFF); });
  damaged("header string out of range", [&](auto& f) { qvpack::PatchU32(f, chunk("GEN8").offset + 4, 0xFFFFFFF0); });
  damaged("header string without its NUL", [&](auto& f) {
    uint32_t ref = qvpack::ReadU32(f, chunk("GEN8").offset + 40);
    // A string reference points at the characters, and the length is the word before them. With a
    // length of 65536 the NUL is no longer where the length says.
    qvpack::PatchU32(f, ref - 4, 0x10000);
  });
  // Four bytes per index make 0x40000000 * 4 = 2^32, which is 0 in 32 bits. A size check done in
  // 32-bit arithmetic would let this count through.
  damaged("room order count huge", [&](auto& f) { qvpack::PatchU32(f, chunk("GEN8").offset + 124, 0x40000000); });
  damaged("header cut short", [&](auto& f) { qvpack::PatchU32(f, chunk("GEN8").offset - 4, 50); });
  // The same trap with 8-byte pairs: 0x20000000 * 8 wraps to 0.
  damaged("option constants count huge", [&](auto& f) { qvpack::PatchU32(f, chunk("OPTN").offset + 140, 0x20000000); });
  damaged("list count past the chunk", [&](auto& f) { qvpack::PatchU32(f, chunk("SCPT").offset, 0xFFFFFFFF); });
  damaged("list entry outside the file", [&](auto& f) { qvpack::PatchU32(f, chunk("SCPT").offset + 4, 0xFFFFFF00); });
  // Offset 8 is inside the file but before the CODE chunk, so a check against the file size alone
  // does not catch it.
  damaged("code entry outside the chunk", [&](auto& f) { qvpack::PatchU32(f, chunk("CODE").offset + 4, 8); });
  damaged("code length past the chunk", [&](auto& f) {
    uint32_t e = qvpack::ReadU32(f, chunk("CODE").offset + 4);
    qvpack::PatchU32(f, e + 4, 0x1000000);
  });
  // Adding 4 to this offset wraps round to 2, so the bounds check must not add first in 32 bits.
  damaged("string entry outside the file", [&](auto& f) { qvpack::PatchU32(f, chunk("STRG").offset + 4, 0xFFFFFFFE); });
  damaged("variable chain runs past the code", [&](auto& f) {
    uint32_t first = qvpack::ReadU32(f, chunk("VARI").offset + 8);
    // As a signed 29-bit distance this is still positive, so the chain jumps far forward and not
    // backwards.
    qvpack::PatchU32(f, first + 4, 0x0FFFFFF0);
  });
  // The chain has only two references, so a reader that trusts the count would go on following
  // distances that were never written.
  damaged("variable chain longer than the code", [&](auto& f) { qvpack::PatchU32(f, chunk("VARI").offset + 4, 0xFFFFFFFF); });
  damaged("variable first reference outside", [&](auto& f) { qvpack::PatchU32(f, chunk("VARI").offset + 8, 0xFFFFFFFC); });
  damaged("variable table not a multiple of 12", [&](auto& f) {
    qvpack::ChunkSpan v = chunk("VARI");
    qvpack::PatchU32(f, v.offset - 4, v.length - 1);
    f.insert(f.begin() + v.offset + v.length - 1, 0);  // keep the file consistent but one short
    f.erase(f.begin() + v.offset + v.length);
  });
  // The container itself is well formed here; the fault is that it holds a string table and no
  // header.
  cases.push_back({"no header chunk", qvpack::Container({{"STRG", {0, 0, 0, 0}}})});

  for (const Case& c : cases) {
    Loaded r = Load(c.file);
    // Either pass may be the one that refuses the file, since some faults are seen only when the
    // chunks are walked.
    EXPECT_FALSE(r.headerPass && r.fullPass) << c.what;
    EXPECT_NE(r.log.find("Bad game data: "), std::string::npos) << c.what << "\n" << r.log;
  }
}

TEST_F(GameDataTest, RunnerLoadGameFindsTheFileAndItsSideFiles) {
  GameData g;
  // The debug file below has one line table, and it is accepted only if the game data has the same
  // number of code entries.
  g.code = {{"code0", std::vector<uint8_t>(16, 0), {}, std::nullopt, {}}};  // what the debug file describes
  std::vector<uint8_t> file = qvpack::Write(g, {{}, true, 0});  // the magic byte-reversed
  std::filesystem::create_directories("game");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // loader opens it.
  std::ofstream("game/data.win", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  std::ofstream("game/options.ini", std::ios::binary) << "[DEFAULT]\r\nDebug=1\r\nTrace=0\r\n";
  // A debug file with one line table.
  std::vector<uint8_t> dbg;
  {
    // DBGI: list of one entry {count 2, 10, 20}.
    std::vector<uint8_t> body(4 + 4 + 12);
    // File offsets in the chunk count from the container's start: 8 bytes of container header and
    // 8 of chunk header put the body at 16. The list takes two words, so its entry is at 24.
    uint32_t base = 8 + 8;
    uint32_t words[] = {1, base + 8, 2, 10, 20};
    std::memcpy(body.data(), words, sizeof words);
    dbg = qvpack::Container({{"DBGI", body}});
  }
  std::ofstream("game/data.zqdebug", std::ios::binary).write(reinterpret_cast<const char*>(dbg.data()), dbg.size());

  // Both start at the opposite of what options.ini asks for, so the checks pass only if the hooks
  // were called.
  static bool debugOn = false, traceSet = true;
  GameDataHooks hooks;
  hooks.setDebugMode = [](bool on) { debugOn = on; };
  hooks.setTrace = [](bool on) { traceSet = on; };
  GameData_SetHooks(hooks);
  LoadSave_SetGameDataPath("game/data.win");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunnerLoadGame());
  // Without arguments, Code_Load works on the file that RunnerLoadGame has just found, so the
  // order of the two calls matters.
  bool ok = Code_Load() && LoadGameData();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << log;
  EXPECT_TRUE(debugOn);
  EXPECT_FALSE(traceSet);
  EXPECT_STREQ(LoadSave_WorkingDirectory(), "game/");
  EXPECT_NE(log.find("IFF wad found"), std::string::npos) << log;
  EXPECT_NE(log.find("####!!!!$$$$$$ pwd - game/"), std::string::npos);
  uint32_t count = 0;
  const uint32_t* lines = GameData_DebugLineInfo(0, &count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(lines[1], 20u);
  ASSERT_NE(GameData_OptionsIni(), nullptr);

  // Drops what the first half loaded, so that the missing file cannot be hidden by data still in
  // memory.
  GameData_Release();
  LoadSave_ResetPlaces();
  LoadSave_SetGameDataPath("nowhere/data.win");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RunnerLoadGame());
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("FAILED to load File nowhere/data.win"), std::string::npos) << log;
}

// A debug file's tables are used only when they fit the code just loaded: written with that
// game data, one entry per code entry, line tables of whole pairs in code order inside their
// code and their text. Anything else is one log line, and nothing of the file is used.
TEST_F(GameDataTest, ADebugFileIsUsedOnlyWhenItFitsTheCode) {
  GameData g;
  // Lines are pairs of {code offset, position in the source text}. The pair {8, 7} says that the
  // code from byte 8 on belongs to "b = 2;", which starts after the 7 characters of the first
  // line.
  g.code = {{"first", std::vector<uint8_t>(16, 0), {}, "a = 1;\nb = 2;", {0, 0, 8, 7}},
            {"second", std::vector<uint8_t>(8, 0), {}, "c = 3;", {0, 0}}};
  const std::vector<uint8_t> data = qvpack::Write(g);
  const qvpack::ChunkSpan code = *qvpack::FindChunk(data, "CODE");
  // The stamp is computed over the body of the CODE chunk and ties a debug file to exactly this
  // code.
  const uint32_t stamp = DebugFile_CodeStamp(data.data() + code.offset, code.length);
  // Writes the changed entries with the right stamp, so that a case fails for its own reason and
  // not for a stamp that differs.
  auto changed = [&](auto change) {
    std::vector<qvpack::CodeEntry> entries = g.code;
    change(entries);
    return qvpack::WriteDebugFile(entries, stamp);
  };
  using Entries = std::vector<qvpack::CodeEntry>;
  std::vector<uint8_t> cut = qvpack::WriteDebugFile(g.code, stamp);
  // The length word is left as it was and now promises three bytes more than the file has.
  cut.resize(cut.size() - 3);
  std::vector<uint8_t> farText = qvpack::WriteDebugFile(g.code, stamp);
  const qvpack::ChunkSpan scpt = *qvpack::FindChunk(farText, "SCPT");
  // The first word of a SCPT entry is the reference to its source text; here it is sent far past
  // the end of the file.
  qvpack::PatchU32(farText, qvpack::ReadU32(farText, scpt.offset + 4), 0x7FFFFFF0u);

  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    // The limits are tight: code offset 8 is already outside the 8 bytes of the second entry, and
    // position 7 is outside its 6 characters of text.
    const char* logged;  // null: the file fits
  } cases[] = {
      {"written with this game data", changed([](Entries&) {}), nullptr},
      {"written with other game data", qvpack::WriteDebugFile(g.code, stamp + 1),
       "it was written for other game data (the code differs)"},
      {"an entry fewer", changed([](Entries& e) { e.pop_back(); }),
       "its line tables describe 1 code entries, the game data has 2"},
      {"a code offset past the code", changed([](Entries& e) { e[1].lines = {8, 0}; }),
       "the line table of code 1 (second) points past its 8 bytes of code"},
      {"a negative code offset", changed([](Entries& e) { e[0].lines = {-4, 0}; }), "points past its 16 bytes of code"},
      {"half a pair", changed([](Entries& e) { e[0].lines = {0, 0, 8}; }), "ends in half a pair"},
      {"pairs out of code order", changed([](Entries& e) { e[0].lines = {8, 7, 0, 0}; }), "is not in code order"},
      {"a position past the source text", changed([](Entries& e) { e[1].lines = {0, 7}; }),
       "the line table of code 1 (second) points past its source text"},
      {"cut short", cut, "length word"},
      {"a source text outside the file", farText, "malformed table"},
  };
  for (const Case& c : cases) {
    // Clears the tables of the case before, which could otherwise satisfy or spoil the checks of
    // this one.
    GameData_Release();
    testing::internal::CaptureStdout();
    // The debug file goes in first and the code second. The fixture's Load has no place for it, so
    // the passes are called directly.
    LoadDebugInfo(c.file.data(), static_cast<uint32_t>(c.file.size()));
    const bool loaded = Code_Load(data.data(), static_cast<uint32_t>(data.size()));
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << c.what << "\n" << log;  // a bad debug file never fails the game data
    uint32_t count = 0;
    const uint32_t* lines = GameData_DebugLineInfo(0, &count);
    if (c.logged == nullptr) {
      EXPECT_EQ(log.find("Ignoring the debug file"), std::string::npos) << c.what << "\n" << log;
      // The count is in words, not pairs: two pairs make 4, and lines[3] is the text position of
      // the second pair.
      ASSERT_EQ(count, 4u) << c.what;
      EXPECT_EQ(lines[3], 7u);
      EXPECT_STREQ(GameData_DebugSource(0), "a = 1;\nb = 2;");
      EXPECT_STREQ(GameData_DebugSource(1), "c = 3;");
      continue;
    }
    EXPECT_NE(log.find("Ignoring the debug file: "), std::string::npos) << c.what << "\n" << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
    // Both entries are checked although a case may damage only one, because a single fault must
    // discard the whole file.
    for (int32_t i : {0, 1}) {
      EXPECT_EQ(GameData_DebugLineInfo(i, &count), nullptr) << c.what << " " << i;
      EXPECT_EQ(GameData_DebugSource(i), nullptr) << c.what << " " << i;
    }
  }
}

}  // namespace
