// A display of the test's own, for tests that send keys or clicks with xdotool: keyboard focus is
// shared by everything on a display, so windows of tests running beside them could take the input.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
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
// came): on a display of the test's own, the runner's window. Asked again and again rather than
// with one waiting search: while the runner starts it makes and destroys windows of its own, and
// a search that meets one being destroyed fails at once and gives nothing.
inline std::string WaitForWindow() {
  for (int i = 0; i < 100; ++i) {
    const std::string id = Shell("xdotool search --onlyvisible --name . 2>/dev/null | head -n 1");
    if (!id.empty()) return id;
    Shell("sleep 0.2");
  }
  return "";
}

// Connects to display `number` as a client that does nothing and stays until this process ends.
// A server started with -terminate ends when its last client goes, and the runner's video layer
// opens the display once to probe it and closes it again before it opens its window: without a
// client of the test's own, a server whose only client was that probe ends under the runner.
inline bool HoldDisplay(const std::string& number) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
  // The connection set-up: little-endian, protocol 11.0, no authorisation; the reply's first
  // byte is 1 when the server took the client.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  unsigned char status = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      write(fd, setup, sizeof setup) != static_cast<ssize_t>(sizeof setup) || read(fd, &status, 1) != 1 ||
      status != 1) {
    close(fd);
    return false;
  }
  return true;  // left open on purpose: the process's end closes it, and the server then ends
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
  if (rc != 0 || number.empty() || !HoldDisplay(number)) {
    if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
    return;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
}

}  // namespace qvtest
