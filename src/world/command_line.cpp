/*
 * Turns the program's arguments into a CommandLine by looking each word up in two tables: options
 * that store the next argument, and options that set a bool. Each row pairs the option's text with
 * a pointer to the member it fills, so a new option needs a field and a row, and its line in the
 * usage text has to be added by hand. Words in neither table ask for help or are filed, in their
 * given order, as unknown options or other words.
 */
#include "world/command_line.h"

#include <cstddef>

namespace {

struct ValueOption {
  const char* name;
  std::string CommandLine::*field;
};
struct FlagOption {
  const char* name;
  bool CommandLine::*field;
};

constexpr ValueOption kValueOptions[] = {
    {"-game", &CommandLine::game},         {"-output", &CommandLine::output},
    {"-debugoutput", &CommandLine::debugOutput}, {"-record", &CommandLine::record},
    {"-playback", &CommandLine::playback},
};
constexpr FlagOption kFlagOptions[] = {
    {"-inawindow", &CommandLine::inAWindow}, {"-steam", &CommandLine::steam},
    {"-oldexec", &CommandLine::oldExec},     {"-noerrors", &CommandLine::noErrors},
    {"-noaudio", &CommandLine::noAudio},     {"-debug", &CommandLine::debug},
    {"-ext", &CommandLine::ext},             {"-trace", &CommandLine::trace},
    {"-software", &CommandLine::software},   {"-intel", &CommandLine::intel},
    {"-vanillaGFX", &CommandLine::vanillaGFX},
};

}  // namespace

CommandLine CommandLine_Parse(const std::vector<std::string>& args) {
  CommandLine c;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool matched = false;
    for (const ValueOption& o : kValueOptions) {
      // Names must match whole and in the same case. The next argument is taken whatever it looks
      // like: "-game -debug" stores "-debug" as the game and leaves debug false. A repeated option
      // keeps its last value.
      if (a != o.name) continue;
      // An option at the end without its value is ignored.
      if (i + 1 < args.size()) c.*o.field = args[++i];
      // Set even when the value is missing, so a trailing "-game" is not also filed as an unknown
      // option.
      matched = true;
      break;
    }
    if (matched) continue;
    for (const FlagOption& o : kFlagOptions) {
      if (a != o.name) continue;
      c.*o.field = true;
      matched = true;
    }
    if (matched) continue;
    // An empty argument has no first character, so emptiness is tested before a[0] and the word
    // joins otherWords. A lone "-" goes to unknownOptions.
    if (a == "-h" || a == "--help")
      c.help = true;
    else
      (!a.empty() && a[0] == '-' ? c.unknownOptions : c.otherWords).push_back(a);
  }
  return c;
}

const char* CommandLine_Usage() {
  return "usage: quorvex [-game FILE] [options] [words for the game]\n"
         "Runs a game-data file: FILE, else data.win beside quorvex, else one chosen in a dialog.\n"
         "\n"
         "  -game FILE         the game-data file to run\n"
         "  -output FILE       the general log goes to FILE\n"
         "  -debugoutput FILE  debug messages go to FILE\n"
         "  -record FILE       record the run's input to FILE\n"
         "  -playback FILE     play a recorded input back\n"
         "  -inawindow         a window even when the game asks for the full screen\n"
         "  -oldexec           code written as text runs on the tree interpreter\n"
         "  -noerrors          run-time errors are logged, never shown in a dialog\n"
         "  -noaudio           open no sound device\n"
         "  -debug             the profiler bars and the debug form\n"
         "  -ext               calls to outside libraries all answer 0\n"
         "  -steam             start the store platform's library\n"
         "  -trace             log every script the machine runs\n"
         "  -software, -intel, -vanillaGFX   graphics device switches\n"
         "  -h, --help         this text\n"
         "\n"
         "Other words are passed to the game (parameter_count, parameter_string).\n"
         "docs/guide/quick-start.md shows how to make a game.\n";
}
