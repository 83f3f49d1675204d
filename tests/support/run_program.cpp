#include "support/run_program.h"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

namespace {

RunResult RunOnce(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (args.empty() || pipe(pipeFds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    setenv("QV_VIRTUAL_CLOCK", "1", 0);
    setenv("QV_STOP_AFTER_FRAMES", "2", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);  // sound goes nowhere unless a test asks otherwise
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  RunResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The leak checker stops every thread with a tracer at exit; under heavy load the tracer itself
// can fault while a library thread is still going away. That says nothing about the program, so
// such a run is made once more. Leaks it does report are kept.
bool LeakCheckerItselfFailed(const RunResult& r) {
  return r.output.find("LeakSanitizer has encountered a fatal error") != std::string::npos;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& args) {
  RunResult r = RunOnce(args);
  if (LeakCheckerItselfFailed(r)) r = RunOnce(args);
  return r;
}

}  // namespace qvtest
