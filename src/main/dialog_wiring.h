// The dialogs move into the game window once it exists and out of it before it closes.
#pragma once

// The in-window back end (unless scripted answers are in force) and the window's caption as the
// dialogs' caption.
void Dialogs_AttachToWindow(const char* caption);
void Dialogs_DetachFromWindow();
// The error form: the report's text with Abort, and Ignore when the error may be ignored; true
// for Abort. Answered as a question: Yes aborts, No ignores.
bool Dialogs_ShowErrorForm(const char* text, bool mayIgnore);
