// A display of the test's own, for tests that send keys or clicks with xdotool: keyboard focus is
// shared by everything on a display, so windows of tests running beside them could take the input.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qvtest {

// The output of a shell command, trailing new lines and spaces removed.
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

inline bool HaveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// The id of the first visible window of the display, waited for up to 20 seconds ("" when none
// came): on a display of the test's own, the runner's window.
inline std::string WaitForWindow() {
  return Shell("timeout 20 xdotool search --sync --onlyvisible --name . | head -n 1");
}

// Starts an Xvfb of this process's own and points DISPLAY at it; it ends when its last client,
// this process, goes. DISPLAY stays as it was when the server cannot start.
inline void StartOwnDisplay(const char* screen = "1024x768x24") {
  int fds[2];
  if (pipe(fds) != 0) return;
  std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                        "-terminate", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c;
  while (rc == 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (rc != 0 || number.empty()) {
    if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
    return;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
}

}  // namespace qvtest
