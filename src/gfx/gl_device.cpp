// The OpenGL device: targets, clears, state, drawing.
#include "gfx/gl_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/gl_device_internal.h"
#include "gfx/gl_shader_source.h"
#include "platform/gl_context.h"

namespace gfx::gl {
namespace {

template <class T>
void Assign(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

float FloatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

uint32_t BitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

void ArgbToFloats(uint32_t c, float out[4]) {
  out[0] = float((c >> 16) & 0xFF) / 255.0f;
  out[1] = float((c >> 8) & 0xFF) / 255.0f;
  out[2] = float(c & 0xFF) / 255.0f;
  out[3] = float(c >> 24) / 255.0f;
}

// What a clear writes: the buffers in `mask` and their values.
struct ClearValues {
  GLbitfield mask = 0;
  float colour[4] = {};
  float depth = 1.0f;
  GLint stencil = 0;
};

ClearValues ClearValuesOf(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  ClearValues c;
  if (flags & CLEAR_TARGET) {
    c.mask |= GL_COLOR_BUFFER_BIT;
    ArgbToFloats(colour, c.colour);
  }
  if (flags & CLEAR_ZBUFFER) {
    c.mask |= GL_DEPTH_BUFFER_BIT;
    c.depth = std::clamp(z, 0.0f, 1.0f);
  }
  if (flags & CLEAR_STENCIL) {
    c.mask |= GL_STENCIL_BUFFER_BIT;
    c.stencil = GLint(stencil);
  }
  return c;
}

// Sets the clear values and opens the write masks of the buffers a clear writes.
void ApplyClearValues(const ClearValues& c) {
  if (c.mask & GL_COLOR_BUFFER_BIT) {
    glClearColor(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  if (c.mask & GL_DEPTH_BUFFER_BIT) {
    glClearDepth(c.depth);
    glDepthMask(GL_TRUE);
  }
  if (c.mask & GL_STENCIL_BUFFER_BIT) {
    glClearStencil(c.stencil);
    glStencilMask(0xFF);
  }
}

GLenum GlCompare(uint32_t f) {
  static const GLenum table[9] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                  GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f < 9 ? table[f] : GL_ALWAYS;
}

GLenum GlBlend(uint32_t b) {
  static const GLenum table[16] = {GL_ONE,
                                   GL_ZERO,
                                   GL_ONE,
                                   GL_SRC_COLOR,
                                   GL_ONE_MINUS_SRC_COLOR,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   GL_DST_ALPHA,
                                   GL_ONE_MINUS_DST_ALPHA,
                                   GL_DST_COLOR,
                                   GL_ONE_MINUS_DST_COLOR,
                                   GL_SRC_ALPHA_SATURATE,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   GL_CONSTANT_COLOR,
                                   GL_ONE_MINUS_CONSTANT_COLOR};
  return b < 16 ? table[b] : GL_ONE;
}

GLenum GlBlendOp(uint32_t op) {
  switch (op) {
    case BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case BLENDOP_MIN: return GL_MIN;
    case BLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum GlStencilOp(uint32_t op) {
  static const GLenum table[9] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return op < 9 ? table[op] : GL_KEEP;
}

GLenum GlPrimitive(uint32_t kind) {
  switch (kind) {
    case PT_POINTLIST: return GL_POINTS;
    case PT_LINELIST: return GL_LINES;
    case PT_LINESTRIP: return GL_LINE_STRIP;
    case PT_TRIANGLELIST: return GL_TRIANGLES;
    case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_POINTS;
  }
}

GLenum GlAddress(uint32_t a) {
  switch (a) {
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

constexpr GLuint kFirstExtraAttribute = 4, kMaxAttributes = 16;
constexpr uint32_t kMaxBoundedVertices = 4096;

// Render states under which a draw in opaque white writes its texels unchanged. The depth test is
// among them because what it lets through depends on the depth buffer.
constexpr struct {
  uint32_t state, value;
} kTexelKeepingStates[] = {
    {RS_ZENABLE, 0},   {RS_ALPHABLENDENABLE, 0}, {RS_ALPHATESTENABLE, 0},   {RS_FOGENABLE, 0},
    {RS_LIGHTING, 0},  {RS_STENCILENABLE, 0},    {RS_FILLMODE, FILL_SOLID}, {RS_CULLMODE, CULL_NONE},
    {RS_COLORWRITEENABLE, 0xF},
};

// The vertices of an FVF_XYZ | FVF_DIFFUSE | FVF_TEX1 draw.
struct TexturedVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

// Whether a transform only moves (its last row holds the offset). A product with it adds the
// offset to each coordinate, the other terms being exact zeros, so a sum gives the same result.
bool IsTranslation(const Matrix& m) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      if (m.m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
  return m.m[3][3] == 1.0f;
}

bool IsOrigin(const Matrix& m) { return m.m[3][0] == 0.0f && m.m[3][1] == 0.0f && m.m[3][2] == 0.0f; }

// Row vector times matrix, as the transforms apply.
void Transform(const float in[4], const Matrix& m, float out[4]) {
  for (int j = 0; j < 4; ++j) out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j];
}

// a then b, as the transforms apply them to a row vector.
Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix out;
  for (int i = 0; i < 4; ++i) Transform(a.m[i], b, out.m[i]);
  return out;
}

struct Uniforms {
  GLint world, view, proj, viewport, flipY, globalAmbient, matDiffuse, matAmbient, matEmissive, diffuseFromVertex,
      ambientFromVertex, emissiveFromVertex, lightCount, lightDiffuse, lightAmbient, lightPos, lightDir, lightAtt,
      tex0, tFactor, alphaRef, fogColour, fogParams;
};

// The states the built-in shader branches on, reduced to what it tells apart, so states that draw
// alike share a program.
struct FixedFunctionKey {
  bool rhw = false, lighting = false, hasTex0 = false, flat = false;
  // Transforms the shader need not multiply by: the world is the identity, and with it the
  // view only moves (as for 2-D drawing).
  bool worldIdentity = false, viewTranslation = false;
  int fogSource = 0, fogMode = 0, alphaFunc = 0;
  int colourOp = 0, colourArg1 = 0, colourArg2 = 0, alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;

  uint64_t Packed() const {
    uint64_t k = uint64_t(rhw) | uint64_t(lighting) << 1 | uint64_t(hasTex0) << 2 | uint64_t(flat) << 3;
    k |= uint64_t(fogSource) << 4 | uint64_t(fogMode) << 7 | uint64_t(alphaFunc) << 9;
    k |= uint64_t(colourOp) << 13 | uint64_t(colourArg1) << 17 | uint64_t(colourArg2) << 23;
    k |= uint64_t(alphaOp) << 29 | uint64_t(alphaArg1) << 33 | uint64_t(alphaArg2) << 39;
    k |= uint64_t(worldIdentity) << 45 | uint64_t(viewTranslation) << 46;
    return k;
  }
};

// The operations the shader knows: select argument 1 or 2, modulate (1x, 2x, 4x), add and
// subtract. Any other reads the diffuse colour, as "disable" does.
int ShaderOp(uint32_t op) {
  switch (op) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 10: return int(op);
    default: return 0;
  }
}

// An argument: texture (2) or texture factor (3), anything else the diffuse colour, plus the
// complement (16) and alpha-replicate (32) modifiers.
int ShaderArg(uint32_t arg) {
  uint32_t sel = arg & 15;
  return int((sel == 2 || sel == 3 ? sel : 0) | (arg & 48));
}

// Whether stage 0's operation hands on the texture as it is when the diffuse colour is opaque white.
bool StageGivesTexture(uint32_t op, uint32_t arg1, uint32_t arg2) {
  constexpr int kDiffuse = 0, kTexture = 2;  // as ShaderArg gives them, without modifiers
  const int a1 = ShaderArg(arg1), a2 = ShaderArg(arg2);
  switch (ShaderOp(op)) {
    case TOP_SELECTARG1: return a1 == kTexture;
    case TOP_SELECTARG2: return a2 == kTexture;
    case TOP_MODULATE: return (a1 == kTexture && a2 == kDiffuse) || (a1 == kDiffuse && a2 == kTexture);
    default: return false;
  }
}

// Whether stage 0's operation makes zero of a zero (transparent black) texel.
bool StageKeepsZeroTexel(uint32_t op, uint32_t arg1, uint32_t arg2) {
  constexpr int kTexture = 2;  // as ShaderArg gives it, without modifiers
  const int a1 = ShaderArg(arg1), a2 = ShaderArg(arg2);
  switch (ShaderOp(op)) {
    case TOP_SELECTARG1: return a1 == kTexture;
    case TOP_SELECTARG2: return a2 == kTexture;
    case TOP_MODULATE: case TOP_MODULATE + 1: case TOP_MODULATE + 2: return a1 == kTexture || a2 == kTexture;
    default: return false;
  }
}

Rect Intersection(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool Covers(const Rect& outer, const Rect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}

// Whole pixels around a span of positions, with a margin for rasterisation rules and rounding.
int32_t PixelFloor(float v) { return int32_t(std::floor(std::clamp(v, -1e6f, 1e6f))) - 2; }
int32_t PixelCeil(float v) { return int32_t(std::ceil(std::clamp(v, -1e6f, 1e6f))) + 2; }

std::string ShaderConstants(const FixedFunctionKey& k, bool vertexStage) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  char text[512];
  if (vertexStage) {
    std::snprintf(text, sizeof(text),
                  "const bool kRhw = %s;\nconst bool kLighting = %s;\nconst bool kWorldIdentity = %s;\n"
                  "const bool kViewTranslation = %s;\nconst int kFogSource = %d;\n",
                  flag(k.rhw), flag(k.lighting), flag(k.worldIdentity), flag(k.viewTranslation), k.fogSource);
  } else {
    std::snprintf(text, sizeof(text),
                  "const bool kHasTex0 = %s;\nconst bool kFlat = %s;\nconst int kColourOp = %d;\n"
                  "const int kColourArg1 = %d;\nconst int kColourArg2 = %d;\nconst int kAlphaOp = %d;\n"
                  "const int kAlphaArg1 = %d;\nconst int kAlphaArg2 = %d;\nconst int kAlphaFunc = %d;\n"
                  "const int kFogMode = %d;\n",
                  flag(k.hasTex0), flag(k.flat), k.colourOp, k.colourArg1, k.colourArg2, k.alphaOp, k.alphaArg1,
                  k.alphaArg2, k.alphaFunc, k.fogMode);
  }
  return text;
}

GLuint CompileStage(GLenum kind, const std::string& constants, const char* body) {
  const char* parts[3] = {kShaderVersion, constants.c_str(), body};
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 3, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// One linked program of the built-in shader and where its uniforms are.
struct FixedProgram {
  uint64_t key = 0;
  GLuint name = 0;
  Uniforms u{};
  uint64_t sentGeneration = 0;  // the uniform values it holds
};

// Programs kept at most; past that the set starts again (a game uses a handful).
constexpr size_t kMaxFixedPrograms = 128;

}  // namespace

class GlDevice : public IDevice {
 public:
  bool Init(PresentParameters* params);
  ~GlDevice() override;

  HResult TestCooperativeLevel() override { return kOk; }
  HResult Reset(PresentParameters* params) override;
  HResult BeginScene() override { return kOk; }
  HResult EndScene() override { return kOk; }
  HResult Present() override;
  void GetCaps(Caps* out) override { *out = caps_; }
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
  HResult SetFVF(uint32_t fvf) override {
    if (fvf != fvf_) uniformsDirty_ = true;
    fvf_ = fvf;
    if (fvf != 0 && decl_) {
      SafeRelease(decl_);
      uniformsDirty_ = true;
    }
    return kOk;
  }
  HResult CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) override {
    *out = MakeVertexDeclaration(elements);
    return *out ? kOk : kErrInvalidCall;
  }
  HResult SetVertexDeclaration(IVertexDeclaration* declaration) override {
    if (declaration != decl_) uniformsDirty_ = true;
    Assign(decl_, declaration);
    if (declaration) fvf_ = 0;
    return kOk;
  }
  HResult SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
  HResult DrawPrimitive(uint32_t kind, uint32_t startVertex, uint32_t primitiveCount) override;
  HResult DrawPrimitiveUP(uint32_t kind, uint32_t primitiveCount, const void* data, uint32_t stride) override;
  HResult CreateProgram(const ProgramDesc& desc, IProgram** out, ProgramBuildLog* log) override;
  HResult SetProgram(IProgram* program) override;
  HResult SetProgramFloats(uint32_t uniform, const float* values, uint32_t registers) override;
  HResult SetProgramInts(uint32_t uniform, const int32_t* values, uint32_t registers) override;

 private:
  void SetDefaults();
  void BindTarget(bool allBuffers);
  // Carries out the deferred clear of the window, if any.
  void ClearWindowNow();
  // Carries out the deferred clear of the bound depth surface, if any; the target is bound.
  void ClearDepthNow();
  // Gives the bound depth surface its storage when it has none yet, before a draw or clear that
  // uses it on a surface target.
  void MakeDepthStorage();
  // Attaches the stand-in for a depth surface that has no storage yet, grown to cover the target.
  void AttachStandIn(uint32_t w, uint32_t h);
  void AttachSurface(GLenum target, GLenum attachment, GlSurface* s);
  void AttachDepth(GLenum target, GlSurface* s);
  GLuint BindSurfaceForRead(GlSurface* s);
  void ApplyState();
  void ApplySamplers();
  void ApplyViewport();
  void UploadUniforms(const Uniforms& u);
  FixedFunctionKey CurrentFixedFunctionKey(bool hasTex0) const;
  // Binds the built-in program for the current states (compiled on first use) with its uniforms
  // up to date; false when it cannot be compiled.
  bool UseFixedProgram(bool hasTex0);
  FixedProgram* BuildFixedProgram(const FixedFunctionKey& key);
  void DeleteFixedPrograms();
  // Copies texture stage 0 onto target 0 when a draw would do just that; false, with nothing
  // done, otherwise.
  bool DrawQuadAsCopy(uint32_t kind, uint32_t count, const void* data, uint32_t stride);
  // Whether a draw in opaque white with the texture of stage 0 writes the texels unchanged.
  bool StatesKeepTexels() const;
  // Draws the vertices at `data` (kept in memory), from byte `base` of `resident` when that is a
  // GL buffer holding the same bytes.
  bool Draw(uint32_t kind, uint32_t count, const uint8_t* data, uint32_t stride, GLuint resident = 0,
            uintptr_t base = 0);
  // Leaving out what cannot change: the rectangles of target 0 a draw may change, or false when
  // it may change any pixel; `bounds` is where its vertices fall (when `bounded`), and
  // `keepsTarget` says the target's drawn region cannot grow.
  bool DrawRegion(uint32_t kind, uint32_t verts, const uint8_t* data, uint32_t stride, DrawnRegion* clip,
                  Rect* bounds, bool* bounded, bool* keepsTarget);
  bool TextureRegionOnTarget(uint32_t kind, uint32_t verts, const uint8_t* data, const Matrix& m, const GlTexture& t,
                             DrawnRegion* out) const;
  // Drawing into several targets at once: none of them keeps its drawn region.
  void ForgetUntrackedTargets();
  // Where a vertex lands, in pixels of target 0 from its top left; false when behind the eye.
  bool ToTargetPixels(const float position[3], const Matrix& m, float* x, float* y) const;
  // The render target whose drawn region draws and clears keep: target 0 alone, a texture's level.
  GlTexture* TrackedTarget() const;
  Rect ViewportRect() const;
  // What the current FVF or declaration feeds the built-in program.
  struct Inputs {
    bool rhw = false, normal = false, colour = false;
  };
  Inputs CurrentInputs() const;
  void BindFvfAttributes(uint32_t stride, uintptr_t base);
  void BindDeclarationAttributes(uint32_t stride, uintptr_t base);
  // The GL texture to sample for a stage: a snapshot when the texture is also being drawn into.
  GLuint SampledTexture(GlTexture* t);
  GlSurface* ResolveToTemp(GlSurface* s);
  // Rows and columns of a surface's rectangle in its framebuffer. The back buffer is the window:
  // stored bottom row first, and stretched over the window's current size as a present would.
  void ToFramebuffer(GlSurface* s, const Rect& r, GLint* x0, GLint* y0, GLint* x1, GLint* y1);
  void WindowSize(GLint* w, GLint* h);

  Caps caps_;
  GLint maxSamples_ = 0;
  GLuint vao_ = 0, vbo_ = 0, fbo_ = 0, readFbo_ = 0, drawFbo_ = 0;
  GLuint samplers_[8] = {};
  std::vector<FixedProgram> fixedPrograms_;
  size_t fixedCurrent_ = 0;
  // Counts changes of the values the built-in programs' uniforms carry.
  uint64_t uniformGeneration_ = 1;
  GlSurface* backBuffer_ = nullptr;
  GlSurface* autoDepth_ = nullptr;
  GlSurface* rt_[4] = {};
  GlSurface* ds_ = nullptr;
  // The surfaces attached to fbo_, held so that none is freed and another made in its place
  // while named here. Only attachments that differ are made again: any change of attachment
  // makes the GL finish the drawing queued for the framebuffer before it goes on.
  GlSurface* fboColour_[4] = {};
  GlSurface* fboDepth_ = nullptr;
  // Where a target's depth surface has no storage yet, one shared stencil-only buffer (a byte a
  // pixel, as large as the largest such target) is attached in its place: the software renderer
  // takes another rasteriser, which picks other texels for scaled quads, on a framebuffer of one
  // target in the window's byte order without depth or stencil, and a 2-D draw never reads or
  // writes it. Of the textures only the screen is stored in that order, so the buffer stays the
  // screen's size: the renderer keeps a buffer it has drawn with until it reuses that frame's
  // work, so one made for a large surface would stay for the run.
  GLuint standIn_ = 0;
  uint32_t standInW_ = 0, standInH_ = 0;
  bool fboStandIn_ = false;
  GlTexture* tex_[8] = {};
  GlVertexBuffer* stream_ = nullptr;
  IVertexDeclaration* decl_ = nullptr;
  GlProgram* userProgram_ = nullptr;  // null: the fixed-function shader
  uint32_t streamOffset_ = 0, streamStride_ = 0, fvf_ = 0;
  Viewport vp_;
  Matrix world_ = Matrix::Identity(), view_ = Matrix::Identity(), proj_ = Matrix::Identity();
  Light lights_[8];
  bool lightOn_[8] = {};
  Material material_;
  uint32_t rs_[kRenderStateCount] = {};
  uint32_t ss_[8][kSamplerStateCount] = {};
  uint32_t tss_[8][kTextureStageStateCount] = {};
  bool stateDirty_ = true, uniformsDirty_ = true, fboDirty_ = true, samplersDirty_ = true;
  bool flipped_ = false;  // drawing into a surface stored top row first
  bool programPointSize_ = false;  // GL_PROGRAM_POINT_SIZE as last set
  // A clear of the whole window waits for the next use of the window: a copy that covers it
  // first (the end-of-frame copy of the screen texture) leaves its colour part nothing to do,
  // and a frame that never draws on the window needs no depth or stencil cleared.
  ClearValues windowClear_;
  uint32_t targetHeight_ = 0;
  uint32_t presentInterval_ = PRESENT_INTERVAL_DEFAULT;
};

GlSurface* GlDevice::ResolveToTemp(GlSurface* s) {
  auto* t = new GlSurface(SurfaceKind::ColourBuffer, s->w, s->h, s->format, 0);
  glGenRenderbuffers(1, &t->renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, t->renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, s->w, s->h);
  GLuint from = BindSurfaceForRead(s);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
  AttachDepth(GL_DRAW_FRAMEBUFFER, nullptr);
  AttachSurface(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, s->w, s->h, 0, 0, s->w, s->h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  stateDirty_ = true;
  fboDirty_ = true;
  return t;
}

void GlDevice::WindowSize(GLint* w, GLint* h) {
  int dw = 0, dh = 0;
  platform::GL_GetDrawableSize(&dw, &dh);
  *w = dw > 0 ? dw : GLint(backBuffer_->w);
  *h = dh > 0 ? dh : GLint(backBuffer_->h);
}

void GlDevice::ToFramebuffer(GlSurface* s, const Rect& r, GLint* x0, GLint* y0, GLint* x1, GLint* y1) {
  if (!s->BottomUp()) {
    *x0 = r.left, *y0 = r.top, *x1 = r.right, *y1 = r.bottom;
    return;
  }
  GLint dw, dh;
  WindowSize(&dw, &dh);
  double sx = double(dw) / std::max(1u, s->w), sy = double(dh) / std::max(1u, s->h);
  *x0 = GLint(std::lround(r.left * sx));
  *x1 = GLint(std::lround(r.right * sx));
  *y0 = dh - GLint(std::lround(r.top * sy));
  *y1 = dh - GLint(std::lround(r.bottom * sy));
}

bool GlDevice::Init(PresentParameters* p) {
  if (!platform::GL_HasContext() || epoxy_gl_version() < 33) return false;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
  GLint drawBuffers = 1, maxTex = 4096;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
  caps_.rasterCaps = PRASTERCAPS_FOGTABLE | PRASTERCAPS_FOGVERTEX;
  caps_.numSimultaneousRTs = uint32_t(std::clamp(drawBuffers, 1, 4));
  caps_.vertexShaderVersion = caps_.pixelShaderVersion = 0x300;
  caps_.maxTextureWidth = caps_.maxTextureHeight = uint32_t(maxTex);

  // The start-up states' program: a shader that does not build fails the device here.
  if (!BuildFixedProgram(CurrentFixedFunctionKey(false))) return false;

  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glGenBuffers(1, &vbo_);
  glGenFramebuffers(1, &fbo_);
  glGenFramebuffers(1, &readFbo_);
  glGenFramebuffers(1, &drawFbo_);
  glGenSamplers(8, samplers_);
  for (GLuint i = 0; i < 8; ++i) glBindSampler(i, samplers_[i]);
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);

  backBuffer_ = new GlSurface(SurfaceKind::BackBuffer, p->backBufferWidth, p->backBufferHeight, FMT_A8R8G8B8, 0);
  autoDepth_ = new GlSurface(SurfaceKind::AutoDepth, p->backBufferWidth, p->backBufferHeight, FMT_D24S8, 0);
  presentInterval_ = p->presentationInterval;
  platform::GL_SetSwapInterval(presentInterval_ == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  SetDefaults();
  return true;
}

GlDevice::~GlDevice() {
  for (auto& t : tex_) SafeRelease(t);
  for (auto& s : rt_) SafeRelease(s);
  SafeRelease(ds_);
  for (auto& s : fboColour_) SafeRelease(s);
  SafeRelease(fboDepth_);
  SafeRelease(stream_);
  SafeRelease(decl_);
  SafeRelease(userProgram_);
  SafeRelease(backBuffer_);
  SafeRelease(autoDepth_);
  if (!platform::GL_HasContext()) return;
  glDeleteSamplers(8, samplers_);
  GLuint fbos[3] = {fbo_, readFbo_, drawFbo_};
  glDeleteFramebuffers(3, fbos);
  glDeleteRenderbuffers(1, &standIn_);
  glDeleteBuffers(1, &vbo_);
  glDeleteVertexArrays(1, &vao_);
  DeleteFixedPrograms();
}

// The documented start-up values of every state.
void GlDevice::SetDefaults() {
  std::memset(rs_, 0, sizeof(rs_));
  rs_[RS_ZENABLE] = 1;
  rs_[RS_FILLMODE] = FILL_SOLID;
  rs_[RS_SHADEMODE] = SHADE_GOURAUD;
  rs_[RS_ZWRITEENABLE] = 1;
  rs_[RS_LASTPIXEL] = 1;
  rs_[RS_SRCBLEND] = BLEND_ONE;
  rs_[RS_DESTBLEND] = BLEND_ZERO;
  rs_[RS_CULLMODE] = CULL_CCW;
  rs_[RS_ZFUNC] = CMP_LESSEQUAL;
  rs_[RS_ALPHAFUNC] = CMP_ALWAYS;
  rs_[RS_FOGEND] = BitsOf(1.0f);
  rs_[RS_FOGDENSITY] = BitsOf(1.0f);
  rs_[RS_STENCILFAIL] = rs_[RS_STENCILZFAIL] = rs_[RS_STENCILPASS] = STENCILOP_KEEP;
  rs_[RS_STENCILFUNC] = CMP_ALWAYS;
  rs_[RS_STENCILMASK] = rs_[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs_[RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs_[RS_LIGHTING] = 1;
  rs_[RS_COLORVERTEX] = 1;
  rs_[RS_DIFFUSEMATERIALSOURCE] = MCS_COLOR1;
  rs_[RS_SPECULARMATERIALSOURCE] = MCS_COLOR2;
  rs_[RS_POINTSIZE] = BitsOf(1.0f);
  rs_[RS_COLORWRITEENABLE] = 0xF;
  rs_[RS_BLENDOP] = BLENDOP_ADD;
  rs_[RS_BLENDFACTOR] = 0xFFFFFFFFu;
  for (int s = 0; s < 8; ++s) {
    std::memset(ss_[s], 0, sizeof(ss_[s]));
    ss_[s][SAMP_ADDRESSU] = ss_[s][SAMP_ADDRESSV] = ss_[s][SAMP_ADDRESSW] = TADDRESS_WRAP;
    ss_[s][SAMP_MAGFILTER] = ss_[s][SAMP_MINFILTER] = TEXF_POINT;
    std::memset(tss_[s], 0, sizeof(tss_[s]));
    tss_[s][TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
    tss_[s][TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
    tss_[s][TSS_COLORARG1] = tss_[s][TSS_ALPHAARG1] = TA_TEXTURE;
    tss_[s][TSS_COLORARG2] = tss_[s][TSS_ALPHAARG2] = TA_CURRENT;
  }
  for (auto& t : tex_) SafeRelease(t);
  for (auto& s : rt_) SafeRelease(s);
  Assign<GlSurface>(rt_[0], backBuffer_);
  Assign<GlSurface>(ds_, autoDepth_);
  vp_ = {0, 0, backBuffer_->w, backBuffer_->h, 0.0f, 1.0f};
  world_ = view_ = proj_ = Matrix::Identity();
  for (auto& on : lightOn_) on = false;
  material_ = {};
  stateDirty_ = uniformsDirty_ = fboDirty_ = samplersDirty_ = true;
}

HResult GlDevice::Reset(PresentParameters* p) {
  ClearWindowNow();
  int w = 0, h = 0;
  platform::GL_GetDrawableSize(&w, &h);
  backBuffer_->w = autoDepth_->w = p->backBufferWidth;
  backBuffer_->h = autoDepth_->h = p->backBufferHeight;
  presentInterval_ = p->presentationInterval;
  platform::GL_SetSwapInterval(presentInterval_ == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  SetDefaults();
  return kOk;
}

HResult GlDevice::Present() {
  // What is shown is cleared; depth and stencil can wait, a swap leaves them as they are.
  if (windowClear_.mask & GL_COLOR_BUFFER_BIT) ClearWindowNow();
  platform::GL_SwapBuffers();
  return kOk;
}

void GlDevice::GetAdapterIdentifier(AdapterIdentifier* out) {
  *out = {};
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  std::snprintf(out->description, sizeof(out->description), "%s %s", vendor ? vendor : "", renderer ? renderer : "");
  std::snprintf(out->deviceName, sizeof(out->deviceName), "%s", "display0");
}

bool GlDevice::CheckDeviceMultiSampleType(uint32_t samples, bool) { return samples <= uint32_t(maxSamples_); }

HResult GlDevice::CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                                uint32_t pool, ITexture** out) {
  *out = nullptr;
  if (w == 0 || h == 0 || w > caps_.maxTextureWidth || h > caps_.maxTextureHeight) return kErrInvalidCall;
  auto* t = new GlTexture(w, h, levels, usage, format, pool);
  if (!t->Create()) {
    t->Release();
    return kErrOutOfVideoMemory;
  }
  *out = t;
  return kOk;
}

HResult GlDevice::CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t, bool,
                                     ISurface** out) {
  *out = nullptr;
  FormatInfo f;
  if (w == 0 || h == 0 || !LookupFormat(format, &f) || f.bytesPerPixel == 0 || int(ms) > maxSamples_)
    return kErrInvalidCall;
  auto* s = new GlSurface(SurfaceKind::ColourBuffer, w, h, format, ms);
  glGenRenderbuffers(1, &s->renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
  while (glGetError() != GL_NO_ERROR) {
  }
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, ms, f.internal, w, h);
  if (glGetError() != GL_NO_ERROR) {
    s->Release();
    return kErrOutOfVideoMemory;
  }
  *out = s;
  return kOk;
}

HResult GlDevice::CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t, bool,
                                            ISurface** out) {
  *out = nullptr;
  GLenum internal = format == FMT_D16 ? GL_DEPTH_COMPONENT16
                    : format == FMT_D32 ? GL_DEPTH_COMPONENT32
                                        : GL_DEPTH24_STENCIL8;
  if (w == 0 || h == 0 || int(ms) > maxSamples_) return kErrInvalidCall;
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSide);
  if (w > uint32_t(maxSide) || h > uint32_t(maxSide)) return kErrOutOfVideoMemory;
  auto* s = new GlSurface(SurfaceKind::DepthBuffer, w, h, format, ms);
  glGenRenderbuffers(1, &s->renderbuffer);
  s->storageToMake = internal;
  // A multisampled one would need a multisampled stand-in: it gets its storage now.
  if (ms != 0) {
    glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
    while (glGetError() != GL_NO_ERROR) {
    }
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(ms), internal, GLsizei(w), GLsizei(h));
    s->storageToMake = 0;
    if (glGetError() != GL_NO_ERROR) {
      s->Release();
      return kErrOutOfVideoMemory;
    }
  }
  *out = s;
  return kOk;
}

void GlDevice::AttachStandIn(uint32_t w, uint32_t h) {
  if (!standIn_) glGenRenderbuffers(1, &standIn_);
  if (w > standInW_ || h > standInH_) {
    standInW_ = std::max(w, standInW_);
    standInH_ = std::max(h, standInH_);
    glBindRenderbuffer(GL_RENDERBUFFER, standIn_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, GLsizei(standInW_), GLsizei(standInH_));
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, standIn_);
}

void GlDevice::MakeDepthStorage() {
  if (!ds_ || !ds_->storageToMake || rt_[0]->kind == SurfaceKind::BackBuffer) return;
  glBindRenderbuffer(GL_RENDERBUFFER, ds_->renderbuffer);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(ds_->samples), ds_->storageToMake, GLsizei(ds_->w),
                                   GLsizei(ds_->h));
  ds_->storageToMake = 0;
  fboDirty_ = true;  // attached from now on
}

HResult GlDevice::CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, uint32_t, IVertexBuffer** out) {
  *out = bytes ? new GlVertexBuffer(bytes, usage, fvf) : nullptr;
  return bytes ? kOk : kErrInvalidCall;
}

HResult GlDevice::UpdateTexture(ITexture* source, ITexture* destination) {
  auto* s = static_cast<GlTexture*>(source);
  auto* d = static_cast<GlTexture*>(destination);
  if (!s || !d || s->w != d->w || s->h != d->h || s->format != d->format || s->cpu.empty()) return kErrInvalidCall;
  // A default-pool texture keeps no copy: the source's rows go straight to GL.
  if (d->cpu.empty()) {
    d->UploadFrom(s->cpu.data(), 0, int(d->h));
    return kOk;
  }
  d->cpu = s->cpu;
  d->Upload(0, int(d->h));
  return kOk;
}

HResult GlDevice::UploadTexture(ITexture* destination, const void* rows, uint32_t pitch) {
  auto* d = static_cast<GlTexture*>(destination);
  if (!d || !rows || d->Compressed() || pitch != d->RowBytes()) return kErrInvalidCall;
  const auto* bytes = static_cast<const uint8_t*>(rows);
  if (d->cpu.empty()) {
    d->UploadFrom(bytes, 0, int(d->h));
    return kOk;
  }
  std::memcpy(d->cpu.data(), bytes, d->cpu.size());
  d->Upload(0, int(d->h));
  return kOk;
}

void GlDevice::AttachSurface(GLenum target, GLenum attachment, GlSurface* s) {
  if (s && s->kind == SurfaceKind::TextureLevel && s->texture) {
    glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, 0);
    glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, s->texture->Storage(), 0);
  } else {
    glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, s ? s->renderbuffer : 0);
  }
}

void GlDevice::AttachDepth(GLenum target, GlSurface* s) {
  glFramebufferRenderbuffer(target, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  if (!s || s->kind != SurfaceKind::DepthBuffer) return;
  GLenum point = s->format == FMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  glFramebufferRenderbuffer(target, point, GL_RENDERBUFFER, s->renderbuffer);
}

// Makes `s` the read buffer and returns the framebuffer that holds it.
GLuint GlDevice::BindSurfaceForRead(GlSurface* s) {
  if (s->kind == SurfaceKind::BackBuffer) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    return 0;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
  AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  return readFbo_;
}

HResult GlDevice::StretchRect(ISurface* source, const Rect* sr, ISurface* dest, const Rect* dr, uint32_t filter) {
  auto* s = static_cast<GlSurface*>(source);
  auto* d = static_cast<GlSurface*>(dest);
  if (!s || !d || s->IsDepth() || d->IsDepth() || d->samples) return kErrInvalidCall;
  Rect a = sr ? *sr : Rect{0, 0, int32_t(s->w), int32_t(s->h)};
  Rect b = dr ? *dr : Rect{0, 0, int32_t(d->w), int32_t(d->h)};
  if (a.left < 0 || a.top < 0 || a.right > int32_t(s->w) || a.bottom > int32_t(s->h) || a.right <= a.left ||
      a.bottom <= a.top || b.left < 0 || b.top < 0 || b.right > int32_t(d->w) || b.bottom > int32_t(d->h) ||
      b.right <= b.left || b.bottom <= b.top)
    return kErrInvalidCall;
  if (s->kind == SurfaceKind::BackBuffer) ClearWindowNow();
  if (d->kind == SurfaceKind::BackBuffer) {
    // A copy over the whole window writes every pixel: a clear of its colour would be lost.
    const bool whole = b.left == 0 && b.top == 0 && b.right == int32_t(d->w) && b.bottom == int32_t(d->h);
    if (whole) windowClear_.mask &= ~GLbitfield(GL_COLOR_BUFFER_BIT);
    else ClearWindowNow();
  }
  if (d->kind == SurfaceKind::TextureLevel && d->texture) d->texture->drawn.Forget();
  GlSurface* from = s->samples ? ResolveToTemp(s) : s;
  GLuint readFbo = BindSurfaceForRead(from);
  GLuint drawFbo = 0;
  if (d->kind == SurfaceKind::BackBuffer) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
  } else {
    drawFbo = drawFbo_;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    AttachDepth(GL_DRAW_FRAMEBUFFER, nullptr);
    AttachSurface(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, d);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
  }
  (void)readFbo;
  (void)drawFbo;
  GLint sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1;
  ToFramebuffer(from, a, &sx0, &sy0, &sx1, &sy1);
  ToFramebuffer(d, b, &dx0, &dy0, &dx1, &dy1);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, GL_COLOR_BUFFER_BIT,
                    filter == TEXF_POINT || filter == TEXF_NONE ? GL_NEAREST : GL_LINEAR);
  if (from != s) from->Release();
  stateDirty_ = true;
  fboDirty_ = true;
  return kOk;
}

