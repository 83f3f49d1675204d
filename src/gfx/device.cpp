/*
 * Vertex arithmetic and layouts for the devices to share: how many vertices a primitive count
 * consumes, how many bytes a fixed-function vertex takes, and a declaration object that keeps its
 * own checked copy of a caller's element list.
 */
#include "gfx/device.h"

#include <vector>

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

namespace {

class VertexDeclaration : public IVertexDeclaration {
 public:
  explicit VertexDeclaration(std::vector<VertexElement> e) : elements_(std::move(e)) {}
  const VertexElement* Elements() const override { return elements_.data(); }
  uint32_t ElementCount() const override { return uint32_t(elements_.size()); }

 private:
  std::vector<VertexElement> elements_;
};

constexpr uint32_t kMaxDeclElements = 64;

}  // namespace

IVertexDeclaration* MakeVertexDeclaration(const VertexElement* elements) {
  if (!elements) return nullptr;
  std::vector<VertexElement> list;
  for (uint32_t i = 0; !IsDeclEnd(elements[i]); ++i) {
    // The loop stops at the end marker before this test, so 64 elements pass and a 65th refuses
    // the list.
    if (i >= kMaxDeclElements || DeclTypeSize(elements[i].type) == 0 || elements[i].stream != 0) return nullptr;
    list.push_back(elements[i]);
  }
  return new VertexDeclaration(std::move(list));
}

uint32_t FvfStride(uint32_t fvf) {
  uint32_t s = (fvf & FVF_XYZRHW) ? 16 : 12;
  if (fvf & FVF_NORMAL) s += 12;
  if (fvf & FVF_DIFFUSE) s += 4;
  if (fvf & FVF_SPECULAR) s += 4;
  // Two floats for each texture coordinate set: 0x142 is 12 + 4 + 8 = 24 bytes.
  s += 8 * ((fvf >> 8) & 0xF);
  return s;
}

}  // namespace gfx
