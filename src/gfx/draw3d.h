// The immediate-mode 3-D layer: one fixed batch of 36-byte vertices per primitive, handed to the
// vertex batcher (or, while a model records, to its recorder) at the end of each primitive and
// whenever the batch fills; the built-in shapes; the device's fixed-function lights and the light
// tables that shaders read.
#pragma once

#include <cstdint>

#include "gfx/vertex_batcher.h"

struct PlatformTexture;
struct TexturePageEntry;
class CGraphicsRecorder;

// What a script's texture value names: -1 none, a texture id, or a texture-page handle. Any other
// value draws untextured; a page handle is looked up in the page table before it is used.
struct TextureHandleInfo {
  int32_t textureId = -1;
  PlatformTexture* platform = nullptr;
  const TexturePageEntry* entry = nullptr;
  float pageWidth = 1.0f, pageHeight = 1.0f;
};
TextureHandleInfo GR_3D_ResolveTexture(int32_t handle);

constexpr int kBatch3DSize = 1000;

struct Batch3D {
  VertexPosNormalColourTex vertices[kBatch3DSize];
  int count = 0;
  int kind = 0;
  int limit = 0;
  TextureHandleInfo texture;
};

// What shaders upload: kept for every light whether or not lighting is on.
struct LightTables {
  uint32_t ambient = 0;  // BGR in the low bytes, top byte as given
  float enabled[8] = {};
  float direction[8][4] = {};  // the normalised direction negated, and 1 for a directional light
  float posRange[8][4] = {};   // position and range of a point light
  float colour[8][4] = {};     // red, green, blue, alpha / 255
  bool lightingEnabled = false;
};

struct Draw3DState {
  Batch3D batch;
  CGraphicsRecorder* recorder = nullptr;  // the recorder primitives go to while a model records
  LightTables lights;
};
Draw3DState& GR_3D_State();
void GR_3D_Reset();

// ---- primitives ----
void GR_3D_PrimitiveBegin(int kind, int32_t texture);
void GR_3D_PrimitiveEnd();
void GR_3D_Vertex(float x, float y, float z);
void GR_3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void GR_3D_VertexTexture(float x, float y, float z, float u, float v);
void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     uint32_t colour, float alpha);
// The colour of a vertex without a colour argument: the draw colour with bit 0 cleared.
uint32_t GR_3D_CurrentColour();

// ---- shapes ----
void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                     float vrepeat);
void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                        float vrepeat, bool closed, int steps);
void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                    float vrepeat, bool closed, int steps);
void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                         float vrepeat, int steps);
void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                    float vrepeat);
void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                     float vrepeat);

// ---- lights (straight to the device; the index is taken AND 7) ----
void GR_3D_LightDefineAmbient(uint32_t colour);
void GR_3D_LightDefineDirection(int index, float dx, float dy, float dz, uint32_t colour);
void GR_3D_LightDefinePoint(int index, float x, float y, float z, float range, uint32_t colour);
void GR_3D_LightEnable(int index, bool enable);
