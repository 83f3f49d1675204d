// The built-in variables: the names that scripts read and write as variables (the running
// script's arguments, the current room with its backgrounds and views, score, lives and health,
// input, clocks, the event being run, error state, and the properties of the instance that runs
// the code). Each is a getter and, when writable, a setter in the core's built-in table; a
// variable's id is its position, so the registration order is part of the game-data contract.
//
// Conversions every setter uses (the value's real part, whatever its kind):
//   single         stored as a 32-bit float
//   rounded        nearest integer, halves to even
//   rounded flag   true when the rounded value is 1 or more
//   nonzero flag   true when the value, made single and rounded, is not 0 (negatives are true)
//   half flag      true when the unrounded value is 0.5 or more
// Indexed variables address element 0 for an index outside their range (and for a plain
// access, index -1).
#pragma once

#include <cstdint>

// Clears the core's built-in variable table, then registers the instance variables and the
// general variables, in that order. Run_EarlyInit calls it once.
void Variable_RegisterAllBuiltIns();
void Variable_RegisterInstanceBuiltIns();
void Variable_RegisterGlobalBuiltIns();

// What the variables read of areas that are not built yet or sit above the world: the profiler's
// measured frame rate, the asynchronous event's map, the action library's relative flag and the
// platform variables. Entries left null answer 0 (async_load -1); the owners fill theirs at
// start-up.
struct BuiltinVariableSources {
  double (*fpsReal)();
  int32_t (*asyncLoad)();    // map of the asynchronous event being run, -1 outside one
  bool (*actionRelative)();  // the action library's relative flag
  // Registers os_type, os_device, os_version, os_browser, browser_width and browser_height; runs
  // last in the general registration.
  void (*registerOsVariables)();
};

// Copies the table; null clears every entry.
void Variable_SetSources(const BuiltinVariableSources* sources);
const BuiltinVariableSources& Variable_Sources();
