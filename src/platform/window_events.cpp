/*
 * Turns SDL events into a queue of Windows-style messages and answers questions about keys and the
 * cursor. Window_PeekMessage hands out queued messages first and polls SDL only when there are
 * none, offering each event to the tool window and the dialogs before translating it. Scripted
 * input joins the same queue through Window_PostMessage, Window_InjectKey and
 * Window_SynthesizeKey. All of them share one EventState, which also remembers presses for
 * Window_KeyDownAsync, so a key's message and its asynchronous state come from the same places.
 */
#include "platform/window_events.h"

#include <SDL.h>

#include <array>
#include <deque>

#include "platform/dialog_backend.h"
#include "platform/platform_process.h"
#include "platform/tool_window.h"
#include "platform/utf8_decode.h"
#include "platform/window.h"

namespace platform {
namespace {

// One row of the key table, which is searched both ways: TranslateKey goes from scancode to
// virtual key, ScancodeOf back. Both take the first match, so where two rows share a code (main
// and keypad Enter, left and right Ctrl) the earlier row is the one ScancodeOf gives.
struct KeyCode {
  SDL_Scancode scancode;
  int32_t vk;
  bool extended;
};

// Keys that are not letters or digits, by position.
constexpr KeyCode kScancodeKeys[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN, false},    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, false},   {SDL_SCANCODE_TAB, VK_TAB, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, false},      {SDL_SCANCODE_MINUS, 0xBD, false},
    {SDL_SCANCODE_EQUALS, 0xBB, false},         {SDL_SCANCODE_LEFTBRACKET, 0xDB, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, false},   {SDL_SCANCODE_BACKSLASH, 0xDC, false},
    {SDL_SCANCODE_NONUSHASH, 0xDC, false},      {SDL_SCANCODE_SEMICOLON, 0xBA, false},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, false},     {SDL_SCANCODE_GRAVE, 0xC0, false},
    {SDL_SCANCODE_COMMA, 0xBC, false},          {SDL_SCANCODE_PERIOD, 0xBE, false},
    {SDL_SCANCODE_SLASH, 0xBF, false},          {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false}, {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false}, {SDL_SCANCODE_PAUSE, VK_PAUSE, false},
    {SDL_SCANCODE_INSERT, VK_INSERT, true},     {SDL_SCANCODE_HOME, VK_HOME, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, true},      {SDL_SCANCODE_DELETE, VK_DELETE, true},
    {SDL_SCANCODE_END, VK_END, true},           {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, true},       {SDL_SCANCODE_LEFT, VK_LEFT, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, true},         {SDL_SCANCODE_UP, VK_UP, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, true}, {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false}, {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, false},      {SDL_SCANCODE_KP_ENTER, VK_RETURN, true},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, false}, {SDL_SCANCODE_KP_0, VK_NUMPAD0, false},
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, false}, {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, false},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, false}, {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, false},
    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, false}, {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, false},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, false}, {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, false},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, false}, {SDL_SCANCODE_APPLICATION, VK_APPS, true},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, false},    {SDL_SCANCODE_RCTRL, VK_CONTROL, true},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, false},     {SDL_SCANCODE_RSHIFT, VK_SHIFT, false},
    {SDL_SCANCODE_LALT, VK_MENU, false},        {SDL_SCANCODE_RALT, VK_MENU, true},
    {SDL_SCANCODE_LGUI, VK_LWIN, true},         {SDL_SCANCODE_RGUI, VK_RWIN, true},
};

struct EventState {
  std::deque<WindowMessage> queue;
  // Keys that went down since their last asynchronous query, by virtual-key code.
  std::array<bool, 256> downSinceQuery{};
  // Keys held down by Window_SynthesizeKey.
  std::array<bool, 256> synthesizedDown{};
  // Modifiers held down by Window_InjectKey.
  bool injectedAlt = false, injectedCtrl = false;
  // While set, a focus loss is reported as going to a window of the program itself.
  bool ownModalActive = false;
  // While set, real mouse motion is dropped so that it cannot overwrite a scripted position;
  // buttons and the wheel still pass.
  bool pointerScripted = false;
  int32_t cursor = CURSOR_ARROW;
  // Made on first use, one for each cursor number, and kept until Window_FreeCursors.
  std::array<SDL_Cursor*, CURSOR_COUNT> cursors{};
};

