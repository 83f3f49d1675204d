/*
 * Makes device textures from pixels, image files and the built-in table, and binds them for
 * sampling or as render targets. Plain textures carry a CPU copy: Upload writes into it and
 * SendLevel pushes the level to the device, while render targets and static textures live on the
 * device alone. Records stay in the g_PlatformTextures list from NewRecord until
 * GR_PlatformTexture_Free. Binding a target marks it as drawn, and the next GR_D3D_SetTexture
 * resolves it before it is sampled. Bound stages, the target stack and the built-in table sit in
 * the shared graphics state.
 */
#include "gfx/platform_texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "gfx/gfx_state.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/image_file_decode.h"
#include "gfx/matrices.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

namespace {

constexpr int kMaxTextureSide = 4096;
// 8192 is 2 to the 13th, the largest side the 13-bit fields of packedSize can hold as side minus
// one.
constexpr int kMaxTargetSide = 8192;

PlatformTextureState& T() { return Gfx_State().textures; }

uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// 300 gives 512, 5000 stops at 4096, and anything below 1 gives 1.
int PowerOfTwoAtLeast(int v) {
  int p = 1;
  while (p < v && p < kMaxTextureSide) p <<= 1;
  return p;
}

void Log(const char* format, uint32_t value) {
  if (Core_GeneralLog()) Core_GeneralLog()->Output(format, value);
}

// Links the new record at the head of the list, with no device texture yet. The clamps keep each
// size field from spilling into the next: 256 x 128 with one level packs as 255 | 127 << 13.
PlatformTexture* NewRecord(int w, int h, int levels, uint32_t formatCode, bool cpuCopy = true) {
  auto* t = new PlatformTexture();
  t->formatCode = formatCode;
  t->packedSize = uint32_t(std::clamp(w, 1, kMaxTargetSide) - 1) | uint32_t(std::clamp(h, 1, kMaxTargetSide) - 1) << 13 |
                  uint32_t(std::clamp(levels, 1, 64) - 1) << 26;
  if (cpuCopy) {
    // The CPU copy starts zeroed, so a partly uploaded image shows no stale memory.
    size_t bytes = size_t(t->Width()) * t->Height() * 4 + 16;
    t->cpuBlock = QV_ALLOC(bytes);
    // The 16 spare bytes leave room to round the address up: a block ending in 8 gets its pixels 8
    // bytes in. Freeing therefore goes through cpuBlock.
    t->cpuPixels = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(t->cpuBlock) + 15) & ~uintptr_t(15));
  }
  t->next = g_PlatformTextures;
  g_PlatformTextures = t;
  return t;
}

// Copies the whole CPU copy into level 0 of the device texture.
bool SendLevel(PlatformTexture* t) {
  IDevice* d = g_Graphics.device;
  if (!d || !t->texture) return false;
  int rows = t->Height(), rowBytes = t->RowBytes();
  // A managed texture can be locked and written directly. The device may pad its rows, so lr.pitch
  // can exceed rowBytes and the copy goes row by row.
  if (t->flags & PlatformTexture::POOL_MANAGED_FLAG) {
    LockedRect lr;
    if (t->texture->LockRect(0, &lr, nullptr, 0) != kOk) return false;
    for (int y = 0; y < rows; ++y)
      std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, t->cpuPixels + size_t(y) * rowBytes, rowBytes);
    t->texture->UnlockRect(0);
    return true;
  }
  // A default-pool texture is filled through a system-memory one of the same size and format,
  // which lives for this one send.
  ITexture* staging = nullptr;
  if (d->CreateTexture(t->Width(), t->Height(), 1, 0, t->texture->Format(), POOL_SYSTEMMEM, &staging) != kOk) {
    if (Core_GeneralLog()) Core_GeneralLog()->Output("Failed CreateTexture on SystemMem\n");
    return false;
  }
  LockedRect lr;
  if (staging->LockRect(0, &lr, nullptr, LOCK_NO_DIRTY_UPDATE) == kOk) {
    for (int y = 0; y < rows; ++y)
      std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, t->cpuPixels + size_t(y) * rowBytes, rowBytes);
    staging->UnlockRect(0);
    t->texture->AddDirtyRect(nullptr);
    d->UpdateTexture(staging, t->texture);
  }
  staging->Release();
  return true;
}

