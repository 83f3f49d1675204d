// The game window as the graphics layer sees it: caption, position, size, full screen, cursor
// kind and window colour, and the table of views drawn in the last frame, through which window
// positions (the mouse) map to room positions and room positions map back to the screen.
#pragma once

#include <cstdint>
#include <string>

// One view drawn in the last frame, in the slot of its view index.
struct DrawnViewSlot {
  bool inUse = false;
  float viewX = 0, viewY = 0, viewW = 0, viewH = 0;
  float portX = 0, portY = 0, portW = 0, portH = 0;
  float angle = 0;  // degrees
  int32_t extra = 0;
};

constexpr int32_t DRAWN_VIEW_SLOTS = 32;

struct GraphicsWindowState {
  std::string caption;
  uint32_t colour = 0xFFFFFFFFu;  // BGR with 0xFF on top
  int32_t cursorKind = 0;
  bool showCursor = true;  // applied again at each game start
  DrawnViewSlot views[DRAWN_VIEW_SLOTS];
  int32_t viewsInUse = 0;
  // Game screen size over the union of the drawn ports, per axis (1 when the ports fill it).
  float portScaleX = 1.0f, portScaleY = 1.0f;
};

GraphicsWindowState& GR_WindowState();
// Back to the start values (window closed, tests).
void GR_Window_ResetState();

void GR_Window_SetFullScreen(bool on);
bool GR_Window_GetFullScreen();
// Null or empty text sets the empty caption.
void GR_Window_SetCaption(const char* utf8);
const char* GR_Window_GetCaption();
void GR_Window_SetPosition(int x, int y);
int GR_Window_GetX();
int GR_Window_GetY();
int GR_Window_GetWidth();   // client area
int GR_Window_GetHeight();
// Requests a client size; a size equal to the current one requests nothing.
void GR_Window_SetSize(int width, int height);
void GR_Window_SetRectangle(int x, int y, int width, int height);
void GR_Window_Centre();
void GR_Window_SetColour(uint32_t bgr);
uint32_t GR_Window_GetColour();  // BGR, no alpha
// Cursor kinds: 0 and -2 arrow, -1 and -5 none, -3 cross, -4 I-beam, -6..-9 sizing, -10 up arrow,
// -11 wait, -12 and -21 hand, -13..-18 "no", -19 app starting, -20 help, -22 size all; any other
// kind is remembered and changes nothing.
void GR_Window_SetCursor(int32_t kind);
int32_t GR_Window_GetCursor();
// The system cursor a kind selects, or -1 when the kind selects none.
int32_t GR_Window_CursorForKind(int32_t kind);
// Moves the pointer to a client position, only while the game window is active.
void GR_Window_SetMouse(int x, int y);
bool GR_Window_IsActive();
void GR_Window_SetActive(bool active);

// The drawn-view table, filled by the room draw.
void GR_Window_SetDrawnView(int32_t slot, float portX, float portY, float portW, float portH, float viewX,
                            float viewY, float viewW, float viewH, float angle, int32_t extra);
void GR_Window_ClearDrawnView(int32_t slot);
void GR_Window_ClearDrawnViews();
void GR_Window_SetPortScale(float sx, float sy);

// Window (client) position to room position through one drawn slot. Outputs are left unchanged
// for a slot out of range or not in use, a port of width or height 0, or a window of no size.
void GR_Window_WindowToRoom(int32_t slot, int mx, int my, int* outX, int* outY);
// Through the topmost drawn view whose view rectangle holds the result; with no view drawn, by
// scaling the window onto the room (roomW, roomH; 0 when there is no room: no scaling).
void GR_Window_WindowToRoomAnyView(int mx, int my, int roomW, int roomH, int* outX, int* outY);
// Mouse position through one slot (letterbox removed first); 0 when the slot is not in use.
void GR_Window_ViewMouse(int32_t slot, int mx, int my, int* outX, int* outY);
// Room position to a position of the screen render texture through one drawn slot.
void GR_Window_RoomToScreen(int32_t slot, float x, float y, int* outX, int* outY);
