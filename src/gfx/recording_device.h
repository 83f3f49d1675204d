// A device without a display: it keeps the state it is given and records every draw and state
// change, so tests can see what the drawing code asked of the device.
#pragma once

#include <string>
#include <vector>

#include "gfx/device.h"

namespace gfx {

class RecordingDevice : public IDevice {
 public:
  struct DrawCall {
    uint32_t kind = 0;
    uint32_t primitiveCount = 0;
    uint32_t fvf = 0;
    uint32_t stride = 0;
    ITexture* texture = nullptr;  // stage 0 at the time of the draw (not referenced)
    IProgram* program = nullptr;  // the program at the time of the draw (not referenced)
    uint32_t srcBlend = 0, destBlend = 0, alphaBlend = 0;
    std::vector<VertexElement> declaration;  // empty when drawn with an FVF
    std::vector<uint8_t> vertices;
  };
  struct StateCall {
    uint32_t stage;  // 0xFFFFFFFF for render states
    uint32_t state;
    uint32_t value;
  };

  // A write to a program uniform, values as given (ints widened to floats).
  struct ProgramWrite {
    uint32_t uniform;
    bool ints;
    uint32_t registers;
    std::vector<float> values;
  };

  RecordingDevice(uint32_t backWidth, uint32_t backHeight);
  ~RecordingDevice() override;

  // What was recorded.
  std::vector<DrawCall> draws;
  std::vector<StateCall> renderStateCalls;
  std::vector<StateCall> samplerStateCalls;
  std::vector<std::string> log;  // one line per other call, by name
  int presents = 0;
  int resets = 0;
  Caps caps;
  std::string adapterDescription = "Recording adapter";
  uint32_t supportedSamples = 0x4 | 0x10;  // mask of multisample counts accepted
  bool failTextureCreation = false;
  bool failVertexBufferCreation = false;
  // Programs: uniforms are read from the declarations of both sources; a stage whose source
  // holds "#error" fails with the rest of that line as its log, and one holding "#warning"
  // compiles with such a log.
  IProgram* program = nullptr;
  std::vector<ProgramWrite> programWrites;
  // What the last CreateProgram was given.
  std::string lastVertexSource, lastFragmentSource, lastBaseSampler;
  std::string lastAttributes[ATTRIB_COUNT];

  uint32_t renderStates[kRenderStateCount] = {};
  uint32_t samplerStates[8][kSamplerStateCount] = {};
  uint32_t stageStates[8][kTextureStageStateCount] = {};
  ITexture* textures[8] = {};
  ISurface* renderTargets[4] = {};
  ISurface* depthStencil = nullptr;
  Matrix world = Matrix::Identity(), view = Matrix::Identity(), projection = Matrix::Identity();
  Viewport viewport;
  Light lights[8];
  bool lightEnabled[8] = {};
  Material material;
  void ClearRecords();
  size_t CountLog(const std::string& name) const;

  HResult TestCooperativeLevel() override { return kOk; }
  HResult Reset(PresentParameters* params) override;
  HResult BeginScene() override;
  HResult EndScene() override;
  HResult Present() override;
  void GetCaps(Caps* out) override { *out = caps; }
  void GetAdapterIdentifier(AdapterIdentifier* out) override;
  bool CheckDeviceMultiSampleType(uint32_t samples, bool windowed) override;
  HResult CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                        ITexture** out) override;
  HResult CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t multiSample, uint32_t quality,
                             bool lockable, ISurface** out) override;
  HResult CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t multiSample, uint32_t quality,
                                    bool discard, ISurface** out) override;
  HResult CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, uint32_t pool, IVertexBuffer** out) override;
  HResult UpdateTexture(ITexture* source, ITexture* destination) override;
  HResult UploadTexture(ITexture* destination, const void* rows, uint32_t pitch) override;
  HResult StretchRect(ISurface* source, const Rect* sourceRect, ISurface* dest, const Rect* destRect,
                      uint32_t filter) override;
  HResult ReadSurface(ISurface* surface, const Rect& rect, void* out, int32_t pitch) override;
  HResult GetBackBuffer(ISurface** out) override;
  HResult SetRenderTarget(uint32_t slot, ISurface* surface) override;
  HResult GetRenderTarget(uint32_t slot, ISurface** out) override;
  HResult SetDepthStencilSurface(ISurface* surface) override;
  HResult GetDepthStencilSurface(ISurface** out) override;
  HResult SetViewport(const Viewport& v) override;
  HResult GetViewport(Viewport* out) override;
  HResult Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                uint32_t stencil) override;
  HResult SetRenderState(uint32_t state, uint32_t value) override;
  HResult SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) override;
  HResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override;
  HResult SetTexture(uint32_t stage, ITexture* texture) override;
  HResult SetTransform(uint32_t state, const Matrix& matrix) override;
  HResult SetLight(uint32_t index, const Light& light) override;
  HResult LightEnable(uint32_t index, bool enable) override;
  HResult SetMaterial(const Material& material) override;
  HResult SetFVF(uint32_t fvf) override;
  HResult CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) override;
  HResult SetVertexDeclaration(IVertexDeclaration* declaration) override;
  HResult SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
  HResult DrawPrimitive(uint32_t kind, uint32_t startVertex, uint32_t primitiveCount) override;
  HResult DrawPrimitiveUP(uint32_t kind, uint32_t primitiveCount, const void* data, uint32_t stride) override;
  HResult CreateProgram(const ProgramDesc& desc, IProgram** out, ProgramBuildLog* log) override;
  HResult SetProgram(IProgram* program) override;
  HResult SetProgramFloats(uint32_t uniform, const float* values, uint32_t registers) override;
  HResult SetProgramInts(uint32_t uniform, const int32_t* values, uint32_t registers) override;

 private:
  void RecordDraw(uint32_t kind, uint32_t count, const uint8_t* data, uint32_t stride);
  ISurface* backBuffer_ = nullptr;
  ISurface* autoDepth_ = nullptr;
  IVertexBuffer* stream_ = nullptr;
  IVertexDeclaration* declaration_ = nullptr;
  uint32_t streamOffset_ = 0, streamStride_ = 0, fvf_ = 0;
};

}  // namespace gfx
