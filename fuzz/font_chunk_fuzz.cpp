// Reads arbitrary bytes as a game-data file whose FONT chunk body starts at byte 8, then measures
// and looks up glyphs of every font it accepted.
#include <cstddef>
#include <cstdint>

#include "core/texture_page_entry.h"
#include "gfx/font_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (1u << 24)) return 0;
  static TexturePageEntry entry;
  auto resolve = [](void* context, uint32_t offset) -> const TexturePageEntry* {
    return offset + 22 <= *static_cast<uint32_t*>(context) ? &entry : nullptr;
  };
  uint32_t fileSize = static_cast<uint32_t>(size);
  if (Font_Load(data, fileSize, 8, fileSize - 8, resolve, &fileSize)) {
    static const uint16_t kText[] = {'A', ' ', 0x20AC, 0xFFFF, 'z', 0};
    for (int32_t i = 0; i < Font_Count(); ++i) {
      if (const CFontQV* f = Font_Data(i)) {
        f->TextWidth(kText);
        for (const uint16_t* c = kText; *c != 0; ++c) f->FindGlyph(*c);
      }
    }
    for (int32_t c = -1; c <= 256; ++c) Font_CodePageChar(c);
  }
  Font_Init();
  return 0;
}
