/*
 * A device that shows nothing on a screen: it keeps state, pixels and calls in memory so that they
 * can be inspected afterwards. Setters store the latest value, and many also append to log or to a
 * list of calls. Draws go through RecordDraw, which copies their vertices along with the state in
 * force. Surfaces and textures hold real pixel arrays, which Clear, StretchRect, the uploads and
 * ReadSurface work on. Bound objects are reference counted through Assign, and the destructor
 * gives back what is still bound.
 */
#include "gfx/recording_device.h"

#include <algorithm>
#include <cstring>
#include <regex>

namespace gfx {
namespace {

// Holds one 32-bit word a pixel whatever the format, zeroed at creation, with pixel (x, y) at y *
// width + x. The sample count is only a number to report; no extra samples are stored.
class RecSurface : public ISurface {
 public:
  RecSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t ms) : w_(w), h_(h), format_(format), ms_(ms) {
    pixels.assign(size_t(w) * h, 0);
  }
  uint32_t Width() const override { return w_; }
  uint32_t Height() const override { return h_; }
  uint32_t Format() const override { return format_; }
  uint32_t MultiSample() const override { return ms_; }
  std::vector<uint32_t> pixels;  // ARGB words

 private:
  uint32_t w_, h_, format_, ms_;
};

// Stores level 0 only, in two separate places: LockRect, UpdateTexture and UploadTexture work on
// data, while Clear, StretchRect and ReadSurface work on the surface level0. Writing one does not
// change the other.
class RecTexture : public ITexture {
 public:
  RecTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool)
      : w_(w), h_(h), levels_(levels ? levels : 1), usage_(usage), format_(format), pool_(pool) {
    // Block-compressed formats are stored as rows of 4 x 4 blocks, as the device lays them out.
    block_ = Format_BlockBytes(format);
    bpp_ = format == FMT_A4R4G4B4 ? 2 : 4;
    // A DXT1 image 10 pixels wide has 3 blocks of 8 bytes, a pitch of 24; in A4R4G4B4 it is 20,
    // and in other uncompressed formats 40.
    pitch_ = block_ ? ((w + 3) / 4) * block_ : w * bpp_;
    data.assign(size_t(pitch_) * (block_ ? (h + 3) / 4 : h), 0);
    level0 = new RecSurface(w, h, format, 0);
  }
  // Gives up the texture's own reference; a surface handed out by GetSurfaceLevel lives on until
  // its holder releases it.
  ~RecTexture() override { level0->Release(); }
  uint32_t Width() const override { return w_; }
  uint32_t Height() const override { return h_; }
  uint32_t Format() const override { return format_; }
  uint32_t Levels() const override { return levels_; }
  uint32_t Usage() const override { return usage_; }
  uint32_t Pool() const override { return pool_; }
  HResult LockRect(uint32_t level, LockedRect* out, const Rect* r, uint32_t) override {
    // One lock at a time: a second LockRect fails until UnlockRect.
    if (level != 0 || locked_) return kErrInvalidCall;
    int x = r ? r->left : 0, y = r ? r->top : 0;
    out->pitch = int32_t(pitch_);
    // With DXT1 and a pitch of 32, a rectangle starting at x = 4, y = 8 begins at 2 * 32 + 1 * 8 =
    // byte 72.
    out->bits = block_ ? data.data() + size_t(y / 4) * pitch_ + size_t(x / 4) * block_
                       : data.data() + size_t(y) * pitch_ + size_t(x) * bpp_;
    locked_ = true;
    return kOk;
  }
  HResult UnlockRect(uint32_t) override {
    locked_ = false;
    return kOk;
  }
  HResult AddDirtyRect(const Rect*) override { return kOk; }
  HResult GetSurfaceLevel(uint32_t level, ISurface** out) override {
    if (level != 0) return kErrInvalidCall;
    level0->AddRef();
    *out = level0;
    return kOk;
  }
  std::vector<uint8_t> data;
  RecSurface* level0;

 private:
  uint32_t w_, h_, levels_, usage_, format_, pool_, bpp_, block_, pitch_;
  bool locked_ = false;
};

