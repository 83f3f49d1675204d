// Each built-in converts its arguments by its row's rule and calls one operation of the graphics
// layer: I rounds (halves to even), T truncates, R narrows to single precision, B is true from
// 0.5 up and B> above 0.5.
#include "lib/draw_builtins.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "core/run_globals.h"
#include "core/script_value.h"
#include "data/path.h"
#include "gfx/draw_primitives.h"
#include "gfx/graphics_window.h"
#include "gfx/pixel_readback.h"
#include "gfx/render_state_cache.h"
#include "gfx/text.h"

namespace {

using Routine = void (*)(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*);

// These short converters name the rules a row uses; each routine picks one per argument. None
// checks that the value really is a number.
float R(const ScriptValue& v) { return static_cast<float>(v.real); }
int32_t I(const ScriptValue& v) { return qv::RoundToInt32(v.real); }
// Goes through the signed conversion first, so -1 turns into 0xFFFFFFFF instead of being an
// out-of-range cast.
uint32_t C(const ScriptValue& v) { return static_cast<uint32_t>(I(v)); }
int32_t T(const ScriptValue& v) { return qv::TruncToInt32(v.real); }
// Narrowing comes before the comparison, so a double just under the limit can still count:
// 0.49999999 becomes 0.5f and is true.
bool B(const ScriptValue& v) { return static_cast<float>(v.real) >= 0.5f; }
// I after narrowing to single precision.
int32_t IF(const ScriptValue& v) { return qv::RoundToInt32(static_cast<float>(v.real)); }

// The parameter list of a Routine, with the two instances left unnamed because no routine here
// uses them. Most bodies index a[] without looking at argc, so the count in a routine's kFunctions
// row must cover its highest index: F_DrawHealthbar reads a[10] and is registered with 11.
#define ARGS ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* a
// Keeps the compiler quiet about parameters a body does not use; it has no effect at run time.
#define UNUSED_ARGS (void)result, (void)argc, (void)a

void F_DrawSetColour(ARGS) { UNUSED_ARGS; GR_SetDrawColour(C(a[0])); }
void F_DrawSetAlpha(ARGS) { UNUSED_ARGS; GR_SetDrawAlpha(R(a[0])); }
void F_DrawGetColour(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(GR_GetDrawColour()); }
void F_DrawGetAlpha(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(GR_GetDrawAlpha()); }
void F_MakeColour(ARGS) {
  UNUSED_ARGS;
  // No masking: a component outside 0..255 spills into its neighbours.
  int64_t r = T(a[0]), g = T(a[1]), b = T(a[2]);
  // Red sits in the low byte: 255, 128, 0 gives 128 * 256 + 255 = 33023. The 64-bit sum keeps
  // oversized components from overflowing, as even 2^31 * 65536 is only 2^47, which a double also
  // holds exactly.
  result = ScriptValue_Real(static_cast<double>((b * 256 + g) * 256 + r));
}
void F_MakeColourHsv(ARGS) {
  UNUSED_ARGS;
  // Each component is rounded and then wrapped to a byte, so 256 acts as 0 here instead of
  // spilling over as in F_MakeColour.
  result = ScriptValue_Real(GR_HSVToColour(uint8_t(I(a[0])), uint8_t(I(a[1])), uint8_t(I(a[2]))));
}
// The three getters undo F_MakeColour by division and remainder: 33023 gives 33023 % 256 = 255 for
// red, 128 for green and 0 for blue.
void F_ColourGetRed(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(I(a[0]) % 256); }
void F_ColourGetGreen(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(I(a[0]) / 256 % 256); }
void F_ColourGetBlue(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(I(a[0]) / 65536 % 256); }
void F_ColourGetHue(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(GR_ColourToHSV(C(a[0])).hue); }
void F_ColourGetSaturation(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(GR_ColourToHSV(C(a[0])).saturation); }
void F_ColourGetValue(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(GR_ColourToHSV(C(a[0])).value); }
void F_MergeColour(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(GR_MergeColour(C(a[0]), C(a[1]), R(a[2]))); }
// Blend factors pass as they stand (no range check): the device numbers them.
void F_DrawSetBlendMode(ARGS) { UNUSED_ARGS; GR_D3D_SetBlendMode(I(a[0])); }
void F_DrawSetBlendModeExt(ARGS) { UNUSED_ARGS; GR_D3D_SetBlendModeExt(I(a[0]), I(a[1])); }
void F_DrawSetColourWriteEnable(ARGS) {
  UNUSED_ARGS;
  // These switches use the stricter rule: exactly 0.5 means off, where B would turn it on.
  GR_D3D_SetColourWriteEnable(R(a[0]) > 0.5f, R(a[1]) > 0.5f, R(a[2]) > 0.5f, R(a[3]) > 0.5f);
}
void F_DrawSetAlphaTest(ARGS) { UNUSED_ARGS; GR_D3D_SetAlphaTest(R(a[0]) > 0.5f); }
void F_DrawSetAlphaTestRef(ARGS) { UNUSED_ARGS; GR_D3D_SetAlphaTestRef(I(a[0])); }

// The three switches take exactly one real; anything else is reported and changes nothing.
bool OneReal(int argc, const ScriptValue* a, const char* countText, const char* typeText) {
  // The count is tested first, so a[0] is not read when there is no argument.
  if (argc != 1) {
    Error_ReportRuntime(countText, false);
    return false;
  }
  if (a[0].kind != VALUE_REAL) {
    Error_ReportRuntime(typeText, false);
    return false;
  }
  return true;
}
void F_DrawEnableDrawEvent(ARGS) {
  (void)result;
  // The result is left as the caller set it; only a valid argument changes the global switch.
  if (OneReal(argc, a, "Illegal argument count", "Illegal argument type")) g_RunGlobals.automaticDraw = B(a[0]);
}
void F_ShaderEnableCornerId(ARGS) {
  // The answer is -1 in every case, whether or not the argument was accepted.
  result = ScriptValue_Real(-1);
  if (OneReal(argc, a, "draw_enable_corner_id: Illegal argument count", "draw_enable_corner_id: Illegal argument type"))
    GR_DrawState().cornerIds = a[0].real > 0.5;
}

// The screen pixel under a room point, mapped through the view being drawn: alpha in bits 24-31,
// the colour in BGR below.
uint32_t ScreenPixelAt(const ScriptValue& x, const ScriptValue& y) {
  int sx = 0, sy = 0;
  // The view is the one current at the moment of the call, so the same room point can name
  // different screen pixels in different views.
  GR_Window_RoomToScreen(g_RunGlobals.viewCurrent, R(x), R(y), &sx, &sy);
  return GR_GetScreenPixel(sx, sy);
}
// The mask drops the alpha byte, leaving a value in the same layout F_MakeColour returns.
void F_DrawGetpixel(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(ScreenPixelAt(a[0], a[1]) & 0xFFFFFF); }
// Alpha stays in the top byte, and since the value is unsigned the real never turns negative:
// opaque red, 0xFF0000FF, reads as 4278190335.
void F_DrawGetpixelExt(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(ScreenPixelAt(a[0], a[1])); }

void F_DrawPath(ARGS) {
  UNUSED_ARGS;
  const int32_t path = I(a[0]);
  // The check has to come before Path_Data, whose result is used without a null test.
  if (!Path_Exists(path)) return Error_ReportRuntime("Trying to drawn non-existing path.", false);
  const std::vector<float> p =
      B(a[3]) ? Path_Data(path)->Outline(0, 0, true) : Path_Data(path)->Outline(R(a[1]), R(a[2]), false);
  // The list holds x and y in turn, and each step joins a point to the one before. For 0,0, 10,0,
  // 10,5 this draws two lines, at i = 2 and i = 4; an empty list or a single point draws nothing.
  for (size_t i = 2; i + 1 < p.size(); i += 2) GR_Draw_Line(p[i - 2], p[i - 1], p[i], p[i + 1]);
}
void F_DrawGetAlphaTest(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(GR_D3D_GetAlphaTest() ? 1 : 0); }
void F_DrawGetAlphaTestRef(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(GR_D3D_GetAlphaTestRef()); }
void F_DrawClear(ARGS) { UNUSED_ARGS; GR_Draw_Clear(C(a[0])); }
void F_DrawClearAlpha(ARGS) { UNUSED_ARGS; GR_Draw_ClearAlpha(C(a[0]), R(a[1])); }
void F_DrawSetCirclePrecision(ARGS) { UNUSED_ARGS; GR_SetCirclePrecision(I(a[0])); }

void F_DrawPoint(ARGS) { UNUSED_ARGS; GR_Draw_Point(R(a[0]), R(a[1])); }
void F_DrawLine(ARGS) { UNUSED_ARGS; GR_Draw_Line(R(a[0]), R(a[1]), R(a[2]), R(a[3])); }
void F_DrawLineWidth(ARGS) { UNUSED_ARGS; GR_Draw_LineWidth(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4])); }
void F_DrawRectangle(ARGS) { UNUSED_ARGS; GR_Draw_Rectangle(R(a[0]), R(a[1]), R(a[2]), R(a[3]), B(a[4])); }
// The corner size is fixed, and F_DrawRoundrectColour passes the same 10, 10, so the plain and
// coloured shapes match. Change both together.
void F_DrawRoundrect(ARGS) { UNUSED_ARGS; GR_Draw_RoundRect(R(a[0]), R(a[1]), R(a[2]), R(a[3]), 10, 10, B(a[4])); }
void F_DrawTriangle(ARGS) {
  UNUSED_ARGS;
  GR_Draw_Triangle(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), B(a[6]));
}
void F_DrawCircle(ARGS) { UNUSED_ARGS; GR_Draw_Circle(R(a[0]), R(a[1]), R(a[2]), B(a[3])); }
void F_DrawEllipse(ARGS) { UNUSED_ARGS; GR_Draw_Ellipse(R(a[0]), R(a[1]), R(a[2]), R(a[3]), B(a[4])); }
void F_DrawArrow(ARGS) { UNUSED_ARGS; GR_Draw_Arrow(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4])); }
void F_DrawButton(ARGS) { UNUSED_ARGS; GR_Draw_Button(R(a[0]), R(a[1]), R(a[2]), R(a[3]), B(a[4])); }
void F_DrawHealthbar(ARGS) {
  UNUSED_ARGS;
  // The script gives only the two end colours, and the middle one the graphics call wants is their
  // half-and-half mix. Both are kept in locals because each is used twice.
  uint32_t cmin = C(a[6]), cmax = C(a[7]);
  GR_Draw_HealthBar(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), C(a[5]), cmin, GR_MergeColour(cmin, cmax, 0.5f),
                    cmax, I(a[8]), B(a[9]), B(a[10]));
}
// The coloured forms insert their colours after the coordinates, which moves the outline switch to
// the end: index 4 in F_DrawRectangle, index 8 in F_DrawRectangleColour.
void F_DrawPointColour(ARGS) { UNUSED_ARGS; GR_Draw_PointColour(R(a[0]), R(a[1]), C(a[2])); }
void F_DrawLineColour(ARGS) { UNUSED_ARGS; GR_Draw_LineColour(R(a[0]), R(a[1]), R(a[2]), R(a[3]), C(a[4]), C(a[5])); }
void F_DrawLineWidthColour(ARGS) {
  UNUSED_ARGS;
  GR_Draw_LineWidthColour(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), C(a[5]), C(a[6]));
}
void F_DrawRectangleColour(ARGS) {
  UNUSED_ARGS;
  GR_Draw_RectangleColour(R(a[0]), R(a[1]), R(a[2]), R(a[3]), C(a[4]), C(a[5]), C(a[6]), C(a[7]), B(a[8]));
}
void F_DrawRoundrectColour(ARGS) {
  UNUSED_ARGS;
  GR_Draw_RoundRectColour(R(a[0]), R(a[1]), R(a[2]), R(a[3]), 10, 10, C(a[4]), C(a[5]), B(a[6]));
}
void F_DrawTriangleColour(ARGS) {
  UNUSED_ARGS;
  GR_Draw_TriangleColour(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), C(a[6]), C(a[7]), C(a[8]), B(a[9]));
}
void F_DrawCircleColour(ARGS) { UNUSED_ARGS; GR_Draw_CircleColour(R(a[0]), R(a[1]), R(a[2]), C(a[3]), C(a[4]), B(a[5])); }
void F_DrawEllipseColour(ARGS) {
  UNUSED_ARGS;
  GR_Draw_EllipseColour(R(a[0]), R(a[1]), R(a[2]), R(a[3]), C(a[4]), C(a[5]), B(a[6]));
}

