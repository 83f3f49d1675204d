// Built executables run side by side for process tests, on the real clock: each in a working
// folder of its own with its own XDG_DATA_HOME, scripted input (QV_INPUT_SCRIPT), dialog answers
// and state dump, on the display the test runs under. A test waits for conditions on the
// processes' dumps, each wait with a deadline; when one passes, or a process ends that was not
// told to, the failure shows the last dump and log of every process. Processes still running at
// the end are stopped by their own pid.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/json_reader.h"

namespace qvtest {

struct ProcessSpec {
  std::string name;                // its folder's name and its label in reports
  std::string executable;
  std::vector<std::string> args;
  std::string inputScript;         // text of its QV_INPUT_SCRIPT file ("" for none)
  bool hasDialogAnswers = false;
  std::string dialogAnswers;       // QV_DIALOG_ANSWERS
  std::vector<std::pair<std::string, std::string>> env;  // further variables (QV_RANDOM_SEED...)
};

class GameProcess {
 public:
  GameProcess(ProcessSpec spec, std::string folder);
  ~GameProcess();
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  // Makes the folder, writes the script and starts the executable; false when it cannot.
  bool Start();
  // Still running; reaps the process once it has ended.
  bool Running();
  // Waits up to `seconds` for the end; false when it is still running then.
  bool WaitExit(double seconds);
  // Ends the process now (SIGKILL to its own pid), as a crash or a pulled cable would.
  void Kill();
  // Holds the process (SIGSTOP) and lets it go on (SIGCONT): a machine that falls behind, for as
  // long as the test wants. Its sockets stay open; what others send waits for it.
  void Pause();
  void Resume();
  int ExitCode() const { return exitCode_; }  // -1 while running, or after a signal
  int Signal() const { return signal_; }      // the signal that ended it, 0 if none

  // The last dump written (the null value before the first one).
  JsonValue Dump() const;
  std::string DumpText() const;
  std::string Log() const;  // standard output and error together
  long ResidentKiB() const; // resident memory now, -1 when unknown
  const std::string& Name() const { return spec_.name; }
  const std::string& Folder() const { return folder_; }
  pid_t Pid() const { return pid_; }
  // The process is expected to end (it was told to quit or was killed): waits do not fail then.
  void ExpectEnd() { endExpected_ = true; }
  bool EndExpected() const { return endExpected_; }

 private:
  ProcessSpec spec_;
  std::string folder_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  int signal_ = 0;
  bool endExpected_ = false;
};

class GameProcesses {
 public:
  // Folders go to "build/e2e-runs/<label>/<process name>" (made anew), where they stay after the
  // test: each holds the process's log, its last dump, and what it saved (screenshots) under
  // data/<game name>/.
  explicit GameProcesses(std::string label);
  ~GameProcesses();

  // Starts one more process; null (with a failure) when it cannot start.
  GameProcess* Start(ProcessSpec spec);
  GameProcess* Get(const std::string& name) const;
  const std::vector<std::unique_ptr<GameProcess>>& All() const { return processes_; }

  // Polls every tenth of a second until `holds` is true. False, with a test failure that names
  // `what` and carries Report(), when `seconds` pass first or a process ends unexpectedly.
  bool WaitUntil(const std::string& what, double seconds, const std::function<bool()>& holds);
  // The same, for one condition on every running process's dump.
  bool WaitAll(const std::string& what, double seconds, const std::function<bool(const JsonValue&)>& holds);
  // Every process's state, the tail of its log and its last dump.
  std::string Report() const;

 private:
  std::string root_;
  std::vector<std::unique_ptr<GameProcess>> processes_;
};

}  // namespace qvtest