EventState& State() {
  static EventState s;
  return s;
}

// The virtual-key code and extended flag of a key; vk 0 when the key has none.
KeyCode TranslateKey(const SDL_Keysym& sym) {
  // The symbol is tried before the position, so the keyboard layout counts: on a French layout the
  // key at the US Q position types A and gives 'A'.
  if (sym.sym >= SDLK_a && sym.sym <= SDLK_z) return {sym.scancode, int32_t('A' + (sym.sym - SDLK_a)), false};
  if (sym.sym >= SDLK_0 && sym.sym <= SDLK_9) return {sym.scancode, int32_t('0' + (sym.sym - SDLK_0)), false};
  if (sym.scancode >= SDL_SCANCODE_F1 && sym.scancode <= SDL_SCANCODE_F12)
    return {sym.scancode, VK_F1 + (sym.scancode - SDL_SCANCODE_F1), false};
  // F13 to F24 have a scancode range apart from F1 to F12, while their virtual keys follow on: F13
  // is VK_F1 + 12.
  if (sym.scancode >= SDL_SCANCODE_F13 && sym.scancode <= SDL_SCANCODE_F24)
    return {sym.scancode, VK_F1 + 12 + (sym.scancode - SDL_SCANCODE_F13), false};
  // Letters and digits of layouts whose symbols are not Latin still have their position.
  if (sym.scancode >= SDL_SCANCODE_A && sym.scancode <= SDL_SCANCODE_Z)
    return {sym.scancode, int32_t('A' + (sym.scancode - SDL_SCANCODE_A)), false};
  // Scancodes run 1 to 9 and then 0, so 0 cannot be reckoned from its character and has a line of
  // its own, here and in ScancodeOf.
  if (sym.scancode >= SDL_SCANCODE_1 && sym.scancode <= SDL_SCANCODE_9)
    return {sym.scancode, int32_t('1' + (sym.scancode - SDL_SCANCODE_1)), false};
  if (sym.scancode == SDL_SCANCODE_0) return {sym.scancode, '0', false};
  for (const KeyCode& k : kScancodeKeys)
    if (k.scancode == sym.scancode) return k;
  return {sym.scancode, 0, false};
}

SDL_Scancode ScancodeOf(int32_t vk) {
  if (vk >= 'A' && vk <= 'Z') return SDL_Scancode(SDL_SCANCODE_A + (vk - 'A'));
  if (vk >= '1' && vk <= '9') return SDL_Scancode(SDL_SCANCODE_1 + (vk - '1'));
  if (vk == '0') return SDL_SCANCODE_0;
  if (vk >= VK_F1 && vk < VK_F1 + 12) return SDL_Scancode(SDL_SCANCODE_F1 + (vk - VK_F1));
  for (const KeyCode& k : kScancodeKeys)
    if (k.vk == vk) return k.scancode;
  return SDL_SCANCODE_UNKNOWN;
}

void Post(uint32_t message, uint64_t wParam, int64_t lParam) { State().queue.push_back({message, wParam, lParam}); }

// The messages of one key going down or up with Alt or Ctrl held (Alt itself counts as held),
// whether a real key or an injected one.
void PostKeyMessages(int32_t vk, bool down, int64_t lParam, bool alt, bool ctrl) {
  // Alt's own release may come with the modifier already cleared; counting the key itself keeps
  // its messages of the system kind.
  alt = alt || vk == VK_MENU;
  uint32_t message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  Post(message, uint64_t(vk), lParam);
  if (!down) return;
  // Remembers the press so that a key tapped and released between two queries is still seen by
  // Window_KeyDownAsync.
  if (vk >= 0 && vk < 256) State().downSinceQuery[size_t(vk)] = true;
  // Characters no text event carries.
  if (alt) {
    // Alt+Enter is also announced as a system command, unless Ctrl is held; no other key with Alt
    // yields anything beyond its key message.
    if (vk == VK_RETURN && !ctrl) Post(WM_SYSCOMMAND, SC_KEYMENU, VK_RETURN);
    return;
  }
  int32_t ch = 0;
  // Control characters come from here alone, as TranslateText drops those below 32, so none
  // arrives twice. Ctrl+C gives 67 - 65 + 1 = 3.
  if (vk == VK_BACK) ch = 8;
  else if (vk == VK_TAB) ch = 9;
  else if (vk == VK_RETURN) ch = 13;
  else if (vk == VK_ESCAPE) ch = 27;
  else if (ctrl && vk >= 'A' && vk <= 'Z') ch = vk - 'A' + 1;
  if (ch != 0) Post(WM_CHAR, uint64_t(ch), lParam);
}