class RecVertexBuffer : public IVertexBuffer {
 public:
  RecVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf) : usage_(usage), fvf_(fvf) { data.assign(bytes, 0); }
  uint32_t Size() const override { return uint32_t(data.size()); }
  uint32_t Usage() const override { return usage_; }
  uint32_t Fvf() const override { return fvf_; }
  // The pointer goes straight into data, so data must not be resized while a caller still uses it.
  HResult Lock(uint32_t offset, uint32_t, void** out, uint32_t) override {
    if (offset > data.size()) return kErrInvalidCall;
    *out = data.data() + offset;
    return kOk;
  }
  HResult Unlock() override { return kOk; }
  std::vector<uint8_t> data;

 private:
  uint32_t usage_, fvf_;
};

class RecProgram : public IProgram {
 public:
  const std::vector<ProgramUniform>& Uniforms() const override { return uniforms; }
  std::vector<ProgramUniform> uniforms;
};

struct RecType {
  const char* name;
  UniformBase base;
  uint8_t components, columns;
};
// Matrices have as many columns as components, the rest have one. Samplers are not listed:
// ParseUniforms takes any type missing from this table to be a sampler.
constexpr RecType kRecTypes[] = {
    {"float", UniformBase::Float, 1, 1}, {"vec2", UniformBase::Float, 2, 1}, {"vec3", UniformBase::Float, 3, 1},
    {"vec4", UniformBase::Float, 4, 1},  {"int", UniformBase::Int, 1, 1},    {"ivec2", UniformBase::Int, 2, 1},
    {"ivec3", UniformBase::Int, 3, 1},   {"ivec4", UniformBase::Int, 4, 1},  {"uint", UniformBase::UInt, 1, 1},
    {"bool", UniformBase::Bool, 1, 1},   {"bvec4", UniformBase::Bool, 4, 1}, {"mat2", UniformBase::Float, 2, 2},
    {"mat3", UniformBase::Float, 3, 3},  {"mat4", UniformBase::Float, 4, 4},
};

// The uniforms a source declares ("uniform [precision] type name[n];"), each name once.
void ParseUniforms(const char* source, std::vector<ProgramUniform>* out) {
  // For "uniform lowp vec4 tint[3];" the groups are vec4, tint and 3. The text is matched with no
  // preprocessing, so a declaration inside a comment or a disabled #if counts too.
  static const std::regex decl(R"(uniform\s+(?:(?:lowp|mediump|highp)\s+)?(\w+)\s+(\w+)\s*(?:\[\s*(\d+)\s*\])?\s*;)");
  std::string text = source ? source : "";
  for (std::sregex_iterator it(text.begin(), text.end(), decl), end; it != end; ++it) {
    const std::smatch& m = *it;
    std::string name = m[2];
    // The list may already hold the vertex stage's uniforms, so a name declared in both stages
    // keeps its first entry. Its location is its index in this list.
    if (std::any_of(out->begin(), out->end(), [&](const ProgramUniform& u) { return u.name == name; })) continue;
    ProgramUniform u;
    u.name = name;
    u.location = int32_t(out->size());
    u.elements = m[3].matched ? std::max(1, std::atoi(m[3].str().c_str())) : 1;
    u.base = UniformBase::Sampler;
    for (const RecType& t : kRecTypes)
      if (m[1] == t.name) u.base = t.base, u.components = t.components, u.columns = t.columns;
    out->push_back(u);
  }
}

// The rest of the line after `directive` in the source, or false without one.
bool DirectiveText(const char* source, const char* directive, std::string* out) {
  // Takes the first occurrence only. "#error bad" gives " bad" with the space kept, and a last
  // line without a newline runs to the end of the source.
  const char* p = source ? std::strstr(source, directive) : nullptr;
  if (!p) return false;
  p += std::strlen(directive);
  const char* end = std::strchr(p, '\n');
  *out = std::string(p, end ? size_t(end - p) : std::strlen(p));
  return true;
}

template <class T>
void Assign(T*& slot, T* value) {
  // AddRef comes before Release: when value is already in the slot, releasing first could destroy
  // it.
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

}  // namespace

RecordingDevice::RecordingDevice(uint32_t w, uint32_t h) {
  caps.rasterCaps = PRASTERCAPS_FOGTABLE | PRASTERCAPS_FOGVERTEX;
  caps.numSimultaneousRTs = 4;
  caps.vertexShaderVersion = caps.pixelShaderVersion = 0x300;
  caps.maxTextureWidth = caps.maxTextureHeight = 8192;
  backBuffer_ = new RecSurface(w, h, FMT_A8R8G8B8, 0);
  autoDepth_ = new RecSurface(w, h, FMT_D24S8, 0);
  Assign<ISurface>(renderTargets[0], backBuffer_);
  Assign<ISurface>(depthStencil, autoDepth_);
  viewport = {0, 0, w, h, 0.0f, 1.0f};
}

