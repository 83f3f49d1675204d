#include "core/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/core_state.h"
#include "core/memory_manager.h"
#include "core/text_helpers.h"
#include "platform/file_system.h"

namespace {

constexpr int kLineLimit = 4096;       // copies beyond standard output are cut to 4095 bytes
constexpr int kScratchSize = 16384;    // one error-report message at most
constexpr int32_t kErrStreamStart = 102400;

// Messages may come from worker threads (HTTP, streams); each is written whole. Recursive, so a
// debugger hook that logs does not deadlock.
std::recursive_mutex& OutputLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

struct LogFiles {
  std::string name[2];  // indexed by file selector: 0 errors ("-output"), 1 general ("-debugoutput")
  ConsoleTextHook consoleMessage = nullptr;
  ConsoleTextHook appendOutput = nullptr;
};

LogFiles& Files() {
  static LogFiles* files = new LogFiles;
  return *files;
}

}  // namespace

tagIConsole*& Core_GeneralLog() { return Core_State().consoles.generalLog; }
tagIConsole*& Core_ErrorLog() { return Core_State().consoles.errorLog; }

namespace {

// A log file that cannot be written is named once on stderr and dropped; the run goes on.
std::string CheckedLogFile(const char* name) {
  if (name == nullptr || name[0] == '\0') return std::string();
  // A file that does not exist yet is made by the first message; until then its folder is what
  // must be writable.
  platform::PathInfo info;
  if (!platform::Path_Info(name, true, &info) && errno == ENOENT) {
    std::string folder = name;
    size_t cut = folder.find_last_of('/');
    folder = cut == std::string::npos ? "." : cut == 0 ? "/" : folder.substr(0, cut);
    if (platform::Path_Info(folder.c_str(), true, &info)) {  // else errno says why the folder is not there
      if (info.kind != platform::PathKind::Folder) errno = ENOTDIR;
      else if (platform::Path_CanWrite(folder.c_str())) return name;
    }
  } else if (platform::File_OpenForAppend(name)) {
    return name;
  }
  platform::Console_Error("Cannot write the log file \"%s\" (%s): logging to standard output only\n",
                          Text_EscapeControls(name).c_str(), std::strerror(errno));
  return std::string();
}

}  // namespace

void Console_SetLogFiles(const char* generalFile, const char* errorFile) {
  std::lock_guard<std::recursive_mutex> lock(OutputLock());
  Files().name[1] = CheckedLogFile(generalFile);
  Files().name[0] = CheckedLogFile(errorFile);
}

void Console_SetDebugHooks(ConsoleTextHook consoleMessage, ConsoleTextHook appendOutput) {
  std::lock_guard<std::recursive_mutex> lock(OutputLock());
  Files().consoleMessage = consoleMessage;
  Files().appendOutput = appendOutput;
}

void TConsole::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  OutputV(format, args);
  va_end(args);
}

void TConsole::OutputV(const char* format, va_list args) {
  if (format == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(OutputLock());
  LogFiles& files = Files();
  const std::string& file = files.name[fileSelector_ != 0 ? 1 : 0];
  // Formatted twice (whole to stdout, cut for the other outputs) when another output takes the
  // text at all: each pass needs its own list.
  const bool others = files.consoleMessage != nullptr || files.appendOutput != nullptr || !file.empty();
  va_list again;
  va_copy(again, args);
  platform::Console_OutputV(format, args);
  char line[kLineLimit];
  if (others) std::vsnprintf(line, sizeof line, format, again);
  va_end(again);

  if (files.consoleMessage != nullptr) files.consoleMessage(line);
  if (files.appendOutput != nullptr) files.appendOutput(line);
  if (!file.empty()) {
    // Reopened for every message so the file is complete even if the process dies next.
    platform::File_Append(file.c_str(), line, std::strlen(line));
  }
  platform::Console_FlushOutput();
}

TErrStreamConsole::TErrStreamConsole()
    : capacity_(kErrStreamStart),
      text_(static_cast<char*>(MemoryManager::Allocate(kErrStreamStart, __FILE__, __LINE__, true))) {}

TErrStreamConsole::~TErrStreamConsole() { MemoryManager::Release(text_); }

void TErrStreamConsole::Output(const char* format, ...) {
  if (format == nullptr) return;
  // Each call formats into its own scratch space, so reports on two threads cannot mix.
  char scratch[kScratchSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  if (n < 0) return;
  int32_t added = n < kScratchSize ? n : kScratchSize - 1;
  int32_t used = static_cast<int32_t>(std::strlen(text_));
  if (added + used + 2 >= capacity_) {
    capacity_ = capacity_ + added + 1024;
    text_ = static_cast<char*>(MemoryManager::Reallocate(text_, capacity_, __FILE__, __LINE__));
  }
  std::memcpy(text_ + used, scratch, added + 1);
}