HResult GlDevice::ReadSurface(ISurface* surface, const Rect& r, void* out, int32_t pitch) {
  auto* s = static_cast<GlSurface*>(surface);
  if (!s || s->IsDepth() || r.left < 0 || r.top < 0 || r.right > int32_t(s->w) || r.bottom > int32_t(s->h) ||
      r.right <= r.left || r.bottom <= r.top || pitch < (r.right - r.left) * 4)
    return kErrInvalidCall;
  if (s->kind == SurfaceKind::BackBuffer) ClearWindowNow();
  GlSurface* from = s->samples ? ResolveToTemp(s) : s;
  if (s->BottomUp()) {
    GLint dw, dh;
    WindowSize(&dw, &dh);
    if (GLuint(dw) != s->w || GLuint(dh) != s->h) {
      // The window is stretched: read a copy at the back buffer's own size.
      auto* t = new GlSurface(SurfaceKind::ColourBuffer, s->w, s->h, s->format, 0);
      glGenRenderbuffers(1, &t->renderbuffer);
      glBindRenderbuffer(GL_RENDERBUFFER, t->renderbuffer);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, s->w, s->h);
      StretchRect(s, nullptr, t, nullptr, TEXF_POINT);
      from = t;
    }
  }
  BindSurfaceForRead(from);
  int w = r.right - r.left;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int y = r.top; y < r.bottom; ++y) {
    int row = from->BottomUp() ? int(from->h) - 1 - y : y;
    glReadPixels(r.left, row, w, 1, GL_BGRA, GL_UNSIGNED_BYTE, static_cast<uint8_t*>(out) + size_t(y - r.top) * pitch);
  }
  if (from != s) from->Release();
  fboDirty_ = true;
  return glGetError() == GL_NO_ERROR ? kOk : kErrInvalidCall;
}

