#include "main/dialog_wiring.h"

#include "lib/dialogs.h"
#include "platform/dialog_backend.h"
#include "platform/test_seams.h"

void Dialogs_AttachToWindow(const char* caption) {
  Dialog_SetCaption(caption);
  if (!TestSeams_Get().hasDialogAnswers) Dialog_SetBackend(Dialog_MakeWindowBackend());
}

void Dialogs_DetachFromWindow() { Dialog_SetBackend(nullptr); }
