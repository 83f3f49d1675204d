/*
 * Connects script function names to the display, window and mouse calls of the graphics and input
 * layers. A routine reads its arguments through R and I, makes its call and stores a real or a
 * string in the result. The table at the end pairs each name with a routine and an argument count,
 * and InitWindowFunctions registers it. Names without an effect here still get an entry, served by
 * F_Nothing or F_One, so that scripts using them find a function. Mode changes reset the graphics
 * at once, while display_reset only leaves a request.
 */
#include "world/window_builtins.h"

#include <iterator>

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "core/script_value.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_window.h"
#include "world/io_input.h"
#include "world/io_mouse.h"

namespace {

// Gives the routines the one signature the table needs. The two instance parameters are unnamed
// because no routine here uses them.
#define WINDOW_ROUTINE(name) void name(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args)

// A missing argument reads as 0, so a routine may ask for an index beyond argc.
double R(int argc, const ScriptValue* args, int i) { return i < argc ? args[i].real : 0.0; }
// Rounds where display_reset truncates: 2.9 is 3 here and 2 there.
int32_t I(int argc, const ScriptValue* args, int i) { return qv::RoundToInt32(R(argc, args, i)); }

WINDOW_ROUTINE(F_DisplayGetWidth) { SetReal(result, GR_Display_GetWidth()); }
WINDOW_ROUTINE(F_DisplayGetHeight) { SetReal(result, GR_Display_GetHeight()); }
WINDOW_ROUTINE(F_DisplayGetColordepth) { SetReal(result, GR_Display_GetColourDepth()); }
WINDOW_ROUTINE(F_DisplayGetFrequency) { SetReal(result, GR_Display_GetFrequency()); }
WINDOW_ROUTINE(F_DisplayGetOrientation) { SetReal(result, 0); }

// A mode change is followed by a graphics reset whatever its result.
void ModeResult(ScriptValue& result, bool accepted) {
  // The script sees 1 for an accepted mode and 0 for a refused one.
  SetReal(result, accepted);
  Graphics::Reset();
}

// The mode call is an argument of ModeResult, so it has finished before the reset inside runs. The
// other mode setters rely on the same order.
WINDOW_ROUTINE(F_DisplaySetSize) { ModeResult(result, GR_Display_SetSize(I(argc, args, 0), I(argc, args, 1))); }
WINDOW_ROUTINE(F_DisplaySetColordepth) { ModeResult(result, GR_Display_SetColourDepth(I(argc, args, 0))); }
WINDOW_ROUTINE(F_DisplaySetFrequency) { ModeResult(result, GR_Display_SetFrequency(I(argc, args, 0))); }
WINDOW_ROUTINE(F_DisplaySetAll) {
  ModeResult(result, GR_Display_SetAll(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2), I(argc, args, 3)));
}
// Only asks about the mode, so unlike display_set_all no graphics reset follows.
WINDOW_ROUTINE(F_DisplayTestAll) {
  SetReal(result, GR_Display_TestAll(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2), I(argc, args, 3)));
}

WINDOW_ROUTINE(F_DisplayReset) {
  // Only the low byte counts, and a level other than 2, 4, 8 or 16 turns antialiasing off: 4.9
  // gives 4, 260 gives 4 (260 - 256) and 3 gives 0.
  int32_t aa = qv::TruncToInt32(R(argc, args, 0)) & 0xFF;
  GR_D3D_SetAntialias(aa == 2 || aa == 4 || aa == 8 || aa == 16 ? aa : 0);
  // Truncated before the comparison, so 0.9 leaves vertical sync off and 1 turns it on. A missing
  // argument also means off.
  GR_D3D_SetVSync(qv::TruncToInt32(R(argc, args, 1)) > 0);
  // Set after both settings, so they are in place by the time the request is seen. The reset is
  // not done here, in the middle of a script.
  g_Graphics.resetRequest = true;
  SetReal(result, 0);
}

WINDOW_ROUTINE(F_DisplayMouseGetX) { SetReal(result, GR_Display_GetMouseX()); }
WINDOW_ROUTINE(F_DisplayMouseGetY) { SetReal(result, GR_Display_GetMouseY()); }
WINDOW_ROUTINE(F_DisplayMouseSet) {
  GR_Display_SetMouse(I(argc, args, 0), I(argc, args, 1));
  SetReal(result, 0);
}

// Stands in for setters without an effect, whose arguments are ignored, and for getters that
// report 0.
WINDOW_ROUTINE(F_Nothing) { SetReal(result, 0); }
// Serves window_get_visible: the window is reported as visible whatever was passed to
// window_set_visible.
WINDOW_ROUTINE(F_One) { SetReal(result, 1); }

WINDOW_ROUTINE(F_WindowSetFullscreen) {
  // A real counts as true from 0.5 up, so 0.5 switches to full screen while 0.49 and negative
  // numbers leave it.
  GR_Window_SetFullScreen(R(argc, args, 0) >= 0.5);
  SetReal(result, 0);
}
WINDOW_ROUTINE(F_WindowGetFullscreen) { SetReal(result, GR_Window_GetFullScreen()); }

WINDOW_ROUTINE(F_WindowSetCaption) {
  // The kind is checked before the text is read; a number or a missing argument gives an empty
  // caption.
  GR_Window_SetCaption(argc > 0 && ScriptValue_Kind(args[0]) == VALUE_STRING ? ScriptValue_Text(args[0]) : "");
  SetReal(result, 0);
}

WINDOW_ROUTINE(F_WindowGetCaption) {
  // The result is overwritten as a whole below, so what it held is released first.
  ScriptValue_Free(&result);
  result = ScriptValue_String(GR_Window_GetCaption());
}

