// The author's guide stays true to the programs: every key qvpack's manifest reader knows is in
// the manifest reference, and the built-in reference is what qvref writes from the runner's own
// registration tables and the table of argument names beside them today.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "support/run_program.h"
#include "support/text_files.h"

namespace {

TEST(GuideReference, EveryManifestKeyIsDocumented) {
  const std::string reader = qvtest::ReadTextFile(QV_SOURCE_DIR "/tools/qvpack/manifest.cpp");
  const std::string guide = qvtest::ReadTextFile(QV_SOURCE_DIR "/docs/guide/manifest.md");
  ASSERT_FALSE(reader.empty());
  ASSERT_FALSE(guide.empty());
  // The reader names its keys as plain lower-case literals; nothing else in it looks like one.
  const std::regex key("\"([a-z][a-z0-9_]*)\"");
  std::set<std::string> keys;
  for (std::sregex_iterator it(reader.begin(), reader.end(), key), end; it != end; ++it) keys.insert((*it)[1]);
  EXPECT_GT(keys.size(), 100u);
  for (const std::string& k : keys) EXPECT_NE(guide.find("`" + k + "`"), std::string::npos) << "undocumented key " << k;
}

// The room flag bits the guide gives are the ones the runner's room loader reads, and its default
// is the reader's.
TEST(GuideReference, RoomFlagBitsAreTheRunners) {
  const std::string loader = qvtest::ReadTextFile(QV_SOURCE_DIR "/src/world/room_table.cpp");
  std::string model = qvtest::ReadTextFile(QV_SOURCE_DIR "/tools/qvpack/model.h");
  model = model.substr(std::min(model.size(), model.find("struct Room {")));
  const std::string guide = qvtest::ReadTextFile(QV_SOURCE_DIR "/docs/guide/manifest.md");
  std::smatch row, def;
  ASSERT_TRUE(std::regex_search(guide, row, std::regex("\\| `flags` \\| integer \\| (\\d+) \\|([^\\n]*)"))) << "no flags row";
  ASSERT_TRUE(std::regex_search(model, def, std::regex("uint32_t flags = (\\d+);")));
  EXPECT_EQ(row[1], def[1]) << "the guide's default is not the reader's";
  const std::string meaning = row[2];
  struct Flag {
    const char* field;  // in the runner's room
    const char* words;  // in the guide
  } flags[] = {{"views_enabled", "views enabled"}, {"clear_display", "clear display"}};
  for (const Flag& f : flags) {
    std::smatch bit;
    ASSERT_TRUE(std::regex_search(loader, bit, std::regex(std::string(f.field) + " = \\(flags & (\\d+)\\) != 0")))
        << f.field << " is not read from the flag word";
    const int value = std::stoi(bit[1]);
    const int number = value == 1 ? 0 : value == 2 ? 1 : value == 4 ? 2 : -1;
    const std::string said = "bit " + std::to_string(number) + " (" + std::to_string(value) + ") " + f.words;
    EXPECT_NE(meaning.find(said), std::string::npos) << "the guide does not say \"" << said << "\": " << meaning;
  }
}

TEST(GuideReference, TheBuiltinReferenceIsWhatTheTablesSayToday) {
  const qvtest::RunResult r = qvtest::RunProgram({QV_BINARY_DIR "/tools/qvref"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string page = qvtest::ReadTextFile(QV_SOURCE_DIR "/docs/guide/builtins.md");
  EXPECT_TRUE(r.output == page) << "docs/guide/builtins.md is out of date: write it anew with "
                                   "build/test/tools/qvref > docs/guide/builtins.md";
  // Spot checks that the page is the real table, not an empty one.
  for (const char* name : {"`instance_create(x, y, object)` | the new instance's id",
                           "`ini_read_real(section, key, default)` | the number stored under the key, else the default",
                           "`point_direction(x1, y1, x2, y2)`", "`font_add(name, size, bold, italic, first, last)`",
                           "`max(value, ...)`", "`draw_set_color(colour)` | nothing", "`ds_map_create()`",
                           "`network_send_packet(socket, buffer, size)`", "`x`", "`room_speed`", "`vk_left`", "`c_white`"})
    EXPECT_NE(r.output.find(name), std::string::npos) << name;
}

// The names table is checked against the registrations on every qvref run: a function without a
// line, a line whose count differs from the registration, a line for no function and a line it
// cannot read each stop it before it writes a page.
TEST(GuideReference, QvrefRefusesANamesTableThatPartsFromTheRegistrations) {
  std::ifstream in(QV_SOURCE_DIR "/src/main/builtin_signatures.txt");
  ASSERT_TRUE(in.good());
  std::string broken;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ini_read_real(", 0) == 0) continue;
    if (line.rfind("point_direction(", 0) == 0) line = "point_direction(x1, y1, x2) -> the direction";
    if (line.rfind("draw_text(", 0) == 0) line = "draw_text(x, y text)";
    broken += line + "\n";
  }
  broken += "no_such_function(a) -> nothing\n";
  std::ofstream("broken_signatures.txt") << broken;
  const qvtest::RunResult r = qvtest::RunProgram({QV_BINARY_DIR "/tools/qvref", "broken_signatures.txt"});
  EXPECT_NE(r.exitCode, 0);
  for (const char* fault : {"ini_read_real is registered but has no line", "point_direction takes 4 arguments, the table names 3",
                            "no_such_function is no registered function",
                            "not name(arguments) -> result: draw_text(x, y text)"})
    EXPECT_NE(r.output.find(fault), std::string::npos) << fault << "\n" << r.output;
  EXPECT_EQ(r.output.find("# Built-in reference"), std::string::npos) << "a page was written";
}

}  // namespace
