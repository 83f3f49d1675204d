// Debug mode's local debug form: connects its model (services/debug_form) to the world, the
// watch evaluation, the clipboard and the console, and its window beside the game to the frame.
// Nothing of it is connected, and nothing costs, while debug mode is off.
#pragma once

#include <string>
#include <vector>

#include "core/console.h"

// Turns debug mode on ("-debug", or "Debug" of options.ini): the form is made at every game
// start. After the world's hooks are connected.
void DebugFormWiring_Enable();
// The console hook that feeds the form's messages window (null while debug mode is off).
ConsoleTextHook DebugFormWiring_ConsoleHook();
// Refreshes the form before an error is shown; nothing without a form.
void DebugFormWiring_Refresh();
// Closes a form still open and unhooks everything.
void DebugFormWiring_Disconnect();
// Appends the form's hooks left unset (none while debug mode is off: nothing is connected then).
void DebugFormWiring_CollectUnsetHooks(std::vector<std::string>* unset);

// Height of the form's own panel at the top of its window; info windows open below it.
constexpr int kDebugFormPanelHeight = 340;

// The drawing of the form and its windows in the tool window (debug_form_view.cpp): one frame.
// Commands chosen in it run after the frame is shown.
void DebugFormView_DrawFrame();