// Passes -1 in the place where F_DrawPrimitiveBeginTexture gives a texture. Begin, vertex and end
// are separate script calls, and nothing is kept between them here: the open primitive is the
// graphics layer's state.
void F_DrawPrimitiveBegin(ARGS) { UNUSED_ARGS; GR_Draw_PrimitiveBegin(I(a[0]), -1); }
void F_DrawPrimitiveBeginTexture(ARGS) { UNUSED_ARGS; GR_Draw_PrimitiveBegin(I(a[0]), I(a[1])); }
void F_DrawPrimitiveEnd(ARGS) { UNUSED_ARGS; GR_Draw_PrimitiveEnd(); }
void F_DrawVertex(ARGS) { UNUSED_ARGS; GR_Draw_Vertex(R(a[0]), R(a[1])); }
void F_DrawVertexColour(ARGS) { UNUSED_ARGS; GR_Draw_VertexColour(R(a[0]), R(a[1]), C(a[2]), R(a[3])); }
void F_DrawVertexTexture(ARGS) { UNUSED_ARGS; GR_Draw_VertexTexture(R(a[0]), R(a[1]), R(a[2]), R(a[3])); }
// The widest vertex form: position, two texture values, a colour, and a last real that
// F_DrawVertexColour takes at index 3.
void F_DrawVertexTextureColour(ARGS) {
  UNUSED_ARGS;
  GR_Draw_VertexTextureColour(R(a[0]), R(a[1]), R(a[2]), R(a[3]), C(a[4]), R(a[5]));
}

