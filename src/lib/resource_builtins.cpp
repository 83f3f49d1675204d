// The resource built-ins. Conventions of the whole family: index, count and coordinate
// arguments round to the nearest integer (halves to even); flags are true from 0.5; getters of a
// missing resource answer -1 and names "<undefined>"; errors are non-fatal run-time reports.
#include "core/builtin_result.h"
#include "core/registration_table.h"
#include "lib/lib_hook_fields.h"
#include "lib/resource_builtins.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "data/background.h"
#include "data/path.h"
#include "data/resource_table.h"
#include "data/sprite.h"
#include "data/texture_pages.h"
#include "gfx/bitmap.h"
#include "gfx/pixel_readback.h"
#include "gfx/surfaces.h"
#include "gfx/texture_table.h"
#include "lib/resource_builtins_common.h"
#include "lib/resource_url_loads.h"
#include "script/script_table.h"

namespace resource_builtins {

// The one set of hooks behind all the built-ins here, built empty on first use.
// ResourceBuiltins_SetHooks fills it, and the table helpers, MarkDirty and Resource_Resolve read
// it at each call, so a later registration takes effect at once. Until then its function pointers
// are null, so they are tested before they are called.
ResourceBuiltinHooks& Hooks() {
  static ResourceBuiltinHooks hooks;
  return hooks;
}

// An argument past argc reads as 0, so a call with too few arguments gives Int 0 and Flag false
// rather than reading beyond the array.
double Real(int argc, const ScriptValue* args, int i) { return i < argc ? args[i].real : 0.0; }
// Rounds rather than truncates: 2.6 selects index 3, and by the halves-to-even rule 2.5 selects 2
// while 3.5 selects 4.
int32_t Int(int argc, const ScriptValue* args, int i) { return qv::RoundToInt32(Real(argc, args, i)); }
bool Flag(int argc, const ScriptValue* args, int i) { return Real(argc, args, i) >= 0.5; }
// Null stands for both a missing argument and one that is not a string. The savers treat null like
// an empty name, and the loaders hand it on as it is.
const char* Text(int argc, const ScriptValue* args, int i) {
  return i < argc && ScriptValue_Kind(args[i]) == VALUE_STRING ? ScriptValue_Text(args[i]) : nullptr;
}
// Returns void so that a routine, itself void, can report and leave in one statement with `return
// Fail(...)`. Whatever the routine has put in its result by then is what the script receives.
void Fail(const char* message) { Error_ReportRuntime(message, false); }
// An unregistered table answers false for every index, the same as a table without that resource.
bool TableExists(const ResourceTableHooks& t, int32_t index) { return t.exists != nullptr && t.exists(index); }
const char* TableName(const ResourceTableHooks& t, int32_t index) {
  return t.name != nullptr ? t.name(index) : kUndefinedResourceName;
}
// Without a registered finder this is -1, which lets Resource_Resolve pass on to its next table.
int32_t TableFind(const ResourceTableHooks& t, const char* name) { return t.find != nullptr ? t.find(name) : -1; }

}  // namespace resource_builtins

using namespace resource_builtins;

