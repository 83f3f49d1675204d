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

}  // namespace qvtest
