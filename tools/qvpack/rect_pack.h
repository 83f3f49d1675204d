// Rectangles onto as few texture-page pixels as they fit: maximal free rectangles (best short
// side fit, tallest first) on power-of-two pages whose sizes follow what is left to place.
#pragma once

#include <cstdint>
#include <vector>

namespace qvpack {

struct RectSize {
  int32_t width = 0, height = 0;
};

struct RectPlace {
  int32_t page = -1, x = 0, y = 0;
};

struct PagedRects {
  std::vector<RectPlace> places;   // one per rectangle, in the order given
  std::vector<RectSize> pageSizes;  // powers of two
};

// Places every rectangle on pages no larger than maxSide x maxSide with one empty pixel between
// rectangles and around the page's edges, so no filtered sample reaches a neighbour's pixels.
// Pages are powers of two (square, or twice as wide as tall or the other way round): full pages
// of the largest size while the rest needs more, then whichever costs fewer page pixels of the
// smallest page that holds all the rest, or the next smaller page filled and the rest placed the
// same way. False when a rectangle fits no page.
bool PackRects(const std::vector<RectSize>& sizes, int32_t maxSide, PagedRects* out);

}  // namespace qvpack
