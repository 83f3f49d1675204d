// Small services of the operating system for the built-ins: the executable's folder, the
// clipboard (UTF-8 text), the process priority and the window's number.
#pragma once

#include <cstdint>
#include <string>

// The running executable's path; empty when unknown.
std::string Platform_ExecutablePath();
// The folder of the running executable, without a trailing '/'; empty when unknown.
std::string Platform_ExecutableFolder();

// The clipboard through the window system; every call fails quietly (false, empty) when no
// display can be reached.
bool Platform_ClipboardHasText();
bool Platform_ClipboardSetText(const char* utf8);
std::string Platform_ClipboardGetText();

// Process priority levels -3 (idle) .. 3 (highest); anything else is normal.
struct PriorityResult {
  int niceValue = 0;   // what was asked of the scheduler
  bool applied = false;  // false when the system refused (raising needs the right to)
};
PriorityResult Platform_SetProgramPriority(int level);

// The game window's number (its window-system id), 0 without a window.
uint32_t Platform_WindowHandle();
