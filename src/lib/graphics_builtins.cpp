#include "lib/graphics_builtins.h"

#include "lib/draw_builtins.h"
#include "lib/surface_builtins.h"
#include "lib/tile_builtins.h"

void InitGraphicsFunctions() {
  InitDrawFunctions();  // colour, state, shapes, primitives and text
  InitSurfaceFunctions();
  InitTileFunctions();
}
