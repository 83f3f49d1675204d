// Compile-error records, framed run-time error reports, the error display and the error dialog,
// and the event names used in reports.
#pragma once

#include <cstdint>
#include <string>

#include "core/console.h"

class CVariableList;

// ---- state (the flags and the display count are g_errorState's, below) ------------------------

// The last compile error (null when none) and the last displayed error text (null when none).
const char* Error_LastCompile();
const char* Error_LastText();
// error_last writes through this: a copy of the text; null or empty clears it.
void Error_SetLastText(const char* text);
// Forgets every piece of error state (start-up and tests).
void Error_ResetState();

// ---- context supplied by other parts ------------------------------------------------------------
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
// Missing entries do nothing (no dialog, no VM state).
void Error_SetHooks(const ErrorHooks* hooks);

// The shader being compiled, for reports made while the event type is -1.
void Error_SetShaderContext(const char* shaderName, bool fragment);

// ---- reporting --------------------------------------------------------------------------------
// Records a compile error at a byte position of the source text. Only the first error of a
// compilation is kept (until g_errorState.pending is cleared).
void Error_ReportCompile(const char* sourceText, bool isExpression, int32_t position,
                         const char* message);
// Builds the framed report, displays it and dumps the variable stores to the error log.
void Error_ReportRuntime(const char* message, bool fatal);
// Shows, logs and, when fatal, ends the game with the frame.
void Error_Display(const char* text, bool fatal);
// Lays the text out for the dialog and shows it; true when the user chose Abort.
bool Error_ShowDialog(const char* text, bool mayIgnore);
// The dialog text for a message (the layout that Error_ShowDialog shows); caller releases it with
// QV_FREE.
char* Error_LayoutDialogText(const char* text);

// The error form: the text the dialog shows and whether Ignore is offered. The dialog's Copy
// puts ErrorForm_CopyText on the clipboard (nothing after Clear); Clear forgets the text.
struct ErrorForm {
  char* text = nullptr;
  bool mayIgnore = false;
};
const ErrorForm& Error_Form();
const char* ErrorForm_CopyText();
void ErrorForm_Clear();
// Start-up: creates the error form and writes the three form lines to the general log.
void Error_CreateForms();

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
  std::string shaderName;  // the shader being compiled (Error_SetShaderContext)
  bool shaderFragment = false;
};
extern ErrorState g_errorState;

// ---- event names ------------------------------------------------------------------------------
const char* Event_Describe(int32_t type, int32_t number);
const char* Event_ShortName(int32_t type, int32_t number);
const char* Event_KeyName(int32_t key);
const char* Event_MouseName(int32_t number);
const char* Event_OtherName(int32_t number);
const char* Event_AsyncName(int32_t number);
