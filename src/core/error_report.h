// Compile-error records, framed run-time error reports, the error display and the error dialog,
// and the event names used in reports.
#pragma once

#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/core_state.h"
#include "core/error_state.h"

class CVariableList;

// ---- state (the flags and the display count are Core_ErrorState()'s, core/error_state.h) ------------------------

// The last compile error (null when none) and the last displayed error text (null when none).
const char* Error_LastCompile();
const char* Error_LastText();
// error_last writes through this: a copy of the text; null or empty clears it.
void Error_SetLastText(const char* text);
// Forgets every piece of error state (start-up and tests).
void Error_ResetState();

// ---- context supplied by other parts (the hooks' types are in core/error_state.h) -------------
// Missing entries do nothing (no dialog, no VM state).
void Error_SetHooks(const ErrorHooks* hooks);

// The shader being compiled, for reports made while the event type is -1.
void Error_SetShaderContext(const char* shaderName, bool fragment);

// ---- reporting --------------------------------------------------------------------------------
// Records a compile error at a byte position of the source text. Only the first error of a
// compilation is kept (until Core_ErrorState().pending is cleared).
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
const ErrorForm& Error_Form();
const char* ErrorForm_CopyText();
void ErrorForm_Clear();
// Start-up: creates the error form and writes the three form lines to the general log.
void Error_CreateForms();


// ---- event names ------------------------------------------------------------------------------
const char* Event_Describe(int32_t type, int32_t number);
const char* Event_ShortName(int32_t type, int32_t number);
const char* Event_KeyName(int32_t key);
const char* Event_MouseName(int32_t number);
const char* Event_OtherName(int32_t number);
const char* Event_AsyncName(int32_t number);
