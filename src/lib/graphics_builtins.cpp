#include "lib/graphics_builtins.h"

#include "lib/surface_builtins.h"
#include "lib/tile_builtins.h"

// The drawing built-ins join this list in their own place.
void InitGraphicsFunctions() {
  InitSurfaceFunctions();
  InitTileFunctions();
}
