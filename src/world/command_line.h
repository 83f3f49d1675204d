// The runner's command-line options. Options with a value take the next argument; unknown
// options are ignored (the entry point only points them out), so a launcher may pass its own.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
  std::string game;
  std::string output;
  std::string debugOutput;
  bool inAWindow = false;
  bool steam = false;
  bool oldExec = false;
  bool noErrors = false;
  bool noAudio = false;
  bool debug = false;  // "-debug": the profiler bars
  bool ext = false;    // "-ext": every outside-library call yields 0
  bool trace = false;  // "-trace": the bytecode machine traces its calls
  // The graphics device's switches: software vertex processing, the manual-clear workarounds,
  // and no automatic adapter check.
  bool software = false, intel = false, vanillaGFX = false;
  std::string record, playback;  // input recording file, "-record" / "-playback"
  bool help = false;  // "-h", "--help": the usage text, and nothing run
  // Words that are no option of the runner (they stay for the game's parameter built-ins):
  // those starting with '-', and the others.
  std::vector<std::string> unknownOptions, otherWords;
};

// `args` excludes the program name.
CommandLine CommandLine_Parse(const std::vector<std::string>& args);
// The options and what each does, for "-h".
const char* CommandLine_Usage();