namespace {

// Gives the built-ins the one signature their table rows need. The bodies rely on these parameter
// names, and so do Real, Int, Flag and Text calls inside the getter macros.
#define ROUTINE(fn) void fn(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args)

// ---- sprites ----------------------------------------------------------------------------------

CSprite* SpriteArg(int argc, ScriptValue* args, int i = 0) { return Sprite_Exists(Int(argc, args, i)) ? Sprite_Data(Int(argc, args, i)) : nullptr; }

// Called after an edit that can change a sprite's collision box, with the sprite's index rather
// than its pointer. Without the hook it does nothing, and the edit itself still stands.
void MarkDirty(int32_t sprite) {
  if (Hooks().markSpriteInstancesDirty != nullptr) Hooks().markSpriteInstancesDirty(sprite);
}

ROUTINE(F_SpriteName) { SetText(result, Sprite_Name(Int(argc, args, 0))); }
ROUTINE(F_SpriteExists) { result = ScriptValue_Real(Sprite_Exists(Int(argc, args, 0)) ? 1 : 0); }

// The -1 is stored first and overwritten only when the sprite exists, so a missing sprite needs no
// branch of its own. The expression must refer to the sprite as `s`, the name declared inside the
// macro.
#define SPRITE_GETTER(fn, expr)                        \
  ROUTINE(fn) {                                        \
    result = ScriptValue_Real(-1);                     \
    if (const CSprite* s = SpriteArg(argc, args)) result.real = (expr); \
  }
SPRITE_GETTER(F_SpriteGetNumber, s->frameCount)
SPRITE_GETTER(F_SpriteGetWidth, s->width)
SPRITE_GETTER(F_SpriteGetHeight, s->height)
SPRITE_GETTER(F_SpriteGetTransparent, s->transparent)
SPRITE_GETTER(F_SpriteGetSmooth, s->smooth)
SPRITE_GETTER(F_SpriteGetPreload, s->preload)
SPRITE_GETTER(F_SpriteGetXOffset, s->xOrigin)
SPRITE_GETTER(F_SpriteGetYOffset, s->yOrigin)
SPRITE_GETTER(F_SpriteGetBboxMode, s->bboxMode)
SPRITE_GETTER(F_SpriteGetBboxLeft, s->bbox.left)
SPRITE_GETTER(F_SpriteGetBboxRight, s->bbox.right)
SPRITE_GETTER(F_SpriteGetBboxTop, s->bbox.top)
SPRITE_GETTER(F_SpriteGetBboxBottom, s->bbox.bottom)
SPRITE_GETTER(F_SpriteGetPrecise, s->precise)

ROUTINE(F_SpriteCollisionMask) {
  CSprite* s = SpriteArg(argc, args);
  // The setters below ignore a missing sprite silently; this routine reports it.
  if (s == nullptr) return Fail("Trying to set the collision mask of a non-existing sprite.");
  // No argument carries the precise setting, so it is switched on for every call before the mask
  // is built.
  s->SetPrecise(true);
  SpriteBox box{Int(argc, args, 3), Int(argc, args, 4), Int(argc, args, 5), Int(argc, args, 6)};
  // Compares with > 0.5, so exactly 0.5 counts as false here, while Flag takes 0.5 as true.
  s->CollisionMask(Real(argc, args, 1) > 0.5, Int(argc, args, 2), box, Int(argc, args, 7), Int(argc, args, 8));
}

// Serves the cache-size names and sprite_get_tpe: they stay callable, read none of their arguments
// and answer 0.
ROUTINE(F_ReturnZero) { result = ScriptValue_Real(0); }

// Shared by the four add and replace forms that take another sprite or background. It writes to
// the log instead of raising a run-time error, so the script goes on with -1.
ROUTINE(F_Unsupported) {
  Core_GeneralLog()->Output("unsupported function");
  result = ScriptValue_Real(-1);
}

ROUTINE(F_SpriteSetOffset) {
  if (CSprite* s = SpriteArg(argc, args)) {
    // The origin changes first and the instances are marked afterwards, so a box recomputed
    // because of the mark is based on the new origin. The other setters that call MarkDirty keep
    // the same order.
    s->SetOrigin(Int(argc, args, 1), Int(argc, args, 2));
    MarkDirty(Int(argc, args, 0));
  }
}

ROUTINE(F_SpriteSetBboxMode) {
  if (CSprite* s = SpriteArg(argc, args)) {
    s->SetBboxMode(Int(argc, args, 1));
    MarkDirty(Int(argc, args, 0));
  }
}

ROUTINE(F_SpriteSetBbox) {
  if (CSprite* s = SpriteArg(argc, args)) {
    // The four box values go through ClipBox instead of being stored straight into the sprite's
    // box.
    s->ClipBox(Int(argc, args, 1), Int(argc, args, 2), Int(argc, args, 3), Int(argc, args, 4));
    MarkDirty(Int(argc, args, 0));
  }
}

ROUTINE(F_SpriteSetPrecise) {
  if (CSprite* s = SpriteArg(argc, args)) {
    s->SetPrecise(Flag(argc, args, 1));
    MarkDirty(Int(argc, args, 0));
  }
}

ROUTINE(F_SpriteSetAlphaFromSprite) {
  CSprite* to = SpriteArg(argc, args, 0);
  const CSprite* from = SpriteArg(argc, args, 1);
  // Both sprites must exist; if either is missing, nothing changes and nothing is reported.
  if (to != nullptr && from != nullptr) to->SetAlphaFromSprite(*from);
}

ROUTINE(F_SpriteAdd) {
  const char* name = Text(argc, args, 0);
  // Collects the load settings once, so that the immediate add and a later download work from the
  // same values. `precise` keeps the default of the struct, as sprite_add has no argument for it.
  SpriteUrlLoad how;
  how.frames = Int(argc, args, 1);
  how.removeBackground = Flag(argc, args, 2);
  how.smooth = Real(argc, args, 3) > 0.5;
  how.xOrigin = Int(argc, args, 4);
  how.yOrigin = Int(argc, args, 5);
  const int32_t index = Sprite_Add(name, how.frames, how.precise, how.removeBackground, how.smooth, how.xOrigin, how.yOrigin);
  // A download needs a slot to deliver into, so it starts only when the add gave a valid index.
  // The script gets that index straight away, before the picture has arrived.
  if (index >= 0 && ResourceImage_IsUrl(name)) ResourceUrl_LoadSprite(index, name, how);
  result = ScriptValue_Real(index);
}

// ---- screen and surface captures --------------------------------------------------------------

// The pixels of a capture (rows of B, G, R, A bytes), the bitmap freed; false without one.
bool TakeCapture(TBitmap* bitmap, ResourceImage* out) {
  // This function owns the bitmap it is handed and frees it on every path where there is one, so
  // callers must not use the pointer afterwards.
  if (bitmap == nullptr) return false;
  const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
  uint8_t* row = nullptr;
  int stride = 0;
  // Locks only a bitmap that has a positive size and pixel format 7. In any other case base stays
  // null, `out` is left untouched and the answer is false, but the bitmap is still freed below.
  uint8_t* base = w > 0 && h > 0 && bitmap->GetPixelFormat() == 7 ? bitmap->Lock(0, &row, &stride) : nullptr;
  if (base != nullptr) {
    out->width = w;
    out->height = h;
    // One element is a whole 4-byte pixel, so the size is w * h and not w * h * 4.
    out->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Copies row by row because the locked rows lie `stride` bytes apart while the image is
    // packed. With w = 3 a row is 12 bytes; at a stride of 16, row 2 is read from byte 32 and
    // written from pixel 6.
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(&out->pixels[static_cast<size_t>(y) * static_cast<size_t>(w)], base + static_cast<size_t>(y) * static_cast<size_t>(stride),
                  static_cast<size_t>(w) * 4);
    // Must come before the delete, while the bitmap still exists to be unlocked.
    bitmap->Unlock(base);
  }
  delete bitmap;
  // base no longer points at usable pixels here; it is only compared with null to tell whether the
  // copy took place.
  return base != nullptr;
}

// The screen rectangle of arguments first..first+3, or the surface's when `surface` is >= 0.
bool Capture(int argc, ScriptValue* args, int first, int32_t surface, ResourceImage* out) {
  const int32_t x = Int(argc, args, first), y = Int(argc, args, first + 1);
  const int32_t w = Int(argc, args, first + 2), h = Int(argc, args, first + 3);
  // A negative surface selects the screen. Callers using a surface test that it exists before they
  // come here. TakeCapture takes over the bitmap and also handles a null one.
  return TakeCapture(surface >= 0 ? GR_Surface_ReadToBitmap(surface, x, y, w, h) : GR_ReadScreenToBitmap(x, y, w, h), out);
}

// sprite_create_from_screen (x, y, w, h, removeback, smooth, xorig, yorig) and the surface form
// with the surface id first: the new sprite is the result even when nothing could be read.
void CreateSpriteFromCapture(ScriptValue& result, int argc, ScriptValue* args, bool fromSurface) {
  const int32_t index = Sprite_CreateEmpty();
  // Set before anything can fail, so the early returns below still hand the script the new, empty
  // sprite.
  result = ScriptValue_Real(index);
  // The surface id shifts every later argument by one. removeback, for example, is argument 4 in
  // the screen form and 5 in the surface form, and yorig is 7 or 8.
  const int first = fromSurface ? 1 : 0;
  const int32_t surface = fromSurface ? Int(argc, args, 0) : -1;
  ResourceImage image;
  if (fromSurface && !GR_Surface_Exists(surface)) return;
  if (!Capture(argc, args, first, surface, &image)) return;
  const bool removeBackground = Real(argc, args, first + 4) > 0.5;
  CSprite* s = Sprite_Data(index);
  // The captured pixels are moved in as a single frame, so `image` must not be used after this
  // call.
  s->LoadFromImage(std::move(image), 1, true, removeBackground, Real(argc, args, first + 5) > 0.5,
                   Int(argc, args, first + 6), Int(argc, args, first + 7), !removeBackground);
  // Screen captures are marked as preloaded and surface captures are not; sprite_get_preload
  // reports this value.
  s->preload = !fromSurface;
}

ROUTINE(F_SpriteCreateFromScreen) { CreateSpriteFromCapture(result, argc, args, false); }
ROUTINE(F_SpriteCreateFromSurface) { CreateSpriteFromCapture(result, argc, args, true); }

// sprite_add_from_screen (ind, x, y, w, h, removeback, smooth) and sprite_add_from_surface (ind,
// id, x, y, w, h, removeback, smooth): one more frame, resized to the sprite's size. Sprites that
// show game-data pictures own no images to add to.
void AddCaptureFrame(int argc, ScriptValue* args, bool fromSurface) {
  CSprite* s = SpriteArg(argc, args);
  if (s == nullptr) return Fail("Trying to add to non-existing sprite.");
  // The sprite index comes first, and in the surface form the surface id second. So x is argument
  // 1 or 2, and removeback, at first + 4, is argument 5 or 6.
  const int first = fromSurface ? 2 : 1;
  const int32_t surface = fromSurface ? Int(argc, args, 1) : -1;
  ResourceImage image;
  // The surface test stands first in the condition, so no read is tried on a surface that does not
  // exist. When nothing was read the sprite keeps its frames and no error is raised.
  if ((fromSurface && !GR_Surface_Exists(surface)) || !Capture(argc, args, first, surface, &image)) return;
  const bool removeBackground = Real(argc, args, first + 4) > 0.5;
  // A temporary sprite outside the sprite table: it turns the capture into a frame for Merge and
  // is destroyed on return. It needs no origin of its own, hence the two zeros below.
  CSprite frame;
  if (!frame.LoadFromImage(std::move(image), 1, false, removeBackground, Real(argc, args, first + 5) > 0.5, 0, 0,
                           !removeBackground))
    return;
  // Merge reports through these whether each side owned images. They are not looked at here, while
  // sprite_merge turns them into error messages.
  bool destinationOk = false, sourceOk = false;
  s->Merge(frame, &destinationOk, &sourceOk);
}

ROUTINE(F_SpriteAddFromScreen) { AddCaptureFrame(argc, args, false); }
ROUTINE(F_SpriteAddFromSurface) { AddCaptureFrame(argc, args, true); }

ROUTINE(F_SpriteReplace) {
  result = ScriptValue_Real(0);
  // Count and types are checked strictly here, so the reads below find all seven arguments. A
  // failed check leaves the 0 set above as the answer and the sprite as it was.
  if (argc != 7) return Fail("sprite_replace: illegal argument count");
  // Only argument 1, the file name, must be a string; the other six must be reals.
  for (int i = 0; i < 7; ++i)
    if (ScriptValue_Kind(args[i]) != (i == 1 ? VALUE_STRING : VALUE_REAL))
      return Fail("sprite_replace: illegal argument type");
  if (SpriteArg(argc, args) == nullptr) return Fail("Trying to replace non-existing sprite.");
  SpriteUrlLoad how;
  how.frames = Int(argc, args, 2);
  // Fixed to true, since no argument carries it; it applies to the immediate replace and to a
  // download alike.
  how.precise = true;
  how.removeBackground = Real(argc, args, 3) > 0.5;
  how.smooth = Real(argc, args, 4) > 0.5;
  how.xOrigin = Int(argc, args, 5);
  how.yOrigin = Int(argc, args, 6);
  const int32_t index = Int(argc, args, 0);
  const char* name = Text(argc, args, 1);
  result.real = Sprite_Replace(index, name, how.frames, how.precise, how.removeBackground, how.smooth, how.xOrigin,
                               how.yOrigin)
                    ? 1
                    : 0;
  // A URL answers 0 now; the image comes with the download.
  if (ResourceImage_IsUrl(name)) ResourceUrl_LoadSprite(index, name, how);
}

// ---- images for the savers -------------------------------------------------------------------

// A sprite's frame as pixels: its own image, or what its texture-page entry shows.
bool SpriteFrameImage(const CSprite& s, int32_t frame, ResourceImage* out) {
  // A sprite without frames has nothing that FrameIndex could map the request to, so it fails
  // before that call.
  if (s.frameCount <= 0) return false;
  frame = s.FrameIndex(frame);
  // bitmaps can hold fewer entries than frameCount, or empty ones, so both are tested before the
  // sprite's own image is used. Otherwise the frame is read back from its texture page at the
  // sprite's size.
  if (static_cast<size_t>(frame) < s.bitmaps.size() && !s.bitmaps[static_cast<size_t>(frame)].Empty()) {
    *out = s.bitmaps[static_cast<size_t>(frame)];
    return true;
  }
  return TexturePages_ReadEntryImage(s.FrameEntry(frame), s.width, s.height, out);
}

bool BackgroundImage(const CBackground& b, ResourceImage* out) {
  // The background's own picture wins and is copied, so the caller may alter the result freely.
  // Without one, the pixels are read back from the texture page.
  if (!b.bitmap.Empty()) {
    *out = b.bitmap;
    return true;
  }
  return TexturePages_ReadEntryImage(b.Entry(), b.width, b.height, out);
}

// Image words (B, G, R, A bytes) to the PNG writer's R, G, B, A rows.
bool SavePng(const char* name, ResourceImage image) {
  // The image is taken by value because the channels are swapped in place. Callers move theirs in,
  // which avoids a second copy of the pixels.
  auto* bytes = reinterpret_cast<uint8_t*>(image.pixels.data());
  // Exchanges the first and third byte of each pixel: bytes 10, 20, 30, 255 become 30, 20, 10,
  // 255. Green and alpha stay where they are.
  Pixels_SwapRedBlue(bytes, image.width, image.height);
  return write_png_file(name, bytes, image.width, image.height);
}

ROUTINE(F_SpriteSaveStrip) {
  const CSprite* s = SpriteArg(argc, args);
  if (s == nullptr) return Fail("Trying to save non-existing sprite bitmap.");
  const char* name = Text(argc, args, 1);
  if (name == nullptr || *name == '\0') return Fail("Trying to save sprite bitmap to empty image file name.");
  // No frames means no strip: the routine leaves quietly and writes no file.
  if (s->frameCount <= 0) return;
  ResourceImage strip;
  // The frames stand side by side in one row: 4 frames of 32 x 16 give a strip of 128 x 16.
  strip.width = s->frameCount * s->width;
  strip.height = s->height;
  // Starts as opaque black, which remains visible wherever a frame is smaller than its cell.
  strip.pixels.assign(static_cast<size_t>(strip.width) * static_cast<size_t>(strip.height), 0xFF000000u);
  for (int32_t i = 0; i < s->frameCount; ++i) {
    ResourceImage frame;
    // One unreadable frame gives up the whole strip. The file is written only after the loop, so
    // no partial strip is saved.
    if (!SpriteFrameImage(*s, i, &frame)) {
      Core_GeneralLog()->Output("sprite_save_strip() failed - Missing bitmap data\n");
      return;
    }
    // Limits the copy to what the frame and its cell share. A larger frame is cut at the right and
    // bottom and cannot run into the next cell; a smaller one sits at the top left.
    const int32_t w = std::min(frame.width, s->width), h = std::min(frame.height, s->height);
    // The target is row y of the strip plus i whole cells. With 4 frames 32 wide, row 1 of frame 2
    // starts at pixel 1 * 128 + 2 * 32 = 192.
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(&strip.pixels[static_cast<size_t>(y) * static_cast<size_t>(strip.width) + static_cast<size_t>(i) * static_cast<size_t>(s->width)],
                  &frame.pixels[static_cast<size_t>(y) * static_cast<size_t>(frame.width)], static_cast<size_t>(w) * 4);
  }
  SavePng(name, std::move(strip));
}

ROUTINE(F_SpriteSave) {
  const CSprite* s = SpriteArg(argc, args);
  if (s == nullptr) return Fail("Trying to save non-existing sprite bitmap.");
  // The file name is argument 2 here, since argument 1 is the frame; the strip saver has it as
  // argument 1.
  const char* name = Text(argc, args, 2);
  if (name == nullptr || *name == '\0') return Fail("Trying to save sprite bitmap to empty image file name.");
  ResourceImage frame;
  // The frame number goes through the sprite's FrameIndex inside this call, so it is not
  // range-checked here.
  if (!SpriteFrameImage(*s, Int(argc, args, 1), &frame)) {
    Core_GeneralLog()->Output("sprite_save() failed - no bitmap data available\n");
    return;
  }
  SavePng(name, std::move(frame));
}

ROUTINE(F_SpriteDelete) {
  // The answer is 0 unless the delete below succeeds; the error path returns with it unchanged.
  result = ScriptValue_Real(0);
  if (!Sprite_Exists(Int(argc, args, 0))) return Fail("Trying to delete non-existing sprite.");
  result.real = Sprite_Delete(Int(argc, args, 0)) ? 1 : 0;
}

ROUTINE(F_SpriteDuplicate) {
  result = ScriptValue_Real(0);
  if (!Sprite_Exists(Int(argc, args, 0))) return Fail("Trying to duplicate non-existing sprite.");
  result.real = Sprite_Duplicate(Int(argc, args, 0));
}

ROUTINE(F_SpriteAssign) {
  // There is no existence test beforehand: any failure Sprite_Assign reports gives the same single
  // message.
  if (!Sprite_Assign(Int(argc, args, 0), Int(argc, args, 1))) Fail("Error assigning a sprite.");
}

ROUTINE(F_SpriteMerge) {
  // Both pointers are tested before the merge, which dereferences the two of them.
  if (SpriteArg(argc, args, 0) == nullptr) return Fail("Trying to merge to non-existing sprite.");
  if (SpriteArg(argc, args, 1) == nullptr) return Fail("Trying to merge from non-existing sprite.");
  // Both must own images; game-data sprites show their texture pages instead.
  bool destinationOk = false, sourceOk = false;
  SpriteArg(argc, args, 0)->Merge(*SpriteArg(argc, args, 1), &destinationOk, &sourceOk);
  // The two flags are tested separately, so a single call can report both sprites.
  if (!destinationOk) Fail("sprite_merge() requires the destination sprite to have been duplicated");
  if (!sourceOk) Fail("sprite_merge() requires the source sprite to have been duplicated");
}

// ---- backgrounds ------------------------------------------------------------------------------

CBackground* BackgroundArg(int argc, ScriptValue* args, int i = 0) {
  // Null for a missing background, so callers need only one test for both existence and data.
  return Background_Exists(Int(argc, args, i)) ? Background_Data(Int(argc, args, i)) : nullptr;
}

ROUTINE(F_BackgroundName) { SetText(result, Background_Name(Int(argc, args, 0))); }
ROUTINE(F_BackgroundExists) { result = ScriptValue_Real(Background_Exists(Int(argc, args, 0)) ? 1 : 0); }

// Works like the sprite getter macro: -1 unless the background exists, with the expression naming
// it `b`.
#define BACKGROUND_GETTER(fn, expr)                                            \
  ROUTINE(fn) {                                                                \
    result = ScriptValue_Real(-1);                                             \
    if (const CBackground* b = BackgroundArg(argc, args)) result.real = (expr); \
  }
BACKGROUND_GETTER(F_BackgroundGetWidth, b->width)
BACKGROUND_GETTER(F_BackgroundGetHeight, b->height)
BACKGROUND_GETTER(F_BackgroundGetTransparent, b->transparent)
BACKGROUND_GETTER(F_BackgroundGetSmooth, b->smooth)
BACKGROUND_GETTER(F_BackgroundGetPreload, b->preload)

ROUTINE(F_BackgroundSetAlphaFromBackground) {
  CBackground* to = BackgroundArg(argc, args, 0);
  const CBackground* from = BackgroundArg(argc, args, 1);
  // Does nothing, without a report, unless both backgrounds exist.
  if (to != nullptr && from != nullptr) to->SetAlphaFromBackground(*from);
}

ROUTINE(F_BackgroundCreateColour) {
  // Creates the slot first and then fills it, so the result is the new index whatever the fill
  // does.
  const int32_t index = Background_CreateEmpty();
  result = ScriptValue_Real(index);
  // Colours are truncated, not rounded like the sizes: 255.7 gives 255 here, where Int would give
  // 256.
  Background_Data(index)->CreateColour(Int(argc, args, 0), Int(argc, args, 1),
                                       qv::TruncToUint32Wrap(Real(argc, args, 2)), true);
}

// background_create_from_screen (x, y, w, h, removeback, smooth) and the surface form with the
// surface id first: not preloaded; the new background is the result even when nothing was read.
void CreateBackgroundFromCapture(ScriptValue& result, int argc, ScriptValue* args, bool fromSurface) {
  const int32_t index = Background_CreateEmpty();
  result = ScriptValue_Real(index);
  // Shifts the arguments as in the sprite version: removeback is argument 4 for the screen and 5
  // for a surface, smooth is 5 or 6. There are no origin arguments.
  const int first = fromSurface ? 1 : 0;
  const int32_t surface = fromSurface ? Int(argc, args, 0) : -1;
  ResourceImage image;
  if ((fromSurface && !GR_Surface_Exists(surface)) || !Capture(argc, args, first, surface, &image)) return;
  const bool removeBackground = Real(argc, args, first + 4) > 0.5;
  Background_Data(index)->CreateFromImage(std::move(image), removeBackground, Real(argc, args, first + 5) > 0.5, false,
                                          !removeBackground);
}
ROUTINE(F_BackgroundCreateFromScreen) { CreateBackgroundFromCapture(result, argc, args, false); }
ROUTINE(F_BackgroundCreateFromSurface) { CreateBackgroundFromCapture(result, argc, args, true); }

ROUTINE(F_BackgroundCreateGradient) {
  const int32_t index = Background_CreateEmpty();
  result = ScriptValue_Real(index);
  // Arguments 0 and 1 are rounded as sizes, 2 and 3 truncated as colours, and argument 4 is
  // rounded.
  Background_Data(index)->CreateGradient(Int(argc, args, 0), Int(argc, args, 1),
                                         qv::TruncToUint32Wrap(Real(argc, args, 2)),
                                         qv::TruncToUint32Wrap(Real(argc, args, 3)), Int(argc, args, 4), false);
}

ROUTINE(F_BackgroundReplace) {
  result = ScriptValue_Real(0);
  if (BackgroundArg(argc, args) == nullptr) return Fail("Trying to replace non-existing background.");
  const int32_t index = Int(argc, args, 0);
  const char* name = Text(argc, args, 1);
  // The fields are, in order, removeBackground, smooth and preload. Replacing always asks for
  // preload, while background_add below never does. Both flags use Flag, so 0.5 counts as true.
  const BackgroundUrlLoad how{Flag(argc, args, 2), Flag(argc, args, 3), true};
  result.real = Background_Replace(index, name, how.removeBackground, how.smooth, how.preload) ? 1 : 0;
  // For a URL the download starts whatever the immediate replace answered, and uses the same
  // settings.
  if (ResourceImage_IsUrl(name)) ResourceUrl_LoadBackground(index, name, how);
}

ROUTINE(F_BackgroundAdd) {
  const char* name = Text(argc, args, 0);
  const BackgroundUrlLoad how{Flag(argc, args, 1), Flag(argc, args, 2), false};
  const int32_t index = Background_Add(name, how.removeBackground, how.smooth, how.preload);
  // Needs a valid index for the download to fill; the script receives the index without waiting
  // for it.
  if (index >= 0 && ResourceImage_IsUrl(name)) ResourceUrl_LoadBackground(index, name, how);
  result = ScriptValue_Real(index);
}

ROUTINE(F_BackgroundDelete) {
  result = ScriptValue_Real(0);
  const int32_t index = Int(argc, args, 0);
  if (!Background_Exists(index)) return Fail("Trying to delete non-existing background.");
  result.real = Background_Delete(index) ? 1 : 0;
}

ROUTINE(F_BackgroundDuplicate) {
  result = ScriptValue_Real(0);
  if (!Background_Exists(Int(argc, args, 0))) return Fail("Trying to duplicate non-existing background.");
  result.real = Background_Duplicate(Int(argc, args, 0));
}

ROUTINE(F_BackgroundAssign) {
  if (!Background_Assign(Int(argc, args, 0), Int(argc, args, 1))) Fail("Error assigning a background.");
}

ROUTINE(F_BackgroundSave) {
  const CBackground* b = BackgroundArg(argc, args);
  if (b == nullptr) return Fail("Trying to save non-existing background bitmap.");
  const char* name = Text(argc, args, 1);
  if (name == nullptr || *name == '\0') return Fail("Trying to save background bitmap to empty image file name.");
  ResourceImage image;
  // Without pixels from either source the failure goes to the log, not to the script as an error,
  // and no file is written.
  if (!BackgroundImage(*b, &image)) {
    Core_GeneralLog()->Output("background_save() failed - no bitmap data available\n");
    return;
  }
  SavePng(name, std::move(image));
}

// ---- scripts ----------------------------------------------------------------------------------

ROUTINE(F_ScriptName) { SetText(result, Script_Name(Int(argc, args, 0))); }
ROUTINE(F_ScriptExists) { result = ScriptValue_Real(Script_Exists(Int(argc, args, 0)) ? 1 : 0); }
ROUTINE(F_ScriptGetText) {
  const int32_t index = Int(argc, args, 0);
  // A missing script gives an empty text and no error. The existence test also keeps Script_Data
  // from being dereferenced for a missing index.
  SetText(result, Script_Exists(index) ? Script_Data(index)->GetSourceText() : "");
}

ROUTINE(F_ScriptExecute) {
  // argc is tested first because args[0] is read next. A script given by name, as a string, is
  // refused like one that does not exist.
  if (argc < 1 || ScriptValue_Kind(args[0]) != VALUE_REAL || !Script_Exists(Int(argc, args, 0)))
    return Fail("Trying to execute non-existing script.");
  // The limit of 16 includes the script index itself, so at most 15 arguments reach the script: a
  // call with 20 passes arguments 1 to 15 and drops the rest.
  const int32_t count = std::min(argc, 16);
  ScriptValue block[16] = {};
  // Shifts the arguments down by one, so the script's argument 0 is args[1]. The block holds
  // copies, which are released at the end of this routine.
  for (int32_t i = 1; i < count; ++i) ScriptValue_Copy(&block[i - 1], &args[i]);
  // Core_ScriptArgumentCount gives a reference to shared state. The calling script's count is
  // saved here and put back after the run; otherwise the caller would see the count of the script
  // it started.
  const int32_t savedCount = Core_ScriptArgumentCount();
  Core_ScriptArgumentCount() = count - 1;
  // The script writes its answer here and not into `result`, which is replaced only once the run
  // is over.
  ScriptValue value{};
  Script_Run(Int(argc, args, 0), self, other, count - 1, &value, ScriptArgs{count - 1, block});
  Core_ScriptArgumentCount() = savedCount;
  // Releases what `result` held before it is overwritten. The plain assignment then hands over the
  // contents of `value`, which must therefore not be freed as well.
  ScriptValue_Free(&result);
  result = value;
  // Frees all 16 slots, not just the filled ones; the rest are still the zeroed values from the
  // declaration.
  for (ScriptValue& v : block) ScriptValue_Free(&v);
}

// ---- name look-ups ----------------------------------------------------------------------------

ROUTINE(F_AssetGetIndex) {
  result = ScriptValue_Real(-1);
  // Anything but exactly one string argument leaves the name null, and the answer stays -1.
  const char* name = argc == 1 ? Text(argc, args, 0) : nullptr;
  ScriptValue found{};
  if (name != nullptr && Code_Constant_ResolveName(name, &found)) {
    // Only the number is taken over, so `found` can be freed afterwards whether or not the name
    // was resolved.
    result.real = found.real;
  }
  ScriptValue_Free(&found);
}

ROUTINE(F_AssetGetType) {
  result = ScriptValue_Real(-1);
  const char* name = argc == 1 ? Text(argc, args, 0) : nullptr;
  int32_t type = -1;
  // The index serves only as the test for a hit; the type is what the script gets. Index 0 is
  // valid, hence >= 0.
  if (name != nullptr && Resource_Resolve(name, &type) >= 0) result.real = type;
}

#undef ROUTINE

}  // namespace

