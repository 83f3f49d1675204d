// The drawing built-ins of colour, draw state, shapes, user primitives and text.
#pragma once

// Registers the colour, state, shape, primitive and text drawing built-ins in their fixed order.
void InitDrawFunctions();

// The native forms the compiled game code calls with plain values.
void Native_DrawSetColour(int colour);
void Native_DrawSetAlpha(float alpha);
