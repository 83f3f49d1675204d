#include "world/main_window_proc.h"
#include "world/world_hook_fields.h"

#include "core/text_helpers.h"

#include "core/console.h"
#include "core/run_globals.h"
#include "data/game_data.h"
#include "data/game_header.h"
#include "gfx/graphics_window.h"
#include "platform/platform_clock.h"
#include "platform/window.h"
#include "platform/window_events.h"
#include "world/io_input.h"
#include "world/world_state.h"

using namespace platform;

namespace {

// How often running code asks the window system for messages at most. Asking costs several
// system calls (about 12 us on the machines we measured), and a long loop reaches its pump
// every 4096 branches: hundreds of times a frame, which took a fifth of a busy frame. A window
// answered within a millisecond never looks frozen.
constexpr uint64_t kCodePumpInterval = 1000;

MainWindowState& State() { return World_State().mainWindow; }

int32_t ScanBits(int64_t lParam) { return int32_t((lParam >> 16) & 0xFF); }
bool Extended(int64_t lParam) { return (lParam & KEY_EXTENDED_BIT) != 0; }

void KeyDown(int32_t vk, int64_t lParam) {
  const bool repeat = (lParam & KEY_REPEAT_BIT) != 0;
  switch (vk) {
    case VK_MENU:
      IO_OnKeyDown(VK_MENU, repeat);
      IO_OnKeyDown(Extended(lParam) ? VK_RMENU : VK_LMENU, repeat);
      break;
    case VK_CONTROL:
      IO_OnKeyDown(VK_CONTROL, repeat);
      IO_OnKeyDown(Extended(lParam) ? VK_RCONTROL : VK_LCONTROL, repeat);
      break;
    case VK_SHIFT:
      IO_OnKeyDown(VK_SHIFT, repeat);
      // The side comes from the scan code of this key, not from which Shift is down now.
      if (ScanBits(lParam) == SCAN_RSHIFT) {
        State().rightShiftScan = ScanBits(lParam);
        IO_OnKeyDown(VK_RSHIFT, repeat);
      } else {
        IO_OnKeyDown(VK_LSHIFT, repeat);
      }
      break;
    default:
      IO_OnKeyDown(vk, repeat);
      break;
  }
}

void KeyUp(int32_t vk, int64_t lParam) {
  switch (vk) {
    case VK_MENU:
      IO_OnKeyUp(VK_MENU);
      IO_OnKeyUp(Extended(lParam) ? VK_RMENU : VK_LMENU);
      break;
    case VK_CONTROL:
      IO_OnKeyUp(VK_CONTROL);
      IO_OnKeyUp(Extended(lParam) ? VK_RCONTROL : VK_LCONTROL);
      break;
    case VK_SHIFT:
      IO_OnKeyUp(VK_SHIFT);
      IO_OnKeyUp(ScanBits(lParam) == State().rightShiftScan ? VK_RSHIFT : VK_LSHIFT);
      break;
    default:
      IO_OnKeyUp(vk);
      break;
  }
}

bool AltEnterAllowed() {
  return GameData_Options().altEnter;
}

}  // namespace

void MainWindow_SetHooks(const MainWindowHooks& hooks) { State().hooks = hooks; }
const MainWindowHooks& MainWindow_Hooks() { return State().hooks; }

bool CreateMainWindow(int width, int height) {
  const GameHeader& header = GameData_Header();
  const uint32_t flags = header.infoFlags;
  int style = (flags & INFO_FULLSCREEN) ? WINDOW_POPUP : (flags & INFO_RESIZABLE) ? WINDOW_RESIZABLE : WINDOW_FIXED;
  if (Core_GeneralLog()) Core_GeneralLog()->Output("AdjustWindowRectEx\n");
  if (Core_GeneralLog()) Core_GeneralLog()->Output("RegisterClassEx\n");
  if (Core_GeneralLog()) Core_GeneralLog()->Output("CreateWindowEx\n");
  if (!Window_Create(width, height, style, "")) return false;
  // The window system takes only valid UTF-8.
  GR_Window_SetCaption(Text_ValidUTF8(Header_Caption(header)).c_str());
  GR_Window_SetColour(GameData_Options().windowColour);
  const bool showCursor = (flags & INFO_SHOW_CURSOR) != 0;
  GR_WindowState().showCursor = showCursor;
  GR_Window_SetCursor(showCursor ? 0 : -1);
  return true;
}

int64_t MainWindowProc(uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitToWindow();
      return 0;
    case WM_ACTIVATE:
      // lParam 0: no window of this process takes the focus (another program does).
      if ((wParam & 0xFFFF) == WA_INACTIVE && lParam == 0 && State().hooks.raisePauseEvent)
        State().hooks.raisePauseEvent();
      return 0;
    case WM_SETFOCUS:
      GR_Window_SetActive(true);
      return 0;
    case WM_KILLFOCUS:
      GR_Window_SetActive(false);
      return 0;
    case WM_SIZING:
      return 0;
    case WM_CLOSE:
      // The window itself stays until the exit sequence destroys it; the run ends by WM_QUIT.
      Window_PostMessage(WM_DESTROY, 0, 0);
      return 0;
    case WM_ACTIVATEAPP:
      GR_Window_SetActive(wParam != 0);
      return 0;
    case WM_SETCURSOR:
      if ((lParam & 0xFFFF) == HTCLIENT) {
        GR_Window_SetCursor(GR_Window_GetCursor());
        return 1;
      }
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      KeyDown(int32_t(wParam), lParam);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      KeyUp(int32_t(wParam), lParam);
      return 0;
    case WM_CHAR:
      IO_OnChar(uint16_t(wParam));
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == VK_RETURN && AltEnterAllowed())
        GR_Window_SetFullScreen(!GR_Window_GetFullScreen());
      return 0;
    case WM_MOUSEMOVE:
      // Signed: while a button is held the pointer may leave the window to the left or top.
      IO_OnMouseMove(int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF));
      return 0;
    case WM_LBUTTONDOWN: IO_OnButtonDown(1); return 0;
    case WM_RBUTTONDOWN: IO_OnButtonDown(2); return 0;
    case WM_MBUTTONDOWN: IO_OnButtonDown(3); return 0;
    case WM_LBUTTONUP: IO_OnButtonUp(1); return 0;
    case WM_RBUTTONUP: IO_OnButtonUp(2); return 0;
    case WM_MBUTTONUP: IO_OnButtonUp(3); return 0;
    case WM_MOUSEWHEEL: {
      int16_t delta = int16_t((wParam >> 16) & 0xFFFF);
      if (delta > 0) IO_OnWheelUp();
      if (delta < 0) IO_OnWheelDown();
      return delta == 0 ? 1 : 0;
    }
    default:
      return 0;
  }
}

void ProcessMessages() {
  WindowMessage m;
  while (Window_PeekMessage(&m)) {
    if (m.message == WM_QUIT) {
      g_RunGlobals.running = false;
      break;
    }
    MainWindowProc(m.message, m.wParam, m.lParam);
  }
  // Timed from the end: the messages' own work (a dialog, say) does not count as code running.
  State().lastPump = Platform_MonotonicMicroseconds();
}

// The virtual clock stands still while code runs, so under it every call pumps.
void ProcessMessagesFromCode() {
  if (!Platform_ClockIsVirtual() && Platform_MonotonicMicroseconds() - State().lastPump < kCodePumpInterval) return;
  ProcessMessages();
}

void PostQuitToWindow() { Window_PostMessage(WM_QUIT, 0, 0); }
