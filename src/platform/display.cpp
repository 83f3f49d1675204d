#include "platform/display.h"

#include <SDL.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/window.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The system's message-bus library, which the video subsystem starts, keeps a block for the life
// of the process; it is not ours to free.
// Mesa's software driver keeps a few blocks past its context too; it is unloaded at exit, so it
// is kept loaded in these builds (Display_KeepGraphicsDriverLoaded) for the leak to name it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:_dri.so\n"; }
#define QV_KEEP_DRIVERS_LOADED 1
#endif
#endif
#ifdef QV_KEEP_DRIVERS_LOADED
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif

namespace platform {

bool Display_EnsureVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  Display_AvoidLaunchingSessionBus();
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void Display_KeepGraphicsDriverLoaded() {
#ifdef QV_KEEP_DRIVERS_LOADED
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
          dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
#endif
}

void Display_AvoidLaunchingSessionBus() {
  // Without a session bus SDL would launch one (slow, and it outlives us); the game needs none
  // when the desktop offers none.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string bus = runtime ? std::string(runtime) + "/bus" : std::string();
    if (bus.empty() || access(bus.c_str(), F_OK) != 0) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  }
}

void Display_Shutdown() {
  if (SDL_WasInit(0)) SDL_Quit();
}

static int BitsOf(Uint32 format) {
  int bits = SDL_BITSPERPIXEL(format);
  return bits == 24 ? 32 : bits;
}

bool Display_GetCurrentMode(DisplayMode* out) {
  *out = {};
  SDL_DisplayMode m;
  if (!Display_EnsureVideo() || SDL_GetCurrentDisplayMode(0, &m) != 0) return false;
  out->width = m.w;
  out->height = m.h;
  out->bitsPerPixel = BitsOf(m.format);
  out->refreshRate = m.refresh_rate;
  return true;
}

int Display_GetScreenWidth() {
  DisplayMode m;
  return Display_GetCurrentMode(&m) ? m.width : 0;
}

int Display_GetScreenHeight() {
  DisplayMode m;
  return Display_GetCurrentMode(&m) ? m.height : 0;
}

bool Display_ChangeMode(int width, int height, int frequency, int bits, bool apply) {
  if (!Display_EnsureVideo()) return false;
  int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    if ((width > 0 && m.w != width) || (height > 0 && m.h != height)) continue;
    if ((frequency > 0 && m.refresh_rate != frequency) || (bits > 0 && BitsOf(m.format) != bits)) continue;
    if (apply && Window_Handle()) return SDL_SetWindowDisplayMode(Window_Handle(), &m) == 0;
    return true;
  }
  return false;
}

bool Display_GetCursorPosition(int* x, int* y) {
  *x = *y = 0;
  if (!Display_EnsureVideo()) return false;
  SDL_GetGlobalMouseState(x, y);
  return true;
}

void Display_SetCursorPosition(int x, int y) {
  if (Display_EnsureVideo()) SDL_WarpMouseGlobal(x, y);
}

}  // namespace platform
