// The game window's events as one message record. SDL events are translated into the messages
// the window procedure was designed around (numbers and parameter layouts kept), so the procedure
// reads one record whatever produced it: SDL, a posted message or a synthesized key.
//
// Translation rules:
// - Keys carry virtual-key codes: letters and digits come from the key symbol (layout aware),
//   every other key from its scan code (position). Unknown keys are dropped. Shift, Ctrl and Alt
//   send the generic code (VK_SHIFT, VK_CONTROL, VK_MENU); the side travels in lParam: the
//   extended bit (24) marks right Ctrl and right Alt, and the scan-code bits (16-23) are 0x2A for
//   left Shift and 0x36 for right Shift. Bit 30 marks an auto-repeat.
// - Text input becomes WM_CHAR messages of UTF-16 units; characters above U+FFFF are dropped.
//   Backspace 8, Tab 9, Enter 13, Escape 27 and Ctrl+letter 1..26 are made from key-downs
//   (repeats too), since no text event carries them. Alt+Enter gives no character but a
//   WM_SYSCOMMAND (SC_KEYMENU, 13).
// - SDL's left, middle and right buttons (1, 2, 3) become the left, middle and right button
//   messages; the pointer position is packed as signed 16-bit words (low x, high y).
// - Focus: gained gives WM_ACTIVATEAPP(1) then WM_SETFOCUS; lost gives WM_ACTIVATE(WA_INACTIVE)
//   with lParam 1 when the focus went to this process's own modal window (lParam 0 otherwise),
//   WM_ACTIVATEAPP(0) unless it did, and WM_KILLFOCUS.
// - A close request (window close button or SDL_QUIT) gives WM_CLOSE.
#pragma once

#include <cstdint>

namespace platform {

enum WindowMessageId : uint32_t {
  WM_NULL = 0x0000,
  WM_DESTROY = 0x0002,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ACTIVATEAPP = 0x001C,
  WM_SETCURSOR = 0x0020,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_SYSCOMMAND = 0x0112,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MOUSEWHEEL = 0x020A,
  WM_SIZING = 0x0214,
};

constexpr uint64_t WA_INACTIVE = 0;
constexpr uint64_t SC_KEYMENU = 0xF100;
constexpr int64_t HTCLIENT = 1;
constexpr int32_t WHEEL_DELTA = 120;

// lParam bits of key messages.
constexpr int64_t KEY_EXTENDED_BIT = int64_t{1} << 24;
constexpr int64_t KEY_REPEAT_BIT = int64_t{1} << 30;
constexpr int32_t SCAN_LSHIFT = 0x2A;
constexpr int32_t SCAN_RSHIFT = 0x36;

// Virtual-key codes the translation and the procedure name.
enum VirtualKey : int32_t {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
  VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
  VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
  VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
  VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70,
  VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2,
  VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5,
};

struct WindowMessage {
  uint32_t message = WM_NULL;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

// Packs a client position as a mouse message's lParam (each coordinate as a signed 16-bit word).
int64_t MakePointParam(int x, int y);

// Takes the next message: first those already queued (posted or translated), then the window's
// pending SDL events. False when none is left.
bool Window_PeekMessage(WindowMessage* out);
// Appends a message to the queue (posted messages and synthesized keys).
void Window_PostMessage(uint32_t message, uint64_t wParam, int64_t lParam);
// Drops every queued message (shutdown, tests).
void Window_ClearMessages();
// While on, the window system's pointer motion is dropped and only posted moves place the
// pointer. Scripted input turns it on: the display's own pointer, reported when the window is
// first shown or entered (another window closing above it), would move the scripted one away.
void Window_SetPointerScripted(bool scripted);
// A key from outside the window system (scripted input), translated as a real key is: with Alt
// held (by an injected Alt or the keyboard's) it becomes a system key, and Alt+Enter the
// full-screen command; Ctrl and the characters no text event carries follow the same rules.
// lParam carries the side and scan bits of a real key's.
void Window_InjectKey(int32_t vk, bool down, int64_t lParam);
// A key pressed or released by the program itself, as a real one would be: the key message is
// queued, a press also queues the character the key types (letters, digits, space, tab,
// backspace, return), and the key counts as down for Window_KeyDownAsync until released.
void Window_SynthesizeKey(int32_t vk, bool down);

// Whether the key with this virtual-key code is down now or went down since the last query of
// that key. Codes the translation never makes answer false.
bool Window_KeyDownAsync(int32_t vk);
// Num Lock state as the keyboard reports it, and setting it (only the state this process sees).
bool Window_GetNumLock();
void Window_SetNumLock(bool on);
// While set, a focus loss counts as going to this process's own modal window (message boxes).
void Window_SetOwnModalActive(bool active);

// The system cursors, in the order the window code loads them.
enum SystemCursor : int32_t {
  CURSOR_ARROW, CURSOR_NONE, CURSOR_CROSS, CURSOR_IBEAM, CURSOR_SIZE_NESW, CURSOR_SIZE_NS,
  CURSOR_SIZE_NWSE, CURSOR_SIZE_WE, CURSOR_UPARROW, CURSOR_WAIT, CURSOR_HAND, CURSOR_NO,
  CURSOR_APPSTARTING, CURSOR_HELP, CURSOR_SIZE_ALL, CURSOR_COUNT
};
// Shows the cursor over the game window (CURSOR_NONE hides it there).
void Window_SetSystemCursor(int32_t cursor);
int32_t Window_GetSystemCursor();
// Frees the cursors made so far (before the video system stops).
void Window_FreeCursors();
// Moves the pointer to a client position of the game window.
void Window_WarpMouse(int x, int y);
// Translates one SDL event into messages on the queue (test seam for the translation tables;
// the pump uses it for every event it reads).
void Window_TranslateSdlEvent(const void* sdlEvent);

}  // namespace platform
