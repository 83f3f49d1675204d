// Runs a built executable as a child process for process tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

struct RunResult {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string output; // standard output and standard error together
};

// Runs args[0] with the arguments that follow and captures its output. The child runs on the
// virtual clock and ends after a few frames unless the caller's environment says otherwise.
RunResult RunProgram(const std::vector<std::string>& args);

// A line the runner logs on its own whatever a game's scripts do: its window losing the focus to
// another test's window on the shared display raises a pause event.
inline bool IsRunnerOwnLine(std::string_view line) {
  static constexpr std::string_view kLines[] = {"OS has raised a pause event",
                                                "Pause event has been registered for this frame",
                                                "Pause event has been unregistered"};
  for (std::string_view own : kLines)
    if (line == own) return true;
  return false;
}

// The lines from one "begin" to the next "end" of a run's output (what its scripts printed, less
// the runner's own lines), or "<not printed>" and the whole output.
inline std::string PrintedBetweenBeginAndEnd(const std::string& output) {
  size_t from = output.find("begin\n");
  size_t to = output.find("end\n", from == std::string::npos ? 0 : from);
  if (from == std::string::npos || to == std::string::npos) return "<not printed>\n" + output;
  std::string printed;
  for (size_t at = from; at < to + 4;) {
    const size_t eol = output.find('\n', at);
    const std::string_view line(output.data() + at, eol - at);
    if (!IsRunnerOwnLine(line)) printed.append(line).push_back('\n');
    at = eol + 1;
  }
  return printed;
}

}  // namespace qvtest
