// A game whose scripts reach every kind of operation the script machine has (moves, operators,
// branches, switch, variables of every scope, elements, calls, with), run by the real runner on
// the virtual machine and on the tree interpreter ("-oldexec"): both print the answers worked
// out below by hand, so the machine's fast forms cannot drift from the interpreter.
//
// The game's code is text in tests/e2e/data/script_kinds: every file under scripts/ is a script
// named by the file, each case one line `show("label", value);`. A new case is that line there
// and its answer in kAnswers here, at the same place in the order. The cases whose answers
// differ between the engines by design are in cases_differ, run last, answered in kDifferences.
// qv-test-link: script
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "qvpack/model.h"
#include "script/vm_translated.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";
const fs::path kSource = fs::path(QV_SOURCE_DIR) / "tests/e2e/data/script_kinds";

// What the cases print, in order, on both engines. An error a built-in reports (and the code
// goes on past) reads "error: <its message>".
const char* const kAnswers[] = {
    // values
    "const: 42", "const_hex_frac: 255.50", "move_copy: 7", "add_ll: 9", "add_lk: 7.50",
    "add_kl: 7.25", "sub_ll: -5", "sub_kl: 3", "mul_lk: 21", "div_ll: 3.50", "div_third: 0.33",
    "idiv: 3", "idiv_neg: -3", "mod_ll: 1", "mod_neg: -1", "mod_frac: 1.50", "arith_kl: 31",
    "bits_kl: 25", "self_operands: 14 3 3 3.50", "precedence: 2", "assign_ops: 6", "assign_bits: 7",
    "and: 3", "or: 15", "xor: 5", "shl: 128", "shr: -4", "bit_not: -8", "bits_of_const: 5",
    "neg: -7", "neg_neg: 7", "not: 0", "not_zero: 1",
    // 2^32 and past: reals, printed with decimals; bitwise operands saturate to 32 bits
    "big_add: 4294967303.00", "big_mul: 12884901888.00", "big_sub: -4294967296.00", "big_mod: 2",
    "big_cmp: 1", "big_shr: 1073741823", "int_past_32_bits: 2147483648.00",
    "int_product: 4900000000.00", "big_sum_in_local: 8388608", "int_ops: 30", "int_mod: 1",
    "int_shift_count: 2", "int_with_long: 4294967303.00 30064771072.00", "join: abcd",
    "join_k: ab!", "join_k_left: <cd", "join_self: abx", "repeat: cdcdcd", "repeat_local: cdcd",
    "repeat_zero: []", "join_loop: 01234", "kind_changes_in_loop: 02two6", "to_string: 70.50",
    "to_real: 5", "truth_as_number: 2", "is_kinds: 101", "texts_held: abc|cde|efg|xyabab4",
    // branches
    "compare_ll: 110010", "compare_kl: 1011", "compare_text: 11110", "if: then", "if_else: else",
    "if_then: bare", "while: 12", "do_until: 3", "do_continue: 4", "for: 6 6", "for_down: 22",
    "repeat: 8", "repeat_nested: 6", "repeat_none: 0", "repeat_break: 2", "while_true: 5",
    "logic: 11001", "logic_words: 0100", "logic_one_level: 01", "no_short_circuit: 2",
    "if_joined: 20", "nan: NaN", "nan_order: 0000", "nan_if: false", "nan_branches: bdeu",
    "self_loop: 295", "global_loop: 30", "long_loop: 49995000", "truth_loop: 6867",
    "chain_loop: 6 295 ababab",
    // switch
    "switch_dense: abcd-", "switch_sparse: m..z.t.", "switch_fraction: between", "switch_big: big",
    "switch_text: GS?E", "switch_default_mid: 1d3d3", "switch_no_default: none", "switch_fall: 123",
    "switch_computed_case: abc", "switch_continue: x1y2x4y5", "switch_break_in_loop: 4",
    "switch_nested_continue: 02", "switch_on_call: three",
    "switch_loop_form: 13768",
    // variables
    "local: 3", "self: 8", "global: 20", "globalvar: 6", "globalvar_shared: 4", "inst_var: 8",
    "inst_var_op: 9", "inst_builtin: 110", "obj_var: 50", "obj_write: 70", "by_id: 50",
    "builtin_self: 11", "builtin_write: 15", "motion: -2", "image_angle: 135", "id: 1",
    "object_index: 0", "unset: 1", "unset_global: 0", "other_in_with: 54",
    "self_vars_loop: 100", "global_vars_loop: 1225", "builtin_loop: 10", "self_array_loop: 55",
    "fresh_local_loop: 105",
    "inst_vars_loop: 100", "inst_walk_loop: 195", "other_vars_loop: 1225", "op_writes_loop: -132",
    "inst_array_loop: 809", "by_id_loop: 191", "inst_builtin_loop: 45", "other_builtin_loop: 6",
    // arrays
    "local_1d: 30", "local_len: 5", "grow: 10 0", "copy_on_write: 0 100",
    "owner_writes_in_place: 6 6", "local_2d: 9", "2d_size: 3 3 2", "2d_loops: 138",
    "2d_grid_loop: 14 30", "element_step: 18", "element_text: tu", "row_zero: same", "self_1d: 8",
    "script_index: 3", "script_store: 50", "self_2d: 8", "inst_element: far3",
    "copy_on_write_self: 1 40 -1 4", "array_argument: 56", "is_array: 10", "heap_order: 23680",
    "2d_columns: 96",
    // calls
    "math_one: 8.50", "math_reals: 1034", "round_to_even: 6", "text_in_out: ABell4", "text_pos: 3",
    "ds_element: 63", "ds_in_test: 2", "ds_effect: 0", "ds_map: v", "ds_queue_loop: 30",
    "ds_grid: 15", "text_call_loop: olleh", "call_loop: 475", "call_text_loop: 9",
    "call_drop_loop: 96", "form_calls: 100 12", "script_args: 5", "script_count: 10",
    "script_missing_arg: 7", "recursion: 720", "recursion_two: 55", "early_exit: 10", "arg_scan: 7 -1", "text_argument: 2a0x", "args_by_index: 314 302",
    "nested_calls: 9", "script_own_locals: 6 5", "script_loop: 84", "value_script_loop: 32", "frames_loop: 34050075",
    // with
    "with_object: 6", "with_one: 5", "with_all: 5", "with_other: back", "with_nested: 210",
    "with_self: 9", "with_noone: 3", "with_break: 1", "with_continue: 4", "with_exit: 1",
    "with_nested_exit: 1", "with_return: 20 -1", "with_destroy: 2 1 0", "with_loop: 48",
    // the translated form's rarer kinds
    "form_steps: 1243", "form_int_neg: -50", "form_local_2d: -50 7", "form_self_2d: 3104",
    "form_inst_op: 10",
    // errors the code goes on past
    "error: Cannot apply sqrt to negative number.", "after_sqrt: 0",
    "error: Error in function arccos().", "after_arccos: 1",
    "error: string_copy(bcd, 9, 1): Index is out of bounds",
    "error: string_copy(cde, 9, 1): Index is out of bounds", "after_copy: []",
};