// Copies the whole set over the earlier one, so a hook left null in the new set is switched off
// even if it was registered before.
void ResourceBuiltins_SetHooks(const ResourceBuiltinHooks& hooks) { Hooks() = hooks; }
const ResourceBuiltinHooks& ResourceBuiltins_Hooks() { return Hooks(); }

// The one look-up of a resource by name, behind compiled identifiers (through the constant
// resolver), asset_get_index and asset_get_type: the first table in this order that holds the
// name decides, with its asset type.
int32_t Resource_Resolve(const char* name, int32_t* type) {
  *type = -1;
  // The type is already -1 at this point, so every unsuccessful return leaves it so. `type` itself
  // must not be null.
  if (name == nullptr) return -1;
  const ResourceBuiltinHooks& h = Hooks();
  // Pairs an asset type with the look-up in one table. The hooks come in as a parameter because
  // the lambdas capture nothing, which is what lets them be stored as plain function pointers.
  struct Kind {
    int32_t type;
    int32_t (*find)(const ResourceBuiltinHooks& h, const char* name);
  };
  // The row order decides between equal names and is not the order of the type numbers. A name
  // held by both a sprite and a background gives type 1. The two sound tables share type 2, with
  // `sounds` asked before `audio`, and rooms come last.
  static const Kind kKinds[] = {
      {0, [](const ResourceBuiltinHooks& h, const char* n) { return TableFind(h.objects, n); }},
      {1, [](const ResourceBuiltinHooks&, const char* n) { return Sprite_Find(n); }},
      {2, [](const ResourceBuiltinHooks& h, const char* n) { return TableFind(h.sounds, n); }},
      {2, [](const ResourceBuiltinHooks& h, const char* n) { return TableFind(h.audio, n); }},
      {4, [](const ResourceBuiltinHooks&, const char* n) { return Background_Find(n); }},
      {5, [](const ResourceBuiltinHooks&, const char* n) { return Path_Find(n); }},
      {7, [](const ResourceBuiltinHooks& h, const char* n) { return TableFind(h.fonts, n); }},
      {8, [](const ResourceBuiltinHooks& h, const char* n) { return TableFind(h.timeLines, n); }},
      {6, [](const ResourceBuiltinHooks&, const char* n) { return Script_Find(n); }},
      {3, [](const ResourceBuiltinHooks& h, const char* n) { return TableFind(h.rooms, n); }},
  };
  // Stops at the first hit, so later tables are not searched.
  for (const Kind& k : kKinds)
    if (int32_t index = k.find(h, name); index >= 0) {
      *type = k.type;
      return index;
    }
  return -1;
}