RecordingDevice::~RecordingDevice() {
  SafeRelease(program);
  for (auto& t : textures) SafeRelease(t);
  for (auto& s : renderTargets) SafeRelease(s);
  SafeRelease(depthStencil);
  SafeRelease(stream_);
  SafeRelease(declaration_);
  SafeRelease(backBuffer_);
  SafeRelease(autoDepth_);
}

// Only the lists are emptied; the bound state and the resets and presents counters stay.
void RecordingDevice::ClearRecords() {
  draws.clear();
  renderStateCalls.clear();
  samplerStateCalls.clear();
  log.clear();
  programWrites.clear();
}

size_t RecordingDevice::CountLog(const std::string& name) const { return std::count(log.begin(), log.end(), name); }

// Drops the bound textures and targets, then builds a back buffer of the new size and sample count
// and binds it to slot 0. The viewport is set to cover it, so an earlier one is lost.
HResult RecordingDevice::Reset(PresentParameters* p) {
  ++resets;
  log.push_back("Reset");
  for (auto& t : textures) SafeRelease(t);
  for (auto& s : renderTargets) SafeRelease(s);
  SafeRelease(depthStencil);
  SafeRelease(backBuffer_);
  backBuffer_ = new RecSurface(p->backBufferWidth, p->backBufferHeight, FMT_A8R8G8B8, p->multiSampleType);
  Assign<ISurface>(renderTargets[0], backBuffer_);
  Assign<ISurface>(depthStencil, autoDepth_);
  viewport = {0, 0, p->backBufferWidth, p->backBufferHeight, 0.0f, 1.0f};
  return kOk;
}

HResult RecordingDevice::BeginScene() {
  log.push_back("BeginScene");
  return kOk;
}
HResult RecordingDevice::EndScene() {
  log.push_back("EndScene");
  return kOk;
}
HResult RecordingDevice::Present() {
  ++presents;
  log.push_back("Present");
  return kOk;
}

void RecordingDevice::GetAdapterIdentifier(AdapterIdentifier* out) {
  *out = {};
  // Copies at most one byte less than the field holds into a zeroed struct, so a long description
  // is cut but still ends in zero.
  std::strncpy(out->description, adapterDescription.c_str(), sizeof(out->description) - 1);
  std::strncpy(out->deviceName, "recording", sizeof(out->deviceName) - 1);
}

bool RecordingDevice::CheckDeviceMultiSampleType(uint32_t samples, bool) {
  // supportedSamples has bit n for n samples, so 4 samples need bit 0x10. Zero always passes, and
  // counts from 32 up are refused before the shift, which would be undefined for them.
  return samples == 0 || (samples < 32 && (supportedSamples & (1u << samples)));
}

HResult RecordingDevice::CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                                       uint32_t pool, ITexture** out) {
  *out = nullptr;
  // A failure leaves no log entry, so CountLog("CreateTexture") counts only textures that were
  // made.
  if (failTextureCreation || w == 0 || h == 0) return kErrOutOfVideoMemory;
  *out = new RecTexture(w, h, levels, usage, format, pool);
  log.push_back("CreateTexture");
  return kOk;
}

HResult RecordingDevice::CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t, bool,
                                            ISurface** out) {
  *out = nullptr;
  if (failTextureCreation || w == 0 || h == 0) return kErrOutOfVideoMemory;
  *out = new RecSurface(w, h, format, ms);
  return kOk;
}

HResult RecordingDevice::CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t,
                                                   bool, ISurface** out) {
  *out = new RecSurface(w, h, format, ms);
  return kOk;
}

HResult RecordingDevice::CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, uint32_t,
                                            IVertexBuffer** out) {
  if (failVertexBufferCreation) {
    *out = nullptr;
    return kErrOutOfVideoMemory;
  }
  *out = new RecVertexBuffer(bytes, usage, fvf);
  log.push_back("CreateVertexBuffer");
  return kOk;
}

HResult RecordingDevice::UpdateTexture(ITexture* source, ITexture* destination) {
  auto* s = static_cast<RecTexture*>(source);
  auto* d = static_cast<RecTexture*>(destination);
  // Textures match when their byte counts do; sides and format are not compared.
  if (!s || !d || s->data.size() != d->data.size()) return kErrInvalidCall;
  d->data = s->data;
  log.push_back("UpdateTexture");
  return kOk;
}

HResult RecordingDevice::UploadTexture(ITexture* destination, const void* rows, uint32_t pitch) {
  auto* d = static_cast<RecTexture*>(destination);
  // Rows must be packed exactly as stored, so that one memcpy does it: for 256 x 256 at 4 bytes a
  // pixel the pitch has to be 1024.
  if (!d || !rows || d->Height() == 0 || pitch != d->data.size() / d->Height()) return kErrInvalidCall;
  std::memcpy(d->data.data(), rows, d->data.size());
  log.push_back("UploadTexture");
  return kOk;
}

HResult RecordingDevice::StretchRect(ISurface* source, const Rect*, ISurface* dest, const Rect*, uint32_t) {
  auto* s = static_cast<RecSurface*>(source);
  auto* d = static_cast<RecSurface*>(dest);
  if (!s || !d) return kErrInvalidCall;
  // Copies whole surfaces of equal size and ignores the rectangles and the filter. Other sizes
  // leave the destination as it was, but the call is still logged and succeeds.
  if (s->Width() == d->Width() && s->Height() == d->Height()) d->pixels = s->pixels;
  log.push_back("StretchRect");
  return kOk;
}

HResult RecordingDevice::ReadSurface(ISurface* surface, const Rect& r, void* out, int32_t pitch) {
  auto* s = static_cast<RecSurface*>(surface);
  // Nothing is clipped: the rectangle must lie inside the surface and not be empty. Output rows
  // start pitch bytes apart, which may be more than the rectangle's own row.
  if (!s || r.left < 0 || r.top < 0 || r.right > int32_t(s->Width()) || r.bottom > int32_t(s->Height()) ||
      r.right <= r.left || r.bottom <= r.top)
    return kErrInvalidCall;
  for (int y = r.top; y < r.bottom; ++y)
    std::memcpy(static_cast<uint8_t*>(out) + size_t(y - r.top) * pitch, &s->pixels[size_t(y) * s->Width() + r.left],
                size_t(r.right - r.left) * 4);
  return kOk;
}

HResult RecordingDevice::GetBackBuffer(ISurface** out) {
  backBuffer_->AddRef();
  *out = backBuffer_;
  return kOk;
}

HResult RecordingDevice::SetRenderTarget(uint32_t slot, ISurface* surface) {
  if (slot >= caps.numSimultaneousRTs || (slot == 0 && !surface)) return kErrInvalidCall;
  Assign(renderTargets[slot], surface);
  // Binding slot 0 resets the viewport to the whole surface, so a caller's own viewport has to be
  // set after this call.
  if (slot == 0) viewport = {0, 0, surface->Width(), surface->Height(), 0.0f, 1.0f};
  log.push_back("SetRenderTarget");
  return kOk;
}

HResult RecordingDevice::GetRenderTarget(uint32_t slot, ISurface** out) {
  *out = nullptr;
  if (slot >= 4 || !renderTargets[slot]) return kErrInvalidCall;
  // The caller receives a reference of its own and has to release it.
  renderTargets[slot]->AddRef();
  *out = renderTargets[slot];
  return kOk;
}

HResult RecordingDevice::SetDepthStencilSurface(ISurface* surface) {
  Assign(depthStencil, surface);
  return kOk;
}

HResult RecordingDevice::GetDepthStencilSurface(ISurface** out) {
  *out = depthStencil;
  if (!depthStencil) return kErrInvalidCall;
  depthStencil->AddRef();
  return kOk;
}

HResult RecordingDevice::SetViewport(const Viewport& v) {
  viewport = v;
  log.push_back("SetViewport");
  return kOk;
}
HResult RecordingDevice::GetViewport(Viewport* out) {
  *out = viewport;
  return kOk;
}

// Fills the target in slot 0 inside the viewport; the rectangle, depth and stencil arguments are
// ignored.
HResult RecordingDevice::Clear(uint32_t, const Rect*, uint32_t flags, uint32_t colour, float, uint32_t) {
  log.push_back("Clear");
  auto* t = static_cast<RecSurface*>(renderTargets[0]);
  if (!(flags & CLEAR_TARGET) || !t) return kOk;
  // With x = 600 and width = 100 on a target 640 wide, columns 600 to 639 are filled.
  uint32_t x1 = std::min(viewport.x + viewport.width, t->Width());
  uint32_t y1 = std::min(viewport.y + viewport.height, t->Height());
  for (uint32_t y = viewport.y; y < y1; ++y)
    for (uint32_t x = viewport.x; x < x1; ++x) t->pixels[size_t(y) * t->Width() + x] = colour;
  return kOk;
}

