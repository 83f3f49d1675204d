// A recording of 3-D primitives as plain triangle, line and point lists (strips and fans
// unrolled), kept in device vertex buffers that are built once and drawn with at most three calls.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/vertex_batcher.h"

struct PlatformTexture;

class CGraphicsRecorder {
 public:
  // Marks a recorder holding no vertex in the current draw colour: never recoloured.
  static constexpr uint32_t kNoCurrentColour = 1;
  enum ListKind { TRIANGLES = 0, LINES = 1, POINTS = 2 };

  struct List {
    std::vector<VertexPosNormalColourTex> vertices;
    gfx::IVertexBuffer* buffer = nullptr;  // made on the first draw after a change
  };

  CGraphicsRecorder(uint32_t colour, int32_t textureHandle, PlatformTexture* texture)
      : recordedColour(colour), textureHandle(textureHandle), texture(texture) {}
  CGraphicsRecorder(const CGraphicsRecorder&) = delete;
  CGraphicsRecorder& operator=(const CGraphicsRecorder&) = delete;
  ~CGraphicsRecorder() { ReleaseBuffers(); }

  void Record(int kind, int count, const VertexPosNormalColourTex* vertices);
  // Vertices of the recorded colour take the new one (bit 0 cleared).
  void Recolour(uint32_t colour);
  // Draws the lists moved by (x, y, z) before the world transform.
  void Draw(float x, float y, float z);
  void ReleaseBuffers();

  uint32_t recordedColour;
  int32_t textureHandle;
  PlatformTexture* texture;
  List lists[3];
};

// A device buffer holding the vertices (format 0x152); null when the device cannot make one.
gfx::IVertexBuffer* CGraphicsRecorder_CreateBuffer(const VertexPosNormalColourTex* vertices, uint32_t count);