void TranslateKeyEvent(const SDL_KeyboardEvent& e) {
  KeyCode k = TranslateKey(e.keysym);
  if (k.vk == 0) return;
  const bool down = e.type == SDL_KEYDOWN;
  const uint16_t mods = e.keysym.mod;
  // The scan field, bits 16 to 23 of lParam, holds the low byte of SDL's scancode. The Shift keys
  // get codes of their own because they share VK_SHIFT and neither is extended: this field is what
  // tells left from right.
  int32_t scan = e.keysym.scancode & 0xFF;
  if (e.keysym.scancode == SDL_SCANCODE_LSHIFT) scan = SCAN_LSHIFT;
  if (e.keysym.scancode == SDL_SCANCODE_RSHIFT) scan = SCAN_RSHIFT;
  int64_t lParam = int64_t(scan) << 16;
  if (k.extended) lParam |= KEY_EXTENDED_BIT;
  if (down && e.repeat) lParam |= KEY_REPEAT_BIT;
  PostKeyMessages(k.vk, down, lParam, (mods & KMOD_ALT) != 0, (mods & KMOD_CTRL) != 0);
}

// Decodes UTF-8 text; characters of the Basic Multilingual Plane become WM_CHAR units, others
// (and malformed sequences and surrogate code points) are dropped.
void TranslateText(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  // Each pass moves at least one byte on, even over malformed text. A sequence cut short by the
  // final zero fails at that zero, so the loop does not run past the end.
  while (*p != 0) {
    uint32_t c = 0;
    // The bytes C3 A9 decode to 0xE9 and post one WM_CHAR. Characters below 32 are left to
    // PostKeyMessages.
    if (Utf8_NextBmpChar(&p, &c) && c >= 32) Post(WM_CHAR, c, 0);
  }
}