HResult RecordingDevice::SetRenderState(uint32_t state, uint32_t value) {
  if (state >= kRenderStateCount) return kErrInvalidCall;
  renderStates[state] = value;
  // SetSamplerState puts its stage in the first field; all ones here marks a render state, which
  // has none.
  renderStateCalls.push_back({0xFFFFFFFFu, state, value});
  return kOk;
}

HResult RecordingDevice::SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) {
  if (stage >= 8 || state >= kSamplerStateCount) return kErrInvalidCall;
  samplerStates[stage][state] = value;
  samplerStateCalls.push_back({stage, state, value});
  return kOk;
}

HResult RecordingDevice::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
  if (stage >= 8 || state >= kTextureStageStateCount) return kErrInvalidCall;
  stageStates[stage][state] = value;
  return kOk;
}

HResult RecordingDevice::SetTexture(uint32_t stage, ITexture* texture) {
  if (stage >= 8) return kErrInvalidCall;
  Assign(textures[stage], texture);
  log.push_back("SetTexture");
  return kOk;
}

HResult RecordingDevice::SetTransform(uint32_t state, const Matrix& m) {
  if (state == TS_WORLD) world = m;
  else if (state == TS_VIEW) view = m;
  else if (state == TS_PROJECTION) projection = m;
  else return kErrInvalidCall;
  return kOk;
}

HResult RecordingDevice::SetLight(uint32_t index, const Light& light) {
  if (index >= 8) return kErrInvalidCall;
  lights[index] = light;
  log.push_back("SetLight");
  return kOk;
}

HResult RecordingDevice::LightEnable(uint32_t index, bool enable) {
  if (index >= 8) return kErrInvalidCall;
  lightEnabled[index] = enable;
  log.push_back("LightEnable");
  return kOk;
}

HResult RecordingDevice::SetMaterial(const Material& m) {
  material = m;
  log.push_back("SetMaterial");
  return kOk;
}

HResult RecordingDevice::SetFVF(uint32_t fvf) {
  fvf_ = fvf;
  // The vertex layout comes from the FVF or a declaration, whichever was set last: a non-zero FVF
  // drops the declaration, and SetVertexDeclaration zeroes the FVF. Passing 0 here leaves a
  // declaration in place.
  if (fvf != 0) SafeRelease(declaration_);
  return kOk;
}

HResult RecordingDevice::CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) {
  *out = MakeVertexDeclaration(elements);
  log.push_back("CreateVertexDeclaration");
  return *out ? kOk : kErrInvalidCall;
}

HResult RecordingDevice::SetVertexDeclaration(IVertexDeclaration* declaration) {
  Assign(declaration_, declaration);
  if (declaration) fvf_ = 0;
  return kOk;
}

HResult RecordingDevice::SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
  if (stream != 0) return kErrInvalidCall;
  Assign(stream_, buffer);
  streamOffset_ = offset;
  streamStride_ = stride;
  return kOk;
}

// Takes a snapshot, so later state changes do not alter a recorded draw. The vertices and the
// declaration's elements are copied, since the caller may reuse its memory; the texture and
// program are noted without AddRef.
void RecordingDevice::RecordDraw(uint32_t kind, uint32_t count, const uint8_t* data, uint32_t stride) {
  DrawCall d;
  d.kind = kind;
  d.primitiveCount = count;
  d.fvf = fvf_;
  d.stride = stride;
  d.texture = textures[0];
  d.program = program;
  d.srcBlend = renderStates[RS_SRCBLEND];
  d.destBlend = renderStates[RS_DESTBLEND];
  d.alphaBlend = renderStates[RS_ALPHABLENDENABLE];
  if (declaration_) d.declaration.assign(declaration_->Elements(), declaration_->Elements() + declaration_->ElementCount());
  if (data) d.vertices.assign(data, data + size_t(VerticesForPrimitives(kind, count)) * stride);
  draws.push_back(std::move(d));
}