// A value as drawn text: strings as they stand; a real narrowed to single precision, "%d" when
// it is whole, else two decimals.
const char* DrawnText(const ScriptValue& v, char* buffer, size_t size) {
  // A string is returned directly and never enters the buffer, so its length is not limited by it.
  // A number is written into the buffer, so the result is usable only as long as the caller's
  // buffer lives.
  if (ScriptValue_Kind(v) == VALUE_STRING) return ScriptValue_Text(v);
  // Large whole numbers lose their last digits here: 16777217 is drawn as 16777216.
  float f = static_cast<float>(v.real);
  float whole = std::nearbyint(f);
  // The size test keeps the cast to int within range, since converting a larger float would be
  // undefined. Whole values beyond it take the other branch, so 3000000000 is drawn as
  // "3000000000.00". NaN fails the equality and goes there as well.
  if (f == whole && std::fabs(f) < 2147483648.0f)
    std::snprintf(buffer, size, "%d", static_cast<int>(whole));
  else
    std::snprintf(buffer, size, "%.2f", static_cast<double>(f));
  return buffer;
}

// The measuring built-ins take their argument's text as it stands (a real measures as empty).
const char* MeasuredText(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_STRING ? ScriptValue_Text(v) : ""; }

void F_DrawSetFont(ARGS) { UNUSED_ARGS; GR_Text_SetFont(IF(a[0])); }
void F_DrawSetHalign(ARGS) { UNUSED_ARGS; GR_Text_SetHAlign(IF(a[0])); }
void F_DrawSetValign(ARGS) { UNUSED_ARGS; GR_Text_SetVAlign(IF(a[0])); }
// The plain forms pass -1 for the two layout values that the _ext forms take from the script, here
// and in the drawing routines below.
void F_StringWidth(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(GR_Text_Width(MeasuredText(a[0]), -1, -1)); }
void F_StringHeight(ARGS) { UNUSED_ARGS; result = ScriptValue_Real(GR_Text_Height(MeasuredText(a[0]), -1, -1)); }
void F_StringWidthExt(ARGS) {
  UNUSED_ARGS;
  result = ScriptValue_Real(GR_Text_Width(MeasuredText(a[0]), IF(a[1]), IF(a[2])));
}
void F_StringHeightExt(ARGS) {
  UNUSED_ARGS;
  result = ScriptValue_Real(GR_Text_Height(MeasuredText(a[0]), IF(a[1]), IF(a[2])));
}

