// The dialogs move into the game window once it exists and out of it before it closes.
#pragma once

// The in-window back end (unless scripted answers are in force) and the window's caption as the
// dialogs' caption.
void Dialogs_AttachToWindow(const char* caption);
void Dialogs_DetachFromWindow();
