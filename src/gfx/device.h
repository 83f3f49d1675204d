// The graphics device facade: the calls the drawing code makes, shaped like the device interface
// it was designed against. GlDevice draws with OpenGL; RecordingDevice records for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/d3d_types.h"

namespace gfx {

// Reference-counted device object: a new object holds one reference for its creator.
class Unknown {
 public:
  virtual ~Unknown() = default;
  uint32_t AddRef() { return ++refs_; }
  uint32_t Release() {
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
  }

 private:
  uint32_t refs_ = 1;
};

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// A colour or depth-stencil surface: a render target, a depth buffer, a texture level or the
// back buffer.
class ISurface : public Unknown {
 public:
  virtual uint32_t Width() const = 0;
  virtual uint32_t Height() const = 0;
  virtual uint32_t Format() const = 0;
  virtual uint32_t MultiSample() const = 0;
};

class ITexture : public Unknown {
 public:
  virtual uint32_t Width() const = 0;
  virtual uint32_t Height() const = 0;
  virtual uint32_t Format() const = 0;
  virtual uint32_t Levels() const = 0;
  virtual uint32_t Usage() const = 0;
  virtual uint32_t Pool() const = 0;
  // Rows top to bottom; rect null locks the whole level.
  virtual HResult LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) = 0;
  virtual HResult UnlockRect(uint32_t level) = 0;
  virtual HResult AddDirtyRect(const Rect* rect) = 0;
  // The surface of a level, with a reference for the caller.
  virtual HResult GetSurfaceLevel(uint32_t level, ISurface** out) = 0;
};

class IVertexBuffer : public Unknown {
 public:
  virtual uint32_t Size() const = 0;
  virtual uint32_t Usage() const = 0;
  virtual uint32_t Fvf() const = 0;
  virtual HResult Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
  virtual HResult Unlock() = 0;
};

// A vertex layout made from a list of elements; drawing with it replaces the FVF.
class IVertexDeclaration : public Unknown {
 public:
  // The elements, end marker excluded.
  virtual const VertexElement* Elements() const = 0;
  virtual uint32_t ElementCount() const = 0;
};

// What a program's uniform holds per element: a scalar or vector of `components` values, or a
// matrix of `columns` columns of `components` values each. Values are written in registers of
// four: one register per vector element, one per matrix column.
enum class UniformBase : uint8_t { Float, Int, UInt, Bool, Sampler };

struct ProgramUniform {
  std::string name;      // as the program declares it ("[0]" of arrays dropped)
  int32_t location = -1;
  int32_t elements = 1;  // array length (1 for a plain uniform)
  UniformBase base = UniformBase::Float;
  uint8_t components = 1;
  uint8_t columns = 1;   // registers per element
  int32_t unit = -1;     // samplers: the texture stage given at link; -1 when none was left
};

// A linked vertex and fragment program.
class IProgram : public Unknown {
 public:
  virtual const std::vector<ProgramUniform>& Uniforms() const = 0;
};

// The vertex inputs a program's attribute names are bound to, in the order of the vertex.
enum ProgramAttribute : uint32_t {
  ATTRIB_POSITION = 0,
  ATTRIB_NORMAL = 1,
  ATTRIB_COLOUR = 2,
  ATTRIB_TEXCOORD = 3,
  ATTRIB_COUNT = 4
};

struct ProgramDesc {
  const char* vertexSource = nullptr;
  const char* fragmentSource = nullptr;
  const char* attributes[ATTRIB_COUNT] = {};  // null: not bound by name
  // Sampler given texture stage 0 when the program has it; the other samplers take the
  // following stages in the order the program lists them.
  const char* baseSampler = nullptr;
};

// The outcome of building a program: which step failed and the compiler's messages (which a
// successful step may carry too).
struct ProgramBuildLog {
  enum Step { None, Vertex, Fragment, Link };
  Step failed = None;
  std::string vertex, fragment, link;
};

class IDevice : public Unknown {
 public:
  // Device lifetime and presentation.
  virtual HResult TestCooperativeLevel() = 0;
  virtual HResult Reset(PresentParameters* params) = 0;
  virtual HResult BeginScene() = 0;
  virtual HResult EndScene() = 0;
  virtual HResult Present() = 0;
  virtual void GetCaps(Caps* out) = 0;
  virtual void GetAdapterIdentifier(AdapterIdentifier* out) = 0;
  virtual bool CheckDeviceMultiSampleType(uint32_t samples, bool windowed) = 0;

