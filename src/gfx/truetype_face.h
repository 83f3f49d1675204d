// A TrueType face opened with FreeType from a file image, and the glyph page its glyphs are
// rasterised into when first used: a 512 x 512 texture of equal cells, the slot used longest ago
// taken for a new glyph.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/font.h"

class TrueTypeFace {
 public:
  // Opens the face (the image is kept for its life), sets the size and selects the Unicode map.
  // Null, with the reason in the general log, when FreeType refuses any step.
  static std::unique_ptr<TrueTypeFace> Open(std::vector<uint8_t> file, int32_t size, const char* name);
  ~TrueTypeFace();
  TrueTypeFace(const TrueTypeFace&) = delete;
  TrueTypeFace& operator=(const TrueTypeFace&) = delete;

  // A space record, then one record per character of the map (x, y = -1: not on the page), with
  // their kerning pairs against the characters met before.
  void ReadGlyphs(std::vector<FontGlyph>* glyphs, std::vector<FontKerning>* kerning) const;
  int32_t LineHeight() const;

  // Makes the page; a cell larger than the page grows the page up to the largest texture. False
  // (logged once) when no texture can be made or no cell fits.
  bool InitPage(int32_t width, int32_t height);
  int32_t TextureId() const { return texture_; }
  int32_t SlotCount() const { return static_cast<int32_t>(slots_.size()); }
  int32_t CellWidth() const { return cellW_; }
  int32_t CellHeight() const { return cellH_; }

  // Puts the glyph on the page when it is not there, evicting the slot used longest ago (drawing
  // still waiting in the batch from this page is sent first), and marks its slot as just used.
  // Without a page nothing changes.
  void Use(FontGlyph* glyph);

 private:
  struct Slot {
    FontGlyph* glyph = nullptr;
    int16_t x = 0, y = 0;
    int32_t prev = -1, next = -1;
  };
  TrueTypeFace() = default;
  void Unlink(int32_t s);
  void PushHead(int32_t s);
  int32_t SlotAt(int32_t x, int32_t y) const;
  void Rasterise(const Slot& slot, uint16_t character);

  struct Impl;
  std::unique_ptr<Impl> impl_;  // the FreeType library objects
  std::vector<uint8_t> file_;
  int32_t size_ = 0;
  int32_t texture_ = -1;
  int32_t cellW_ = 0, cellH_ = 0, pageW_ = 0, pageH_ = 0, columns_ = 0;
  std::vector<Slot> slots_;
  int32_t head_ = -1, tail_ = -1;
};

// FreeType for the whole process: started by the font table, ended at shutdown.
bool TrueType_Init();
void TrueType_Shutdown();
