// The QV_ environment seams that let tests drive the runner without a person. They are read
// here and nowhere else, once, on first use; a build without QV_TEST_SEAMS reads none.
#pragma once

#include <cstdint>
#include <string>

struct TestSeams {
  bool virtualClock = false;         // QV_VIRTUAL_CLOCK=1: waits advance the clock, never sleep
  int32_t stopAfterFrames = -1;      // QV_STOP_AFTER_FRAMES: end the run after N frames (-1 off)
  bool hasDialogAnswers = false;     // QV_DIALOG_ANSWERS set (even to the empty text)
  std::string dialogAnswers;         //   scripted answers for dialogs
  std::string broadcastAddress;      // QV_BROADCAST_ADDR: address for LAN broadcasts ("" default)
  bool hasRandomSeed = false;        // QV_RANDOM_SEED set
  int32_t randomSeed = 0;            //   the seed `randomize` uses instead of the clock
  std::string stateDump;             // QV_STATE_DUMP: file the runner writes its state to ("" off)
  int32_t debuggerPort = -1;         // QV_DEBUGGER_PORT: the remote debugger's port (-1: 6502)
  std::string inputScript;           // QV_INPUT_SCRIPT: file of scripted window input ("" off)
  std::string debugFormText;         // QV_DEBUG_FORM_TEXT: file the debug form's windows' text goes to
  int32_t roundSeconds = -1;         // QV_ROUND_SECONDS: a game round's timer starts here (-1: the game's own)
  std::string formKinds;             // QV_FORM_KINDS: file the script machine names the instruction kinds it translates to

  // True when any seam is in force (message boxes then never block).
  bool AnySet() const;
};

// The seams of this process, read from the environment on the first call.
const TestSeams& TestSeams_Get();

#ifdef QV_TEST_SEAMS
// Unit tests adjust the seams in place instead of re-running with another environment.
TestSeams& TestSeams_ForTest();
// Parses an environment image (for tests of the parsing itself).
TestSeams TestSeams_Parse(const char* (*lookup)(const char* name));
#endif