  // Resources.
  virtual HResult CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                                uint32_t pool, ITexture** out) = 0;
  virtual HResult CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t multiSample,
                                     uint32_t quality, bool lockable, ISurface** out) = 0;
  virtual HResult CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t multiSample,
                                            uint32_t quality, bool discard, ISurface** out) = 0;
  virtual HResult CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, uint32_t pool,
                                     IVertexBuffer** out) = 0;
  virtual HResult UpdateTexture(ITexture* source, ITexture* destination) = 0;
  // Sends a whole image in memory (rows `pitch` bytes apart, the texture's format and size) to
  // level 0 of a texture of any pool.
  virtual HResult UploadTexture(ITexture* destination, const void* rows, uint32_t pitch) = 0;
  // Copies (and resolves, when multisampled) a surface onto another; rects null mean whole.
  virtual HResult StretchRect(ISurface* source, const Rect* sourceRect, ISurface* dest, const Rect* destRect,
                              uint32_t filter) = 0;
  // Reads a rectangle of a surface as 32-bit pixels, bytes blue, green, red, alpha, rows top to
  // bottom, `pitch` bytes apart.
  virtual HResult ReadSurface(ISurface* surface, const Rect& rect, void* out, int32_t pitch) = 0;

  // Targets.
  virtual HResult GetBackBuffer(ISurface** out) = 0;
  virtual HResult SetRenderTarget(uint32_t slot, ISurface* surface) = 0;
  virtual HResult GetRenderTarget(uint32_t slot, ISurface** out) = 0;
  virtual HResult SetDepthStencilSurface(ISurface* surface) = 0;
  virtual HResult GetDepthStencilSurface(ISurface** out) = 0;
  virtual HResult SetViewport(const Viewport& viewport) = 0;
  virtual HResult GetViewport(Viewport* out) = 0;
  virtual HResult Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                        uint32_t stencil) = 0;

  // Fixed-function state.
  virtual HResult SetRenderState(uint32_t state, uint32_t value) = 0;
  virtual HResult SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) = 0;
  virtual HResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
  virtual HResult SetTexture(uint32_t stage, ITexture* texture) = 0;
  virtual HResult SetTransform(uint32_t state, const Matrix& matrix) = 0;
  virtual HResult SetLight(uint32_t index, const Light& light) = 0;
  virtual HResult LightEnable(uint32_t index, bool enable) = 0;
  virtual HResult SetMaterial(const Material& material) = 0;

  // Drawing.
  // Setting an FVF other than 0 drops the current declaration; setting a declaration makes the FVF 0.
  virtual HResult SetFVF(uint32_t fvf) = 0;
  // The list ends with DeclEnd(); elements past 64 or of an unknown type are refused.
  virtual HResult CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) = 0;
  virtual HResult SetVertexDeclaration(IVertexDeclaration* declaration) = 0;
  virtual HResult SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
  virtual HResult DrawPrimitive(uint32_t kind, uint32_t startVertex, uint32_t primitiveCount) = 0;
  virtual HResult DrawPrimitiveUP(uint32_t kind, uint32_t primitiveCount, const void* data, uint32_t stride) = 0;

  // Programs. Null `out` and a failed step in `log` when a stage does not compile or link.
  virtual HResult CreateProgram(const ProgramDesc& desc, IProgram** out, ProgramBuildLog* log) = 0;
  // The program draws use from now on; null returns to the fixed-function pipeline.
  virtual HResult SetProgram(IProgram* program) = 0;
  // Writes `registers` registers of four values to uniform `uniform` (an index into the current
  // program's Uniforms()), converted to its type; registers past the uniform's size are ignored.
  virtual HResult SetProgramFloats(uint32_t uniform, const float* values, uint32_t registers) = 0;
  virtual HResult SetProgramInts(uint32_t uniform, const int32_t* values, uint32_t registers) = 0;
};

// Registers a uniform spans: elements times columns.
inline int32_t Uniform_RegisterCount(const ProgramUniform& u) { return u.elements * u.columns; }

// Vertices a primitive count of a kind needs.
uint32_t VerticesForPrimitives(uint32_t kind, uint32_t primitiveCount);
// A declaration object holding a copy of the elements (shared by the devices); null when the list
// is refused.
IVertexDeclaration* MakeVertexDeclaration(const VertexElement* elements);
// Bytes of one vertex of a fixed-function vertex format.
uint32_t FvfStride(uint32_t fvf);

}  // namespace gfx