HResult GlDevice::GetBackBuffer(ISurface** out) {
  backBuffer_->AddRef();
  *out = backBuffer_;
  return kOk;
}

HResult GlDevice::SetRenderTarget(uint32_t slot, ISurface* surface) {
  auto* s = static_cast<GlSurface*>(surface);
  if (slot >= caps_.numSimultaneousRTs || (slot == 0 && !s) || (s && s->IsDepth())) return kErrInvalidCall;
  if (s && slot > 0 && s->kind == SurfaceKind::BackBuffer) return kErrInvalidCall;
  Assign(rt_[slot], s);
  if (slot == 0) {
    // A new first target resets the viewport to its whole size.
    vp_ = {0, 0, s->w, s->h, 0.0f, 1.0f};
    uniformsDirty_ = true;
  }
  fboDirty_ = true;
  stateDirty_ = true;
  return kOk;
}

HResult GlDevice::GetRenderTarget(uint32_t slot, ISurface** out) {
  *out = nullptr;
  if (slot >= 4 || !rt_[slot]) return kErrInvalidCall;
  rt_[slot]->AddRef();
  *out = rt_[slot];
  return kOk;
}

HResult GlDevice::SetDepthStencilSurface(ISurface* surface) {
  auto* s = static_cast<GlSurface*>(surface);
  if (s && !s->IsDepth()) return kErrInvalidCall;
  Assign(ds_, s);
  fboDirty_ = true;
  return kOk;
}

