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
      if (a != o.name) continue;
      // An option at the end without its value is ignored.
      if (i + 1 < args.size()) c.*o.field = args[++i];
      matched = true;
      break;
    }
    if (matched) continue;
    for (const FlagOption& o : kFlagOptions)
      if (a == o.name) c.*o.field = true;
  }
  return c;
}
