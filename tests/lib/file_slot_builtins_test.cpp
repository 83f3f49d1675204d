// Numbered binary and text files and the single-file interface: where reads and writes land,
// the slot limits, the text walk over line ends, number forms and the errors of bad slots.
#include <gtest/gtest.h>

#include <string>

#include "lib/file_fixture.h"

namespace {

using qvtest::CaptureConsole;

// Ids are table positions that compiled game files index: the family keeps its order.
TEST_F(FileBuiltins, RegistersTheFamilyInItsOrder) {
  // Offsets are counted from the first entry, so families registered earlier may move the whole
  // block. Inserting or removing an entry inside it shifts every later one and fails here.
  int32_t first = Id("file_bin_open");
  struct Entry {
    const char* name;
    int32_t offset;
    int32_t args;
  } entries[] = {
      {"file_bin_write_byte", 7, 2},   {"file_text_open_from_string", 8, 1}, {"file_text_writeln", 20, 1},
      {"file_open_read", 21, 1},       {"file_writeln", 31, 0},              {"file_exists", 32, 1},
      {"file_attributes", 41, 2},      {"filename_change_ext", 47, 2},       {"environment_get_variable", 52, 1},
      {"registry_write_string", 53, 2}, {"registry_set_root", 63, 1},        {"ini_open_from_string", 64, 1},
      {"ini_section_delete", 74, 1},   {"http_post_string", 75, 2},          {"http_request", 77, 4},
      {"json_encode", 78, 1},          {"json_decode", 79, 1},
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(Id(e.name) - first, e.offset) << e.name;
    EXPECT_EQ(Code_Function_ArgCount(Id(e.name)), e.args) << e.name;
  }
}

TEST_F(FileBuiltins, SlotTablesHoldThirtyOneFilesEachCountedApart) {
  // Slots count from 1, which leaves 0 free to be an invalid number. Mode 1 opens for writing and
  // creates the file, so none has to exist beforehand.
  for (int i = 1; i <= 31; ++i) {
    EXPECT_EQ(Call("file_bin_open", {("b" + std::to_string(i)).c_str(), 1}).real(), i);
  }
  EXPECT_EQ(Call("file_bin_open", {"one_more", 1}).real(), -1);
  EXPECT_NE(LastError().find("Cannot open another file (maximum exceeded)."), std::string::npos);
  // Text slots are a table of their own.
  for (int i = 1; i <= 31; ++i) EXPECT_EQ(Call("file_text_open_write", {("t" + std::to_string(i)).c_str()}).real(), i);
  // The binary table has just reported the same message, so it is cleared to make sure the text
  // table reports its own.
  Error_ResetState();
  // A text opened from a string takes up a slot just as a file does.
  EXPECT_EQ(Call("file_text_open_from_string", {"x"}).real(), -1);
  EXPECT_NE(LastError().find("Cannot open another file (maximum exceeded)."), std::string::npos);
  // A closed slot is handed out again, the lowest first.
  Call("file_bin_close", {7});
  EXPECT_EQ(Call("file_bin_open", {"again", 1}).real(), 7);
}

TEST_F(FileBuiltins, BinaryFilesReadTheSaveAreaFirstAndNeverChangeShippedFiles) {
  Put(game_ / "shipped.bin", std::string("\x01\x02\x03", 3));
  double f = Call("file_bin_open", {"shipped.bin", 0}).real();
  EXPECT_EQ(Call("file_bin_size", {f}).real(), 3);
  EXPECT_EQ(Call("file_bin_read_byte", {f}).real(), 1);
  Call("file_bin_close", {f});

  // Read-write of a shipped file changes the save area's copy; the shipped file stays.
  f = Call("file_bin_open", {"shipped.bin", 2}).real();
  ASSERT_GT(f, 0);
  EXPECT_EQ(Call("file_bin_read_byte", {f}).real(), 1);
  // The read before this moved the position to 1, so the write replaces the second byte: 0x1FF &
  // 0xFF = 0xFF.
  Call("file_bin_write_byte", {f, 0x1FF});  // the low 8 bits
  Call("file_bin_seek", {f, 0});
  EXPECT_EQ(Call("file_bin_read_byte", {f}).real(), 1);
  EXPECT_EQ(Call("file_bin_read_byte", {f}).real(), 0xFF);
  EXPECT_EQ(Call("file_bin_position", {f}).real(), 2);
  Call("file_bin_close", {f});
  EXPECT_EQ(Get(game_ / "shipped.bin"), std::string("\x01\x02\x03", 3));
  // The third byte survives, so mode 2 starts from a full copy of the shipped file and does not
  // empty it.
  EXPECT_EQ(Get(save_ / "shipped.bin"), std::string("\x01\xFF\x03", 3));

  // From now on the save area's copy is the one read.
  f = Call("file_bin_open", {"shipped.bin", 0}).real();
  // Position 1 is where the two copies differ: 0xFF in the save area, 2 in the shipped file.
  Call("file_bin_seek", {f, 1});
  EXPECT_EQ(Call("file_bin_read_byte", {f}).real(), 0xFF);
  Call("file_bin_close", {f});

  // Write mode empties a file in the save area and creates its folders.
  f = Call("file_bin_open", {"deep/new.bin", 1}).real();
  Call("file_bin_write_byte", {f, 65});
  EXPECT_EQ(Call("file_bin_size", {f}).real(), 1);
  // Rewriting drops the first byte and puts the position back to 0, so the file ends as "B" and
  // not as "AB".
  Call("file_bin_rewrite", {f});
  Call("file_bin_write_byte", {f, 66});
  Call("file_bin_close", {f});
  EXPECT_EQ(Get(save_ / "deep" / "new.bin"), "B");
}

TEST_F(FileBuiltins, BinaryReadsPastTheEndOrFromWriteSlotsFail) {
  Put(game_ / "one.bin", "A");
  double f = Call("file_bin_open", {"one.bin", 0}).real();
  EXPECT_EQ(Call("file_bin_read_byte", {f}).real(), 65);
  Error_ResetState();
  // 0 is also a valid byte, so only the error tells a failed read from a real zero.
  EXPECT_EQ(Call("file_bin_read_byte", {f}).real(), 0);
  EXPECT_NE(LastError().find("Error reading byte."), std::string::npos);
  // A negative position must not lead back to the valid byte at 0.
  Call("file_bin_seek", {f, -5});
  Error_ResetState();
  EXPECT_EQ(Call("file_bin_read_byte", {f}).real(), 0);
  EXPECT_NE(LastError().find("Error reading byte."), std::string::npos);
  // Writes to a reading slot do nothing and report nothing.
  Error_ResetState();
  // This differs from a write to an unopened slot, which reports "File is not opened."
  Call("file_bin_write_byte", {f, 1});
  EXPECT_EQ(LastError(), "");
  Call("file_bin_close", {f});

  // Mode 1 only writes; a slot that both reads and writes needs mode 2.
  double w = Call("file_bin_open", {"w.bin", 1}).real();
  Error_ResetState();
  EXPECT_EQ(Call("file_bin_read_byte", {w}).real(), 0);
  EXPECT_NE(LastError().find("Error reading byte."), std::string::npos);
}

TEST_F(FileBuiltins, BadSlotNumbersReportTheirErrors) {
  // Binary slots, text slots and the single file each word their errors in their own way, so the
  // messages must stay exact. 1e300 fits no int, so the range has to hold for numbers far beyond
  // the table too.
  struct Case {
    const char* routine;
    std::vector<Val> args;
    const char* message;
  } cases[] = {
      {"file_bin_close", {0}, "Trying to close unopened file."},
      {"file_bin_close", {99}, "Trying to close unopened file."},
      {"file_bin_rewrite", {-3}, "Trying to rewrite unopened file."},
      {"file_bin_position", {5}, "File is not opened."},
      {"file_bin_size", {1e300}, "File is not opened."},
      {"file_bin_seek", {32, 0}, "File is not opened."},
      {"file_bin_read_byte", {3}, "File is not opened."},
      {"file_bin_write_byte", {3, 1}, "File is not opened."},
      {"file_text_close", {0}, "Trying to close unexisting text file."},
      {"file_text_close", {32}, "Trying to close unexisting text file."},
      {"file_text_read_string", {4}, "File is not opened for reading."},
      {"file_text_eof", {0}, "File is not opened for reading."},
      {"file_text_write_string", {4, "x"}, "File not opened for writing."},
      {"file_text_writeln", {-1}, "File not opened for writing."},
      {"file_eof", {}, "File is not opened for reading."},
      {"file_read_string", {}, "File not opened for reading."},
      {"file_write_string", {"x"}, "File not opened for writing."},
  };
  for (const Case& c : cases) {
    Error_ResetState();
    Call(c.routine, c.args);
    // The full stop matters in this search: "File is not opened." does not match "File is not
    // opened for reading."
    EXPECT_NE(LastError().find(c.message), std::string::npos) << c.routine << ": " << LastError();
  }
  // Closing a free text slot in range does nothing.
  Error_ResetState();
  // Slot 5 lies inside the table but holds nothing, while 0 and 32 above lie outside it and are
  // errors.
  Call("file_text_close", {5});
  EXPECT_EQ(LastError(), "");
}

TEST_F(FileBuiltins, TextReadsStopAtLineEndsUntilReadlnPassesThem) {
  double f = Call("file_text_open_from_string", {"ab\r\ncd"}).real();
  // The text tables start empty in each test, so the first file opened gets slot 1.
  ASSERT_EQ(f, 1);
  EXPECT_EQ(Call("file_text_read_string", {f}).text(), "ab");
  // After "ab" the position rests on the line end. Further string reads return "" and do not move,
  // so a loop that never calls readln would stay on this line.
  EXPECT_EQ(Call("file_text_eoln", {f}).real(), 1);
  EXPECT_EQ(Call("file_text_read_string", {f}).text(), "");
  EXPECT_EQ(Call("file_text_read_string", {f}).text(), "");
  // readln returns what is left of the line together with its end. Here only the line end is left,
  // and it comes back as it was stored.
  EXPECT_EQ(Call("file_text_readln", {f}).text(), "\r\n");
  EXPECT_EQ(Call("file_text_read_string", {f}).text(), "cd");
  // The end is seen as soon as the last character is taken, without a failed read first.
  EXPECT_EQ(Call("file_text_eof", {f}).real(), 1);
  // At the end every read gives the end marker.
  EXPECT_EQ(Call("file_text_read_string", {f}).text(), "\xFF");
  Call("file_text_close", {f});

  f = Call("file_text_open_from_string", {"1.5 -2e3\nlast"}).real();
  EXPECT_EQ(Call("file_text_read_real", {f}).real(), 1.5);
  // The space between the numbers is skipped, and -2e3 is read with its exponent. The read stops
  // before the line feed, which readln then returns alone.
  EXPECT_EQ(Call("file_text_read_real", {f}).real(), -2000);
  EXPECT_EQ(Call("file_text_readln", {f}).text(), "\n");
  // The last line has no line end, so readln returns the bare text; the call after it gives the
  // end marker.
  EXPECT_EQ(Call("file_text_readln", {f}).text(), "last");
  EXPECT_EQ(Call("file_text_readln", {f}).text(), "\xFF");
}

TEST_F(FileBuiltins, TextFilesReadFromEitherPlaceAndSkipTheByteOrderMark) {
  // The first three bytes are the UTF-8 byte order mark. The last escape ends at 'h' because that
  // is no hex digit; a text starting with a to f would be swallowed by it.
  Put(game_ / "shipped.txt", "\xEF\xBB\xBFhello");
  double f = Call("file_text_open_read", {"shipped.txt"}).real();
  EXPECT_EQ(Call("file_text_read_string", {f}).text(), "hello");
  Call("file_text_close", {f});

  // These failures are read from the console log, so the capture has to begin before the calls.
  CaptureConsole log(&Core_GeneralLog());
  EXPECT_EQ(Call("file_text_open_read", {"missing.txt"}).real(), -1);
  EXPECT_EQ(Call("file_text_open_read", {3}).real(), -1);
  EXPECT_NE(log.text.find("ERROR!!! :: Failed to open file: missing.txt\n"), std::string::npos);
  EXPECT_NE(log.text.find("ERROR!!! :: wrong type for filename\n"), std::string::npos);
}

TEST_F(FileBuiltins, TextWritesUseWindowsLineEndsAndNumberForms) {
  double f = Call("file_text_open_write", {"out.txt"}).real();
  Call("file_text_write_string", {f, "a"});
  Call("file_text_write_real", {f, 0.1});
  Call("file_text_write_real", {f, 1234567.0});
  Call("file_text_writeln", {f});
  Call("file_text_write_string", {f, "two\nlines"});
  Call("file_text_close", {f});
  // A real is written with six significant digits and a space after it, so 1234567 becomes
  // "1.23457e+06 ". A line feed inside a written string also turns into a Windows line end.
  EXPECT_EQ(Get(save_ / "out.txt"), "a0.1 1.23457e+06 \r\ntwo\r\nlines");

  Call("file_open_write", {"old.txt"});
  Call("file_write_real", {0.1});
  Call("file_writeln");
  Call("file_write_string", {"x y"});
  Call("file_writeln");
  Call("file_write_real", {-2.5});
  Call("file_close");
  // The single-file interface pads a real to ten characters with four decimals and adds no space
  // after it: four blanks and "0.1000", three blanks and "-2.5000".
  EXPECT_EQ(Get(save_ / "old.txt"), "    0.1000\r\nx y\r\n   -2.5000");

  Call("file_open_read", {"old.txt"});
  // The padding in front of the number is skipped when it is read back.
  EXPECT_EQ(Call("file_read_real").real(), 0.1);
  // The file holds "\r\n" here, yet this readln returns "\n" alone, unlike file_text_readln on a
  // string above.
  EXPECT_EQ(Call("file_readln").text(), "\n");
  EXPECT_EQ(Call("file_read_string").text(), "x y");
  EXPECT_EQ(Call("file_eof").real(), 0);
  EXPECT_EQ(Call("file_read_real").real(), -2.5);
  EXPECT_EQ(Call("file_eof").real(), 1);
  EXPECT_EQ(Call("file_read_string").text(), "\xFF");
  Call("file_close");

  // Appending adds to the end.
  Call("file_open_append", {"old.txt"});
  Call("file_write_string", {"!"});
  Call("file_close");
  EXPECT_EQ(Get(save_ / "old.txt"), "    0.1000\r\nx y\r\n   -2.5000!");
}

TEST_F(FileBuiltins, AppendingToAShippedFileExtendsItsCopyInTheSaveArea) {
  // The log folder exists only beside the game, so appending has to create it in the save area and
  // copy the shipped text there before adding to it.
  Put(game_ / "log" / "notes.txt", "shipped\r\n");
  double f = Call("file_text_open_append", {"log/notes.txt"}).real();
  ASSERT_GT(f, 0);
  Call("file_text_write_string", {f, "added"});
  Call("file_text_close", {f});
  EXPECT_EQ(Get(save_ / "log" / "notes.txt"), "shipped\r\nadded");
  EXPECT_EQ(Get(game_ / "log" / "notes.txt"), "shipped\r\n");
}

TEST_F(FileBuiltins, NamesOutsideThePlacesAreRefused) {
  // The file is planted exactly where "../../outside.txt" leads from the game folder, so the -1
  // means the name was refused and not that nothing was there.
  Put(game_.parent_path().parent_path() / "outside.txt", "secret");
  EXPECT_EQ(Call("file_text_open_read", {"../../outside.txt"}).real(), -1);
  EXPECT_EQ(Call("file_text_open_write", {"/etc/qv_never.txt"}).real(), -1);
  EXPECT_EQ(Call("file_bin_open", {"/etc/qv_never.bin", 1}).real(), -1);
  EXPECT_FALSE(Exists("/etc/qv_never.txt"));
}

}  // namespace
