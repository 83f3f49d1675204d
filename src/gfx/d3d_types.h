// Values and records of the device facade. The numbering follows the documented Direct3D 9
// values so that the drawing code reads the same as the interface it was designed against.
#pragma once

#include <cstdint>

namespace gfx {

using HResult = int32_t;
constexpr HResult kOk = 0;
// The error codes have their top bit set, so the casts make them negative as int32_t while kOk is
// 0; a test for a value below 0 tells failure from success.
constexpr HResult kErrDeviceLost = static_cast<HResult>(0x88760868u);
constexpr HResult kErrDeviceNotReset = static_cast<HResult>(0x88760869u);
constexpr HResult kErrInvalidCall = static_cast<HResult>(0x8876086Cu);
constexpr HResult kErrOutOfVideoMemory = static_cast<HResult>(0x8876017Cu);
constexpr HResult kErrOutOfMemory = static_cast<HResult>(0x8007000Eu);

// Render states (the device keeps 210 of them).
enum RenderState : uint32_t {
  RS_ZENABLE = 7,
  RS_FILLMODE = 8,
  RS_SHADEMODE = 9,
  RS_ZWRITEENABLE = 14,
  RS_ALPHATESTENABLE = 15,
  RS_LASTPIXEL = 16,
  RS_SRCBLEND = 19,
  RS_DESTBLEND = 20,
  RS_CULLMODE = 22,
  RS_ZFUNC = 23,
  RS_ALPHAREF = 24,
  RS_ALPHAFUNC = 25,
  RS_DITHERENABLE = 26,
  RS_ALPHABLENDENABLE = 27,
  RS_FOGENABLE = 28,
  RS_SPECULARENABLE = 29,
  RS_FOGCOLOR = 34,
  RS_FOGTABLEMODE = 35,
  // By Direct3D 9 convention the fog start, end and density travel as the bits of a float inside
  // the uint32_t state value, not as a converted number: 1.0f is 0x3F800000.
  RS_FOGSTART = 36,
  RS_FOGEND = 37,
  RS_FOGDENSITY = 38,
  RS_RANGEFOGENABLE = 48,
  RS_STENCILENABLE = 52,
  RS_STENCILFAIL = 53,
  RS_STENCILZFAIL = 54,
  RS_STENCILPASS = 55,
  RS_STENCILFUNC = 56,
  RS_STENCILREF = 57,
  RS_STENCILMASK = 58,
  RS_STENCILWRITEMASK = 59,
  RS_TEXTUREFACTOR = 60,
  RS_LIGHTING = 137,
  RS_AMBIENT = 139,
  RS_FOGVERTEXMODE = 140,
  RS_COLORVERTEX = 141,
  RS_NORMALIZENORMALS = 143,
  RS_DIFFUSEMATERIALSOURCE = 145,
  RS_SPECULARMATERIALSOURCE = 146,
  RS_AMBIENTMATERIALSOURCE = 147,
  RS_EMISSIVEMATERIALSOURCE = 148,
  RS_POINTSIZE = 154,
  RS_MULTISAMPLEANTIALIAS = 161,
  RS_COLORWRITEENABLE = 168,
  RS_BLENDOP = 171,
  RS_SCISSORTESTENABLE = 174,
  RS_BLENDFACTOR = 193,
  RS_SEPARATEALPHABLENDENABLE = 206,
  RS_SRCBLENDALPHA = 207,
  RS_DESTBLENDALPHA = 208,
  RS_BLENDOPALPHA = 209,
};
// One more than the highest state, RS_BLENDOPALPHA at 209, so a table of this size can be indexed
// by the state number itself; a larger state needs a larger count.
constexpr int kRenderStateCount = 210;

enum Blend : uint32_t {
  BLEND_ZERO = 1,
  BLEND_ONE = 2,
  BLEND_SRCCOLOR = 3,
  BLEND_INVSRCCOLOR = 4,
  BLEND_SRCALPHA = 5,
  BLEND_INVSRCALPHA = 6,
  BLEND_DESTALPHA = 7,
  BLEND_INVDESTALPHA = 8,
  BLEND_DESTCOLOR = 9,
  BLEND_INVDESTCOLOR = 10,
  BLEND_SRCALPHASAT = 11,
  BLEND_BOTHSRCALPHA = 12,
  BLEND_BOTHINVSRCALPHA = 13,
  BLEND_BLENDFACTOR = 14,
  BLEND_INVBLENDFACTOR = 15,
};

enum BlendOp : uint32_t { BLENDOP_ADD = 1, BLENDOP_SUBTRACT = 2, BLENDOP_REVSUBTRACT = 3, BLENDOP_MIN = 4, BLENDOP_MAX = 5 };

// Each value less 1 is a set of bits, 1 for less, 2 for equal and 4 for greater: CMP_GREATEREQUAL
// is 7, and 6 is 4 + 2. OpenGL's comparison constants run in the same order from GL_NEVER.
enum Cmp : uint32_t {
  CMP_NEVER = 1,
  CMP_LESS = 2,
  CMP_EQUAL = 3,
  CMP_LESSEQUAL = 4,
  CMP_GREATER = 5,
  CMP_NOTEQUAL = 6,
  CMP_GREATEREQUAL = 7,
  CMP_ALWAYS = 8,
};

// INCRSAT and DECRSAT stop at the ends of the stencil range, whereas INCR and DECR wrap round:
// with 8 stencil bits, 255 stays 255 under STENCILOP_INCRSAT and becomes 0 under STENCILOP_INCR.
enum StencilOp : uint32_t {
  STENCILOP_KEEP = 1,
  STENCILOP_ZERO = 2,
  STENCILOP_REPLACE = 3,
  STENCILOP_INCRSAT = 4,
  STENCILOP_DECRSAT = 5,
  STENCILOP_INVERT = 6,
  STENCILOP_INCR = 7,
  STENCILOP_DECR = 8,
};

// The value names the winding that is thrown away, not the one that is kept.
enum Cull : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum Fill : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum Shade : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2, SHADE_PHONG = 3 };
enum FogMode : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
enum MaterialSource : uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };

enum PrimitiveType : uint32_t {
  PT_POINTLIST = 1,
  PT_LINELIST = 2,
  PT_LINESTRIP = 3,
  PT_TRIANGLELIST = 4,
  PT_TRIANGLESTRIP = 5,
  PT_TRIANGLEFAN = 6,
};

enum SamplerState : uint32_t {
  SAMP_ADDRESSU = 1,
  SAMP_ADDRESSV = 2,
  SAMP_ADDRESSW = 3,
  SAMP_BORDERCOLOR = 4,
  SAMP_MAGFILTER = 5,
  SAMP_MINFILTER = 6,
  SAMP_MIPFILTER = 7,
};
// Room for the documented sampler states, numbered 1 to 13 and indexed by their number; slot 0
// matches no state.
constexpr int kSamplerStateCount = 14;
enum TextureFilter : uint32_t { TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2 };
enum TextureAddress : uint32_t { TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3, TADDRESS_BORDER = 4 };

enum TextureStageState : uint32_t {
  TSS_COLOROP = 1,
  TSS_COLORARG1 = 2,
  TSS_COLORARG2 = 3,
  TSS_ALPHAOP = 4,
  TSS_ALPHAARG1 = 5,
  TSS_ALPHAARG2 = 6,
};
constexpr int kTextureStageStateCount = 33;
enum TextureOp : uint32_t { TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4 };
enum TextureArg : uint32_t { TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2 };

enum TransformState : uint32_t { TS_VIEW = 2, TS_PROJECTION = 3, TS_WORLD = 256 };

enum ClearFlags : uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4 };

// Flags to be combined, except that the texture part is a count in bits 8 to 11: FVF_TEX1 is 1 <<
// 8, and two sets of coordinates would be 0x200. FvfStride reads the count that way.
enum Fvf : uint32_t {
  FVF_XYZ = 0x002,
  FVF_XYZRHW = 0x004,
  FVF_NORMAL = 0x010,
  FVF_DIFFUSE = 0x040,
  FVF_SPECULAR = 0x080,
  FVF_TEX1 = 0x100,
};

