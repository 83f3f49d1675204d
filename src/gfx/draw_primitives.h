// The drawing colour and alpha, colour arithmetic (RGB, HSV, merging) and the 2-D primitives:
// points, lines, thick lines, triangles, rectangles, ellipses and circles, rounded rectangles,
// arrows, buttons, health bars and user-built primitives of up to 1001 vertices. Every primitive
// goes straight into the vertex batch at the current draw depth.
//
// Script colours are 0xBBGGRR (red in the low byte); vertex colours are 0xAARRGGBB.
#pragma once

#include <cstdint>

struct DrawState {
  uint32_t colour = 0xFF000000;  // the current vertex colour, alpha included
  uint8_t alpha = 255;
  float offsetX = 1.0f, offsetY = 1.0f;  // added by the primitives that hit pixel centres
  int32_t circlePrecision = 24;
  float circleCos[66] = {};
  float circleSin[66] = {};
  bool cornerIds = false;  // shaders see which corner of a quad a vertex is
};

DrawState& GR_DrawState();

// ---- colours ----
uint8_t GR_FloatToByte(float f);
uint32_t GR_ColourToARGB(uint32_t colour, uint8_t alpha);
uint32_t GR_SetARGBAlpha(uint32_t argb, uint8_t alpha);
uint32_t GR_MakeColourRGB(int32_t r, int32_t g, int32_t b);
uint32_t GR_MergeColour(uint32_t c1, uint32_t c2, float t);
inline uint32_t GR_InterpolateColour(uint32_t c1, uint32_t c2, float t) { return GR_MergeColour(c1, c2, t); }
void GR_SetDrawColour(uint32_t colour);
void GR_SetDrawAlpha(float alpha);
uint32_t GR_GetDrawColour();
float GR_GetDrawAlpha();
void GR_Draw_Clear(uint32_t colour);
void GR_Draw_ClearAlpha(uint32_t colour, float alpha);
struct HSV {
  uint8_t hue, saturation, value;
};
HSV GR_ColourToHSV(uint32_t colour);
uint32_t GR_HSVToColour(uint8_t hue, uint8_t saturation, uint8_t value);

// ---- primitives (coordinates in the current view; colours take the current alpha) ----
void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, uint32_t c);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float w);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                            uint32_t c2, uint32_t c3, bool outline);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Circle(float x, float y, float r, bool outline);
void GR_Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rw, float rh, bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rw, float rh, uint32_t centre,
                             uint32_t edge, bool outline);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
void GR_Draw_HealthBar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t cmin,
                       uint32_t cmid, uint32_t cmax, int32_t direction, bool showBack, bool showBorder);
void GR_SetCirclePrecision(int32_t n);
void GR_ResetCirclePrecision();

// ---- user primitives ----
constexpr int32_t kPrimitiveMaxVertices = 1001;
// False (after the fatal report "Illegal texture supplied.") for a texture that is neither -1, a
// texture id nor a texture-page handle.
bool GR_Draw_PrimitiveBegin(int32_t kind, int32_t texture);
void GR_Draw_Vertex(float x, float y);
void GR_Draw_VertexColour(float x, float y, uint32_t c, float alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t c, float alpha);
void GR_Draw_PrimitiveEnd();
int32_t GR_Draw_PrimitiveVertexCount();  // vertices collected since the last begin
