// A switch's chain of compares taken as one step. The generator compiles `switch` to
//   dup.t; push <constant>; seq; bt clause   (once per case)
//   b default-or-end
// and the machine would run that one instruction at a time. At the chain's `dup` a table of the
// constant cases finds the clause the chain would reach for a value, and how many branches the
// chain would have counted on the way, so the branch count and the pump stay as they were.
//
// Only the exact pattern is taken (bytecode of game data may hold chains too): a case whose
// expression is no single constant push ends the table, which then hands on at that case's
// `dup` with the value still on the stack, as the chain would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VMBuffer;

// One constant case, in source order: its value as the push leaves it (stack type `type`: .d,
// .i, .l, .b or .s) and the clause its `bt` goes to.
struct VMSwitchCase {
  uint8_t type = 0;
  double real = 0;       // .d
  int64_t integer = 0;   // .i, .l, .b (a .b as pushed: any non-zero word is true)
  std::string text;      // .s (a missing text compares as the empty one)
  int32_t target = 0;
};

struct VMSwitchTable {
  uint8_t valueType = 0;  // the stack type of the switched value (the dup's)
  std::vector<VMSwitchCase> cases;
  // Where the chain goes when no case matches: the final `b`'s target (counted as one more
  // branch), or the offset after the last tabled `bt` when no `b` follows it.
  int32_t fallTarget = 0;
  int32_t fallBranches = 0;
  int32_t end = 0;  // the offset after the chain's last word that the table stands for

  // Searches, made once. A real value looks among the numeric cases (.d, .i, .l) when no case
  // is a .b: `numbers` holds each distinct case value (as a real) with the first case that has
  // it, sorted; `jump` (when the cases are dense whole numbers) the first case of each whole
  // number from jumpBase on, -1 for none. A text value looks in `texts`, sorted by bytes.
  bool searchNumbers = false;
  std::vector<std::pair<double, int32_t>> numbers;
  int64_t jumpBase = 0;
  std::vector<int32_t> jump;
  std::vector<std::pair<std::string, int32_t>> texts;
  // The first case (in source order) that is a text, and the first that is not; cases.size()
  // for none. A real meeting a text case first (or a text meeting a number) is an error of seq.
  int32_t firstText = 0;
  int32_t firstNumber = 0;
};

// The table of the chain starting at `offset` of verified code, or null when no constant case
// starts there. Reads the words as they were before any breakpoint was set.
std::shared_ptr<const VMSwitchTable> VM_RecogniseSwitch(const VMBuffer* code, int32_t offset);

struct VMSwitchOutcome {
  int32_t target = 0;    // where the chain goes on, the value still on the stack
  int32_t branches = 0;  // the branches it would have counted
  int32_t match = -1;    // the case it goes to (an index of `cases`), or -1 for the fall
};

// What the chain does for the value in `slot` (of the table's value type) under the comparison
// epsilon: false when a `seq` of the chain would report an error (the value is an array or
// malformed, or meets a case of the other kind first); the instructions must then run. The runs'
// switch and the translated form's SWITCH both look up through it.
bool VM_SwitchLookup(const VMSwitchTable& table, const uint8_t* slot, double epsilon, VMSwitchOutcome* out);
