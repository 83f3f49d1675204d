/*
 * Covers how the process shows errors, ends, takes termination signals and runs children. One
 * handler serves SIGTERM and SIGINT: it ends the process unless Platform_DeferTermination has set
 * the deferred flag, in which case it notes a request for Platform_TakeTerminationRequest to
 * collect. Platform_RunIsolated forks and gathers a function's output through a pipe, while
 * Platform_StartProgram spawns a program whose id Platform_ProgramEnded polls or waits on.
 */
#include "platform/platform_process.h"

#include <SDL.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/platform_state.h"
#include "platform/test_seams.h"

extern char** environ;

void Platform_SetInteractive(bool interactive) { Platform_State().interactive.store(interactive); }
bool Platform_IsInteractive() { return Platform_State().interactive.load(); }

bool Platform_HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wl != nullptr && *wl != '\0');
}

void Platform_ShowMessageBox(const char* caption, const char* text) {
  if (caption == nullptr) caption = "";
  if (text == nullptr) text = "";
  // A box that cannot be shown falls through to stderr, so the message is not lost.
  if (Platform_IsInteractive() && Platform_HasDisplay() && !TestSeams_Get().AnySet() &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0) {
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", caption, text);
  std::fflush(stderr);
}

// _exit skips exit handlers and static destructors, which Platform_Exit runs, and flushes no
// streams, hence the explicit flushes.
void Platform_ExitImmediately(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

void Platform_Exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

// With the signal ignored, a write past the file size limit fails with EFBIG instead of killing
// the process.
void Platform_IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

// Read and written by the signal handler: plain flags, constant-initialised.
struct TerminationState {
  volatile std::sig_atomic_t deferred = 0;
  volatile std::sig_atomic_t requested = 0;
};

TerminationState& Termination() {
  static TerminationState state;
  return state;
}

void OnTerminationSignal(int signal) {
  TerminationState& t = Termination();
  if (t.deferred) {
    t.requested = 1;
    return;
  }
  // Nothing would act on it: end as the signal's default does.
  std::signal(signal, SIG_DFL);
  // The signal is blocked while its handler runs, so this one stays pending and takes the default
  // action when the handler returns.
  raise(signal);
}

}  // namespace

void Platform_CatchTerminationSignals() {
  // SDL's own handlers would only queue a quit event that a blocked start-up never reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void Platform_DeferTermination(bool defer) {
  Termination().deferred = defer ? 1 : 0;
  // A request noted while deferred that nothing took ends the process now.
  if (!defer && Termination().requested) {
    // The deferred flag is already 0, so the handler does not note the raised signal again. A
    // deferred SIGINT also ends as SIGTERM.
    Termination().requested = 0;
    raise(SIGTERM);
  }
}

bool Platform_TakeTerminationRequest() {
  if (!Termination().requested) return false;
  // Cleared on taking; several signals before this call count as one request.
  Termination().requested = 0;
  return true;
}

bool Platform_RunIsolated(std::string (*work)(void* context), void* context, std::string* output) {
  output->clear();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The child only works and writes: no exit-time clean-up, no stream of the parent flushed.
    close(fds[0]);
    const std::string bytes = work(context);
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  // The parent must drop its write end, or the read below would never see the end of the stream.
  // Reading comes before waitpid because a child with more output than the pipe holds would block
  // while the parent waited for it.
  close(fds[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output->append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  // A crash or nonzero exit gives false, though output may hold the bytes sent before it.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int64_t Platform_StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                              const char* directory, bool searchPath) {
  std::vector<char*> argv;
  // The array borrows the strings' storage, which outlives the spawn call; the program's name
  // comes first and a null ends the list.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (directory != nullptr && directory[0] != '\0') {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    posix_spawn_file_actions_addchdir_np(&actions, directory);
#endif
  }
  pid_t pid = 0;
  int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                      : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // 0 can stand for failure because no child has that id.
  return rc == 0 ? static_cast<int64_t>(pid) : 0;
}

bool Platform_ProgramEnded(int64_t id, bool wait) {
  for (;;) {
    pid_t r = waitpid(static_cast<pid_t>(id), nullptr, wait ? 0 : WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    // With WNOHANG, 0 means still running. An error, as for a child already reaped, counts as
    // ended.
    return r != 0;
  }
}
