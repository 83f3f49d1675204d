// Scripted input of the QV_INPUT_SCRIPT test seam: a file of lines, each a wait or an action,
// played as the frames go by. Actions become the window's own messages (posted to its queue and
// read by its procedure like a person's keys and clicks); waits are conditions on what the run
// shows (its room, a game global, a number of frames), so that processes playing together order
// themselves by what they see rather than by frame counts. The format is in docs/world.md.
// A build without the test seams plays nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#ifdef QV_TEST_SEAMS
struct InputScriptStep {
  enum class Kind { WaitRoom, WaitGlobal, WaitInstance, WaitFile, WaitFrames, KeyDown, KeyUp, Move, Wheel, Screenshot, Quit };
  enum class Compare { Eq, Ne, Lt, Le, Gt, Ge };
  Kind kind = Kind::WaitFrames;
  int32_t line = 0;      // line of the file, for the log
  std::string text;      // the line as written
  std::string name;      // room, global, instance variable or file; the screenshot's file
  std::string object;    // the object whose instance a variable is read on
  int32_t instance = 0;  // which of the object's instances, in the order they were made
  int32_t row = -1, column = -1;  // element of an array variable (-1: the whole value)
  Compare compare = Compare::Eq;
  bool valueIsText = false;
  double number = 0;     // the value compared with, or the frames to wait
  std::string value;
  int32_t key = 0;       // virtual-key code; mouse buttons as their own codes (1 left, 2 right, 4 middle)
  int64_t keyParam = 0;  // the key message's lParam (which Shift, Ctrl or Alt)
  int32_t x = 0, y = 0;  // pointer, window client pixels; the wheel's direction in x (1 up, -1 down)
};

// What a script may name, checked while parsing (a null check accepts every name).
struct InputScriptNames {
  bool (*roomExists)(const char* name) = nullptr;
  bool (*objectExists)(const char* name) = nullptr;
};

// Parses a whole script. False with "line N: why" in *error for the first bad line, and then
// nothing is kept.
bool InputScript_Parse(const std::string& text, std::vector<InputScriptStep>* steps, std::string* error,
                       const InputScriptNames& checks = {});

// Reads the seam's file once the game data is loaded. False (the error logged, nothing to play)
// when the file cannot be read or holds a bad line; true when there is no seam.
bool InputScript_Load();
// After every frame of the main loop: acts on the lines whose turn it is.
void InputScript_Frame();
#else
inline bool InputScript_Load() { return true; }
inline void InputScript_Frame() {}
#endif
