// The error report's state, kept in the core's state (error_report.h reaches it through
// Core_ErrorState()), and the types it holds.
#pragma once

#include <cstdint>

class CVariableList;

// One bytecode call level, innermost first. A frame without code ends the stack walk.
struct ErrorVmFrame {
  bool hasCode = false;
  const char* codeName = nullptr;
  bool hasLineInfo = false;
  const char* directiveName = nullptr;  // from the nearest "#line" directive, may be null
  int32_t line = 0;
  const char* lineText = nullptr;
};

struct ErrorVmState {
  ErrorVmFrame current;
  int32_t callDepth = 0;
  CVariableList* locals = nullptr;
  CVariableList* selfVariables = nullptr;
};

struct ErrorHooks {
  // Shows the dialog with the laid-out text; returns true when the user chose Abort. Expected to
  // pump window messages before it opens.
  bool (*showDialog)(const char* text, bool mayIgnore);
  void (*leaveFullScreen)();
  void (*debuggerRefresh)();
  // The running VM state; false when no bytecode runs.
  bool (*vmState)(ErrorVmState* out);
  // Script-call frame `index` (0 innermost); false past the last.
  bool (*vmFrame)(int32_t index, ErrorVmFrame* out);
};

// The error form: the text the dialog shows and whether Ignore is offered.
struct ErrorForm {
  char* text = nullptr;
  bool mayIgnore = false;
};

// ---- the report's state --------------------------------------------------------------------
struct ErrorState {
  // Set by the first compile error of a compilation (and by VM errors while the debugger
  // evaluates); the compiler's phases clear it when they start.
  bool pending = false;
  // Set once a fatal error has been displayed; Error_Display then does nothing.
  bool abort = false;
  // What error_occurred reads and writes.
  bool occurred = false;
  // Whether Error_Display shows the dialog: on at start, off with "-noerrors".
  bool dialogs = true;
  // Set while the debugger evaluates an expression: errors are not logged.
  bool capture = false;
  // Every error is fatal (a game option).
  bool allFatal = false;
  // Counts the calls of Error_Display, never reset: a display may run any other code (the dialog
  // pumps window messages, the debugger refreshes), so code that keeps what it knows across a
  // call that runs no code of its own looks for a change here.
  uint32_t displays = 0;
  // The rest is the error report's own.
  char* lastCompile = nullptr;  // the last compile error, null when none
  char* lastText = nullptr;     // the last displayed error text, null when none
  ErrorForm form;
  ErrorHooks hooks{};
  char* shaderName = nullptr;  // the shader being compiled (Error_SetShaderContext), null when none
  bool shaderFragment = false;
};
