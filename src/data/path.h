// Paths: control points (x, y, speed) turned into a polyline, straight or smoothed, with its
// length, the position at any fraction of it, edits and transforms; and the path table.
#pragma once

#include <cstdint>
#include <vector>

#include "data/game_data.h"

struct PathPoint {
  float x = 0, y = 0, speed = 0;
};

struct PathComputedPoint {
  float x = 0, y = 0, speed = 0;
  float distance = 0;  // from the start, along the polyline
};

enum PathKind : int32_t { PATH_STRAIGHT = 0, PATH_SMOOTH = 1 };
constexpr int32_t PATH_MAX_PRECISION = 8;

class CPath {
 public:
  // False when the record does not lie inside the chunk [chunkStart, chunkEnd).
  bool LoadFromChunk(const GameDataView& file, uint32_t record, uint32_t chunkStart, uint32_t chunkEnd);
  void CopyFrom(const CPath& source);

  int32_t PointCount() const { return static_cast<int32_t>(points_.size()); }
  PathPoint GetPoint(int32_t i) const;  // zeros outside the path
  int32_t AddPoint(float x, float y, float speed);
  void InsertPoint(int32_t i, float x, float y, float speed);
  void ChangePoint(int32_t i, float x, float y, float speed);
  void DeletePoint(int32_t i);
  void Clear();

  int32_t Kind() const { return kind_; }
  bool Closed() const { return closed_; }
  int32_t Precision() const { return precision_; }
  void SetKind(int32_t kind);          // values other than 1 become straight
  void SetClosed(bool closed);
  void SetPrecision(int32_t precision);  // clamped to 0..8

  void Reverse();
  void Shift(float dx, float dy);
  void Mirror();
  void Flip();
  void Rotate(float degrees);
  void Scale(float sx, float sy);
  void Append(const CPath* other);

  // Position and speed at a fraction of the length (0 start, 1 end).
  void GetPosition(float fraction, float* x, float* y, float* speed) const;
  float GetX(float fraction) const;
  float GetY(float fraction) const;
  float GetSpeed(float fraction) const;
  float GetLength() const { return length_; }
  const std::vector<PathComputedPoint>& ComputedPoints() const { return computed_; }
  // The points (x, y pairs) of the line strip draw_path draws: the positions at every 4 pixels
  // of length, starting at (x, y) or, when absolute, offset by (x, y). Empty for a path too short
  // for one step.
  std::vector<float> Outline(float x, float y, bool absolute) const;

 private:
  void Compute();
  void ComputeSmooth();
  void Subdivide(int32_t depth, PathPoint a, PathPoint b, PathPoint c);
  void Emit(const PathPoint& p);
  void Centre(float* cx, float* cy) const;

  std::vector<PathPoint> points_;
  std::vector<PathComputedPoint> computed_;
  int32_t kind_ = PATH_STRAIGHT;
  bool closed_ = true;
  int32_t precision_ = 4;
  float length_ = 0;
};

// ---- the path table ----
void Path_Init();  // deletes every path (start of the full pass)
bool Path_Load(const GameDataView& file, const GameDataChunk& chunk);
int32_t Path_Count();
bool Path_Exists(int32_t index);
const char* Path_Name(int32_t index);  // "<undefined>" when not valid
int32_t Path_Find(const char* name);
CPath* Path_Data(int32_t index);  // range check only
int32_t Path_Add();               // a new empty path named "__newpath<index>"
bool Path_Delete(int32_t index);
int32_t Path_Duplicate(int32_t index);  // -1 for a bad source
// 0 when an index is bad, the source slot is empty, or both are the same (reported).
bool Path_Assign(int32_t destination, int32_t source);
void Path_Shutdown();