WINDOW_ROUTINE(F_WindowSetCursor) {
  int32_t kind = I(argc, args, 0);
  GR_Window_SetCursor(kind);
  // Kind -1 hides the cursor and any other kind shows it again, so the flag has to follow each
  // change of kind.
  GR_WindowState().showCursor = kind != -1;
  SetReal(result, 0);
}
WINDOW_ROUTINE(F_WindowGetCursor) { SetReal(result, GR_Window_GetCursor()); }

WINDOW_ROUTINE(F_WindowSetColour) {
  // The rounded number is reinterpreted as unsigned, so -1 becomes 0xFFFFFFFF.
  GR_Window_SetColour(uint32_t(I(argc, args, 0)));
  SetReal(result, 0);
}
WINDOW_ROUTINE(F_WindowGetColour) { SetReal(result, GR_Window_GetColour()); }

WINDOW_ROUTINE(F_WindowSetPosition) {
  GR_Window_SetPosition(I(argc, args, 0), I(argc, args, 1));
  SetReal(result, 0);
}
WINDOW_ROUTINE(F_WindowSetSize) {
  GR_Window_SetSize(I(argc, args, 0), I(argc, args, 1));
  SetReal(result, 0);
}
WINDOW_ROUTINE(F_WindowSetRectangle) {
  GR_Window_SetRectangle(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2), I(argc, args, 3));
  SetReal(result, 0);
}
WINDOW_ROUTINE(F_WindowCenter) {
  GR_Window_Centre();
  SetReal(result, 0);
}
WINDOW_ROUTINE(F_WindowGetX) { SetReal(result, GR_Window_GetX()); }
WINDOW_ROUTINE(F_WindowGetY) { SetReal(result, GR_Window_GetY()); }
WINDOW_ROUTINE(F_WindowGetWidth) { SetReal(result, GR_Window_GetWidth()); }
WINDOW_ROUTINE(F_WindowGetHeight) { SetReal(result, GR_Window_GetHeight()); }
WINDOW_ROUTINE(F_WindowMouseGetX) { SetReal(result, IO_GetWindowMouseX()); }
WINDOW_ROUTINE(F_WindowMouseGetY) { SetReal(result, IO_GetWindowMouseY()); }
WINDOW_ROUTINE(F_WindowMouseSet) {
  GR_Window_SetMouse(I(argc, args, 0), I(argc, args, 1));
  SetReal(result, 0);
}
// The argument picks the view, and a missing one means view 0.
WINDOW_ROUTINE(F_WindowViewMouseGetX) { SetReal(result, IO_ViewMouseX(I(argc, args, 0))); }
WINDOW_ROUTINE(F_WindowViewMouseGetY) { SetReal(result, IO_ViewMouseY(I(argc, args, 0))); }
// Takes no view from the script and passes a fixed 0 on.
WINDOW_ROUTINE(F_WindowViewsMouseGetX) { SetReal(result, IO_MouseRoomX(0)); }
WINDOW_ROUTINE(F_WindowViewsMouseGetY) { SetReal(result, IO_MouseRoomY(0)); }

// The color and colour spellings share one routine, so a change to either reaches both. The number
// is the argument count and has to agree with the indices the routine reads, as a missing argument
// silently becomes 0.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kWindowFunctions[] = {
    {"display_get_width", F_DisplayGetWidth, 0},
    {"display_get_height", F_DisplayGetHeight, 0},
    {"display_get_colordepth", F_DisplayGetColordepth, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_set_size", F_DisplaySetSize, 2},
    {"display_set_colordepth", F_DisplaySetColordepth, 1},
    {"display_set_frequency", F_DisplaySetFrequency, 1},
    {"display_set_all", F_DisplaySetAll, 4},
    {"display_test_all", F_DisplayTestAll, 4},
    {"display_reset", F_DisplayReset, 2},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"window_set_visible", F_Nothing, 1},
    {"window_get_visible", F_One, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0},
    {"window_set_showborder", F_Nothing, 1},
    {"window_get_showborder", F_Nothing, 0},
    {"window_set_showicons", F_Nothing, 1},
    {"window_get_showicons", F_Nothing, 0},
    {"window_set_stayontop", F_Nothing, 1},
    {"window_get_stayontop", F_Nothing, 0},
    {"window_set_sizeable", F_Nothing, 1},
    {"window_get_sizeable", F_Nothing, 0},
    {"window_set_caption", F_WindowSetCaption, 1},
    {"window_get_caption", F_WindowGetCaption, 0},
    {"window_set_cursor", F_WindowSetCursor, 1},
    {"window_get_cursor", F_WindowGetCursor, 0},
    {"window_set_color", F_WindowSetColour, 1},
    {"window_set_colour", F_WindowSetColour, 1},
    {"window_get_color", F_WindowGetColour, 0},
    {"window_get_colour", F_WindowGetColour, 0},
    {"window_set_position", F_WindowSetPosition, 2},
    {"window_set_size", F_WindowSetSize, 2},
    {"window_set_rectangle", F_WindowSetRectangle, 4},
    {"window_center", F_WindowCenter, 0},
    {"window_default", F_Nothing, 0},
    {"window_get_x", F_WindowGetX, 0},
    {"window_get_y", F_WindowGetY, 0},
    {"window_get_width", F_WindowGetWidth, 0},
    {"window_get_height", F_WindowGetHeight, 0},
    {"window_mouse_get_x", F_WindowMouseGetX, 0},
    {"window_mouse_get_y", F_WindowMouseGetY, 0},
    {"window_mouse_set", F_WindowMouseSet, 2},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
    {"window_view_mouse_set", F_Nothing, 3},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
    {"window_views_mouse_set", F_Nothing, 2},
};

}  // namespace

void InitWindowFunctions() {
  Builtin_RegisterAll(kWindowFunctions);
}