HResult GlDevice::GetDepthStencilSurface(ISurface** out) {
  *out = ds_;
  if (!ds_) return kErrInvalidCall;
  ds_->AddRef();
  return kOk;
}

HResult GlDevice::SetViewport(const Viewport& v) {
  vp_ = v;
  uniformsDirty_ = true;
  stateDirty_ = true;
  return kOk;
}

HResult GlDevice::GetViewport(Viewport* out) {
  *out = vp_;
  return kOk;
}

// Binds the framebuffer of the current targets. Clears write every bound target; draws write the
// first only, except through a program of the game, whose outputs 1-3 reach targets 1-3 (the
// fixed-function pipeline has one colour output).
void GlDevice::BindTarget(bool allBuffers) {
  GlSurface* t0 = rt_[0];
  if (t0->kind == SurfaceKind::BackBuffer) {
    ClearWindowNow();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    flipped_ = false;
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    if (fboDirty_) {
      for (int i = 0; i < 4; ++i) {
        if (fboColour_[i] == rt_[i]) continue;
        AttachSurface(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, rt_[i]);
        Assign(fboColour_[i], rt_[i]);
      }
      // A depth surface without storage yet cannot be attached: the stand-in takes its place,
      // except on a texture kept in the driver's own order.
      GlSurface* depth = ds_ && !ds_->storageToMake ? ds_ : nullptr;
      const bool ownOrder = t0->texture && !(t0->texture->usage & USAGE_WINDOWORDER);
      const bool standIn = ds_ && ds_->storageToMake && !ownOrder;
      const uint32_t needW = standIn ? std::max(ds_->w, t0->w) : 0, needH = standIn ? std::max(ds_->h, t0->h) : 0;
      if (fboDepth_ != depth || fboStandIn_ != standIn || needW > standInW_ || needH > standInH_) {
        AttachDepth(GL_FRAMEBUFFER, depth);
        if (standIn) AttachStandIn(needW, needH);
        Assign(fboDepth_, depth);
        fboStandIn_ = standIn;
      }
      fboDirty_ = false;
    }
    GLenum bufs[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    int n = allBuffers ? 4 : 1;
    for (int i = 0; i < n; ++i)
      if (rt_[i]) bufs[i] = GL_COLOR_ATTACHMENT0 + i;
    glDrawBuffers(4, bufs);
    flipped_ = true;
  }
  if (targetHeight_ != t0->h) uniformsDirty_ = true;
  targetHeight_ = t0->h;
  ApplyViewport();
}

void GlDevice::ClearWindowNow() {
  if (!windowClear_.mask) return;
  const ClearValues c = windowClear_;
  windowClear_.mask = 0;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  ApplyClearValues(c);
  glDisable(GL_SCISSOR_TEST);
  glClear(c.mask);
  stateDirty_ = true;
}

void GlDevice::ClearDepthNow() {
  if (!ds_ || !ds_->pendingClear) return;
  ClearValues c;
  c.mask = ds_->pendingClear;
  c.depth = ds_->pendingDepth;
  c.stencil = ds_->pendingStencil;
  ds_->pendingClear = 0;
  ApplyClearValues(c);
  glDisable(GL_SCISSOR_TEST);
  glClear(c.mask);
  stateDirty_ = true;
}

void GlDevice::ApplyViewport() {
  GLint x0, y0, x1, y1;
  Rect r{GLint(vp_.x), GLint(vp_.y), GLint(vp_.x + vp_.width), GLint(vp_.y + vp_.height)};
  ToFramebuffer(rt_[0], r, &x0, &y0, &x1, &y1);
  GLint x = std::min(x0, x1), y = std::min(y0, y1), w = std::abs(x1 - x0), h = std::abs(y1 - y0);
  glViewport(x, y, w, h);
  glScissor(x, y, w, h);
  glDepthRange(vp_.minZ, vp_.maxZ);
}

HResult GlDevice::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                        uint32_t stencil) {
  const ClearValues values = ClearValuesOf(flags, colour, z, stencil);
  const GlSurface* target = rt_[0];
  if (target->kind == SurfaceKind::BackBuffer && (rectCount == 0 || !rects) && vp_.x == 0 && vp_.y == 0 &&
      vp_.width == target->w && vp_.height == target->h) {
    // The whole window: deferred, a later clear of a buffer taking the place of an earlier one.
    ClearValues& w = windowClear_;
    if (values.mask & GL_COLOR_BUFFER_BIT) std::copy(values.colour, values.colour + 4, w.colour);
    if (values.mask & GL_DEPTH_BUFFER_BIT) w.depth = values.depth;
    if (values.mask & GL_STENCIL_BUFFER_BIT) w.stencil = values.stencil;
    w.mask |= values.mask;
    return kOk;
  }
  GLbitfield mask = values.mask;
  constexpr GLbitfield kDepthStencil = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  GlSurface* depth = target->kind != SurfaceKind::BackBuffer && ds_ && ds_->kind == SurfaceKind::DepthBuffer
                         ? ds_ : nullptr;
  const bool wholeTarget = (rectCount == 0 || !rects) && vp_.x == 0 && vp_.y == 0 && vp_.width == target->w &&
                           vp_.height == target->h;
  if (depth && (mask & kDepthStencil)) {
    if (wholeTarget && depth->w == target->w && depth->h == target->h) {
      // All of the depth surface: deferred, a later clear of a buffer taking the place of an
      // earlier one.
      if (mask & GL_DEPTH_BUFFER_BIT) depth->pendingDepth = values.depth;
      if (mask & GL_STENCIL_BUFFER_BIT) depth->pendingStencil = values.stencil;
      depth->pendingClear |= mask & kDepthStencil;
      mask &= ~kDepthStencil;
      if (!mask) return kOk;
    }
  }
  // A target not yet stored: a clear of all of it waits for its storage.
  GlTexture* tracked = (mask & GL_COLOR_BUFFER_BIT) ? TrackedTarget() : nullptr;
  if (tracked && wholeTarget && mask == GL_COLOR_BUFFER_BIT && tracked->ClearWhenStored(colour)) {
    tracked->drawn.ClearedTo(colour);
    return kOk;
  }
  if (mask & kDepthStencil) MakeDepthStorage();
  BindTarget(true);
  // Part of a depth surface with a clear waiting: that clear first.
  if (mask & kDepthStencil) ClearDepthNow();
  ApplyClearValues(values);
  // Clears reach only the viewport (and the given rectangles inside it).
  glEnable(GL_SCISSOR_TEST);
  auto clearRect = [&](const Rect& area, GLbitfield buffers) {
    const Rect r = Intersection(area, ViewportRect());
    if (r.right <= r.left || r.bottom <= r.top) return;
    GLint x0, y0, x1, y1;
    ToFramebuffer(rt_[0], r, &x0, &y0, &x1, &y1);
    glScissor(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
    glClear(buffers);
  };
  ForgetUntrackedTargets();
  if (rectCount == 0 || !rects) {
    DrawnRegion* region = tracked ? &tracked->drawn : nullptr;
    if (region && wholeTarget && region->known && region->clearColour == colour && mask == GL_COLOR_BUFFER_BIT) {
      // Of the same colour everywhere but the drawn region: only that needs clearing.
      for (int i = 0; i < region->count; ++i) clearRect(region->rects[i], mask);
    } else {
      glClear(mask);
    }
    if (region && wholeTarget) region->ClearedTo(colour);
    else if (region) region->Add(ViewportRect());
  } else {
    for (uint32_t i = 0; i < rectCount; ++i) {
      clearRect(rects[i], mask);
      if (tracked) tracked->drawn.Add(Intersection(rects[i], ViewportRect()));
    }
  }
  stateDirty_ = true;
  return kOk;
}

HResult GlDevice::SetRenderState(uint32_t state, uint32_t value) {
  if (state >= kRenderStateCount) return kErrInvalidCall;
  rs_[state] = value;
  stateDirty_ = uniformsDirty_ = true;
  return kOk;
}

HResult GlDevice::SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) {
  if (stage >= 8 || state >= kSamplerStateCount) return kErrInvalidCall;
  ss_[stage][state] = value;
  samplersDirty_ = true;
  return kOk;
}