void UnlinkRecord(PlatformTexture* t) {
  for (PlatformTexture** p = &g_PlatformTextures; *p; p = &(*p)->next) {
    if (*p == t) {
      *p = t->next;
      return;
    }
  }
}

// A DDS file of block-compressed pixels (the built-in images): its top level only.
PlatformTexture* CreateFromDDS(const uint8_t* data, uint32_t size, ImageDescription* desc) {
  if (size < 128) return nullptr;
  uint32_t h = Read32(data + 12), w = Read32(data + 16), fourCC = Read32(data + 84);
  // A 4 x 4 block takes 8 bytes in DXT1 and 16 in DXT3 or DXT5; any other code leaves 0 and is
  // refused.
  uint32_t blockBytes = fourCC == FMT_DXT1 ? 8 : (fourCC == FMT_DXT3 || fourCC == FMT_DXT5) ? 16 : 0;
  if (!blockBytes || w == 0 || h == 0 || w > kMaxTextureSide || h > kMaxTextureSide) return nullptr;
  // Partial blocks count as whole ones: a 10 x 6 DXT1 image has 3 blocks a row (24 bytes) and 2
  // block rows, so the file needs 128 + 48 bytes.
  uint64_t rowBytes = uint64_t((w + 3) / 4) * blockBytes, blockRows = (h + 3) / 4;
  if (128 + rowBytes * blockRows > size) return nullptr;
  uint32_t code = fourCC == FMT_DXT1 ? 1 : fourCC == FMT_DXT3 ? 3 : 5;
  PlatformTexture* t = NewRecord(int(w), int(h), 1, code);
  IDevice* d = g_Graphics.device;
  uint32_t pool = g_Graphics.plainD3D9 ? POOL_MANAGED : POOL_DEFAULT;
  if (d->CreateTexture(w, h, 1, 0, fourCC, pool, &t->texture) == kOk) {
    t->flags |= g_Graphics.plainD3D9 ? PlatformTexture::POOL_MANAGED_FLAG : PlatformTexture::POOL_DEFAULT_FLAG;
    t->texture->GetSurfaceLevel(0, &t->colourSurface);
    LockedRect lr;
    if (t->texture->LockRect(0, &lr, nullptr, 0) == kOk) {
      for (uint64_t y = 0; y < blockRows; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, data + 128 + y * rowBytes, rowBytes);
      t->texture->UnlockRect(0);
    }
  }
  if (desc) *desc = {int(w), int(h), 32, 1, code, 3, 4};
  return t;
}

}  // namespace

// Codes below 12 index the table; anything else passes through as a device format already. Code 11
// is the one RowBytes counts at 2 bytes a pixel.
uint32_t GR_PlatformTexture_D3DFormat(uint32_t code) {
  static const uint32_t kFormats[12] = {FMT_UNKNOWN, FMT_DXT1, FMT_DXT2, FMT_DXT3, FMT_DXT4, FMT_DXT5,
                                        FMT_A8R8G8B8, FMT_D32, FMT_D24S8, FMT_R16F, FMT_R32F, FMT_A4R4G4B4};
  return code < 12 ? kFormats[code] : code;
}

// A plain texture may come out larger than asked, 300 x 200 becoming 512 x 256, or smaller, since
// its sides stop at 4096. Read the real size from the record.
PlatformTexture* GR_PlatformTexture_Create(int w, int h, int levels, uint32_t flags, uint32_t formatCode) {
  IDevice* d = g_Graphics.device;
  bool target = flags & 1;
  const uint32_t targetUsage = USAGE_RENDERTARGET | ((flags & 2) ? USAGE_WINDOWORDER : 0);
  // Sides below 1 cannot be made; targets keep their exact size, which the packed size bounds.
  if (!d || w < 1 || h < 1 || (target && (w > kMaxTargetSide || h > kMaxTargetSide))) return nullptr;
  if (!target) {
    w = PowerOfTwoAtLeast(w);
    h = PowerOfTwoAtLeast(h);
  }
  uint32_t format = GR_PlatformTexture_D3DFormat(formatCode);
  // A target's pixels live only on the device: it is drawn to there and read back from there.
  PlatformTexture* t = NewRecord(w, h, levels, formatCode, !target);
  // Each creation step runs only if the one before it succeeded, so r holds the first failure and
  // the exit below frees whatever was made.
  HResult r;
  if (target) {
    uint32_t ms = g_Graphics.pendingMultiSample;
    r = d->CreateTexture(w, h, 1, targetUsage, format, POOL_DEFAULT, &t->texture);
    // Only a multisampled target needs a surface of its own, resolved into the texture when
    // sampled; any other draws straight into the texture's level, which saves a copy of the
    // whole target each time it is sampled (the screen every frame).
    if (r == kOk && ms != 0) r = d->CreateRenderTarget(w, h, format, ms, 0, false, &t->colourSurface);
    if (r == kOk)
      r = d->CreateDepthStencilSurface(w, h, g_Graphics.presentParams.autoDepthStencilFormat, ms, 0, true,
                                       &t->depthSurface);
  } else {
    r = d->CreateTexture(w, h, 1, 0, format, g_Graphics.plainD3D9 ? POOL_MANAGED : POOL_DEFAULT, &t->texture);
  }
  if (r != kOk) {
    Log("CreateTexture failed - %08x\n", uint32_t(r));
    GR_PlatformTexture_Free(t);
    return nullptr;
  }
  if (!t->colourSurface) t->texture->GetSurfaceLevel(0, &t->colourSurface);
  if (target || !g_Graphics.plainD3D9) t->flags |= PlatformTexture::POOL_DEFAULT_FLAG;
  else t->flags |= PlatformTexture::POOL_MANAGED_FLAG;
  return t;
}

// Fails for targets and static textures, which have no CPU copy. Pixels beside the image keep what
// the CPU copy held, zero at first, and are sent along with it.
bool GR_PlatformTexture_Upload(PlatformTexture* t, const void* pixels, int w, int h, int pitch) {
  if (!t || !t->cpuPixels || !pixels) return false;
  int bpp = t->formatCode == 11 ? 2 : 4;
  // An image larger than the texture (sides are capped) is clipped to it.
  int cw = std::min(w, t->Width()), ch = std::min(h, t->Height());
  for (int y = 0; y < ch; ++y)
    std::memcpy(t->cpuPixels + size_t(y) * t->RowBytes(), static_cast<const uint8_t*>(pixels) + size_t(y) * pitch,
                size_t(cw) * bpp);
  return SendLevel(t);
}

PlatformTexture* GR_PlatformTexture_CreateFromPixels(const uint32_t* pixels, int w, int h, ImageDescription* desc) {
  if (!g_Graphics.device || w < 1 || h < 1) return nullptr;
  if (desc) *desc = {PowerOfTwoAtLeast(w), PowerOfTwoAtLeast(h), 32, 0, 6, -1, 6};
  PlatformTexture* t = GR_PlatformTexture_Create(w, h, 1, 0, 6);
  if (t) GR_PlatformTexture_Upload(t, pixels, w, h, w * 4);
  return t;
}

// Chooses the reader by the first four bytes. RAW pixels are converted in place, so data must be
// writable and does not come back as it was.
PlatformTexture* GR_PlatformTexture_CreateFromMemory(void* data, uint32_t size, ImageDescription* desc,
                                                     uint32_t formatCode) {
  if (!g_Graphics.device || !data) return nullptr;
  auto* bytes = static_cast<uint8_t*>(data);
  if (size >= 4 && std::memcmp(bytes, "RAW ", 4) == 0) {
    if (size < 16) return nullptr;
    uint32_t w = Read32(bytes + 4), h = Read32(bytes + 8), kind = Read32(bytes + 12);
    if (kind > 1 || w == 0 || h == 0 || w > kMaxTargetSide || h > kMaxTargetSide) return nullptr;
    uint32_t bpp = kind == 0 ? 4 : 2;
    // The pixels must all be there.
    if (16 + uint64_t(w) * h * bpp > size) return nullptr;
    uint8_t* px = bytes + 16;
    if (kind == 0) {
      for (uint64_t i = 0; i < uint64_t(w) * h; ++i) std::swap(px[i * 4], px[i * 4 + 2]);
    } else {
      for (uint64_t i = 0; i < uint64_t(w) * h; ++i) {
        uint16_t v = uint16_t(px[i * 2] | px[i * 2 + 1] << 8);
        // Reverses the four 4-bit fields: 0x1234 becomes 0x4321.
        v = uint16_t((v & 0xF) << 12 | (v & 0xF0) << 4 | (v & 0xF00) >> 4 | (v & 0xF000) >> 12);
        px[i * 2] = uint8_t(v);
        px[i * 2 + 1] = uint8_t(v >> 8);
      }
    }
    uint32_t code = kind == 0 ? 6 : 11;
    if (desc) *desc = {int(w), int(h), kind == 0 ? 32 : 16, 0, code, -1, code};
    PlatformTexture* t = GR_PlatformTexture_Create(int(w), int(h), 1, 0, code);
    if (t) GR_PlatformTexture_Upload(t, px, int(w), int(h), int(w * bpp));
    return t;
  }
  if (size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0) return CreateFromDDS(bytes, size, desc);
  // Any other image file goes through the registered decoder; on failure the record exists
  // without a device texture, and draws of it show nothing.
  uint32_t* pixels = nullptr;
  int w = 0, h = 0;
  // After a failed decode the caller gets a 1 x 1 record, not null, so a null test alone does not
  // tell whether there is an image.
  if (!GR_DecodeImageFile(data, size, &pixels, &w, &h) || w < 1 || h < 1) {
    if (desc) *desc = {0, 0, 32, 0, formatCode, 3, 0};
    return NewRecord(1, 1, 1, formatCode);
  }
  PlatformTexture* t = GR_PlatformTexture_Create(w, h, 1, 0, 6);
  if (t) {
    GR_PlatformTexture_Upload(t, pixels, w, h, w * 4);
    // The record now reports the image's size while the device texture keeps its rounded one. This
    // must follow Upload, which takes row length, clipping and staging size from packedSize and
    // formatCode.
    t->packedSize = uint32_t(std::min(w, kMaxTargetSide) - 1) | uint32_t(std::min(h, kMaxTargetSide) - 1) << 13;
    t->formatCode = formatCode;
  }
  bool png = size >= 8 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
  if (desc) *desc = {w, h, 32, 1, formatCode, 3, png ? 3u : 0u};
  GR_FreeImageFile(pixels);
  return t;
}

// A size outside 1 to 4096 also frees the fill. A 280 x 200 page followed by one of 300 x 250
// keeps the same 512 x 256 staging area; a different rounded size starts afresh and drops a
// prepared texture too.
bool GR_PlatformTexture_BeginStatic(int w, int h, StaticTextureFill* fill) {
  if (w < 1 || h < 1 || w > kMaxTextureSide || h > kMaxTextureSide) {
    GR_PlatformTexture_CancelStatic(fill);
    return false;
  }
  const int tw = PowerOfTwoAtLeast(w), th = PowerOfTwoAtLeast(h);
  if (fill->rows && (fill->textureWidth != tw || fill->textureHeight != th)) GR_PlatformTexture_CancelStatic(fill);
  if (!fill->rows) {
    fill->rows = static_cast<uint8_t*>(MemoryManager::TryAllocate(size_t(tw) * size_t(th) * 4, __FILE__, __LINE__, false));
    if (!fill->rows) {
      if (Core_GeneralLog()) Core_GeneralLog()->Output("Failed CreateTexture on SystemMem\n");
      *fill = StaticTextureFill();
      return false;
    }
    fill->pitch = size_t(tw) * 4;
    fill->textureWidth = tw;
    fill->textureHeight = th;
  }
  // Only what lies beside the image is cleared: the image's own rows are all written.
  if (w < tw)
    for (int y = 0; y < h; ++y) std::memset(fill->rows + size_t(y) * fill->pitch + size_t(w) * 4, 0, size_t(tw - w) * 4);
  // For a 300 x 200 image in 512 x 256, the loop clears 848 bytes at the end of each image row and
  // this clears the 56 rows below.
  std::memset(fill->rows + size_t(h) * fill->pitch, 0, size_t(th - h) * fill->pitch);
  fill->width = w;
  fill->height = h;
  return true;
}

void GR_PlatformTexture_PrepareStatic(StaticTextureFill* fill) {
  IDevice* d = g_Graphics.device;
  if (!d || !fill->rows || fill->texture) return;
  if (d->CreateTexture(uint32_t(fill->textureWidth), uint32_t(fill->textureHeight), 1, USAGE_WINDOWORDER, FMT_A8R8G8B8, POOL_DEFAULT,
                       &fill->texture) != kOk)
    fill->texture = nullptr;  // End tries again and reports it
}

PlatformTexture* GR_PlatformTexture_EndStatic(StaticTextureFill* fill) {
  IDevice* d = g_Graphics.device;
  if (!fill->rows) return nullptr;
  PlatformTexture* t = nullptr;
  // The texture leaves the fill here, so a later Cancel cannot release what the record has come to
  // own.
  ITexture* texture = fill->texture;
  fill->texture = nullptr;
  const uint32_t tw = uint32_t(fill->textureWidth), th = uint32_t(fill->textureHeight);
  HResult r = texture ? kOk : d ? d->CreateTexture(tw, th, 1, USAGE_WINDOWORDER, FMT_A8R8G8B8, POOL_DEFAULT, &texture) : kErrInvalidCall;
  if (r == kOk) r = d->UploadTexture(texture, fill->rows, uint32_t(fill->pitch));
  if (r == kOk) {
    // The record has the image's size, as a page decoded from memory has.
    t = NewRecord(fill->width, fill->height, 1, 6, false);
    t->texture = texture;
    t->texture->GetSurfaceLevel(0, &t->colourSurface);
    t->flags |= PlatformTexture::POOL_DEFAULT_FLAG;
  } else {
    Log("CreateTexture failed - %08x\n", uint32_t(r));
    SafeRelease(texture);
  }
  return t;
}

void GR_PlatformTexture_CancelStatic(StaticTextureFill* fill) {
  SafeRelease(fill->texture);
  MemoryManager::Release(fill->rows);
  *fill = StaticTextureFill();
}

// Keeps the pointer, not a copy: the table must stay in memory for as long as CreateBuiltin may be
// called.
void GR_PlatformTexture_SetBuiltinTable(const void* table, uint32_t tableSize) {
  T().builtinTable = static_cast<const uint8_t*>(table);
  T().builtinSize = tableSize;
}

// The table is a count, then 8 bytes an image: size, and offset from the table's start. For index
// 2 these are at bytes 20 and 24, so 28 bytes must be there. The sums are 64-bit, so a large
// offset cannot wrap past the checks.
PlatformTexture* GR_PlatformTexture_CreateBuiltin(int index) {
  if (!T().builtinTable || T().builtinSize < 4 || index < 0) return nullptr;
  uint32_t count = Read32(T().builtinTable);
  if (uint32_t(index) >= count || 4 + (uint64_t(index) + 1) * 8 > T().builtinSize) return nullptr;
  uint32_t size = Read32(T().builtinTable + 4 + index * 8), offset = Read32(T().builtinTable + 8 + index * 8);
  if (uint64_t(offset) + size > T().builtinSize) return nullptr;
  // The decoders may convert in place; the table itself stays untouched.
  std::vector<uint8_t> copy(T().builtinTable + offset, T().builtinTable + offset + size);
  ImageDescription desc;
  return GR_PlatformTexture_CreateFromMemory(copy.data(), size, &desc, 0);
}

// Sends a part of the CPU copy that the caller has already changed. With no device texture, or a
// rectangle outside the image, there is nothing to send and the call succeeds.
bool GR_PlatformTexture_UpdateRegion(PlatformTexture* t, int x, int y, int w, int h) {
  if (!t || !t->cpuPixels) return false;
  if (!t->texture) return true;
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // Widened because x + w could overflow an int. With x = -10 and w = 30, columns 0 to 19 are
  // sent.
  int x1 = int(std::min<int64_t>(int64_t(x) + w, t->Width())), y1 = int(std::min<int64_t>(int64_t(y) + h, t->Height()));
  if (x1 <= x0 || y1 <= y0) return true;
  int bpp = t->formatCode == 11 ? 2 : 4;
  if (t->flags & PlatformTexture::POOL_MANAGED_FLAG) {
    Rect r{x0, y0, x1, y1};
    LockedRect lr;
    // Only the rectangle is locked, so lr.bits is its top left corner: device rows count from y0,
    // CPU rows from the top of the image.
    if (t->texture->LockRect(0, &lr, &r, 0) != kOk) return false;
    for (int row = y0; row < y1; ++row)
      std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(row - y0) * lr.pitch,
                  t->cpuPixels + size_t(row) * t->RowBytes() + size_t(x0) * bpp, size_t(x1 - x0) * bpp);
    t->texture->UnlockRect(0);
    return true;
  }
  return SendLevel(t);
}

// The flag is cleared even when there is nothing to copy, because a target without multisampling
// is drawn straight into its texture. A multisampled one is copied from its colour surface into
// level 0, which sampling reads.
void GR_PlatformTexture_ResolveTarget(PlatformTexture* t) {
  if (!t) return;
  t->flags &= ~PlatformTexture::DRAWN_SINCE_SAMPLED;
  if (!g_Graphics.device || !t->texture || !t->colourSurface || !t->colourSurface->MultiSample()) return;
  ISurface* level = nullptr;
  if (t->texture->GetSurfaceLevel(0, &level) != kOk) return;
  g_Graphics.device->StretchRect(t->colourSurface, nullptr, level, nullptr, TEXF_LINEAR);
  level->Release();
}

// Clears the batcher's and the stages' pointers first, so that neither goes on naming a released
// texture. Half-built records from a failed Create come through here as well.
void GR_PlatformTexture_Free(PlatformTexture* t) {
  if (!t) return;
  if (g_Batcher.texture == t) g_Batcher.texture = nullptr;
  for (auto& s : T().stageTextures)
    if (s == t->texture) s = nullptr;
  SafeRelease(t->colourSurface);
  SafeRelease(t->depthSurface);
  SafeRelease(t->texture);
  QV_FREE(t->cpuBlock);
  UnlinkRecord(t);
  delete t;
}

void GR_PlatformTexture_FlushHook(PlatformTexture*) {}

// Resolving comes before binding, so that sampling sees the latest drawing. textureChanges counts
// real changes only, though the device call is made each time.
void GR_D3D_SetTexture(int stage, PlatformTexture* t) {
  IDevice* d = g_Graphics.device;
  if (!d || stage < 0 || stage > 8) return;
  if (t && (t->flags & PlatformTexture::DRAWN_SINCE_SAMPLED)) GR_PlatformTexture_ResolveTarget(t);
  ITexture* tex = t ? t->texture : nullptr;
  if (T().stageTextures[stage] != tex) {
    T().stageTextures[stage] = tex;
    ++g_Graphics.textureChanges;
  }
  d->SetTexture(uint32_t(stage), tex);
}

bool GR_D3D_SetRenderTarget(int slot, PlatformTexture* t) {
  IDevice* d = g_Graphics.device;
  if (!d) return false;
  // Vertices already batched belong to the old target, so they are drawn before the switch.
  GR_D3D_Flush();
  if (slot < 0 || slot >= g_Graphics.renderTargetCount) return false;
  GR_D3D_ForgetTargetTransform();
  // Null unbinds an extra slot; slot 0 has to keep a surface.
  if (!t) return slot > 0 && d->SetRenderTarget(uint32_t(slot), nullptr) == kOk;
  if (!t->colourSurface) return false;
  HResult r = d->SetRenderTarget(uint32_t(slot), t->colourSurface);
  if (r == kOk && slot == 0) r = d->SetDepthStencilSurface(t->depthSurface);
  t->flags |= PlatformTexture::DRAWN_SINCE_SAMPLED;
  return r == kOk;
}

// Holds a reference to each saved surface until Pop or Discard releases it. At eight levels it
// stores nothing and returns false, and then the caller must not pop.
bool GR_D3D_PushRenderTargets() {
  IDevice* d = g_Graphics.device;
  if (!d || T().targetDepth >= 8) return false;
  RenderTargetLevel& level = T().targetStack[T().targetDepth];
  for (int i = 0; i < 4; ++i) {
    level.colour[i] = nullptr;
    if (i < g_Graphics.renderTargetCount) d->GetRenderTarget(uint32_t(i), &level.colour[i]);
  }
  level.depth = nullptr;
  d->GetDepthStencilSurface(&level.depth);
  ++T().targetDepth;
  return true;
}

bool GR_D3D_PopRenderTargets() {
  IDevice* d = g_Graphics.device;
  if (!d || T().targetDepth <= 0) return false;
  GR_D3D_Flush();
  GR_D3D_ForgetTargetTransform();
  RenderTargetLevel& level = T().targetStack[--T().targetDepth];
  bool ok = true;
  // A missing surface is skipped in slot 0, which cannot be unbound, while null in the other slots
  // is bound to clear them. After a failure the rest are no longer bound but still released.
  for (int i = 0; i < 4; ++i) {
    if (i < g_Graphics.renderTargetCount && ok && (level.colour[i] || i > 0))
      ok = d->SetRenderTarget(uint32_t(i), level.colour[i]) == kOk;
    SafeRelease(level.colour[i]);
  }
  if (ok) ok = d->SetDepthStencilSurface(level.depth) == kOk;
  SafeRelease(level.depth);
  return ok;
}

// Pop returns without lowering the depth when there is no device, so the loop would never end;
// emptying the stack first prevents that.
void GR_D3D_ResetRenderTargets() {
  // Without a device the stored surfaces are only released.
  if (!g_Graphics.device) GR_D3D_DiscardRenderTargets();
  while (T().targetDepth > 0) GR_D3D_PopRenderTargets();
}

// Empties the stack without binding anything (the game left surfaces bound at frame end).
void GR_D3D_DiscardRenderTargets() {
  while (T().targetDepth > 0) {
    RenderTargetLevel& level = T().targetStack[--T().targetDepth];
    for (auto& c : level.colour) SafeRelease(c);
    SafeRelease(level.depth);
  }
}

int GR_D3D_RenderTargetDepth() { return T().targetDepth; }
int GR_Texture_GetMaxSize() { return kMaxTextureSide; }
