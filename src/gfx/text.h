// Text layout and drawing with the current font: "#" breaks a line ("\#" is a literal "#"), CR and
// LF break lines when there is no wrap width, and a wrap width breaks at spaces. When the current
// font index names no loaded font, the built-in font is used.
#pragma once

#include <cstdint>
#include <vector>

class CFontQV;

// The lines of a text as 16-bit characters, each line without its separator.
using TextLines = std::vector<std::vector<uint16_t>>;

// Lines of the UTF-8 text (null: none) with the given wrap width in font pixels (< 0: none).
TextLines GR_Text_SplitLines(const char* text, int32_t wrapWidth);

void GR_Text_SetFont(int32_t font);
int32_t GR_Text_GetFont();
void GR_Text_SetHAlign(int32_t align);  // 0 left, 1 centre, 2 right; other values 0
void GR_Text_SetVAlign(int32_t align);  // 0 top, 1 middle, 2 bottom; other values 0
int32_t GR_Text_GetHAlign();
int32_t GR_Text_GetVAlign();
// The font text is measured and drawn with (the built-in font made when needed); null when no
// texture can be made for it.
const CFontQV* GR_Text_CurrentFont();
void GR_Text_FreeDefaultFont();

// Fonts loaded by the resource layer: looked up by index (null: none at that index).
using FontLookup = const CFontQV* (*)(int32_t index);
void GR_Text_SetFontLookup(FontLookup lookup);

int32_t GR_Text_Width(const char* text, int32_t separation, int32_t wrapWidth);
int32_t GR_Text_Height(const char* text, int32_t separation, int32_t wrapWidth);
void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth);
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                             float yscale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha);
void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
