#include "platform/platform_process.h"

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/test_seams.h"

namespace {
std::atomic<bool> g_interactive{false};
}

void Platform_SetInteractive(bool interactive) { g_interactive.store(interactive); }
bool Platform_IsInteractive() { return g_interactive.load(); }

bool Platform_HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wl != nullptr && *wl != '\0');
}

void Platform_ShowMessageBox(const char* caption, const char* text) {
  if (caption == nullptr) caption = "";
  if (text == nullptr) text = "";
  if (Platform_IsInteractive() && Platform_HasDisplay() && !TestSeams_Get().AnySet() &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0) {
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", caption, text);
  std::fflush(stderr);
}

void Platform_ExitImmediately(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

void Platform_Exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void Platform_IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }
