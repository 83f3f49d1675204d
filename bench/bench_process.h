// Starting a whole program from a benchmark (the runner, a script driver or a peer) with its
// output on a pipe, for benchmarks that time processes side by side.
#pragma once

#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of the child's standard output (and standard error when asked)
};

// Starts args[0], looked up in PATH. False when the pipe or the start fails (nothing to close).
inline bool StartWithPipe(const std::vector<std::string>& args, bool withStderr, Child* child) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (withStderr) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&child->pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return false;
  }
  child->out = out[0];
  return true;
}

}  // namespace bench
