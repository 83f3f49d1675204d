// Log consoles. Two TConsole objects exist for the whole run, the general log and the error
// log (in the core's state); all code reaches them through Core_GeneralLog() and Core_ErrorLog(),
// which a tool or test may point at a console of its own.
#pragma once

#include <cstdarg>
#include <cstdint>

#define QV_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

struct tagIConsole {
  virtual ~tagIConsole() = default;
  virtual bool Query(int a, int b) { return true; }
  virtual void Output(const char* format, ...) QV_PRINTF(2, 3) = 0;
};

class TConsole : public tagIConsole {
 public:
  // fileSelector 1: the general log ("-debugoutput" file); 0: the error log ("-output" file).
  explicit constexpr TConsole(uint8_t fileSelector) : fileSelector_(fileSelector) {}
  void Output(const char* format, ...) override QV_PRINTF(2, 3);
  void OutputV(const char* format, va_list args);

 private:
  uint8_t fileSelector_;
};

// Collects text in memory for one error report.
class TErrStreamConsole : public tagIConsole {
 public:
  TErrStreamConsole();
  ~TErrStreamConsole() override;
  void Output(const char* format, ...) override QV_PRINTF(2, 3);
  const char* Text() const { return text_; }
  int32_t Capacity() const { return capacity_; }

 private:
  int32_t capacity_;
  char* text_;
};

tagIConsole*& Core_GeneralLog();
tagIConsole*& Core_ErrorLog();

// The log files named on the command line ("-debugoutput" general, "-output" errors); empty
// or null turns a file off.
void Console_SetLogFiles(const char* generalFile, const char* errorFile);

// Where each message also goes when the debugger is up: the debugger window's message list and
// the remote debugger's pending output. Registered by the debugger code; null turns one off.
using ConsoleTextHook = void (*)(const char* text);
void Console_SetDebugHooks(ConsoleTextHook consoleMessage, ConsoleTextHook appendOutput);
