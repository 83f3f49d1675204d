// A game whose scripts work on texts: built a character at a time, copied into a second local and
// changed, sliced, passed to scripts that change their argument, kept in a ds_list, a ds_map and
// arrays and then changed at the source, compared, measured with a character of two bytes. The
// runner prints the same answers on the virtual machine and on the tree interpreter ("-oldexec"):
// every holder keeps the text it was given.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

constexpr char kCreate[] =
    "var s, t, u, w, i, l, m, a, b;"
    "show_debug_message(\"begin\");"
    "s = \"\"; for (i = 0; i < 5; i += 1) s += chr(97 + i);"
    "t = s; s += \"f\";"
    "show_debug_message(s + \"|\" + t);"
    "show_debug_message(string_length(s) * 10 + string_length(t));"
    "u = string_copy(s, 2, 3);"
    "show_debug_message(u + \"|\" + string_char_at(s, 6) + \"|\" + string(ord(string_char_at(t, 1))));"
    "show_debug_message(shout(t) + \"|\" + t);"
    "show_debug_message(count_of(\"banana\", \"a\") * 10 + count_of(t + t, \"c\"));"
    "l = ds_list_create(); ds_list_add(l, s); ds_list_add(l, t);"
    "s = string_upper(s); t += \"?\";"
    "show_debug_message(ds_list_find_value(l, 0) + \"|\" + ds_list_find_value(l, 1) + \"|\" + s + \"|\" + t);"
    "m = ds_map_create(); ds_map_add(m, u, t); u += \"e\";"
    "show_debug_message(ds_map_find_value(m, string_copy(\"abcd\", 2, 3)) + \"|\" + u);"
    "a[0] = t; a[1] = u; b = a; b[0] += \"z\";"
    "show_debug_message(a[0] + \"|\" + b[0] + \"|\" + b[1]);"
    "w = \"h\" + chr(233) + \"llo\";"
    "show_debug_message(string_length(w) * 100 + string_byte_length(w) * 10 + string_pos(\"llo\", w));"
    "show_debug_message(string_copy(w, 2, 2) + \"|\" + string_char_at(w, 3) + \"|\" + string_repeat(\"ab\", 3));"
    "show_debug_message((t == \"abcde?\") + (s < t) * 2 + (u != \"bcde\") * 4 + (string_char_at(w, 2) == chr(233)) * 8);"
    "show_debug_message(\"end\"); game_end();";

constexpr char kExpected[] =
    "begin\n"
    "abcdef|abcde\n"
    "65\n"
    "bcd|f|97\n"
    "abcde!|abcde\n"
    "32\n"
    "abcdef|abcde|ABCDEF|abcde?\n"
    "abcde?|bcde\n"
    "abcde?|abcde?z|bcde\n"
    "563\n"
    "\xC3\xA9l|l|ababab\n"
    "11\n"
    "end\n";

void WriteGame(const std::string& path) {
  qvpack::GameData g = qvtest::ControllerGame("Texts");
  qvpack::Script shout;  // changes its own argument: the caller's text stays
  shout.name = "shout";
  shout.source = "argument0 += \"!\"; return argument0;";
  qvpack::Script countOf;  // a character at a time through a text passed in
  countOf.name = "count_of";
  countOf.source =
      "var n, i; n = 0;"
      "for (i = 1; i <= string_length(argument0); i += 1) if (string_char_at(argument0, i) == argument1) n += 1;"
      "return n;";
  g.scripts = {shout, countOf};
  qvtest::On(&g.objects[0], 0, 0, kCreate);
  qvtest::WriteGameFile(g, path);
}

TEST(SharedTextsRun, EveryHolderKeepsItsTextOnBothEngines) {
  WriteGame("texts.win");
  for (const char* mode : {"", "-oldexec"}) {
    std::vector<std::string> args{kRunner, "-game", "texts.win"};
    if (*mode) args.push_back(mode);
    qvtest::RunResult r = qvtest::RunProgram(args);
    EXPECT_EQ(r.exitCode, 0) << mode << r.output;
    EXPECT_EQ(qvtest::PrintedBetweenBeginAndEnd(r.output), kExpected) << mode;
  }
}

}  // namespace
