/*
 * Gives the font table what it needs from the rest of the runner, and lets text drawing look fonts
 * up by index. The FONT chunk goes to Font_Load together with a resolver for texture-page entries,
 * while font files and sprite frames are reached through the services set here. A sprite that does
 * not exist yields no size and draws nothing.
 */
#include "main/font_wiring.h"

#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "data/file_sandbox.h"
#include "data/game_data.h"
#include "data/sprite.h"
#include "data/texture_pages.h"
#include "gfx/font_table.h"
#include "gfx/picture_draw.h"
#include "gfx/text.h"

namespace {

bool LoadFonts(const GameDataView& file, const GameDataChunk& chunk) {
  // Captures nothing, since the view travels through the untyped context pointer. The const_cast
  // below only fits that parameter; the view is read as const again here.
  auto resolve = [](void* context, uint32_t offset) {
    return TexturePages_EntryAt(*static_cast<const GameDataView*>(context), offset);
  };
  return Font_Load(file.Data(), file.Size(), chunk.offset, chunk.length, resolve,
                   const_cast<GameDataView*>(&file));
}

// The save area first, then the game folder. A full path outside both is read as it is: a font
// is only read, and the system's fonts live there.
bool ReadFontFile(const char* name, std::vector<uint8_t>* data, std::string* tried) {
  char save[2048], bundle[2048];
  std::vector<std::string> places;
  if (LoadSave_ResolveSavePath(save, sizeof save, name)) places.emplace_back(save);
  if (LoadSave_ResolveBundlePath(bundle, sizeof bundle, name)) places.emplace_back(bundle);
  // Reached only when neither folder accepts the name: "/fonts/a.ttf" is then the sole candidate,
  // while a relative name leaves the list empty and the call fails with tried unchanged.
  if (places.empty() && name[0] == '/') places.emplace_back(name);
  for (const std::string& path : places) {
    int32_t size = 0;
    if (uint8_t* bytes = LoadSave_ReadWholeFile(path.c_str(), &size)) {
      data->assign(bytes, bytes + size);
      QV_FREE(bytes);
      return true;
    }
    *tried += (tried->empty() ? "" : ", ") + path;
  }
  return false;
}

const CSprite* SpriteOf(int32_t sprite) { return Sprite_Exists(sprite) ? Sprite_Data(sprite) : nullptr; }

}  // namespace

void Fonts_Connect() {
  GameData_RegisterChunkLoader(ChunkTag("FONT"), LoadFonts, Font_Init);
  FontServices s;
  s.readFile = ReadFontFile;
  s.spriteExists = Sprite_Exists;
  s.spriteFrameCount = [](int32_t sprite) {
    const CSprite* p = SpriteOf(sprite);
    return p != nullptr ? p->frameCount : 0;
  };
  // Leaves w and h as the caller set them when the sprite does not exist.
  s.spriteSize = [](int32_t sprite, int32_t* w, int32_t* h) {
    if (const CSprite* p = SpriteOf(sprite)) *w = p->width, *h = p->height;
  };
  // A frame on a texture page is inked over its trimmed rectangle; any other over its width.
  s.frameColumns = [](int32_t sprite, int32_t frame, int32_t* left, int32_t* right) {
    const CSprite* p = SpriteOf(sprite);
    if (p == nullptr) return;
    // The right edge is one past the last column: targetX 3 and targetWidth 10 give 3 and 13,
    // while a sprite 16 wide without an entry gives 0 and 16.
    const TexturePageEntry* e = p->FrameEntry(frame);
    *left = e != nullptr ? e->targetX : 0;
    *right = e != nullptr ? e->targetX + e->targetWidth : p->width;
  };
  s.drawFrame = [](int32_t sprite, int32_t frame, float x, float y, float xs, float ys, float angle, uint32_t colour,
                   float alpha) {
    if (const CSprite* p = SpriteOf(sprite)) Picture_Draw(p->FramePicture(frame), x, y, xs, ys, angle, colour, alpha);
  };
  s.drawFrameGeneral = [](int32_t sprite, int32_t frame, float x, float y, float xs, float ys, float angle,
                          const uint32_t colours[4], float alpha) {
    const CSprite* p = SpriteOf(sprite);
    if (p == nullptr) return;
    Picture_DrawGeneral(p->FramePicture(frame), 0, 0, static_cast<float>(p->width), static_cast<float>(p->height), x, y,
                        xs, ys, angle, colours, alpha);
  };
  Font_SetServices(s);
  GR_Text_SetFontLookup([](int32_t index) -> const CFontQV* { return Font_Data(index); });
}

// Text drawing loses its lookup before the fonts are shut down, so it cannot ask for one that is
// gone. The services stay in place until Font_Shutdown has returned.
void Fonts_Disconnect() {
  GR_Text_SetFontLookup(nullptr);
  Font_Shutdown();
  Font_SetServices(FontServices{});
}