// Declares two locals, the buffer and s, so it can be used once per body and not as the single
// statement of an if. The buffer has to stand in the routine itself because s may point into it
// until the draw call returns.
#define TEXT(i) char text[1024]; const char* s = DrawnText(a[i], text, sizeof text)
void F_DrawText(ARGS) { UNUSED_ARGS; TEXT(2); GR_Text_Draw(R(a[0]), R(a[1]), s, -1, -1); }
void F_DrawTextExt(ARGS) { UNUSED_ARGS; TEXT(2); GR_Text_Draw(R(a[0]), R(a[1]), s, IF(a[3]), IF(a[4])); }
void F_DrawTextTransformed(ARGS) {
  UNUSED_ARGS;
  TEXT(2);
  GR_Text_DrawTransformed(R(a[0]), R(a[1]), s, -1, -1, R(a[3]), R(a[4]), R(a[5]));
}
// The two layout values take indexes 3 and 4, so the three transform reals move from 3 to 5 in
// F_DrawTextTransformed up to 5 to 7.
void F_DrawTextExtTransformed(ARGS) {
  UNUSED_ARGS;
  TEXT(2);
  GR_Text_DrawTransformed(R(a[0]), R(a[1]), s, IF(a[3]), IF(a[4]), R(a[5]), R(a[6]), R(a[7]));
}
// Four colours and one closing real follow the text; the other coloured text routines end with the
// same five values.
void F_DrawTextColour(ARGS) {
  UNUSED_ARGS;
  TEXT(2);
  GR_Text_DrawColour(R(a[0]), R(a[1]), s, -1, -1, C(a[3]), C(a[4]), C(a[5]), C(a[6]), R(a[7]));
}
void F_DrawTextTransformedColour(ARGS) {
  UNUSED_ARGS;
  TEXT(2);
  GR_Text_DrawTransformedColour(R(a[0]), R(a[1]), s, -1, -1, R(a[3]), R(a[4]), R(a[5]), C(a[6]), C(a[7]), C(a[8]),
                                C(a[9]), R(a[10]));
}
void F_DrawTextExtColour(ARGS) {
  UNUSED_ARGS;
  TEXT(2);
  GR_Text_DrawColour(R(a[0]), R(a[1]), s, IF(a[3]), IF(a[4]), C(a[5]), C(a[6]), C(a[7]), C(a[8]), R(a[9]));
}
// Combines both extensions: layout at 3 and 4, transform at 5 to 7, colours at 8 to 11 and the
// last real at 12, which makes the 13 arguments of its row.
void F_DrawTextExtTransformedColour(ARGS) {
  UNUSED_ARGS;
  TEXT(2);
  GR_Text_DrawTransformedColour(R(a[0]), R(a[1]), s, IF(a[3]), IF(a[4]), R(a[5]), R(a[6]), R(a[7]), C(a[8]),
                                C(a[9]), C(a[10]), C(a[11]), R(a[12]));
}
#undef TEXT
#undef ARGS
#undef UNUSED_ARGS

