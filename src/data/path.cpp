/*
 * Keeps the table of paths and turns a path's control points into a chain of straight pieces that
 * can be sampled by a fraction of its length. Changes to the points, kind, closed flag or
 * precision end in Compute, which rebuilds computed_ and length_. GetPosition reads only those
 * two, so a new editing method must call Compute as well. Straight paths copy their points, while
 * smooth ones go through ComputeSmooth and Subdivide. The Path_ functions work on one shared table
 * that S creates on first use.
 */
#include "data/path.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/error_report.h"
#include "data/resource_table.h"

namespace {

struct PathState {
  ResourceTable<CPath> table{"path", "__newpath"};
};

PathState& S() {
  static PathState state;
  return state;
}

constexpr float kPi = 3.1415927f;
constexpr float kSmoothThreshold = 16.0f;  // squared: 4 pixels

PathPoint Mid(const PathPoint& a, const PathPoint& b) {
  return PathPoint{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2};
}

float Dist2(const PathPoint& a, const PathPoint& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

// The point count is checked against the chunk in 64 bits before points_ is resized: 3 points need
// 20 + 36 = 56 bytes. Both checks come before any member changes, so a refused record leaves the
// path as it was.
bool CPath::LoadFromChunk(const GameDataView& file, uint32_t record, uint32_t chunkStart, uint32_t chunkEnd) {
  if (record < chunkStart || uint64_t{record} + 20 > chunkEnd) return false;
  uint32_t kind = 0, closed = 0, precision = 0, n = 0;
  file.U32(record + 4, &kind);
  file.U32(record + 8, &closed);
  file.U32(record + 12, &precision);
  file.U32(record + 16, &n);
  if (uint64_t{record} + 20 + 12 * uint64_t{n} > chunkEnd) return false;
  kind_ = kind == 1 ? PATH_SMOOTH : PATH_STRAIGHT;
  closed_ = closed != 0;
  // The file's precision is not trusted: smoothing work doubles with every level.
  precision_ = static_cast<int32_t>(std::min<uint32_t>(precision, PATH_MAX_PRECISION));
  points_.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = record + 20 + 12 * i;
    file.F32(at, &points_[i].x);
    file.F32(at + 4, &points_[i].y);
    file.F32(at + 8, &points_[i].speed);
  }
  Compute();
  return true;
}

void CPath::CopyFrom(const CPath& source) {
  kind_ = source.kind_;
  closed_ = source.closed_;
  precision_ = source.precision_;
  points_ = source.points_;
  Compute();
}

PathPoint CPath::GetPoint(int32_t i) const {
  if (i < 0 || i >= PointCount()) return PathPoint{};
  return points_[i];
}

// The whole path is computed again for each added point, which adds up when a long path is built
// this way.
int32_t CPath::AddPoint(float x, float y, float speed) {
  points_.push_back(PathPoint{x, y, speed});
  Compute();
  return PointCount() - 1;
}

void CPath::InsertPoint(int32_t i, float x, float y, float speed) {
  // An index equal to the point count is allowed and appends.
  if (i < 0 || i > PointCount()) return;
  points_.insert(points_.begin() + i, PathPoint{x, y, speed});
  Compute();
}

void CPath::ChangePoint(int32_t i, float x, float y, float speed) {
  if (i < 0 || i >= PointCount()) return;
  points_[i] = PathPoint{x, y, speed};
  Compute();
}

void CPath::DeletePoint(int32_t i) {
  if (i < 0 || i >= PointCount()) return;
  points_.erase(points_.begin() + i);
  Compute();
}

void CPath::Clear() {
  points_.clear();
  Compute();
}

void CPath::SetKind(int32_t kind) {
  kind_ = kind == 1 ? PATH_SMOOTH : PATH_STRAIGHT;
  Compute();
}

void CPath::SetClosed(bool closed) {
  closed_ = closed;
  Compute();
}

void CPath::SetPrecision(int32_t precision) {
  precision_ = std::clamp(precision, 0, PATH_MAX_PRECISION);
  Compute();
}

// The middle of the bounding box, not the average of the points: (0,0), (10,0) and (2,4) give
// (5,2). Without points the start values cancel out and the result is (0,0).
void CPath::Centre(float* cx, float* cy) const {
  float minX = 1e8f, maxX = -1e8f, minY = 1e8f, maxY = -1e8f;
  for (const PathPoint& p : points_) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  *cx = (minX + maxX) / 2;
  *cy = (minY + maxY) / 2;
}

void CPath::Reverse() {
  if (points_.size() < 2) return;
  std::reverse(points_.begin(), points_.end());
  Compute();
}

void CPath::Shift(float dx, float dy) {
  for (PathPoint& p : points_) {
    p.x += dx;
    p.y += dy;
  }
  Compute();
}

void CPath::Mirror() {
  float cx, cy;
  Centre(&cx, &cy);
  // Reflects about the centre: with cx = 5, an x of 2 becomes 8.
  for (PathPoint& p : points_) p.x = 2 * cx - p.x;
  Compute();
}

void CPath::Flip() {
  float cx, cy;
  Centre(&cx, &cy);
  for (PathPoint& p : points_) p.y = 2 * cy - p.y;
  Compute();
}

// At 90 degrees an offset of (1,0) from the centre becomes (0,-1), which is counter-clockwise
// where y grows downwards.
void CPath::Rotate(float degrees) {
  float cx, cy;
  Centre(&cx, &cy);
  const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
  for (PathPoint& p : points_) {
    const float x = p.x - cx, y = p.y - cy;
    p.x = cx + x * c + y * s;
    p.y = cy + y * c - x * s;
  }
  Compute();
}

void CPath::Scale(float sx, float sy) {
  float cx, cy;
  Centre(&cx, &cy);
  for (PathPoint& p : points_) {
    p.x = cx + (p.x - cx) * sx;
    p.y = cy + (p.y - cy) * sy;
  }
  Compute();
}

void CPath::Append(const CPath* other) {
  if (other == nullptr || other->points_.empty()) return;
  const std::vector<PathPoint> extra = other->points_;  // other may be this path
  points_.insert(points_.end(), extra.begin(), extra.end());
  Compute();
}

// The distance stays 0 until Compute fills it in.
void CPath::Emit(const PathPoint& p) { computed_.push_back(PathComputedPoint{p.x, p.y, p.speed, 0}); }

// Halves a quadratic Bezier curve with end points a and c and control point b. The left half is
// handled by recursion, the right by the next round of the loop, so points come out in order along
// the curve. The ends themselves are not emitted; depth 2 gives at most 3 points, depth 3 at most
// 7, and depth 0 none.
void CPath::Subdivide(int32_t depth, PathPoint a, PathPoint b, PathPoint c) {
  for (int32_t i = 0; i < depth; ++i) {
    // The curve's point at its middle: (0,0), (8,0), (8,8) give (6,2).
    const PathPoint m{(a.x + 2 * b.x + c.x) / 4, (a.y + 2 * b.y + c.y) / 4, (a.speed + 2 * b.speed + c.speed) / 4};
    if (Dist2(a, b) > kSmoothThreshold) Subdivide(depth - i - 1, a, Mid(a, b), m);
    Emit(m);
    // A half whose end lies within 4 pixels of its control point is not refined further.
    if (Dist2(b, c) <= kSmoothThreshold) return;
    a = m;
    b = Mid(b, c);
  }
}

// Each piece runs from the middle of one segment to the middle of the next and is pulled towards
// the control point between them, so the curve generally misses the inner points. An open path
// adds its two end points itself.
void CPath::ComputeSmooth() {
  const int32_t n = PointCount();
  if (n == 0) return;
  if (!closed_) Emit(points_[0]);
  // A closed path gives every point a piece, with the indices wrapping: for n = 4, i = 4 uses
  // points 3, 0 and 1. An open one leaves out both ends.
  const int32_t last = closed_ ? n : n - 2;
  for (int32_t i = 1; i <= last; ++i) {
    const PathPoint& a = points_[(i - 1) % n];
    const PathPoint& b = points_[i % n];
    const PathPoint& c = points_[(i + 1) % n];
    Subdivide(precision_, Mid(a, b), b, Mid(b, c));
  }
  if (!closed_)
    Emit(points_[n - 1]);
  else if (!computed_.empty())
    computed_.push_back(computed_.front());
}

void CPath::Compute() {
  computed_.clear();
  if (kind_ == PATH_SMOOTH) {
    ComputeSmooth();
  } else {
    for (const PathPoint& p : points_) Emit(p);
    if (closed_ && !points_.empty()) Emit(points_[0]);
  }
  length_ = 0;
  for (size_t i = 1; i < computed_.size(); ++i) {
    const float dx = computed_[i].x - computed_[i - 1].x, dy = computed_[i].y - computed_[i - 1].y;
    // A running sum: (0,0), (3,4), (3,10) get the distances 0, 5 and 11, and length_ becomes 11.
    computed_[i].distance = computed_[i - 1].distance + std::sqrt(dx * dx + dy * dy);
  }
  if (!computed_.empty()) {
    computed_.front().distance = 0;
    length_ = computed_.back().distance;
  }
}

// f is a fraction of the length, and values outside 0 to 1 give the first or last point. A path
// with nothing computed gives (0,0) at speed 100.
void CPath::GetPosition(float f, float* x, float* y, float* speed) const {
  const std::vector<PathComputedPoint>& c = computed_;
  if (c.empty()) {
    *x = 0;
    *y = 0;
    *speed = 100;
    return;
  }
  const PathComputedPoint* p = nullptr;
  if (c.size() == 1 || length_ == 0 || f <= 0) {
    p = &c.front();
  } else if (f >= 1) {
    p = &c.back();
  }
  if (p == nullptr) {
    const float d = length_ * f;
    // Finds the piece holding d, stopping early enough that i + 1 stays valid. With distances 0,
    // 5, 11 and f = 0.5, d is 5.5, i becomes 1 and t is 0.5 / 6.
    size_t i = 0;
    while (i + 2 < c.size() && d >= c[i + 1].distance) ++i;
    const PathComputedPoint &a = c[i], &b = c[i + 1];
    // Points that coincide share a distance; this avoids dividing by zero.
    if (a.distance == b.distance) {
      p = &a;
    } else {
      const float t = (d - a.distance) / (b.distance - a.distance);
      *x = a.x + (b.x - a.x) * t;
      *y = a.y + (b.y - a.y) * t;
      *speed = a.speed + (b.speed - a.speed) * t;
      return;
    }
  }
  *x = p->x;
  *y = p->y;
  *speed = p->speed;
}

// Does the full search, as do GetY and GetSpeed, so code that needs several values should call
// GetPosition once.
float CPath::GetX(float f) const {
  float x, y, s;
  GetPosition(f, &x, &y, &s);
  return x;
}

float CPath::GetY(float f) const {
  float x, y, s;
  GetPosition(f, &x, &y, &s);
  return y;
}

float CPath::GetSpeed(float f) const {
  float x, y, s;
  GetPosition(f, &x, &y, &s);
  return s;
}

// ---- the table --------------------------------------------------------------------------------

void Path_Init() { S().table.Clear(); }

bool Path_Load(const GameDataView& file, const GameDataChunk& chunk) { return S().table.Load(file, chunk); }

int32_t Path_Count() { return S().table.Count(); }
bool Path_Exists(int32_t index) { return S().table.Exists(index); }
const char* Path_Name(int32_t index) { return S().table.Name(index); }
int32_t Path_Find(const char* name) { return S().table.Find(name); }
CPath* Path_Data(int32_t index) { return S().table.Data(index); }
int32_t Path_Add() { return S().table.AddEmpty(); }
bool Path_Delete(int32_t index) { return S().table.Delete(index); }

int32_t Path_Duplicate(int32_t index) { return S().table.Duplicate(index); }

bool Path_Assign(int32_t destination, int32_t source) {
  // Unlike sprites and backgrounds, a path assigned to itself is an error.
  if (destination == source) {
    Error_ReportRuntime("ERROR: Can not assign a path to itself!", false);
    return false;
  }
  return S().table.Assign(destination, source);
}

void Path_Shutdown() { S().table.Clear(); }

// Returns x, y pairs. If absolute is false, the path is moved so that it starts at (x, y);
// otherwise x and y are added to its own coordinates. With a start of (100,50) and arguments 10
// and 20, the outline begins at (10,20) or (110,70).
std::vector<float> CPath::Outline(float x, float y, bool absolute) const {
  float dx = x, dy = y;
  if (!absolute) {
    float sx, sy, speed;
    GetPosition(0, &sx, &sy, &speed);
    dx = x - sx;
    dy = y - sy;
  }
  // About one step per 4 units of length: 100 gives 25 steps and 26 points, while a length of 2
  // rounds to 0 and gives an empty result.
  const double steps = std::nearbyint(static_cast<double>(GetLength()) / 4);  // halves to even
  // Written as a negation so that a NaN length also ends here, before the conversion to an
  // integer.
  if (!(steps >= 1)) return {};
  const int32_t k = static_cast<int32_t>(std::min(steps, 1e6));
  std::vector<float> points;
  points.reserve(2 * (static_cast<size_t>(k) + 1));
  // k is included, so the last sample has f = 1 and is the exact end of the path.
  for (int32_t i = 0; i <= k; ++i) {
    float px, py, speed;
    GetPosition(static_cast<float>(i) / static_cast<float>(k), &px, &py, &speed);
    points.push_back(px + dx);
    points.push_back(py + dy);
  }
  return points;
}
