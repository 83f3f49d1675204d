// Vertex layouts that scripts describe element by element. A closed format gets an id with bit
// 0x1000000 set (never a fixed-function vertex format code) and a device vertex declaration; the
// batcher takes such an id wherever it takes an FVF.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/device.h"

// Element types: 1..4 that many floats, 5 a colour (0xAARRGGBB), 6 four unsigned bytes.
enum VertexElementType : uint32_t { VET_FLOAT1 = 1, VET_FLOAT2, VET_FLOAT3, VET_FLOAT4, VET_COLOUR, VET_UBYTE4 };
// Usage codes 1..14: position, colour, normal, texture coordinate, then the rest.
enum VertexUsage : uint32_t { VU_POSITION = 1, VU_COLOUR = 2, VU_NORMAL = 3, VU_TEXCOORD = 4 };
constexpr uint32_t kVertexFormatMaxElements = 32;

struct VertexFormatElement {
  uint32_t offset = 0;
  uint32_t type = 0;
  uint32_t usage = 0;
  uint32_t bit = 0;
};

struct VertexFormat {
  uint32_t id = 0;
  std::vector<VertexFormatElement> elements;
  gfx::IVertexDeclaration* declaration = nullptr;  // holds a reference
  uint32_t usageMask = 0;
  uint32_t stride = 0;

  VertexFormat() = default;
  VertexFormat(const VertexFormat&) = delete;
  VertexFormat& operator=(const VertexFormat&) = delete;
  ~VertexFormat();
  void AddElement(uint32_t type, uint32_t usage, uint32_t bit);
};

struct VertexFormatState {
  std::vector<std::unique_ptr<VertexFormat>> formats;  // index = id & 0xFFFFFF
  std::unique_ptr<VertexFormat> building;               // null when no format is open
  uint32_t nextBit = 0;
};
VertexFormatState& VertexFormat_State();
// Drops every format (tests and shutdown).
void VertexFormat_Reset();

// Bytes of an element type; 0 outside 1..6.
uint32_t VertexFormat_TypeSize(uint32_t type);
// Null for an id below 0x1000000 or past the table.
VertexFormat* VertexFormat_Get(int64_t id);
void VertexFormat_Register(std::unique_ptr<VertexFormat> format);
// Builds the element list of the declaration (end marker included).
std::vector<gfx::VertexElement> VertexFormat_DeclarationElements(const VertexFormat& format);
void VertexFormat_CreateDeclaration(VertexFormat* format);
// The batcher's hooks: stride of an id (0 when unknown) and making its declaration current.
uint32_t VertexFormat_Stride(uint32_t id);
void VertexFormat_SetCurrent(uint32_t id);