void TranslateButton(const SDL_MouseButtonEvent& e) {
  static constexpr uint32_t kDown[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
  static constexpr uint32_t kUp[] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
  // SDL numbers the buttons left 1, middle 2, right 3, the order of both tables; side buttons post
  // nothing.
  if (e.button < 1 || e.button > 3) return;
  Post(e.type == SDL_MOUSEBUTTONDOWN ? kDown[e.button - 1] : kUp[e.button - 1], 0, MakePointParam(e.x, e.y));
}

void TranslateWindowEvent(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      Post(WM_ACTIVATEAPP, 1, 0);
      Post(WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      // With a modal window of our own taking the focus the program stays active, so
      // WM_ACTIVATEAPP is held back and WM_ACTIVATE carries 1 in lParam.
      bool own = State().ownModalActive;
      Post(WM_ACTIVATE, WA_INACTIVE, own ? 1 : 0);
      if (!own) Post(WM_ACTIVATEAPP, 0, 0);
      Post(WM_KILLFOCUS, 0, 0);
      break;
    }
    case SDL_WINDOWEVENT_CLOSE:
      // Only a request: the window stays until someone calls Window_Destroy.
      Post(WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

}  // namespace

int64_t MakePointParam(int x, int y) {
  // Each coordinate is cut to 16 bits without its sign spreading, or a negative x would overwrite
  // y: (-1, 2) packs to 0x2FFFF. Readers must sign-extend each half.
  return int64_t(uint16_t(int16_t(x))) | (int64_t(uint16_t(int16_t(y))) << 16);
}

// The argument must point to an SDL_Event. A direct call skips the tool window and dialog filters
// that Window_PeekMessage applies.
void Window_TranslateSdlEvent(const void* sdlEvent) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TranslateKeyEvent(e.key);
      break;
    case SDL_TEXTINPUT:
      TranslateText(e.text.text);
      break;
    case SDL_MOUSEMOTION:
      if (!State().pointerScripted) Post(WM_MOUSEMOVE, 0, MakePointParam(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      TranslateButton(e.button);
      break;
    case SDL_MOUSEWHEEL: {
      // A flipped wheel reports the opposite sign, undone here. Only the direction counts: a y of
      // 3 posts a single step, and a purely sideways turn posts a delta of 0.
      int32_t y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      // The delta travels in the high word of wParam, as a signed 16-bit value.
      int32_t delta = y > 0 ? WHEEL_DELTA : y < 0 ? -WHEEL_DELTA : 0;
      Post(WM_MOUSEWHEEL, uint64_t(uint16_t(int16_t(delta))) << 16, 0);
      break;
    }
    case SDL_WINDOWEVENT:
      TranslateWindowEvent(e.window);
      break;
    case SDL_QUIT:
      Post(WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

bool Window_PeekMessage(WindowMessage* out) {
  EventState& s = State();
  if (Platform_TakeTerminationRequest()) Post(WM_CLOSE, 0, 0);  // as SDL_QUIT
  // Loops because an event may be filtered out or translate to no message at all; one event may
  // also queue several, which later calls hand out in order.
  while (s.queue.empty()) {
    // Without video there is nothing to poll, but messages already queued are still delivered.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    SDL_Event e;
    if (SDL_PollEvent(&e) == 0) return false;
    if (ToolWindow_FilterEvent(e)) continue;  // the debug form's own window
    if (Dialog_FilterEvent(e)) continue;  // an in-window dialog took it: the game never sees it
    Window_TranslateSdlEvent(&e);
  }
  *out = s.queue.front();
  s.queue.pop_front();
  return true;
}

void Window_PostMessage(uint32_t message, uint64_t wParam, int64_t lParam) { Post(message, wParam, lParam); }

// Only the queue is emptied; remembered presses and synthesized or injected keys stay as they
// were.
void Window_ClearMessages() { State().queue.clear(); }

void Window_SetPointerScripted(bool scripted) { State().pointerScripted = scripted; }

namespace {

// The character a key types with no modifier but Shift; 0 for a key that types none.
uint16_t CharacterOfKey(int32_t vk, bool shift) {
  // Shift changes letters only: 'Q' (81) gives 'q' (113) without it, while a digit stays a digit.
  // The four keys tested last have virtual-key codes equal to their character codes.
  if (vk >= 'A' && vk <= 'Z') return uint16_t(shift ? vk : vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return uint16_t(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return uint16_t('0' + vk - VK_NUMPAD0);
  if (vk == VK_SPACE || vk == VK_TAB || vk == VK_BACK || vk == VK_RETURN) return uint16_t(vk);
  return 0;
}

}  // namespace

void Window_InjectKey(int32_t vk, bool down, int64_t lParam) {
  EventState& s = State();
  // An injected Alt or Ctrl stays held until it is injected as released, so a script can send Alt
  // down, Enter down and get the messages of Alt+Enter. Real modifiers are added to these.
  if (vk == VK_MENU) s.injectedAlt = down;
  if (vk == VK_CONTROL) s.injectedCtrl = down;
  const int mods = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetModState() : 0;
  PostKeyMessages(vk, down, lParam, s.injectedAlt || (mods & KMOD_ALT) != 0, s.injectedCtrl || (mods & KMOD_CTRL) != 0);
}

// Unlike Window_InjectKey this posts plain key messages with an lParam of 0, whatever Alt or Ctrl
// do, and adds the typed character itself. The key counts as held for Window_KeyDownAsync until it
// is synthesized as released.
void Window_SynthesizeKey(int32_t vk, bool down) {
  if (vk < 0 || vk > 255) return;
  EventState& s = State();
  if (!down) {
    s.synthesizedDown[size_t(vk)] = false;
    Post(WM_KEYUP, uint64_t(vk), 0);
    return;
  }
  // Either a synthesized or a real Shift makes the letter a capital.
  const bool shift = s.synthesizedDown[VK_SHIFT] || s.synthesizedDown[VK_LSHIFT] || s.synthesizedDown[VK_RSHIFT] ||
                     (SDL_WasInit(SDL_INIT_VIDEO) != 0 && (SDL_GetModState() & KMOD_SHIFT) != 0);
  s.synthesizedDown[size_t(vk)] = true;
  s.downSinceQuery[size_t(vk)] = true;
  Post(WM_KEYDOWN, uint64_t(vk), 0);
  if (uint16_t c = CharacterOfKey(vk, shift)) Post(WM_CHAR, c, 0);
}

bool Window_KeyDownAsync(int32_t vk) {
  if (vk < 0 || vk > 255) return false;
  EventState& s = State();
  bool since = s.downSinceQuery[size_t(vk)] || s.synthesizedDown[size_t(vk)];
  // Asking uses up the remembered press: the next query is true only if the key is still held or
  // was pressed again.
  s.downSinceQuery[size_t(vk)] = false;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return since;
  // Brings SDL's key array up to date without taking events off its queue, so their messages still
  // reach the game later.
  SDL_PumpEvents();
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  auto held = [&](SDL_Scancode sc) { return sc != SDL_SCANCODE_UNKNOWN && int(sc) < count && keys[sc] != 0; };
  bool now = false;
  // Codes covering two physical keys must test both, as ScancodeOf would give just the first; the
  // left and right variants are not in its table.
  switch (vk) {
    case VK_SHIFT: now = held(SDL_SCANCODE_LSHIFT) || held(SDL_SCANCODE_RSHIFT); break;
    case VK_CONTROL: now = held(SDL_SCANCODE_LCTRL) || held(SDL_SCANCODE_RCTRL); break;
    case VK_MENU: now = held(SDL_SCANCODE_LALT) || held(SDL_SCANCODE_RALT); break;
    case VK_LSHIFT: now = held(SDL_SCANCODE_LSHIFT); break;
    case VK_RSHIFT: now = held(SDL_SCANCODE_RSHIFT); break;
    case VK_LCONTROL: now = held(SDL_SCANCODE_LCTRL); break;
    case VK_RCONTROL: now = held(SDL_SCANCODE_RCTRL); break;
    case VK_LMENU: now = held(SDL_SCANCODE_LALT); break;
    case VK_RMENU: now = held(SDL_SCANCODE_RALT); break;
    case VK_RETURN: now = held(SDL_SCANCODE_RETURN) || held(SDL_SCANCODE_KP_ENTER); break;
    default: now = held(ScancodeOf(vk)); break;
  }
  return now || since;
}

bool Window_GetNumLock() { return (SDL_GetModState() & KMOD_NUM) != 0; }

void Window_SetNumLock(bool on) {
  int mods = SDL_GetModState();
  // Changes just SDL's record of the modifier, keeping the others; the keyboard's own lock is not
  // switched.
  SDL_SetModState(SDL_Keymod(on ? (mods | KMOD_NUM) : (mods & ~KMOD_NUM)));
}

void Window_SetOwnModalActive(bool active) { State().ownModalActive = active; }

void Window_SetSystemCursor(int32_t cursor) {
  if (cursor < 0 || cursor >= CURSOR_COUNT) return;
  EventState& s = State();
  // Recorded before the video check, so Window_GetSystemCursor reports the choice even when
  // nothing can be shown.
  s.cursor = cursor;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  if (cursor == CURSOR_NONE) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  // Indexed by cursor number, so the order must match the CURSOR_ constants; numbers without an
  // SDL shape of their own use the arrow.
  static constexpr SDL_SystemCursor kSystem[CURSOR_COUNT] = {
      SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR,
      SDL_SYSTEM_CURSOR_IBEAM,     SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,
      SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_ARROW,
      SDL_SYSTEM_CURSOR_WAIT,      SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO,
      SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,
  };
  SDL_Cursor*& c = s.cursors[size_t(cursor)];
  if (c == nullptr) c = SDL_CreateSystemCursor(kSystem[cursor]);
  // If the shape cannot be made the previous one stays, but the pointer is shown again in case
  // CURSOR_NONE had hidden it.
  if (c != nullptr) SDL_SetCursor(c);
  SDL_ShowCursor(SDL_ENABLE);
}

int32_t Window_GetSystemCursor() { return State().cursor; }

// Clearing each slot lets Window_SetSystemCursor make the shape anew after the window has been
// destroyed and created again.
void Window_FreeCursors() {
  for (SDL_Cursor*& c : State().cursors) {
    if (c != nullptr) SDL_FreeCursor(c);
    c = nullptr;
  }
}

void Window_WarpMouse(int x, int y) {
  if (SDL_Window* w = Window_Handle()) SDL_WarpMouseInWindow(w, x, y);
}

}  // namespace platform
