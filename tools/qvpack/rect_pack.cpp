#include "qvpack/rect_pack.h"

#include <algorithm>
#include <numeric>

namespace qvpack {

namespace {

constexpr int32_t kGutter = 1;

struct Rect {
  int32_t x, y, w, h;
  bool Contains(const Rect& o) const { return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h; }
  bool Overlaps(const Rect& o) const { return o.x < x + w && x < o.x + o.w && o.y < y + h && y < o.y + o.h; }
};

// One page: the free space as the list of maximal free rectangles.
class Bin {
 public:
  Bin(int32_t w, int32_t h) : free_{{0, 0, w, h}} {}

  bool Insert(int32_t w, int32_t h, int32_t* x, int32_t* y) {
    const Rect* best = nullptr;
    int32_t bestShort = INT32_MAX, bestLong = INT32_MAX;
    for (const Rect& f : free_) {
      if (f.w < w || f.h < h) continue;
      int32_t dw = f.w - w, dh = f.h - h;
      int32_t shortSide = std::min(dw, dh), longSide = std::max(dw, dh);
      if (shortSide < bestShort || (shortSide == bestShort && longSide < bestLong)) {
        best = &f;
        bestShort = shortSide;
        bestLong = longSide;
      }
    }
    if (best == nullptr) return false;
    Rect used{best->x, best->y, w, h};
    *x = used.x;
    *y = used.y;
    Split(used);
    return true;
  }

 private:
  void Split(const Rect& used) {
    std::vector<Rect> next;
    next.reserve(free_.size() + 4);
    for (const Rect& f : free_) {
      if (!f.Overlaps(used)) {
        next.push_back(f);
        continue;
      }
      if (used.x > f.x) next.push_back({f.x, f.y, used.x - f.x, f.h});
      if (used.x + used.w < f.x + f.w) next.push_back({used.x + used.w, f.y, f.x + f.w - used.x - used.w, f.h});
      if (used.y > f.y) next.push_back({f.x, f.y, f.w, used.y - f.y});
      if (used.y + used.h < f.y + f.h) next.push_back({f.x, used.y + used.h, f.w, f.y + f.h - used.y - used.h});
    }
    // Only maximal rectangles stay.
    free_.clear();
    for (size_t i = 0; i < next.size(); ++i) {
      bool inside = false;
      for (size_t j = 0; j < next.size() && !inside; ++j)
        inside = j != i && next[j].Contains(next[i]) && (!next[i].Contains(next[j]) || j < i);
      if (!inside) free_.push_back(next[i]);
    }
  }

  std::vector<Rect> free_;
};

// The rectangles of `items` that fit one page of w x h, placed; the rest stay in `left`.
void FillPage(const std::vector<RectSize>& sizes, const std::vector<size_t>& items, int32_t w, int32_t h,
              std::vector<RectPlace>* places, int32_t page, std::vector<size_t>* left) {
  Bin bin(w - kGutter, h - kGutter);
  left->clear();
  for (size_t i : items) {
    int32_t x, y;
    if (bin.Insert(sizes[i].width + kGutter, sizes[i].height + kGutter, &x, &y))
      (*places)[i] = {page, x + kGutter, y + kGutter};
    else
      left->push_back(i);
  }
}

int64_t Area(const RectSize& s) { return int64_t(s.width) * s.height; }

int64_t PagePixels(const PagedRects& p) {
  int64_t n = 0;
  for (const RectSize& s : p.pageSizes) n += Area(s);
  return n;
}

// Power-of-two pages up to maxSide, square or twice as wide as tall or the other way round,
// smallest first.
std::vector<RectSize> PageShapes(int32_t maxSide) {
  std::vector<RectSize> shapes;
  for (int32_t w = 1; w <= maxSide; w <<= 1)
    for (int32_t h = std::max(1, w / 2); h <= std::min(maxSide, w * 2); h <<= 1) shapes.push_back({w, h});
  std::stable_sort(shapes.begin(), shapes.end(), [](const RectSize& a, const RectSize& b) {
    return Area(a) != Area(b) ? Area(a) < Area(b) : a.width > b.width;
  });
  return shapes;
}

// Places `todo` on new pages of `out`: full pages of the largest size while the rest needs more,
// then the cheaper of the smallest page that holds all the rest, or the next smaller page filled
// and what is left placed the same way. False when a rectangle fits no page.
bool PackRest(const std::vector<RectSize>& sizes, const std::vector<size_t>& todo, const std::vector<RectSize>& shapes,
              PagedRects* out) {
  if (todo.empty()) return true;
  const int32_t page = static_cast<int32_t>(out->pageSizes.size());
  int64_t need = 0;
  for (size_t i : todo) need += Area({sizes[i].width + kGutter, sizes[i].height + kGutter});
  std::vector<size_t> left;
  size_t holdsAll = shapes.size();
  for (size_t s = 0; s < shapes.size(); ++s) {
    if (Area(shapes[s]) < need) continue;
    std::vector<RectPlace> trial = out->places;
    FillPage(sizes, todo, shapes[s].width, shapes[s].height, &trial, page, &left);
    if (left.empty()) {
      holdsAll = s;
      break;
    }
  }
  // Or the largest page smaller than that (the largest of all when none holds everything),
  // filled as far as it goes.
  const int64_t below = holdsAll < shapes.size() ? Area(shapes[holdsAll]) : INT64_MAX;
  size_t part = shapes.size();
  for (size_t s = 0; s < shapes.size(); ++s)
    if (Area(shapes[s]) < below) part = s;
  PagedRects split = *out;
  bool splitOk = false;
  if (part < shapes.size()) {
    FillPage(sizes, todo, shapes[part].width, shapes[part].height, &split.places, page, &left);
    if (left.size() < todo.size()) {
      split.pageSizes.push_back(shapes[part]);
      splitOk = PackRest(sizes, left, shapes, &split);
    }
  }
  if (holdsAll < shapes.size()) {
    PagedRects whole = *out;
    FillPage(sizes, todo, shapes[holdsAll].width, shapes[holdsAll].height, &whole.places, page, &left);
    whole.pageSizes.push_back(shapes[holdsAll]);
    if (!splitOk || PagePixels(whole) <= PagePixels(split)) {
      *out = std::move(whole);
      return true;
    }
  }
  if (!splitOk) return false;
  *out = std::move(split);
  return true;
}

}  // namespace

bool PackRects(const std::vector<RectSize>& sizes, int32_t maxSide, PagedRects* out) {
  // Tallest first, then widest: long runs of similar heights leave the fewest holes.
  std::vector<size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return sizes[a].height != sizes[b].height ? sizes[a].height > sizes[b].height : sizes[a].width > sizes[b].width;
  });
  out->places.assign(sizes.size(), {});
  out->pageSizes.clear();
  return PackRest(sizes, order, PageShapes(maxSide), out);
}

}  // namespace qvpack
