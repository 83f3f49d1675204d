#include "main/dialog_wiring.h"

#include <string>

#include "lib/dialogs.h"
#include "platform/dialog_backend.h"
#include "platform/test_seams.h"
#include "world/main_window_proc.h"

void Dialogs_AttachToWindow(const char* caption) {
  Dialog_SetCaption(caption);
  if (!TestSeams_Get().hasDialogAnswers) Dialog_SetBackend(Dialog_MakeWindowBackend());
}

void Dialogs_DetachFromWindow() { Dialog_SetBackend(nullptr); }

bool Dialogs_ShowErrorForm(const char* text, bool mayIgnore) {
  // What waits for the window is handled first, so the game does not sit frozen behind the form.
  ProcessMessages();
  DialogSpec spec;
  spec.caption = "Code Error...";
  spec.text = text != nullptr ? text : "";
  if (!mayIgnore) {
    spec.kind = DialogKind::Message;  // a fatal error: Abort is the only way out
    Dialog_Backend().RunModal(spec);
    return true;
  }
  spec.kind = DialogKind::Question;
  spec.text += "\r\nAbort the game? (No ignores the error and goes on.)";
  return Dialog_Backend().RunModal(spec).confirmed;
}