// The cases that print differently by design, last in the run: the machine's comparisons use
// the comparison epsilon and its truth test is x > 0.5 (so NaN is neither equal nor unequal, and
// !NaN is 1), where the interpreter compares exactly (NaN is unequal to everything, !NaN is 0);
// the machine's bitwise results are 32-bit integers, which wrap and divide whole, where the
// interpreter has reals; a script that ends without return gives 0 on the machine and, on the
// interpreter, the value its last statement left (here x = x with x 5).
struct Difference {
  const char* machine;
  const char* tree;
};
const Difference kDifferences[] = {
    {"nan_equality: 001", "nan_equality: 010"},
    {"epsilon: 1001", "epsilon: 0110"},
    {"int_wrap: 605032704 -2147413649", "int_wrap: 4900000000.00 2147553647.00"},
    {"int_divide: 35000", "int_divide: 35000.50"},
    {"no_return: 0", "no_return: 5"},
};

// Every script file of the folder becomes a script of that name; the controller's step runs the
// cases once, after three items (hp 1, 2, 3) and a lone instance are in the room.
void WriteGame(const std::string& path) {
  qvpack::GameData g = qvtest::ControllerGame("Script Kinds");
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(kSource / "scripts")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    qvpack::Script s;
    s.name = f.stem().string();
    s.source = qvtest::ReadTextFile(f.string());
    g.scripts.push_back(s);
  }
  g.objects.resize(3);
  g.objects[1].name = "obj_item";
  g.objects[2].name = "obj_lone";
  qvtest::On(&g.objects[0], 3, 0, qvtest::ReadTextFile((kSource / "ctl_step.qvs").string()));
  qvtest::On(&g.objects[1], 0, 0, qvtest::ReadTextFile((kSource / "item_create.qvs").string()));
  std::vector<qvpack::RoomInstance>& placed = g.rooms[0].instances;
  placed[0].x = 5;
  placed[0].y = 6;
  for (int i = 0; i < 4; ++i) {
    qvpack::RoomInstance p;
    p.id = 100002 + i;
    p.object = i < 3 ? 1 : 2;
    p.x = i < 3 ? 10 * (i + 1) : 50;
    p.y = i < 3 ? 0 : 60;
    placed.push_back(p);
  }
  qvtest::WriteGameFile(g, path);
}