// The colour/color spellings are separate registrations of one routine.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kFunctions[] = {
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"make_color", F_MakeColour, 3},
    {"make_colour", F_MakeColour, 3},
    {"make_color_rgb", F_MakeColour, 3},
    {"make_colour_rgb", F_MakeColour, 3},
    {"make_color_hsv", F_MakeColourHsv, 3},
    {"make_colour_hsv", F_MakeColourHsv, 3},
    {"color_get_red", F_ColourGetRed, 1},
    {"colour_get_red", F_ColourGetRed, 1},
    {"color_get_green", F_ColourGetGreen, 1},
    {"colour_get_green", F_ColourGetGreen, 1},
    {"color_get_blue", F_ColourGetBlue, 1},
    {"colour_get_blue", F_ColourGetBlue, 1},
    {"color_get_hue", F_ColourGetHue, 1},
    {"colour_get_hue", F_ColourGetHue, 1},
    {"color_get_saturation", F_ColourGetSaturation, 1},
    {"colour_get_saturation", F_ColourGetSaturation, 1},
    {"color_get_value", F_ColourGetValue, 1},
    {"colour_get_value", F_ColourGetValue, 1},
    {"merge_color", F_MergeColour, 3},
    {"merge_colour", F_MergeColour, 3},
    {"draw_set_blend_mode", F_DrawSetBlendMode, 1},
    {"draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2},
    {"draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4},
    {"draw_set_alpha_test", F_DrawSetAlphaTest, 1},
    {"draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRef, 1},
    {"draw_get_alpha_test", F_DrawGetAlphaTest, 0},
    {"draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRef, 0},
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
    {"draw_getpixel", F_DrawGetpixel, 2},
    {"draw_getpixel_ext", F_DrawGetpixelExt, 2},
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
    {"draw_point", F_DrawPoint, 2},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_roundrect", F_DrawRoundrect, 5},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_path", F_DrawPath, 4},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_roundrect_color", F_DrawRoundrectColour, 7},
    {"draw_roundrect_colour", F_DrawRoundrectColour, 7},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    {"draw_vertex", F_DrawVertex, 2},
    {"draw_vertex_color", F_DrawVertexColour, 4},
    {"draw_vertex_colour", F_DrawVertexColour, 4},
    {"draw_vertex_texture", F_DrawVertexTexture, 4},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_set_halign", F_DrawSetHalign, 1},
    {"draw_set_valign", F_DrawSetValign, 1},
    {"string_width", F_StringWidth, 1},
    {"string_height", F_StringHeight, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height_ext", F_StringHeightExt, 3},
    {"draw_text", F_DrawText, 3},
    {"draw_text_ext", F_DrawTextExt, 5},
    {"draw_text_transformed", F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
    {"draw_text_color", F_DrawTextColour, 8},
    {"draw_text_colour", F_DrawTextColour, 8},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
    {"draw_text_ext_color", F_DrawTextExtColour, 10},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
};

}  // namespace

// One call covers the whole table, so every routine in it gets the same flag. A built-in that can
// run script code must not be added to kFunctions but registered separately without that flag.
void InitDrawFunctions() {
  // The graphics layer runs no script code.
  Builtin_RegisterAll(kFunctions, BUILTIN_RUNS_NO_CODE);
}

// These two reach the same graphics calls as F_DrawSetColour and F_DrawSetAlpha, but take native
// values and so skip the script conversions. A negative colour keeps its bit pattern in the cast.
void Native_DrawSetColour(int colour) { GR_SetDrawColour(static_cast<uint32_t>(colour)); }
void Native_DrawSetAlpha(float alpha) { GR_SetDrawAlpha(alpha); }