HResult GlDevice::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
  if (stage >= 8 || state >= kTextureStageStateCount) return kErrInvalidCall;
  tss_[stage][state] = value;
  uniformsDirty_ = true;
  return kOk;
}

HResult GlDevice::SetTexture(uint32_t stage, ITexture* texture) {
  if (stage >= 8) return kErrInvalidCall;
  Assign(tex_[stage], static_cast<GlTexture*>(texture));
  uniformsDirty_ = true;
  return kOk;
}

HResult GlDevice::SetTransform(uint32_t state, const Matrix& m) {
  if (state == TS_WORLD) world_ = m;
  else if (state == TS_VIEW) view_ = m;
  else if (state == TS_PROJECTION) proj_ = m;
  else return kErrInvalidCall;
  uniformsDirty_ = true;
  return kOk;
}

HResult GlDevice::SetLight(uint32_t index, const Light& light) {
  if (index >= 8) return kErrInvalidCall;
  lights_[index] = light;
  uniformsDirty_ = true;
  return kOk;
}

HResult GlDevice::LightEnable(uint32_t index, bool enable) {
  if (index >= 8) return kErrInvalidCall;
  lightOn_[index] = enable;
  uniformsDirty_ = true;
  return kOk;
}

HResult GlDevice::SetMaterial(const Material& m) {
  material_ = m;
  uniformsDirty_ = true;
  return kOk;
}

HResult GlDevice::SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
  if (stream != 0) return kErrInvalidCall;
  Assign(stream_, static_cast<GlVertexBuffer*>(buffer));
  streamOffset_ = offset;
  streamStride_ = stride;
  return kOk;
}

