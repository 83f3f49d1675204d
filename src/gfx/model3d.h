// 3-D models: recorded lists of primitive, vertex and shape commands, their text file, and their
// drawing through one graphics recorder per texture handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/graphics_recorder.h"

// Kinds 0..15: primitive begin, end, the eight vertex forms, then block, cylinder, cone, ellipsoid,
// wall and floor.
enum ModelCommandKind : int32_t {
  MC_BEGIN = 0,
  MC_END = 1,
  MC_VERTEX = 2,
  MC_VERTEX_COLOUR = 3,
  MC_VERTEX_TEXTURE = 4,
  MC_VERTEX_TEXTURE_COLOUR = 5,
  MC_VERTEX_NORMAL = 6,
  MC_VERTEX_NORMAL_COLOUR = 7,
  MC_VERTEX_NORMAL_TEXTURE = 8,
  MC_VERTEX_NORMAL_TEXTURE_COLOUR = 9,
  MC_BLOCK = 10,
  MC_CYLINDER = 11,
  MC_CONE = 12,
  MC_ELLIPSOID = 13,
  MC_WALL = 14,
  MC_FLOOR = 15,
  MC_KIND_COUNT = 16,
};

// One command: a kind and ten 32-bit slots, each a float or (colours, closed flags, step counts)
// an integer.
struct ModelCommand {
  int32_t kind = 0;
  uint32_t slots[10] = {};
  float F(int i) const;
  int32_t I(int i) const { return int32_t(slots[i]); }
};
// Whether slot i of a kind holds an integer.
bool ModelCommand_IsIntSlot(int32_t kind, int slot);
// Builds a command from ten numbers, integer slots truncated.
ModelCommand ModelCommand_Make(int32_t kind, const double values[10]);

class C3DModel {
 public:
  std::vector<ModelCommand> commands;
  std::vector<std::unique_ptr<CGraphicsRecorder>> recorders;  // creation order

  void Clear();
  void AddCommand(int32_t kind, const double values[10]);
  // The text file: "100", the count, then one line a command; lines end with CR LF.
  std::string Serialise() const;
  // Replaces the commands with those of the text; false (and the model empty) when it is not a
  // whole model file.
  bool Parse(const uint8_t* data, size_t size);
  void Draw(float x, float y, float z, int32_t textureHandle);
};

struct ModelState {
  std::vector<std::unique_ptr<C3DModel>> models;  // index = id; null for a free slot
};
ModelState& GR_Model_State();
void GR_Model_Reset();

int32_t GR_Model_Create();
C3DModel* GR_Model_Get(int64_t id);
void GR_Model_Destroy(int64_t id);
void GR_Model_Clear(int64_t id);
void GR_Model_Add(int64_t id, int32_t kind, const double values[10]);
// Loads the model from the bytes of a model file; false when it is not one (the model is empty).
bool GR_Model_LoadData(int64_t id, const uint8_t* data, size_t size);
void GR_Model_Draw(int64_t id, float x, float y, float z, int32_t textureHandle);