// The first character lands in the lowest byte, so FourCC('D', 'X', 'T', '1') is 0x31545844. Going
// through uint8_t first keeps a negative char from filling the upper bytes with ones, and widening
// before the shift keeps the last character out of a signed int's sign bit.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
enum Format : uint32_t {
  FMT_UNKNOWN = 0,
  FMT_A8R8G8B8 = 21,
  FMT_X8R8G8B8 = 22,
  FMT_R5G6B5 = 23,
  FMT_A4R4G4B4 = 26,
  FMT_D32 = 71,
  FMT_D24S8 = 75,
  FMT_D16 = 80,
  FMT_R16F = 111,
  FMT_R32F = 114,
  FMT_DXT1 = FourCC('D', 'X', 'T', '1'),
  FMT_DXT2 = FourCC('D', 'X', 'T', '2'),
  FMT_DXT3 = FourCC('D', 'X', 'T', '3'),
  FMT_DXT4 = FourCC('D', 'X', 'T', '4'),
  FMT_DXT5 = FourCC('D', 'X', 'T', '5'),
};

// Bytes of one 4 x 4 block of a block-compressed format; 0 for a format stored pixel by pixel.
constexpr uint32_t Format_BlockBytes(uint32_t format) {
  // A block covers 16 pixels, so DXT1 takes half a byte per pixel and the others one byte. A 64 x
  // 64 level is 16 x 16 blocks: 2048 bytes as DXT1, 4096 as DXT5.
  if (format == FMT_DXT1) return 8;
  return format == FMT_DXT2 || format == FMT_DXT3 || format == FMT_DXT4 || format == FMT_DXT5 ? 16 : 0;
}

enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2 };
// USAGE_WINDOWORDER is this runner's own: a texture stored in the window's byte order (BGRA),
// for the screen (copied to the window every frame) and the texture pages (sent as decoded).
enum Usage : uint32_t {
  USAGE_RENDERTARGET = 0x1,
  USAGE_DEPTHSTENCIL = 0x2,
  USAGE_WRITEONLY = 0x8,
  USAGE_DYNAMIC = 0x200,
  USAGE_WINDOWORDER = 0x10000,
};
enum LockFlags : uint32_t { LOCK_READONLY = 0x10, LOCK_NOOVERWRITE = 0x1000, LOCK_DISCARD = 0x2000, LOCK_NO_DIRTY_UPDATE = 0x8000 };
enum SwapEffect : uint32_t { SWAPEFFECT_DISCARD = 1, SWAPEFFECT_FLIP = 2, SWAPEFFECT_COPY = 3 };
enum PresentInterval : uint32_t { PRESENT_INTERVAL_DEFAULT = 0, PRESENT_INTERVAL_ONE = 1, PRESENT_INTERVAL_IMMEDIATE = 0x80000000u };
enum RasterCaps : uint32_t { PRASTERCAPS_FOGVERTEX = 0x80, PRASTERCAPS_FOGTABLE = 0x100 };
enum LightType : uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };

// Row-vector matrix: a point p maps to p * M, translation in _41.._43.
struct Matrix {
  // Indexed [row][column] from 0, so the translation _41.._43 is m[3][0] to m[3][2].
  float m[4][4];
  static Matrix Identity() {
    Matrix r{};
    r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1.0f;
    return r;
  }
};

struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0.0f, maxZ = 1.0f;
};

struct Rect {
  int32_t left, top, right, bottom;
};

struct LockedRect {
  // Bytes from one row to the next, which can exceed the width times the pixel size; step from row
  // to row by this, on a byte pointer.
  int32_t pitch = 0;
  void* bits = nullptr;
};

struct ColourValue {
  float r, g, b, a;
};
struct Vector3 {
  float x, y, z;
};

struct Light {
  uint32_t type = LIGHT_DIRECTIONAL;
  ColourValue diffuse{}, specular{}, ambient{};
  Vector3 position{}, direction{};
  float range = 0, falloff = 0, attenuation0 = 0, attenuation1 = 0, attenuation2 = 0, theta = 0, phi = 0;
};