void GlDevice::ApplyState() {
  // Depth and stencil.
  if (rs_[RS_ZENABLE]) glEnable(GL_DEPTH_TEST);
  else glDisable(GL_DEPTH_TEST);
  glDepthFunc(GlCompare(rs_[RS_ZFUNC]));
  glDepthMask(rs_[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  if (rs_[RS_STENCILENABLE]) glEnable(GL_STENCIL_TEST);
  else glDisable(GL_STENCIL_TEST);
  glStencilFunc(GlCompare(rs_[RS_STENCILFUNC]), GLint(rs_[RS_STENCILREF]), rs_[RS_STENCILMASK]);
  glStencilOp(GlStencilOp(rs_[RS_STENCILFAIL]), GlStencilOp(rs_[RS_STENCILZFAIL]), GlStencilOp(rs_[RS_STENCILPASS]));
  glStencilMask(rs_[RS_STENCILWRITEMASK]);
  // Blending: one factor pair for colour and alpha, as the fixed-function pipeline has it.
  if (rs_[RS_ALPHABLENDENABLE]) glEnable(GL_BLEND);
  else glDisable(GL_BLEND);
  uint32_t src = rs_[RS_SRCBLEND], dst = rs_[RS_DESTBLEND];
  GLenum gs = GlBlend(src), gd = GlBlend(dst);
  if (src == BLEND_BOTHSRCALPHA) gs = GL_SRC_ALPHA, gd = GL_ONE_MINUS_SRC_ALPHA;
  if (src == BLEND_BOTHINVSRCALPHA) gs = GL_ONE_MINUS_SRC_ALPHA, gd = GL_SRC_ALPHA;
  if (rs_[RS_SEPARATEALPHABLENDENABLE]) {
    glBlendFuncSeparate(gs, gd, GlBlend(rs_[RS_SRCBLENDALPHA]), GlBlend(rs_[RS_DESTBLENDALPHA]));
    glBlendEquationSeparate(GlBlendOp(rs_[RS_BLENDOP]), GlBlendOp(rs_[RS_BLENDOPALPHA]));
  } else {
    glBlendFunc(gs, gd);
    glBlendEquation(GlBlendOp(rs_[RS_BLENDOP]));
  }
  float bf[4];
  ArgbToFloats(rs_[RS_BLENDFACTOR], bf);
  glBlendColor(bf[0], bf[1], bf[2], bf[3]);
  uint32_t cw = rs_[RS_COLORWRITEENABLE];
  glColorMask(cw & 1, (cw >> 1) & 1, (cw >> 2) & 1, (cw >> 3) & 1);
  // Culling: orientation is judged on screen; a target stored top row first mirrors it.
  uint32_t cull = rs_[RS_CULLMODE];
  if (cull == CULL_CW || cull == CULL_CCW) {
    glEnable(GL_CULL_FACE);
    bool cullClockwise = (cull == CULL_CW) != flipped_;
    glFrontFace(GL_CCW);
    glCullFace(cullClockwise ? GL_BACK : GL_FRONT);
  } else {
    glDisable(GL_CULL_FACE);
  }
  uint32_t fill = rs_[RS_FILLMODE];
  glPolygonMode(GL_FRONT_AND_BACK, fill == FILL_POINT ? GL_POINT : fill == FILL_WIREFRAME ? GL_LINE : GL_FILL);
  glEnable(GL_SCISSOR_TEST);
  ApplyViewport();
  stateDirty_ = false;
}

void GlDevice::ApplySamplers() {
  for (int s = 0; s < 8; ++s) {
    const uint32_t* v = ss_[s];
    GLuint g = samplers_[s];
    glSamplerParameteri(g, GL_TEXTURE_MAG_FILTER, v[SAMP_MAGFILTER] >= TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(g, GL_TEXTURE_MIN_FILTER, v[SAMP_MINFILTER] >= TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(g, GL_TEXTURE_WRAP_S, GlAddress(v[SAMP_ADDRESSU]));
    glSamplerParameteri(g, GL_TEXTURE_WRAP_T, GlAddress(v[SAMP_ADDRESSV]));
    float border[4];
    ArgbToFloats(v[SAMP_BORDERCOLOR], border);
    glSamplerParameterfv(g, GL_TEXTURE_BORDER_COLOR, border);
  }
  samplersDirty_ = false;
}

FixedFunctionKey GlDevice::CurrentFixedFunctionKey(bool hasTex0) const {
  FixedFunctionKey k;
  Inputs in = CurrentInputs();
  k.rhw = in.rhw;
  k.lighting = rs_[RS_LIGHTING] && !in.rhw;
  k.hasTex0 = hasTex0;
  k.flat = rs_[RS_SHADEMODE] == SHADE_FLAT;
  k.worldIdentity = !in.rhw && IsTranslation(world_) && IsOrigin(world_);
  k.viewTranslation = k.worldIdentity && IsTranslation(view_);
  // Fog: table fog works on depth, or on the clip w under a perspective projection.
  if (rs_[RS_FOGENABLE]) {
    if (rs_[RS_FOGTABLEMODE] != FOG_NONE) {
      k.fogMode = int(std::min<uint32_t>(rs_[RS_FOGTABLEMODE], 3));
      k.fogSource = proj_.m[2][3] != 0.0f ? 2 : 1;
    } else if (rs_[RS_FOGVERTEXMODE] != FOG_NONE) {
      k.fogMode = int(std::min<uint32_t>(rs_[RS_FOGVERTEXMODE], 3));
      k.fogSource = rs_[RS_RANGEFOGENABLE] ? 4 : 3;
    }
  }
  k.alphaFunc = rs_[RS_ALPHATESTENABLE] ? int(std::clamp<uint32_t>(rs_[RS_ALPHAFUNC], 1, 8)) : 0;
  k.colourOp = ShaderOp(tss_[0][TSS_COLOROP]);
  k.colourArg1 = ShaderArg(tss_[0][TSS_COLORARG1]);
  k.colourArg2 = ShaderArg(tss_[0][TSS_COLORARG2]);
  k.alphaOp = ShaderOp(tss_[0][TSS_ALPHAOP]);
  k.alphaArg1 = ShaderArg(tss_[0][TSS_ALPHAARG1]);
  k.alphaArg2 = ShaderArg(tss_[0][TSS_ALPHAARG2]);
  return k;
}

FixedProgram* GlDevice::BuildFixedProgram(const FixedFunctionKey& key) {
  GLuint vs = CompileStage(GL_VERTEX_SHADER, ShaderConstants(key, true), kVertexShader);
  GLuint fs = CompileStage(GL_FRAGMENT_SHADER, ShaderConstants(key, false), kFragmentShader);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return nullptr;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    glDeleteProgram(program);
    return nullptr;
  }
  if (fixedPrograms_.size() >= kMaxFixedPrograms) DeleteFixedPrograms();
  FixedProgram f;
  f.key = key.Packed();
  f.name = program;
#define QV_UNIFORM(field, name) f.u.field = glGetUniformLocation(program, name)
  QV_UNIFORM(world, "uWorld");
  QV_UNIFORM(view, "uView");
  QV_UNIFORM(proj, "uProj");
  QV_UNIFORM(viewport, "uViewport");
  QV_UNIFORM(flipY, "uFlipY");
  QV_UNIFORM(globalAmbient, "uGlobalAmbient");
  QV_UNIFORM(matDiffuse, "uMatDiffuse");
  QV_UNIFORM(matAmbient, "uMatAmbient");
  QV_UNIFORM(matEmissive, "uMatEmissive");
  QV_UNIFORM(diffuseFromVertex, "uDiffuseFromVertex");
  QV_UNIFORM(ambientFromVertex, "uAmbientFromVertex");
  QV_UNIFORM(emissiveFromVertex, "uEmissiveFromVertex");
  QV_UNIFORM(lightCount, "uLightCount");
  QV_UNIFORM(lightDiffuse, "uLightDiffuse");
  QV_UNIFORM(lightAmbient, "uLightAmbient");
  QV_UNIFORM(lightPos, "uLightPos");
  QV_UNIFORM(lightDir, "uLightDir");
  QV_UNIFORM(lightAtt, "uLightAtt");
  QV_UNIFORM(tex0, "uTex0");
  QV_UNIFORM(tFactor, "uTFactor");
  QV_UNIFORM(alphaRef, "uAlphaRef");
  QV_UNIFORM(fogColour, "uFogColour");
  QV_UNIFORM(fogParams, "uFogParams");
#undef QV_UNIFORM
  glUseProgram(program);
  glUniform1i(f.u.tex0, 0);
  fixedPrograms_.push_back(f);
  fixedCurrent_ = fixedPrograms_.size() - 1;
  return &fixedPrograms_.back();
}

void GlDevice::DeleteFixedPrograms() {
  for (const FixedProgram& f : fixedPrograms_) glDeleteProgram(f.name);
  fixedPrograms_.clear();
  fixedCurrent_ = 0;
}

bool GlDevice::UseFixedProgram(bool hasTex0) {
  const uint64_t key = CurrentFixedFunctionKey(hasTex0).Packed();
  FixedProgram* f = nullptr;
  if (fixedCurrent_ < fixedPrograms_.size() && fixedPrograms_[fixedCurrent_].key == key) {
    f = &fixedPrograms_[fixedCurrent_];
  } else {
    for (size_t i = 0; i < fixedPrograms_.size() && !f; ++i) {
      if (fixedPrograms_[i].key != key) continue;
      fixedCurrent_ = i;
      f = &fixedPrograms_[i];
    }
    if (!f) f = BuildFixedProgram(CurrentFixedFunctionKey(hasTex0));
    if (!f) return false;
  }
  glUseProgram(f->name);
  if (uniformsDirty_) {
    ++uniformGeneration_;
    uniformsDirty_ = false;
  }
  if (f->sentGeneration != uniformGeneration_) {
    UploadUniforms(f->u);
    f->sentGeneration = uniformGeneration_;
  }
  return true;
}

void GlDevice::UploadUniforms(const Uniforms& u) {
  glUniformMatrix4fv(u.world, 1, GL_FALSE, &world_.m[0][0]);
  glUniformMatrix4fv(u.view, 1, GL_FALSE, &view_.m[0][0]);
  glUniformMatrix4fv(u.proj, 1, GL_FALSE, &proj_.m[0][0]);
  glUniform4f(u.viewport, float(vp_.x), float(vp_.y), float(std::max(1u, vp_.width)),
              float(std::max(1u, vp_.height)));
  glUniform1f(u.flipY, flipped_ ? -1.0f : 1.0f);
  Inputs in = CurrentInputs();
  float c[4];
  if (rs_[RS_LIGHTING] && !in.rhw) {
    ArgbToFloats(rs_[RS_AMBIENT], c);
    glUniform4fv(u.globalAmbient, 1, c);
    glUniform4fv(u.matDiffuse, 1, &material_.diffuse.r);
    glUniform4fv(u.matAmbient, 1, &material_.ambient.r);
    glUniform4fv(u.matEmissive, 1, &material_.emissive.r);
    bool vertexColour = rs_[RS_COLORVERTEX] && in.colour;
    glUniform1i(u.diffuseFromVertex, vertexColour && rs_[RS_DIFFUSEMATERIALSOURCE] == MCS_COLOR1);
    glUniform1i(u.ambientFromVertex, vertexColour && rs_[RS_AMBIENTMATERIALSOURCE] == MCS_COLOR1);
    glUniform1i(u.emissiveFromVertex, vertexColour && rs_[RS_EMISSIVEMATERIALSOURCE] == MCS_COLOR1);
    float ld[8][4], la[8][4], lp[8][4], ldir[8][4], latt[8][3];
    int n = 0;
    for (int i = 0; i < 8; ++i) {
      if (!lightOn_[i]) continue;
      const Light& l = lights_[i];
      std::memcpy(ld[n], &l.diffuse, 16);
      std::memcpy(la[n], &l.ambient, 16);
      lp[n][0] = l.position.x, lp[n][1] = l.position.y, lp[n][2] = l.position.z, lp[n][3] = l.range;
      ldir[n][0] = l.direction.x, ldir[n][1] = l.direction.y, ldir[n][2] = l.direction.z;
      ldir[n][3] = float(l.type);
      latt[n][0] = l.attenuation0, latt[n][1] = l.attenuation1, latt[n][2] = l.attenuation2;
      ++n;
    }
    glUniform1i(u.lightCount, n);
    if (n) {
      glUniform4fv(u.lightDiffuse, n, &ld[0][0]);
      glUniform4fv(u.lightAmbient, n, &la[0][0]);
      glUniform4fv(u.lightPos, n, &lp[0][0]);
      glUniform4fv(u.lightDir, n, &ldir[0][0]);
      glUniform3fv(u.lightAtt, n, &latt[0][0]);
    }
  }
  if (rs_[RS_FOGENABLE]) {
    ArgbToFloats(rs_[RS_FOGCOLOR], c);
    glUniform3f(u.fogColour, c[0], c[1], c[2]);
    glUniform3f(u.fogParams, FloatOf(rs_[RS_FOGSTART]), FloatOf(rs_[RS_FOGEND]), FloatOf(rs_[RS_FOGDENSITY]));
  }
  ArgbToFloats(rs_[RS_TEXTUREFACTOR], c);
  glUniform4fv(u.tFactor, 1, c);
  glUniform1f(u.alphaRef, float(rs_[RS_ALPHAREF] & 0xFF));
}

bool GlDevice::Draw(uint32_t kind, uint32_t count, const uint8_t* data, uint32_t stride, GLuint resident,
                    uintptr_t base) {
  uint32_t verts = VerticesForPrimitives(kind, count);
  if (!count || !stride || (!data && !resident)) return false;
  glBindVertexArray(vao_);
  bool wasFlipped = flipped_;
  const bool usesDepth = rs_[RS_ZENABLE] || rs_[RS_STENCILENABLE];
  if (usesDepth) MakeDepthStorage();
  BindTarget(userProgram_ != nullptr);
  if (wasFlipped != flipped_) stateDirty_ = uniformsDirty_ = true;
  if (usesDepth && !rt_[0]->BottomUp()) ClearDepthNow();
  if (stateDirty_) ApplyState();
  if (samplersDirty_) ApplySamplers();
  // Points are one pixel (the GL point size) unless a program of the game sizes them. The
  // built-in shader writes no size: an unused size output costs llvmpipe work on every vertex.
  const bool programPointSize = userProgram_ != nullptr;
  if (programPointSize != programPointSize_) {
    if (programPointSize) glEnable(GL_PROGRAM_POINT_SIZE);
    else glDisable(GL_PROGRAM_POINT_SIZE);
    programPointSize_ = programPointSize;
  }
  if (userProgram_) {
    glUseProgram(userProgram_->name);
    // A program samples every stage; the device's conventions go to its appended main.
    for (int stage = kStageCount - 1; stage >= 0; --stage) {
      GLuint name = SampledTexture(tex_[stage]);
      glActiveTexture(GL_TEXTURE0 + GLenum(stage));
      glBindTexture(GL_TEXTURE_2D, name);
    }
    glUniform3f(userProgram_->convention, 1.0f / float(std::max(1u, vp_.width)),
                1.0f / float(std::max(1u, vp_.height)), flipped_ ? -1.0f : 1.0f);
  } else {
    GLuint name = SampledTexture(tex_[0]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    if (!UseFixedProgram(name != 0)) return false;
  }

  if (resident) {
    glBindBuffer(GL_ARRAY_BUFFER, resident);
  } else {
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts) * stride, data, GL_STREAM_DRAW);
    base = 0;
  }
  if (decl_) BindDeclarationAttributes(stride, base);
  else BindFvfAttributes(stride, base);

  DrawnRegion clip;
  Rect bounds{};
  bool bounded = false, keepsTarget = false;
  const bool limited = DrawRegion(kind, verts, data, stride, &clip, &bounds, &bounded, &keepsTarget);
  // What target 0 holds afterwards: the region grows by what the draw may have changed.
  if (GlTexture* target = TrackedTarget(); target && !keepsTarget) {
    if (limited) {
      for (int i = 0; i < clip.count; ++i) target->drawn.Add(bounded ? Intersection(clip.rects[i], bounds) : clip.rects[i]);
    } else if (bounded) {
      target->drawn.Add(bounds);
    } else {
      target->drawn.Forget();
    }
  }
  ForgetUntrackedTargets();
  if (!limited) {
    glDrawArrays(GlPrimitive(kind), 0, GLsizei(verts));
    return true;
  }
  // The same draw over each rectangle: they are disjoint, so no pixel is drawn twice.
  for (int i = 0; i < clip.count; ++i) {
    const Rect r = Intersection(clip.rects[i], ViewportRect());
    if (r.right <= r.left || r.bottom <= r.top) continue;
    GLint x0, y0, x1, y1;
    ToFramebuffer(rt_[0], r, &x0, &y0, &x1, &y1);
    glScissor(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
    glDrawArrays(GlPrimitive(kind), 0, GLsizei(verts));
  }
  ApplyViewport();
  return true;
}

Rect GlDevice::ViewportRect() const {
  return {int32_t(vp_.x), int32_t(vp_.y), int32_t(vp_.x + vp_.width), int32_t(vp_.y + vp_.height)};
}

GlTexture* GlDevice::TrackedTarget() const {
  for (int i = 1; i < 4; ++i)
    if (rt_[i]) return nullptr;
  const GlSurface* t = rt_[0];
  return t && t->kind == SurfaceKind::TextureLevel && !t->samples ? t->texture : nullptr;
}

void GlDevice::ForgetUntrackedTargets() {
  if (TrackedTarget()) return;
  for (GlSurface* r : rt_)
    if (r && r->kind == SurfaceKind::TextureLevel && r->texture) r->texture->drawn.Forget();
}

bool GlDevice::ToTargetPixels(const float position[3], const Matrix& m, float* x, float* y) const {
  const float p[4] = {position[0], position[1], position[2], 1.0f};
  float c[4];
  Transform(p, m, c);
  if (!(c[3] > 1e-6f)) return false;
  *x = float(vp_.x) + (c[0] / c[3] + 1.0f) * 0.5f * float(vp_.width);
  *y = float(vp_.y) + (1.0f - c[1] / c[3]) * 0.5f * float(vp_.height);
  return std::isfinite(*x) && std::isfinite(*y);
}

// Where a quad's texels land: each group of vertices (a fan or strip of four, or six of a list)
// whose positions take two columns and two rows, each column with one u and each row with one v,
// maps texture coordinates to pixels linearly, so the pixels that can sample the texture's drawn
// region form rectangles. False when the draw is not made of such quads.
bool GlDevice::TextureRegionOnTarget(uint32_t kind, uint32_t verts, const uint8_t* data, const Matrix& m,
                                     const GlTexture& t, DrawnRegion* out) const {
  const uint32_t group = kind == PT_TRIANGLELIST ? 6 : 4;
  if ((kind != PT_TRIANGLELIST && kind != PT_TRIANGLEFAN && kind != PT_TRIANGLESTRIP) || verts % group != 0 ||
      (group == 4 && verts != 4) || verts > 6 * 64)
    return false;
  out->ClearedTo(0);
  constexpr float kSame = 1e-3f;
  for (uint32_t g = 0; g < verts; g += group) {
    float x[6], y[6], u[6], v[6];
    for (uint32_t i = 0; i < group; ++i) {
      TexturedVertex tv;
      std::memcpy(&tv, data + size_t(g + i) * sizeof(TexturedVertex), sizeof tv);
      const float p[3] = {tv.x, tv.y, tv.z};
      if (!ToTargetPixels(p, m, &x[i], &y[i])) return false;
      u[i] = tv.u, v[i] = tv.v;
      if (!(u[i] >= -kSame && u[i] <= 1 + kSame && v[i] >= -kSame && v[i] <= 1 + kSame)) return false;  // no wrapping
    }
    // One axis: the two positions and their coordinates; false when not two lines of one coordinate.
    struct Axis {
      float p0, p1, c0, c1;
      int lines = 1;
    };
    auto axis = [&](const float* pos, const float* coord, Axis* a) {
      a->p0 = a->p1 = pos[0], a->c0 = a->c1 = coord[0];
      for (uint32_t i = 1; i < group; ++i) {
        if (std::fabs(pos[i] - a->p0) <= kSame) {
          if (std::fabs(coord[i] - a->c0) > 1e-6f) return false;
        } else if (a->lines == 1) {
          a->p1 = pos[i], a->c1 = coord[i], a->lines = 2;
        } else if (std::fabs(pos[i] - a->p1) > kSame || std::fabs(coord[i] - a->c1) > 1e-6f) {
          return false;
        }
      }
      return true;
    };
    Axis ax, ay;
    if (!axis(x, u, &ax) || !axis(y, v, &ay)) return false;
    if (ax.lines < 2 || ay.lines < 2) continue;  // no area: nothing drawn
    // The positions whose coordinate lies in [lo, hi], within the quad; false when none.
    auto span = [](const Axis& a, float lo, float hi, float* from, float* to) {
      const float pmin = std::min(a.p0, a.p1), pmax = std::max(a.p0, a.p1);
      if (a.c1 == a.c0) {
        *from = pmin, *to = pmax;
        return a.c0 >= lo && a.c0 <= hi;
      }
      const float k = (a.p1 - a.p0) / (a.c1 - a.c0);
      const float e0 = a.p0 + (lo - a.c0) * k, e1 = a.p0 + (hi - a.c0) * k;
      *from = std::max(std::min(e0, e1), pmin), *to = std::min(std::max(e0, e1), pmax);
      return *from <= *to;
    };
    for (int i = 0; i < t.drawn.count; ++i) {
      // A texel more on each side for rounding on the way.
      const Rect& r = t.drawn.rects[i];
      float x0, x1, y0, y1;
      if (!span(ax, float(r.left - 1) / float(t.w), float(r.right + 1) / float(t.w), &x0, &x1) ||
          !span(ay, float(r.top - 1) / float(t.h), float(r.bottom + 1) / float(t.h), &y0, &y1))
        continue;
      out->Add(Intersection({PixelFloor(x0), PixelFloor(y0), PixelCeil(x1), PixelCeil(y1)}, ViewportRect()));
    }
  }
  return true;
}

bool GlDevice::DrawRegion(uint32_t kind, uint32_t verts, const uint8_t* data, uint32_t stride, DrawnRegion* clip,
                          Rect* bounds, bool* bounded, bool* keepsTarget) {
  *bounded = *keepsTarget = false;
  // Positions the device can follow: three floats first, through the fixed-function transforms.
  const bool positions = data && verts && !decl_ && !userProgram_ && !(fvf_ & FVF_XYZRHW);
  const Matrix m = positions ? Product(Product(world_, view_), proj_) : Matrix::Identity();
  // Bounds only where they can grow a region; a long batch (thousands of sprites or particles)
  // costs more to bound than clearing the whole target again would.
  const GlTexture* target = TrackedTarget();
  const DrawnRegion* region = target ? &target->drawn : nullptr;
  const Rect all = ViewportRect();
  const bool growable = region && region->known && !(region->count == 1 && Covers(region->rects[0], all));
  if (!growable) *bounds = all, *bounded = true;  // nothing to learn from them
  if (positions && growable && verts <= kMaxBoundedVertices) {
    float x0 = HUGE_VALF, y0 = HUGE_VALF, x1 = -HUGE_VALF, y1 = -HUGE_VALF;
    bool inFront = true;
    for (uint32_t i = 0; i < verts && inFront; ++i) {
      float p[3], x, y;
      std::memcpy(p, data + size_t(i) * stride, sizeof p);
      inFront = ToTargetPixels(p, m, &x, &y);
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    if (inFront) {
      *bounds = Intersection({PixelFloor(x0), PixelFloor(y0), PixelCeil(x1), PixelCeil(y1)}, ViewportRect());
      *bounded = true;
    }
  }
  // A pixel left out must be one the draw leaves as it is, depth and stencil included. Without a
  // depth buffer llvmpipe may draw a textured rectangle by spans whose texel picks depend on
  // where a scissor starts them: nothing is left out there.
  const bool depthBound = ds_ && (rt_[0]->kind == SurfaceKind::BackBuffer ? ds_->kind == SurfaceKind::AutoDepth
                                                                          : ds_->kind == SurfaceKind::DepthBuffer);
  if (!depthBound || (rs_[RS_ZENABLE] && rs_[RS_ZWRITEENABLE]) || rs_[RS_STENCILENABLE] || !rs_[RS_ALPHABLENDENABLE] ||
      rs_[RS_BLENDOP] != BLENDOP_ADD || rs_[RS_SEPARATEALPHABLENDENABLE])
    return false;
  const uint32_t src = rs_[RS_SRCBLEND], dst = rs_[RS_DESTBLEND];
  bool limited = false;
  // Transparent black stays so under a source factor that reads the destination: only the
  // target's drawn region can change.
  if (target && target->format == FMT_A8R8G8B8 && target->drawn.KnownZero() &&
      (src == BLEND_ZERO || src == BLEND_DESTALPHA || src == BLEND_DESTCOLOR)) {
    *clip = target->drawn;
    *keepsTarget = limited = true;
  }
  // A transparent black texel adds nothing under a destination factor that is then one: only
  // pixels that sample the texture's drawn region can change.
  const bool zeroAddsNothing =
      src == BLEND_BOTHSRCALPHA ||
      (src != BLEND_BOTHINVSRCALPHA && (dst == BLEND_ONE || dst == BLEND_INVSRCALPHA || dst == BLEND_INVSRCCOLOR));
  const GlTexture* t = tex_[0];
  const uint32_t* stage = tss_[0];
  DrawnRegion sampled;
  if (zeroAddsNothing && positions && t && t->format == FMT_A8R8G8B8 && t->drawn.KnownZero() &&
      !rs_[RS_FOGENABLE] && fvf_ == (FVF_XYZ | FVF_DIFFUSE | FVF_TEX1) && stride == sizeof(TexturedVertex) &&
      ss_[0][SAMP_MAGFILTER] <= TEXF_POINT && ss_[0][SAMP_MINFILTER] <= TEXF_POINT &&
      StageKeepsZeroTexel(stage[TSS_COLOROP], stage[TSS_COLORARG1], stage[TSS_COLORARG2]) &&
      StageKeepsZeroTexel(stage[TSS_ALPHAOP], stage[TSS_ALPHAARG1], stage[TSS_ALPHAARG2]) &&
      TextureRegionOnTarget(kind, verts, data, m, *t, &sampled)) {
    if (limited) {
      // Both hold: the pixels in both regions (rectangles of two disjoint lists meet disjointly).
      DrawnRegion both;
      both.ClearedTo(0);
      for (int i = 0; i < clip->count; ++i)
        for (int j = 0; j < sampled.count; ++j) both.Add(Intersection(clip->rects[i], sampled.rects[j]));
      *clip = both;
    } else {
      *clip = sampled;
    }
    limited = true;
  }
  return limited;
}

// Point sampling too: a pixel centre on a texel centre takes that texel, where filtering could
// weigh in a neighbour through rounding.
bool GlDevice::StatesKeepTexels() const {
  for (const auto& s : kTexelKeepingStates)
    if (rs_[s.state] != s.value) return false;
  const uint32_t* stage = tss_[0];
  const uint32_t* sampler = ss_[0];
  return !userProgram_ && StageGivesTexture(stage[TSS_COLOROP], stage[TSS_COLORARG1], stage[TSS_COLORARG2]) &&
         StageGivesTexture(stage[TSS_ALPHAOP], stage[TSS_ALPHAARG1], stage[TSS_ALPHAARG2]) &&
         sampler[SAMP_MAGFILTER] <= TEXF_POINT && sampler[SAMP_MINFILTER] <= TEXF_POINT;
}

// A quad that lays the texture of stage 0 over the whole of target 0, each texel centre on a pixel
// centre, in opaque white and under states that keep every texel as it is, draws a copy of the
// texture; made as a copy, no pixel is shaded. The end-of-frame copy of the screen texture to the
// window is such a quad whenever the game's screen and the window have one size.
bool GlDevice::DrawQuadAsCopy(uint32_t kind, uint32_t count, const void* data, uint32_t stride) {
  if (kind != PT_TRIANGLEFAN || count != 2 || decl_ || fvf_ != (FVF_XYZ | FVF_DIFFUSE | FVF_TEX1) ||
      stride != sizeof(TexturedVertex) || !StatesKeepTexels())
    return false;
  GlTexture* t = tex_[0];
  GlSurface* target = rt_[0];
  if (!t || !t->name || t->format != FMT_A8R8G8B8 || target->format != FMT_A8R8G8B8 || target->samples ||
      t->w != target->w || t->h != target->h)
    return false;
  for (const GlSurface* r : rt_)
    if (r && r->texture == t) return false;
  if (vp_.x != 0 || vp_.y != 0 || vp_.width != target->w || vp_.height != target->h) return false;
  if (target->BottomUp()) {
    GLint ww, wh;
    WindowSize(&ww, &wh);
    if (GLuint(ww) != target->w || GLuint(wh) != target->h) return false;
  }
  // Where each corner lands, in target pixels from the top left, with the built-in shader's
  // half-pixel move; it must be a corner of the target carrying the texture's same corner.
  const float w = float(target->w), h = float(target->h);
  constexpr float kSlack = 1.0f / 64;  // far below what could move a pixel centre to another texel
  const auto* v = static_cast<const TexturedVertex*>(data);
  float x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    const float position[4] = {v[i].x, v[i].y, v[i].z, 1.0f};
    float a[4], b[4];
    Transform(position, world_, a);
    Transform(a, view_, b);
    Transform(b, proj_, a);
    if (v[i].colour != 0xFFFFFFFFu || a[3] <= 0.0f || a[2] < 0.0f || a[2] > a[3]) return false;
    x[i] = (a[0] / a[3] + 1.0f / w + 1.0f) * 0.5f * w;
    y[i] = (1.0f - (a[1] / a[3] - 1.0f / h)) * 0.5f * h;
    const float cornerX = x[i] < w / 2 ? 0.0f : w, cornerY = y[i] < h / 2 ? 0.0f : h;
    if (std::fabs(x[i] - cornerX) > kSlack || std::fabs(y[i] - cornerY) > kSlack ||
        std::fabs(v[i].u * w - cornerX) > kSlack || std::fabs(v[i].v * h - cornerY) > kSlack)
      return false;
    x[i] = cornerX;
    y[i] = cornerY;
  }
  // The fan's two triangles cover the rectangle when its first and third corners are opposite
  // and the other two are the remaining ones.
  const bool covers = x[0] != x[2] && y[0] != y[2] &&
                      ((x[1] == x[0] && y[1] == y[2] && x[3] == x[2] && y[3] == y[0]) ||
                       (x[1] == x[2] && y[1] == y[0] && x[3] == x[0] && y[3] == y[2]));
  if (!covers) return false;
  ISurface* level = nullptr;
  if (t->GetSurfaceLevel(0, &level) != kOk) return false;
  const bool copied = StretchRect(level, nullptr, target, nullptr, TEXF_POINT) == kOk;
  level->Release();
  return copied;
}

GlDevice::Inputs GlDevice::CurrentInputs() const {
  Inputs in;
  if (!decl_) {
    in.rhw = fvf_ & FVF_XYZRHW;
    in.normal = fvf_ & FVF_NORMAL;
    in.colour = fvf_ & FVF_DIFFUSE;
    return in;
  }
  const VertexElement* e = decl_->Elements();
  for (uint32_t i = 0; i < decl_->ElementCount(); ++i) {
    if (e[i].usage == DECLUSAGE_POSITIONT) in.rhw = true;
    if (e[i].usage == DECLUSAGE_NORMAL && e[i].usageIndex == 0) in.normal = true;
    if (e[i].usage == DECLUSAGE_COLOR && e[i].usageIndex == 0) in.colour = true;
  }
  return in;
}

// Attribute 0 position, 1 normal, 2 colour, 3 texture coordinates; missing inputs read their
// fixed-function defaults.
void GlDevice::BindFvfAttributes(uint32_t stride, uintptr_t base) {
  for (GLuint a = kFirstExtraAttribute; a < kMaxAttributes; ++a) glDisableVertexAttribArray(a);
  uintptr_t off = base;
  bool rhw = fvf_ & FVF_XYZRHW;
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(off));
  off += rhw ? 16 : 12;
  if (fvf_ & FVF_NORMAL) {
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(off));
    off += 12;
  } else {
    glDisableVertexAttribArray(1);
    glVertexAttrib3f(1, 0.0f, 0.0f, 0.0f);
  }
  if (fvf_ & FVF_DIFFUSE) {
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(off));
    off += 4;
  } else {
    glDisableVertexAttribArray(2);
    glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
  }
  if (fvf_ & FVF_SPECULAR) off += 4;
  if ((fvf_ >> 8) & 0xF) {
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(off));
  } else {
    glDisableVertexAttribArray(3);
    glVertexAttrib2f(3, 0.0f, 0.0f);
  }
}

