#include "gfx/device.h"

namespace gfx {

uint32_t VerticesForPrimitives(uint32_t kind, uint32_t n) {
  switch (kind) {
    case PT_LINELIST: return n * 2;
    case PT_LINESTRIP: return n + 1;
    case PT_TRIANGLELIST: return n * 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN: return n + 2;
    default: return n;
  }
}

uint32_t FvfStride(uint32_t fvf) {
  uint32_t s = (fvf & FVF_XYZRHW) ? 16 : 12;
  if (fvf & FVF_NORMAL) s += 12;
  if (fvf & FVF_DIFFUSE) s += 4;
  if (fvf & FVF_SPECULAR) s += 4;
  s += 8 * ((fvf >> 8) & 0xF);
  return s;
}

}  // namespace gfx
