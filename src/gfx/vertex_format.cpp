/*
 * Stores vertex layouts and finds them by id. AddElement builds a layout piece by piece,
 * VertexFormat_Register gives it an id and hands it to the table, and VertexFormat_SetCurrent
 * makes it current on the device, creating the device declaration if there is none yet.
 */
#include "gfx/vertex_format.h"

#include "gfx/graphics_device.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

VertexFormatState& VertexFormat_State() {
  static VertexFormatState s;
  return s;
}

VertexFormat::~VertexFormat() { SafeRelease(declaration); }

uint32_t VertexFormat_TypeSize(uint32_t type) {
  static const uint32_t kSizes[7] = {0, 4, 8, 12, 16, 4, 4};
  return type < 7 ? kSizes[type] : 0;
}

// The stride so far is the new element's offset: types 3, 5 and 2 (12, 4 and 8 bytes) land at 0,
// 12 and 16, and the stride ends at 24. Each element needs a bit of its own, since a vertex counts
// as complete when all bits are set.
void VertexFormat::AddElement(uint32_t type, uint32_t usage, uint32_t bit) {
  elements.push_back({stride, type, usage, bit});
  stride += VertexFormat_TypeSize(type);
  usageMask |= bit;
}

void VertexFormat_Reset() {
  VertexFormatState& s = VertexFormat_State();
  // Destroys the formats, while vertex buffers hold plain pointers to them, so a buffer still
  // pointing at one must not be used afterwards.
  s.formats.clear();
  s.building.reset();
  s.nextBit = 0;
}

VertexFormat* VertexFormat_Get(int64_t id) {
  if (id < int64_t(kVertexFormatIdBit)) return nullptr;
  // 0x1000002 gives index 2; a stray higher bit stays in the index and fails the range check.
  int64_t index = id & ~int64_t(kVertexFormatIdBit);
  auto& formats = VertexFormat_State().formats;
  return index < int64_t(formats.size()) ? formats[size_t(index)].get() : nullptr;
}

void VertexFormat_Register(std::unique_ptr<VertexFormat> format) {
  auto& formats = VertexFormat_State().formats;
  // The id is the position in the table, so formats must not be reordered or removed singly.
  format->id = uint32_t(formats.size()) | kVertexFormatIdBit;
  formats.push_back(std::move(format));
}

std::vector<VertexElement> VertexFormat_DeclarationElements(const VertexFormat& f) {
  static const uint8_t kTypes[7] = {DECLTYPE_UNUSED, DECLTYPE_FLOAT1, DECLTYPE_FLOAT2, DECLTYPE_FLOAT3,
                                    DECLTYPE_FLOAT4, DECLTYPE_D3DCOLOR, DECLTYPE_UBYTE4};
  static const uint8_t kUsages[15] = {0,
                                      DECLUSAGE_POSITION,
                                      DECLUSAGE_COLOR,
                                      DECLUSAGE_NORMAL,
                                      DECLUSAGE_TEXCOORD,
                                      DECLUSAGE_BLENDWEIGHT,
                                      DECLUSAGE_BLENDWEIGHT,
                                      DECLUSAGE_TANGENT,
                                      DECLUSAGE_TANGENT,
                                      DECLUSAGE_BINORMAL,
                                      DECLUSAGE_TESSFACTOR,
                                      DECLUSAGE_POSITIONT,
                                      DECLUSAGE_FOG,
                                      DECLUSAGE_DEPTH,
                                      DECLUSAGE_SAMPLE};
  std::vector<VertexElement> out;
  for (size_t i = 0; i < f.elements.size(); ++i) {
    const VertexFormatElement& e = f.elements[i];
    VertexElement d;
    d.stream = 0;
    d.offset = uint16_t(e.offset);
    d.type = e.type < 7 ? kTypes[e.type] : uint8_t(DECLTYPE_UNUSED);
    d.method = 0;
    d.usage = e.usage < 15 ? kUsages[e.usage] : uint8_t(0);
    // The usage index counts earlier elements with the same usage code.
    uint8_t index = 0;
    // Two elements of usage 4 get indices 0 and 1.
    for (size_t j = 0; j < i; ++j) index += f.elements[j].usage == e.usage;
    d.usageIndex = index;
    out.push_back(d);
  }
  // The device gets no length, so this end marker has to close the list.
  out.push_back(DeclEnd());
  return out;
}

void VertexFormat_CreateDeclaration(VertexFormat* f) {
  IDevice* d = g_Graphics.device;
  if (!f || !d || f->declaration) return;
  std::vector<VertexElement> list = VertexFormat_DeclarationElements(*f);
  // A failure leaves null, so the next VertexFormat_SetCurrent tries again.
  if (d->CreateVertexDeclaration(list.data(), &f->declaration) != kOk) f->declaration = nullptr;
}

uint32_t VertexFormat_Stride(uint32_t id) {
  VertexFormat* f = VertexFormat_Get(id);
  return f ? f->stride : 0;
}

void VertexFormat_SetCurrent(uint32_t id) {
  VertexFormat* f = VertexFormat_Get(id);
  IDevice* d = g_Graphics.device;
  if (!f || !d) return;
  // A format closed before the device existed gets its declaration on first use.
  VertexFormat_CreateDeclaration(f);
  if (f->declaration) d->SetVertexDeclaration(f->declaration);
}