HResult RecordingDevice::DrawPrimitive(uint32_t kind, uint32_t start, uint32_t count) {
  auto* vb = static_cast<RecVertexBuffer*>(stream_);
  if (!vb || count == 0) return kErrInvalidCall;
  size_t from = streamOffset_ + size_t(start) * streamStride_;
  size_t bytes = size_t(VerticesForPrimitives(kind, count)) * streamStride_;
  // With streamOffset_ 40, start 3 and stride 20 the data begins at byte 100; 6 vertices take 120
  // more, so the buffer needs 220. A draw running past the end is refused and not recorded.
  if (from + bytes > vb->data.size()) return kErrInvalidCall;
  RecordDraw(kind, count, vb->data.data() + from, streamStride_);
  return kOk;
}

HResult RecordingDevice::DrawPrimitiveUP(uint32_t kind, uint32_t count, const void* data, uint32_t stride) {
  if (!data || count == 0) return kErrInvalidCall;
  RecordDraw(kind, count, static_cast<const uint8_t*>(data), stride);
  return kOk;
}

HResult RecordingDevice::CreateProgram(const ProgramDesc& desc, IProgram** out, ProgramBuildLog* buildLog) {
  *out = nullptr;
  ProgramBuildLog local;
  if (!buildLog) buildLog = &local;
  *buildLog = ProgramBuildLog();
  // Set ahead of each stage's checks, so an early return leaves the stage it stopped in. A missing
  // source of either kind reports Vertex.
  buildLog->failed = ProgramBuildLog::Vertex;
  if (!desc.vertexSource || !desc.fragmentSource) return kErrInvalidCall;
  // Kept before the stages are checked, so the sources of a program that failed to build can still
  // be looked at.
  lastVertexSource = desc.vertexSource;
  lastFragmentSource = desc.fragmentSource;
  lastBaseSampler = desc.baseSampler ? desc.baseSampler : "";
  for (uint32_t a = 0; a < ATTRIB_COUNT; ++a) lastAttributes[a] = desc.attributes[a] ? desc.attributes[a] : "";
  // A directive in the source plays the part of a compiler message: #warning only fills the log,
  // while #error overwrites it and fails the build.
  DirectiveText(desc.vertexSource, "#warning", &buildLog->vertex);
  if (DirectiveText(desc.vertexSource, "#error", &buildLog->vertex)) return kErrInvalidCall;
  buildLog->failed = ProgramBuildLog::Fragment;
  DirectiveText(desc.fragmentSource, "#warning", &buildLog->fragment);
  if (DirectiveText(desc.fragmentSource, "#error", &buildLog->fragment)) return kErrInvalidCall;
  buildLog->failed = ProgramBuildLog::None;
  auto* p = new RecProgram();
  ParseUniforms(desc.vertexSource, &p->uniforms);
  ParseUniforms(desc.fragmentSource, &p->uniforms);
  // The base sampler gets unit 0 and the others follow in list order: an array of 3 then takes
  // units 1 to 3 and the next sampler 4. One that would pass 8 units keeps its negative unit,
  // while a smaller one after it may still fit.
  int next = 0;
  for (ProgramUniform& u : p->uniforms)
    if (u.base == UniformBase::Sampler && desc.baseSampler && u.name == desc.baseSampler) u.unit = 0, next = 1;
  for (ProgramUniform& u : p->uniforms)
    if (u.base == UniformBase::Sampler && u.unit < 0 && next + u.elements <= 8) {
      u.unit = next;
      next += u.elements;
    }
  log.push_back("CreateProgram");
  *out = p;
  return kOk;
}

HResult RecordingDevice::SetProgram(IProgram* p) {
  Assign(program, p);
  log.push_back("SetProgram");
  return kOk;
}

HResult RecordingDevice::SetProgramFloats(uint32_t uniform, const float* values, uint32_t registers) {
  if (!program || uniform >= program->Uniforms().size() || registers == 0) return kErrInvalidCall;
  // A register is four values, so 2 registers read 8 floats. A program must be bound, because
  // uniform is an index into its list.
  programWrites.push_back({uniform, false, registers, std::vector<float>(values, values + size_t(registers) * 4)});
  return kOk;
}

HResult RecordingDevice::SetProgramInts(uint32_t uniform, const int32_t* values, uint32_t registers) {
  if (!program || uniform >= program->Uniforms().size() || registers == 0) return kErrInvalidCall;
  // Integers share the list with floats and are marked by true; a float holds whole numbers
  // exactly up to 16777216.
  programWrites.push_back({uniform, true, registers, std::vector<float>(values, values + size_t(registers) * 4)});
  return kOk;
}

}  // namespace gfx
