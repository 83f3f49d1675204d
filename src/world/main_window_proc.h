// The game window's procedure and message pump: messages become raw input, focus and activation
// changes, the Alt+Enter full-screen switch and the end of the run.
#pragma once

#include <cstdint>

namespace platform {
struct WindowMessage;
}

// Creates the game window at the header's size (clamped to the screen and centred), its style
// from the header's info flags, captioned with the game's display name; the cursor is shown or
// hidden by the show-cursor flag. False when the window cannot be made.
bool CreateMainWindow(int width, int height);
int64_t MainWindowProc(uint32_t message, uint64_t wParam, int64_t lParam);
// Empties the message queue; WM_QUIT clears the run flag and ends the pump at once.
void ProcessMessages();
// The pump of running code (every 4096th branch): ProcessMessages, unless the window system was
// asked less than a millisecond ago.
void ProcessMessagesFromCode();
void PostQuitToWindow();

struct MainWindowHooks {
  // The window was deactivated in favour of another program.
  void (*raisePauseEvent)() = nullptr;
};
void MainWindow_SetHooks(const MainWindowHooks& hooks);
