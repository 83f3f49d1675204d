/*
 * Passes a compile error on with the code object's source text, or an empty text when it has none.
 */
#include "script/compile_error.h"

#include "core/error_report.h"
#include "script/code_object.h"

void Compiler_Error(CCode* code, int32_t position, const char* message) {
  const char* text = code && code->m_text ? code->m_text : "";
  bool expression = code && code->m_kind != CODE_PROGRAM;
  Error_ReportCompile(text, expression, position, message);
}

bool Compiler_ErrorPending() { return Core_ErrorState().pending; }
