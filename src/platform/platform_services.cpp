/*
 * Answers small questions about the process and its desktop session through /proc, SDL and the
 * scheduler. The clipboard calls first have the video layer brought up and give up when that
 * fails, so they work without the caller preparing a display. Nothing is cached here: each call
 * asks the system again.
 */
#include "platform/platform_services.h"

#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/display.h"
#include "platform/window.h"

std::string Platform_ExecutablePath() {
  char buf[4096];
  // readlink writes no terminator, so one byte of the buffer is held back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  return buf;
}

std::string Platform_ExecutableFolder() {
  const std::string path = Platform_ExecutablePath();
  size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool Platform_ClipboardHasText() {
  return platform::Display_EnsureVideo() && SDL_HasClipboardText() == SDL_TRUE;
}

bool Platform_ClipboardSetText(const char* utf8) {
  return platform::Display_EnsureVideo() && SDL_SetClipboardText(utf8 ? utf8 : "") == 0;
}

std::string Platform_ClipboardGetText() {
  if (!platform::Display_EnsureVideo() || SDL_HasClipboardText() != SDL_TRUE) return std::string();
  char* text = SDL_GetClipboardText();
  // SDL hands over an allocated string, which is copied before SDL_free releases it.
  std::string out = text ? text : "";
  SDL_free(text);
  return out;
}

// Nice values standing for the priority classes: idle 19, below normal 5 and 10, normal 0,
// above normal -5, high -10, real time -20. The whole process moves, main thread included.
PriorityResult Platform_SetProgramPriority(int level) {
  static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -20};
  PriorityResult r;
  // The range check guards the table index: level -3 reads entry 0 (19), level 3 entry 6 (-20).
  r.niceValue = (level >= -3 && level <= 3) ? kNice[level + 3] : 0;
  r.applied = setpriority(PRIO_PROCESS, 0, r.niceValue) == 0;
  return r;
}

uint32_t Platform_WindowHandle() {
  SDL_Window* w = platform::Window_Handle();
  return w ? SDL_GetWindowID(w) : 0;
}
