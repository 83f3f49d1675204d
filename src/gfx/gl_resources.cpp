// Textures, surfaces and vertex buffers of the OpenGL device.
#include <algorithm>
#include <cstring>

#include "gfx/gl_device_internal.h"
#include "platform/gl_context.h"

namespace gfx::gl {

bool LookupFormat(uint32_t format, FormatInfo* out) {
  switch (format) {
    case FMT_A8R8G8B8: *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false}; return true;
    case FMT_X8R8G8B8: *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true, false}; return true;
    case FMT_A4R4G4B4: *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false}; return true;
    case FMT_R5G6B5: *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false}; return true;
    case FMT_R16F: *out = {GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, true}; return true;
    case FMT_R32F: *out = {GL_R32F, GL_RED, GL_FLOAT, 4, false, true}; return true;
    case FMT_DXT1: *out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, false, false}; return true;
    case FMT_DXT2:
    case FMT_DXT3: *out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, false, false}; return true;
    case FMT_DXT4:
    case FMT_DXT5: *out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, false, false}; return true;
    default: return false;
  }
}

// Objects outliving the context (freed after the window closed) have nothing left to delete.
GlSurface::~GlSurface() {
  if (renderbuffer && platform::GL_HasContext()) glDeleteRenderbuffers(1, &renderbuffer);
  if (texture) texture->Release();
}

GlTexture::GlTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool)
    : w(w), h(h), levels(levels ? levels : 1), usage(usage), format(format), pool(pool) {}

GlTexture::~GlTexture() {
  if (!platform::GL_HasContext()) return;
  if (name) glDeleteTextures(1, &name);
  if (snapshot) glDeleteTextures(1, &snapshot);
}

bool GlTexture::Compressed() const { return Format_BlockBytes(format) != 0; }

uint32_t GlTexture::BytesPerPixel() const {
  FormatInfo f;
  return LookupFormat(format, &f) ? f.bytesPerPixel : 4;
}

uint32_t GlTexture::RowBytes() const {
  if (Compressed()) return ((w + 3) / 4) * Format_BlockBytes(format);
  return w * BytesPerPixel();
}

uint32_t GlTexture::RowCount() const { return Compressed() ? (h + 3) / 4 : h; }

bool GlTexture::Create() {
  FormatInfo f;
  if (!LookupFormat(format, &f) || w == 0 || h == 0) return false;
  bool renderTarget = usage & USAGE_RENDERTARGET;
  // As Direct3D's default pool, a plain texture there is not lockable and keeps no copy in
  // memory: it is filled through UpdateTexture from a system-memory texture.
  if (!renderTarget && pool != POOL_DEFAULT) cpu.assign(size_t(RowBytes()) * RowCount(), 0);
  if (pool == POOL_SYSTEMMEM) return true;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  if (f.alphaOne) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  if (f.redOnly) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  // Made and cleared later (a waiting clear needs the texture clear of GL 4.4).
  if (renderTarget && f.format == GL_BGRA && f.type == GL_UNSIGNED_BYTE &&
      (epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture"))) {
    storageDeferred = true;
    return true;
  }
  if (Compressed()) {
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, f.internal, w, h, 0, GLsizei(cpu.size()), cpu.data());
  } else {
    MakeLevel();
  }
  return glGetError() == GL_NO_ERROR;
}

void GlTexture::MakeLevel() {
  FormatInfo f;
  LookupFormat(format, &f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The screen and the texture pages are asked for unsized, which lets the driver keep the rows
  // in the BGRA order they are given in, the window's: the frame's copy of the screen to the
  // window, and a page's upload, then move rows without converting each pixel. Any other target
  // is kept in the driver's own order, for which the software renderer never takes its other
  // rasteriser (see GlDevice::BindTarget).
  const bool windowOrder = (usage & USAGE_WINDOWORDER) && f.internal == GL_RGBA8 && f.format == GL_BGRA;
  glTexImage2D(GL_TEXTURE_2D, 0, windowOrder ? GL_RGBA : f.internal, w, h, 0, f.format, f.type,
               cpu.empty() ? nullptr : cpu.data());
}

GLuint GlTexture::Storage() {
  if (!storageDeferred) return name;
  storageDeferred = false;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, name);
  MakeLevel();
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  if (clearWaiting) {
    // ARGB in memory is the bytes B, G, R, A.
    glClearTexImage(name, 0, GL_BGRA, GL_UNSIGNED_BYTE, &waitingColour);
    clearWaiting = false;
  }
  return name;
}

bool GlTexture::ClearWhenStored(uint32_t colour) {
  if (!storageDeferred) return false;
  clearWaiting = true;
  waitingColour = colour;
  return true;
}

void GlTexture::Upload(int y0, int y1) {
  if (!cpu.empty()) UploadFrom(cpu.data(), y0, y1);
}

void GlTexture::UploadFrom(const uint8_t* bytes, int y0, int y1) {
  if (!name) return;
  drawn.Forget();
  FormatInfo f;
  LookupFormat(format, &f);
  glBindTexture(GL_TEXTURE_2D, Storage());
  if (Compressed()) {
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, f.internal, w, h, 0, GLsizei(RowBytes() * RowCount()), bytes);
    return;
  }
  y0 = std::clamp(y0, 0, int(h));
  y1 = std::clamp(y1, y0, int(h));
  if (y1 == y0) return;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, w, y1 - y0, f.format, f.type, bytes + size_t(y0) * RowBytes());
}

HResult GlTexture::LockRect(uint32_t level, LockedRect* out, const Rect* r, uint32_t flags) {
  if (level != 0 || locked || cpu.empty()) return kErrInvalidCall;
  Rect whole{0, 0, int32_t(w), int32_t(h)};
  if (!r) r = &whole;
  if (r->left < 0 || r->top < 0 || r->right > int32_t(w) || r->bottom > int32_t(h) || r->left > r->right ||
      r->top > r->bottom)
    return kErrInvalidCall;
  int bx = r->left, by = r->top;
  if (Compressed()) bx /= 4, by /= 4;
  out->pitch = int32_t(RowBytes());
  out->bits = cpu.data() + size_t(by) * RowBytes() + size_t(bx) * (Compressed() ? Format_BlockBytes(format)
                                                                                 : BytesPerPixel());
  locked = true;
  lockTop = r->top;
  lockBottom = (flags & LOCK_READONLY) ? r->top : r->bottom;
  return kOk;
}

HResult GlTexture::UnlockRect(uint32_t level) {
  if (level != 0 || !locked) return kErrInvalidCall;
  locked = false;
  Upload(lockTop, lockBottom);
  return kOk;
}

HResult GlTexture::GetSurfaceLevel(uint32_t level, ISurface** out) {
  *out = nullptr;
  if (level != 0) return kErrInvalidCall;
  auto* s = new GlSurface(SurfaceKind::TextureLevel, w, h, format, 0);
  AddRef();
  s->texture = this;
  *out = s;
  return kOk;
}

HResult GlVertexBuffer::Lock(uint32_t offset, uint32_t, void** out, uint32_t) {
  if (offset > data.size()) return kErrInvalidCall;
  *out = data.data() + offset;
  dirty = true;
  return kOk;
}

GlVertexBuffer::~GlVertexBuffer() {
  if (name && platform::GL_HasContext()) glDeleteBuffers(1, &name);
}

GLuint GlVertexBuffer::Resident() {
  if (!name) glGenBuffers(1, &name);
  if (name && dirty) {
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size()), data.data(), GL_STATIC_DRAW);
    dirty = false;
  }
  return name;
}

}  // namespace gfx::gl
