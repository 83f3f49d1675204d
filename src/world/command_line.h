// The runner's command-line options. Options with a value take the next argument; unknown
// options are ignored, so a launcher may pass its own.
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
};

// `args` excludes the program name.
CommandLine CommandLine_Parse(const std::vector<std::string>& args);
