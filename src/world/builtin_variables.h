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

// A sprite's size and origin, for sprite_width, sprite_height, sprite_xoffset, sprite_yoffset.
struct BuiltinSpriteInfo {
  int32_t width = 0, height = 0;
  int32_t xorigin = 0, yorigin = 0;
};

// What the variables read of areas that keep their own state: resources, the frame driver and
// step, the action library and input. Entries left null answer 0 (the asynchronous map -1, a
// sprite or background that does not exist) and ignore writes; the owners fill theirs at
// start-up.
struct BuiltinVariableSources {
  // Resources.
  bool (*spriteInfo)(int32_t sprite, BuiltinSpriteInfo* out);  // false: no such sprite
  bool (*backgroundSize)(int32_t background, int32_t* width, int32_t* height);
  // Frame driver and step.
  double (*fpsReal)();     // measured frame rate (the profiler's)
  int32_t (*asyncLoad)();   // map of the asynchronous event being run, -1 outside one
  bool (*actionRelative)(); // the action library's relative flag
  // Input of device 0.
  double (*mouseX)();
  double (*mouseY)();
  int32_t (*mouseButton)();
  void (*setMouseButton)(int32_t button);
  int32_t (*mouseLastButton)();
  void (*setMouseLastButton)(int32_t button);
  int32_t (*currentKey)();
  void (*setCurrentKey)(int32_t key);
  int32_t (*lastKey)();
  void (*setLastKey)(int32_t key);
  uint16_t (*lastChar)();
  void (*setLastChar)(uint16_t character);
  const char* (*keyboardString)();
  void (*setKeyboardString)(const char* text);
  // Registers os_type, os_device, os_version, os_browser, browser_width and browser_height; runs
  // last in the general registration.
  void (*registerOsVariables)();
};

// Copies the table; null clears every entry.
void Variable_SetSources(const BuiltinVariableSources* sources);
const BuiltinVariableSources& Variable_Sources();