// A declaration's first position, normal, colour and texture coordinate feed attributes 0 to 3
// as an FVF would; every other element goes, in element order, to attributes 4 and up, where a
// shader can read it.
void GlDevice::BindDeclarationAttributes(uint32_t stride, uintptr_t base) {
  bool used[kMaxAttributes] = {};
  GLuint extra = kFirstExtraAttribute;
  const VertexElement* e = decl_->Elements();
  for (uint32_t i = 0; i < decl_->ElementCount(); ++i) {
    GLuint slot = kMaxAttributes;
    bool first = e[i].usageIndex == 0;
    switch (e[i].usage) {
      case DECLUSAGE_POSITION:
      case DECLUSAGE_POSITIONT: slot = first ? 0 : slot; break;
      case DECLUSAGE_NORMAL: slot = first ? 1 : slot; break;
      case DECLUSAGE_COLOR: slot = first ? 2 : slot; break;
      case DECLUSAGE_TEXCOORD: slot = first ? 3 : slot; break;
      default: break;
    }
    if (slot == kMaxAttributes || used[slot]) slot = extra < kMaxAttributes ? extra++ : kMaxAttributes;
    if (slot == kMaxAttributes) continue;
    used[slot] = true;
    void* off = reinterpret_cast<void*>(base + e[i].offset);
    glEnableVertexAttribArray(slot);
    switch (e[i].type) {
      case DECLTYPE_FLOAT1: glVertexAttribPointer(slot, 1, GL_FLOAT, GL_FALSE, stride, off); break;
      case DECLTYPE_FLOAT2: glVertexAttribPointer(slot, 2, GL_FLOAT, GL_FALSE, stride, off); break;
      case DECLTYPE_FLOAT3: glVertexAttribPointer(slot, 3, GL_FLOAT, GL_FALSE, stride, off); break;
      case DECLTYPE_FLOAT4: glVertexAttribPointer(slot, 4, GL_FLOAT, GL_FALSE, stride, off); break;
      case DECLTYPE_D3DCOLOR: glVertexAttribPointer(slot, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, off); break;
      default: glVertexAttribPointer(slot, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, off); break;
    }
  }
  for (GLuint a = 0; a < kMaxAttributes; ++a) {
    if (used[a]) continue;
    glDisableVertexAttribArray(a);
    if (a == 0) glVertexAttrib4f(0, 0.0f, 0.0f, 0.0f, 1.0f);
    else if (a == 1) glVertexAttrib3f(1, 0.0f, 0.0f, 0.0f);
    else if (a == 2) glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
    else if (a == 3) glVertexAttrib2f(3, 0.0f, 0.0f);
  }
}

