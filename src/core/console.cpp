#include "core/console.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/memory_manager.h"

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

constinit TConsole g_generalConsole(1);
constinit TConsole g_errorConsole(0);

}  // namespace

tagIConsole* g_GeneralLog = &g_generalConsole;
tagIConsole* g_ErrorLog = &g_errorConsole;

void Console_SetLogFiles(const char* generalFile, const char* errorFile) {
  std::lock_guard<std::recursive_mutex> lock(OutputLock());
  Files().name[1] = generalFile != nullptr ? generalFile : "";
  Files().name[0] = errorFile != nullptr ? errorFile : "";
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
  // Formatted twice (whole to stdout, cut for the other outputs): each pass needs its own list.
  va_list again;
  va_copy(again, args);
  std::vfprintf(stdout, format, args);
  char line[kLineLimit];
  std::vsnprintf(line, sizeof line, format, again);
  va_end(again);

  LogFiles& files = Files();
  if (files.consoleMessage != nullptr) files.consoleMessage(line);
  if (files.appendOutput != nullptr) files.appendOutput(line);
  const std::string& file = files.name[fileSelector_ != 0 ? 1 : 0];
  if (!file.empty()) {
    // Reopened for every message so the file is complete even if the process dies next.
    if (FILE* f = std::fopen(file.c_str(), "a+")) {
      std::fputs(line, f);
      std::fclose(f);
    }
  }
  std::fflush(stdout);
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
