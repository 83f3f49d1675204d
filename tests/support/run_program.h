// Runs a built executable as a child process for process tests.
#pragma once

#include <string>
#include <vector>

namespace qvtest {

struct RunResult {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string output; // standard output and standard error together
};

// Runs args[0] with the arguments that follow and captures its output. The child runs on the
// virtual clock and ends after a few frames unless the caller's environment says otherwise.
RunResult RunProgram(const std::vector<std::string>& args);

// The lines from one "begin" to the next "end" of a run's output (what its scripts printed), or
// "<not printed>" and the whole output.
inline std::string PrintedBetweenBeginAndEnd(const std::string& output) {
  size_t from = output.find("begin\n");
  size_t to = output.find("end\n", from == std::string::npos ? 0 : from);
  if (from == std::string::npos || to == std::string::npos) return "<not printed>\n" + output;
  return output.substr(from, to + 4 - from);
}

}  // namespace qvtest
