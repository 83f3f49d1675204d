// A game writes an INI file and a text file into its save area; the runner is started again and
// the second run reads both back.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

// One packed game is run twice as separate processes, so the second run can only know what the
// first left on disk. The script picks its branch by whether notes.txt exists, so the first run
// must start without that file, or it would read instead of write.
const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

// The read defaults, 0 and an empty string, differ from the stored 42 and Ann, so a lost key
// cannot pass as a value read back.
constexpr char kCreationCode[] =
    "if (!file_exists(\"notes.txt\")) {"
    "  ini_open(\"settings.ini\");"
    "  ini_write_real(\"game\", \"score\", 42); ini_write_string(\"game\", \"name\", \"Ann\");"
    "  ini_close();"
    "  f = file_text_open_write(\"notes.txt\");"
    "  file_text_write_string(f, \"hello\"); file_text_writeln(f); file_text_write_string(f, \"world\");"
    "  file_text_close(f);"
    "  show_debug_message(\"written\");"
    "} else {"
    "  ini_open(\"settings.ini\");"
    "  show_debug_message(ini_read_real(\"game\", \"score\", 0));"
    "  show_debug_message(ini_read_string(\"game\", \"name\", \"\"));"
    "  ini_close();"
    "  f = file_text_open_read(\"notes.txt\");"
    "  show_debug_message(file_text_read_string(f)); file_text_readln(f);"
    "  show_debug_message(file_text_read_string(f));"
    "  file_text_close(f);"
    "}";

void WriteGame(const std::string& path) {
  qvpack::GameData g;
  g.header.gameName = "SaveArea";
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "obj_saver";
  g.rooms.resize(1);
  g.rooms[0].name = "room_save";
  qvpack::RoomInstance inst;
  // Index into g.objects, so this places obj_saver.
  inst.object = 0;
  inst.id = 100001;
  inst.creationCodeText = kCreationCode;
  g.rooms[0].instances.push_back(inst);
  qvtest::WriteGameFile(g, path);
}

TEST(SaveAreaRun, ASecondRunReadsWhatTheFirstWrote) {
  WriteGame("save_area.win");
  qvtest::RunResult first = qvtest::RunProgram({kRunner, "-game", "save_area.win"});
  ASSERT_EQ(first.exitCode, 0) << first.output;
  // Exit code 0 alone would not tell the branches apart; this text comes only from the writing
  // one.
  EXPECT_NE(first.output.find("written\n"), std::string::npos) << first.output;
  qvtest::RunResult second = qvtest::RunProgram({kRunner, "-game", "save_area.win"});
  ASSERT_EQ(second.exitCode, 0) << second.output;
  // The printed lines in order (the file layer's log lines may stand between them).
  size_t at = 0;
  // Neighbouring lines share a newline, so each search restarts at the previous match, not after
  // it: in "\n42\nAnn\n" the first match is at 0 and the second at 3, the newline that ends 42.
  for (const char* line : {"\n42\n", "\nAnn\n", "\nhello\n", "\nworld\n"}) {
    at = second.output.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " missing from\n" << second.output;
  }
}

}  // namespace