int32_t Resource_FindIndexByName(const char* name) {
  // Needs no initial value, as Resource_Resolve writes the type before anything else; it is
  // dropped here.
  int32_t type;
  return Resource_Resolve(name, &type);
}

namespace resource_builtins {
// Each row is script name, routine and argument count. Registration follows the order of the
// function-id contract, so inserting, removing or moving a row would shift the rows after it.
// Several names share a routine, such as sprite_name and sprite_get_name.
QV_REGISTRATION_TABLE const BuiltinEntry kSpriteAndBackgroundEntries[] = {
    {"sprite_name", F_SpriteName, 1},
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteName, 1},
    {"sprite_get_number", F_SpriteGetNumber, 1},
    {"sprite_get_width", F_SpriteGetWidth, 1},
    {"sprite_get_height", F_SpriteGetHeight, 1},
    {"sprite_get_transparent", F_SpriteGetTransparent, 1},
    {"sprite_get_smooth", F_SpriteGetSmooth, 1},
    {"sprite_get_preload", F_SpriteGetPreload, 1},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1},
    {"sprite_get_bbox_mode", F_SpriteGetBboxMode, 1},
    {"sprite_get_bbox_left", F_SpriteGetBboxLeft, 1},
    {"sprite_get_bbox_right", F_SpriteGetBboxRight, 1},
    {"sprite_get_bbox_top", F_SpriteGetBboxTop, 1},
    {"sprite_get_bbox_bottom", F_SpriteGetBboxBottom, 1},
    {"sprite_get_precise", F_SpriteGetPrecise, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_set_cache_size", F_ReturnZero, 2},
    {"sprite_set_cache_size_ext", F_ReturnZero, 3},
    {"font_set_cache_size", F_ReturnZero, 2},
    {"sprite_get_tpe", F_ReturnZero, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBboxMode, 2},
    {"sprite_set_bbox", F_SpriteSetBbox, 5},
    {"sprite_set_precise", F_SpriteSetPrecise, 2},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
    {"sprite_add", F_SpriteAdd, 6},
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, 8},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 7},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8},
    {"sprite_replace", F_SpriteReplace, 7},
    {"sprite_add_sprite", F_Unsupported, 1},
    {"sprite_replace_sprite", F_Unsupported, 2},
    {"sprite_save_strip", F_SpriteSaveStrip, 2},
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
    {"sprite_save", F_SpriteSave, 3},
    {"background_name", F_BackgroundName, 1},
    {"background_exists", F_BackgroundExists, 1},
    {"background_get_name", F_BackgroundName, 1},
    {"background_get_width", F_BackgroundGetWidth, 1},
    {"background_get_height", F_BackgroundGetHeight, 1},
    {"background_get_transparent", F_BackgroundGetTransparent, 1},
    {"background_get_smooth", F_BackgroundGetSmooth, 1},
    {"background_get_preload", F_BackgroundGetPreload, 1},
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2},
    {"background_create_color", F_BackgroundCreateColour, 3},
    {"background_replace", F_BackgroundReplace, 4},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 6},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 7},
    {"background_create_gradient", F_BackgroundCreateGradient, 5},
    {"background_add", F_BackgroundAdd, 3},
    {"background_add_background", F_Unsupported, 1},
    {"background_replace_background", F_Unsupported, 2},
    {"background_delete", F_BackgroundDelete, 1},
    {"background_duplicate", F_BackgroundDuplicate, 1},
    {"background_assign", F_BackgroundAssign, 2},
    {"background_save", F_BackgroundSave, 2},
};
// Computed from the array itself, so it follows when rows change; it has to stay in this file,
// where the array's full size is known.
const size_t kSpriteAndBackgroundCount = sizeof kSpriteAndBackgroundEntries / sizeof kSpriteAndBackgroundEntries[0];

// script_execute has -1 in place of a count because it takes a varying number of arguments and
// checks argc itself.
QV_REGISTRATION_TABLE const BuiltinEntry kScriptEntries[] = {
    {"script_name", F_ScriptName, 1},         {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptName, 1},     {"script_get_text", F_ScriptGetText, 1},
    {"script_execute", F_ScriptExecute, -1},
};
const size_t kScriptCount = sizeof kScriptEntries / sizeof kScriptEntries[0];

const BuiltinEntry kAssetEntries[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
};
const size_t kAssetCount = sizeof kAssetEntries / sizeof kAssetEntries[0];
}  // namespace resource_builtins