// The answers among what a run printed: the cases' "label: value" lines, and for each error
// report its message as "error: <message>" (the reports' other lines differ between engines by
// design: the machine adds the code's place and the instance's variables).
std::vector<std::string> Answers(const std::string& output) {
  static const std::regex kCase("^[a-z0-9_]+: .*");
  std::istringstream in(output);
  std::vector<std::string> answers;
  bool begun = false;
  for (std::string line; std::getline(in, line) && !(begun && line == "end");) {
    if (!begun) {
      begun = line == "begin";
    } else if (line == "ERROR in") {
      while (std::getline(in, line) && line.rfind("for object ", 0) != 0) {
      }
      while (std::getline(in, line) && line.empty()) {
      }
      answers.push_back("error: " + line);
    } else if (std::regex_match(line, kCase)) {
      answers.push_back(line);
    }
  }
  return answers;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& l : lines) joined += l + "\n";
  return joined;
}

TEST(ScriptKindsRun, EveryKindOfOperationAnswersTheSameOnBothEngines) {
  const std::string game = "script_kinds_" + std::to_string(getpid()) + ".win";
  WriteGame(game);
  std::vector<std::string> machineExpected(std::begin(kAnswers), std::end(kAnswers));
  std::vector<std::string> treeExpected = machineExpected;
  for (const Difference& d : kDifferences) {
    machineExpected.push_back(d.machine);
    treeExpected.push_back(d.tree);
  }
  // The machine's run also names every kind of instruction its translations made.
  const std::string kinds = "script_kinds_" + std::to_string(getpid()) + ".kinds";
  fs::remove(kinds);
  setenv("QV_FORM_KINDS", kinds.c_str(), 1);
  const qvtest::RunResult machine = qvtest::RunProgram({kRunner, "-game", game, "-noerrors"});
  unsetenv("QV_FORM_KINDS");
  const qvtest::RunResult tree = qvtest::RunProgram({kRunner, "-game", game, "-noerrors", "-oldexec"});
  fs::remove(game);
  EXPECT_EQ(machine.exitCode, 0) << machine.output;
  EXPECT_EQ(tree.exitCode, 0) << tree.output;
  const std::vector<std::string> machineAnswers = Answers(machine.output);
  const std::vector<std::string> treeAnswers = Answers(tree.output);
  // Compared as texts so that a failure shows the lines that differ (a run that stopped short
  // shows its output above, through its exit code).
  EXPECT_EQ(Lines(machineAnswers), Lines(machineExpected));
  EXPECT_EQ(Lines(treeAnswers), Lines(treeExpected));
  const size_t same = std::size(kAnswers);
  EXPECT_EQ(Lines({machineAnswers.begin(), machineAnswers.begin() + std::min(same, machineAnswers.size())}),
            Lines({treeAnswers.begin(), treeAnswers.begin() + std::min(same, treeAnswers.size())}));
  // So the answers above went through every kind of instruction the translation makes.
  std::set<std::string> made;
  {
    std::ifstream in(kinds);
    for (std::string line; std::getline(in, line);) made.insert(line);
  }
  fs::remove(kinds);
  // The code generator branches when a comparison holds only in `repeat` (count <= 0) and in a
  // switch's chain (==): the other such branches come from game data other tools made, which
  // the form's tests and the fuzz target run.
  static const std::set<std::string> kNotGenerated = {"JLT", "JLTK", "JLE", "JNE", "JNEK",
                                                      "JGE", "JGEK", "JGT", "JGTK"};
  std::string missing;
  for (int op = 0; op < VM_T_OPS; ++op)
    if (const std::string name = VM_TranslatedOpName(static_cast<uint8_t>(op));
        !made.contains(name) && !kNotGenerated.contains(name))
      missing += name + " ";
  EXPECT_EQ(missing, "") << "kinds of instruction no script of the game was translated to";
}

}  // namespace