struct Material {
  ColourValue diffuse{}, ambient{}, specular{}, emissive{};
  float power = 0;
};

struct Caps {
  uint32_t rasterCaps = 0;
  uint32_t numSimultaneousRTs = 1;
  uint32_t vertexShaderVersion = 0;  // (major << 8) | minor
  uint32_t pixelShaderVersion = 0;
  uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
  uint32_t maxActiveLights = 8;
};

struct PresentParameters {
  uint32_t backBufferWidth = 0, backBufferHeight = 0;
  uint32_t backBufferFormat = FMT_A8R8G8B8;
  uint32_t backBufferCount = 1;
  uint32_t multiSampleType = 0, multiSampleQuality = 0;
  uint32_t swapEffect = SWAPEFFECT_COPY;
  bool windowed = true;
  bool enableAutoDepthStencil = true;
  uint32_t autoDepthStencilFormat = FMT_D24S8;
  uint32_t flags = 0;
  uint32_t fullScreenRefreshRate = 0;
  uint32_t presentationInterval = PRESENT_INTERVAL_DEFAULT;
};

// One element of a vertex declaration (stream, byte offset, data type, method, usage and its
// index); a declaration's list ends with DeclEnd().
enum DeclType : uint8_t {
  DECLTYPE_FLOAT1 = 0,
  DECLTYPE_FLOAT2 = 1,
  DECLTYPE_FLOAT3 = 2,
  DECLTYPE_FLOAT4 = 3,
  DECLTYPE_D3DCOLOR = 4,
  DECLTYPE_UBYTE4 = 5,
  DECLTYPE_UNUSED = 17,
};
enum DeclUsage : uint8_t {
  DECLUSAGE_POSITION = 0,
  DECLUSAGE_BLENDWEIGHT = 1,
  DECLUSAGE_BLENDINDICES = 2,
  DECLUSAGE_NORMAL = 3,
  DECLUSAGE_PSIZE = 4,
  DECLUSAGE_TEXCOORD = 5,
  DECLUSAGE_TANGENT = 6,
  DECLUSAGE_BINORMAL = 7,
  DECLUSAGE_TESSFACTOR = 8,
  DECLUSAGE_POSITIONT = 9,
  DECLUSAGE_COLOR = 10,
  DECLUSAGE_FOG = 11,
  DECLUSAGE_DEPTH = 12,
  DECLUSAGE_SAMPLE = 13,
};
// As it starts out, an element is neither the end marker nor usable: stream 0 is not 0xFF, and
// DECLTYPE_UNUSED has size 0, for which MakeVertexDeclaration refuses the whole list. Set at least
// the type.
struct VertexElement {
  uint16_t stream = 0;
  uint16_t offset = 0;
  uint8_t type = DECLTYPE_UNUSED;
  uint8_t method = 0;
  uint8_t usage = 0;
  uint8_t usageIndex = 0;
};
constexpr VertexElement DeclEnd() { return VertexElement{0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0}; }
// Only the stream is compared, so 0xFF there ends a list whatever the other fields hold. Every
// list needs the marker, because MakeVertexDeclaration is given no length.
constexpr bool IsDeclEnd(const VertexElement& e) { return e.stream == 0xFF; }
// Bytes of one element of a declaration type; 0 for an unknown type.
constexpr uint32_t DeclTypeSize(uint32_t type) {
  // Summing these gives the offsets of a packed vertex: a FLOAT3 position at 0, a D3DCOLOR at 12
  // and a FLOAT2 texture coordinate at 16 make 24 bytes. The 0 for other types is what gets an
  // element refused, so a new DeclType needs a case here too.
  switch (type) {
    case DECLTYPE_FLOAT1: return 4;
    case DECLTYPE_FLOAT2: return 8;
    case DECLTYPE_FLOAT3: return 12;
    case DECLTYPE_FLOAT4: return 16;
    case DECLTYPE_D3DCOLOR:
    case DECLTYPE_UBYTE4: return 4;
    default: return 0;
  }
}

// Adapter description as the device reports it.
struct AdapterIdentifier {
  char description[512] = {};
  char deviceName[512] = {};
};

}  // namespace gfx
