/*
 * Runs game executables as child processes and lets a test wait on what they report.
 * GameProcess::Start prepares a fresh folder, forks and redirects the output to a log there; the
 * game writes its state dump to the same folder, and both are read back from disk on each request.
 * Running collects the child's end without blocking and records it, and the waits, signals and
 * reports build on that record. GameProcesses owns the processes, polls conditions over them, and
 * fails the test with a report when one ends unexpectedly or time runs out. Process names must
 * differ, since each names a folder that is emptied at the start.
 */
#include "support/game_processes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/text_files.h"

namespace fs = std::filesystem;

namespace qvtest {

namespace {

constexpr const char* kDumpFile = "state.json";
constexpr const char* kLogFile = "output.log";
constexpr const char* kScriptFile = "input.txt";
constexpr size_t kLogTail = 4000;

// The seams a test's own environment may carry that would change how these runs go: they run on
// the real clock until they are told to stop.
constexpr const char* kClearedSeams[] = {"QV_VIRTUAL_CLOCK", "QV_STOP_AFTER_FRAMES", "QV_DIALOG_ANSWERS",
                                         "QV_RANDOM_SEED",   "QV_STATE_DUMP",        "QV_INPUT_SCRIPT",
                                         "QV_ROUND_SECONDS"};

// With n = 4, "abcdef" becomes "...cdef"; a text of n characters or fewer is returned whole.
std::string Tail(const std::string& s, size_t n) { return s.size() <= n ? s : "..." + s.substr(s.size() - n); }

}  // namespace

GameProcess::GameProcess(ProcessSpec spec, std::string folder) : spec_(std::move(spec)), folder_(std::move(folder)) {}

GameProcess::~GameProcess() { Kill(); }

bool GameProcess::Start() {
  std::error_code ec;
  // Clears out an earlier run, so that its dump or log is not taken for this one's.
  fs::remove_all(folder_, ec);
  fs::create_directories(folder_ + "/data", ec);
  if (ec) return false;
  if (!spec_.inputScript.empty()) std::ofstream(folder_ + "/" + kScriptFile) << spec_.inputScript;
  const std::string log = folder_ + "/" + kLogFile;
  pid_ = fork();
  if (pid_ < 0) return false;
  // The child leaves through execv or _exit, so it cannot return into the test program or run its
  // exit handlers. Start has already succeeded in the parent by then: a failed set-up shows up
  // later as exit code 126, a failed execv as 127.
  if (pid_ == 0) {
    // Relative paths would be resolved from the run folder after this, so the folder and the
    // executable must be given as absolute paths.
    if (chdir(folder_.c_str()) != 0) _exit(126);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    // Both streams share one open file and its offset, so they do not overwrite each other.
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    for (const char* name : kClearedSeams) unsetenv(name);
    setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("QV_BROADCAST_ADDR", "127.255.255.255", 1);
    setenv("QV_STATE_DUMP", (folder_ + "/" + kDumpFile).c_str(), 1);
    if (!spec_.inputScript.empty()) setenv("QV_INPUT_SCRIPT", (folder_ + "/" + kScriptFile).c_str(), 1);
    if (spec_.hasDialogAnswers) setenv("QV_DIALOG_ANSWERS", spec_.dialogAnswers.c_str(), 1);
    // Set last, so a test can override each value above, including the seams just cleared.
    for (const auto& [name, value] : spec_.env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(spec_.executable.c_str())};
    for (const std::string& a : spec_.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return true;
}

bool GameProcess::Running() {
  // Once an end is recorded the process is not waited for again: its status can be collected once,
  // and its number may since belong to another process.
  if (pid_ <= 0 || exitCode_ >= 0 || signal_ != 0) return false;
  int status = 0;
  // Without WUNTRACED a stopped child is not reported, so a paused process still counts as
  // running.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
  return false;
}

bool GameProcess::WaitExit(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The state is checked before the clock, so a process that ended during the last sleep still
  // counts as in time.
  while (Running()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void GameProcess::Kill() {
  // Set even if the process is already gone, so that WaitUntil does not report its end as a
  // failure.
  endExpected_ = true;
  if (!Running()) return;
  kill(pid_, SIGKILL);
  // Waiting also collects the child, which would otherwise remain as a zombie. SIGKILL works on a
  // paused process too, with no need to resume it.
  WaitExit(30);
}

void GameProcess::Pause() {
  if (Running()) kill(pid_, SIGSTOP);
}

void GameProcess::Resume() {
  if (Running()) kill(pid_, SIGCONT);
}

std::string GameProcess::DumpText() const { return ReadTextFile(folder_ + "/" + kDumpFile); }

JsonValue GameProcess::Dump() const {
  JsonValue v;
  ParseJson(DumpText(), &v);  // written whole at once: a dump is complete or not there yet
  return v;
}

std::string GameProcess::Log() const { return ReadTextFile(folder_ + "/" + kLogFile); }

long GameProcess::ResidentKiB() const {
  // The kernel writes a line such as "VmRSS:   5120 kB", which gives 5120. A process that has
  // ended has no such line, hence -1.
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// In the build tree, not the test's temporary folder: logs, dumps and screenshots stay there as
// the run's artefacts.
GameProcesses::GameProcesses(std::string label) : root_(std::string(QV_BINARY_DIR) + "/e2e-runs/" + label) {}

GameProcesses::~GameProcesses() {
  for (auto& p : processes_) p->Kill();
}

GameProcess* GameProcesses::Start(ProcessSpec spec) {
  // Built before spec is moved from, which may leave its name empty.
  const std::string folder = root_ + "/" + spec.name;
  processes_.push_back(std::make_unique<GameProcess>(std::move(spec), folder));
  GameProcess* p = processes_.back().get();
  if (!p->Start()) {
    ADD_FAILURE() << "cannot start " << p->Name() << " in " << folder;
    return nullptr;
  }
  return p;
}

GameProcess* GameProcesses::Get(const std::string& name) const {
  for (const auto& p : processes_)
    if (p->Name() == name) return p.get();
  return nullptr;
}

bool GameProcesses::WaitUntil(const std::string& what, double seconds, const std::function<bool()>& holds) {
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  for (;;) {
    // The condition comes first, so it may be met by the very end of a process, and it is tried at
    // least once even with a limit of 0 seconds.
    if (holds()) return true;
    for (auto& p : processes_) {
      // An unexpected end fails the wait at once instead of letting it run to the limit.
      if (!p->Running() && !p->EndExpected()) {
        ADD_FAILURE() << "waiting for " << what << ": " << p->Name() << " ended\n" << Report();
        return false;
      }
    }
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "waiting for " << what << ": no result within " << seconds << " s\n" << Report();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool GameProcesses::WaitAll(const std::string& what, double seconds,
                            const std::function<bool(const JsonValue&)>& holds) {
  // Processes that have ended are skipped, so the condition has to hold for those still running,
  // and it counts as met when none is left.
  return WaitUntil(what, seconds, [&] {
    for (auto& p : processes_)
      if (p->Running() && !holds(p->Dump())) return false;
    return true;
  });
}

std::string GameProcesses::Report() const {
  std::ostringstream out;
  for (const auto& p : processes_) {
    out << "==== " << p->Name() << " (pid " << p->Pid() << ", ";
    // These values are the ones Running last recorded; an end not yet collected is still shown as
    // running.
    if (p->ExitCode() >= 0) out << "exit code " << p->ExitCode();
    else if (p->Signal() != 0) out << "signal " << p->Signal();
    else out << "running";
    const JsonValue dump = p->Dump();
    out << ", folder " << p->Folder() << ")\n--- log (tail)\n" << Tail(p->Log(), kLogTail)
        << "\n--- last dump: room " << dump["room_name"].Json() << ", step " << dump["step"].Json()
        << "\nglobals " << dump["globals"].Json() << "\ncounters " << dump["counters"].Json() << "\n";
  }
  return out.str();
}

}  // namespace qvtest