GLuint GlDevice::SampledTexture(GlTexture* t) {
  if (!t) return 0;
  if (!flipped_) return t->Storage();
  for (auto* r : rt_) {
    if (!r || r->kind != SurfaceKind::TextureLevel || r->texture != t) continue;
    FormatInfo f;
    LookupFormat(t->format, &f);
    glActiveTexture(GL_TEXTURE0);
    if (!t->snapshot) {
      glGenTextures(1, &t->snapshot);
      glBindTexture(GL_TEXTURE_2D, t->snapshot);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, f.internal, t->w, t->h, 0, f.format, f.type, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, t->snapshot);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, r);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, t->w, t->h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    return t->snapshot;
  }
  return t->Storage();
}

HResult GlDevice::CreateProgram(const ProgramDesc& desc, IProgram** out, ProgramBuildLog* log) {
  *out = BuildGlProgram(desc, log);
  return *out ? kOk : kErrInvalidCall;
}

HResult GlDevice::SetProgram(IProgram* program) {
  Assign(userProgram_, static_cast<GlProgram*>(program));
  // The fixed-function shader's uniforms were left as they were; send them again on return.
  uniformsDirty_ = true;
  return kOk;
}

HResult GlDevice::SetProgramFloats(uint32_t uniform, const float* values, uint32_t registers) {
  return WriteGlUniform(userProgram_, uniform, values, nullptr, registers) ? kOk : kErrInvalidCall;
}

HResult GlDevice::SetProgramInts(uint32_t uniform, const int32_t* values, uint32_t registers) {
  return WriteGlUniform(userProgram_, uniform, nullptr, values, registers) ? kOk : kErrInvalidCall;
}

HResult GlDevice::DrawPrimitive(uint32_t kind, uint32_t start, uint32_t count) {
  if (!stream_ || !count) return kErrInvalidCall;
  size_t from = streamOffset_ + size_t(start) * streamStride_;
  size_t bytes = size_t(VerticesForPrimitives(kind, count)) * streamStride_;
  if (from + bytes > stream_->data.size()) return kErrInvalidCall;
  if (stream_->Static()) {
    GLuint name = stream_->Resident();
    if (name) return Draw(kind, count, stream_->data.data() + from, streamStride_, name, from) ? kOk : kErrInvalidCall;
  }
  return Draw(kind, count, stream_->data.data() + from, streamStride_) ? kOk : kErrInvalidCall;
}

HResult GlDevice::DrawPrimitiveUP(uint32_t kind, uint32_t count, const void* data, uint32_t stride) {
  if (DrawQuadAsCopy(kind, count, data, stride)) return kOk;
  return Draw(kind, count, static_cast<const uint8_t*>(data), stride) ? kOk : kErrInvalidCall;
}

}  // namespace gfx::gl

namespace gfx {

IDevice* CreateGlDevice(PresentParameters* params) {
  auto* d = new gl::GlDevice();
  if (!d->Init(params)) {
    d->Release();
    return nullptr;
  }
  return d;
}

}  // namespace gfx
