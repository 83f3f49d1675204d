/*
 * Keeps the fonts in one table, addressed by index, and the code page that turns byte codes into
 * characters. Font_Load empties the table, then turns each record of the FONT chunk into a
 * FontDefinition through bounds-checked reads and builds a font from it. Fonts made at run time
 * come from a file or a sprite and end in Append, which makes a new index, or Put, which fills an
 * existing one. A deleted font leaves an empty slot, so the other indices stay valid.
 */
#include "gfx/font_table.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/text_helpers.h"
#include "gfx/texture_table.h"
#include "gfx/truetype_face.h"

namespace {

// The vectors fonts and names run in parallel and must grow and shrink together, since one index
// addresses both.
struct FontTableState {
  // The texture table is made first, so that it outlives the fonts' textures at exit.
  FontTableState() { Texture_State(); }
  std::vector<std::unique_ptr<CFontQV>> fonts;
  std::vector<std::string> names;  // empty for an empty entry
  // Meaningful only while haveCodePage is true; Font_Init resets the flag and leaves these values
  // in place.
  uint16_t codePage[256] = {};
  bool haveCodePage = false;
};

FontTableState& S() {
  static FontTableState s;
  return s;
}

// Windows-1252 for 0x80..0x9F; the five unassigned codes stand for themselves.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The loop relies on UTF8_ReadChar to move the cursor past what it read. Null or empty text gives
// an empty list.
std::vector<uint16_t> Utf8Characters(const char* text) {
  std::vector<uint16_t> out;
  if (text == nullptr) return out;
  const char* cursor = text;
  while (*cursor != 0) out.push_back(UTF8_ReadChar(&cursor));
  return out;
}

// Gives one character per sprite frame, and none when the spriteFrameCount hook is unset. With
// codePage, first 250 and 10 frames, frames 0 to 5 go through the page as codes 250 to 255, and
// frames 6 to 9 stand for 256 to 259 directly.
std::vector<uint16_t> CodeRange(int32_t sprite, int32_t first, bool codePage) {
  std::vector<uint16_t> out;
  const FontServices& s = Font_Services();
  const int32_t frames = s.spriteFrameCount != nullptr ? s.spriteFrameCount(sprite) : 0;
  for (int32_t i = 0; i < frames; ++i) {
    // Added in 64 bits, because first + i could overflow int32_t for a large first.
    const int64_t code = int64_t{first} + i;
    out.push_back(codePage && code >= 0 && code <= 255 ? Font_CodePageChar(static_cast<int32_t>(code))
                                                       : static_cast<uint16_t>(code));
  }
  return out;
}

// The index is the size before the push, so empty slots count and are not reused: a table of three
// entries gives index 3 and the name "__newfont3".
int32_t Append(std::unique_ptr<CFontQV> font) {
  FontTableState& t = S();
  const int32_t index = static_cast<int32_t>(t.fonts.size());
  t.fonts.push_back(std::move(font));
  t.names.push_back("__newfont" + std::to_string(index));
  return index;
}

bool Put(int32_t index, std::unique_ptr<CFontQV> font) {
  FontTableState& t = S();
  if (index < 0 || index >= Font_Count()) return false;
  t.fonts[size_t(index)] = std::move(font);
  // A slot emptied by Font_Delete lost its name and gets a generated one; a name that is still
  // there stays.
  if (t.names[size_t(index)].empty()) t.names[size_t(index)] = "__newfont" + std::to_string(index);
  return true;
}

// Bounds-checked reads of the file image.
class Reader {
 public:
  Reader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  bool Has(uint32_t offset, uint64_t length) const {
    // The offset is tested first so that the subtraction cannot wrap. With size 100 and offset 96,
    // a length of 4 passes and 5 fails.
    return data_ != nullptr && offset <= size_ && length <= uint64_t{size_} - offset;
  }
  template <typename T>
  bool Get(uint32_t offset, T* out) const {
    if (!Has(offset, sizeof(T))) return false;
    // Copied bytewise, as the offset need not be aligned for T.
    std::memcpy(out, data_ + offset, sizeof(T));
    return true;
  }
  // A game-data string: u32 length before the reference, the bytes and a NUL. 0: none.
  bool String(uint32_t ref, std::string* out, bool* present) const {
    *present = ref != 0;
    if (ref == 0) return true;
    uint32_t length = 0;
    // The reference points at the first character. For ref 104 and length 5, the length lies at
    // 100, the text at 104 to 108 and the NUL at 109. The test ref < 4 keeps ref - 4 from
    // wrapping.
    if (ref < 4 || !Get(ref - 4, &length) || !Has(ref, uint64_t{length} + 1) || data_[ref + length] != 0)
      return false;
    out->assign(reinterpret_cast<const char*>(data_ + ref), length);
    return true;
  }

 private:
  const uint8_t* data_;
  uint32_t size_;
};

// A record is 44 bytes of fixed fields followed by count glyph offsets. On false, d may be partly
// filled and must be discarded.
bool ReadRecord(const Reader& r, uint32_t at, FontEntryResolver resolve, void* context, FontDefinition* d,
                std::string* resourceName) {
  uint32_t nameRef, faceRef, size, bold, italic, firstWord, last, entryRef;
  float xscale, yscale;
  int32_t count;
  bool present;
  if (!r.Get(at, &nameRef) || !r.Get(at + 4, &faceRef) || !r.Get(at + 8, &size) || !r.Get(at + 12, &bold) ||
      !r.Get(at + 16, &italic) || !r.Get(at + 20, &firstWord) || !r.Get(at + 24, &last) ||
      !r.Get(at + 28, &entryRef) || !r.Get(at + 32, &xscale) || !r.Get(at + 36, &yscale) || !r.Get(at + 40, &count))
    return false;
  if (!r.String(nameRef, resourceName, &present) || !r.String(faceRef, &d->name, &present)) return false;
  // Checked before the reserve below, so a bad count cannot ask for more glyphs than the file has
  // offsets for.
  if (count < 0 || !r.Has(at + 44, uint64_t(count) * 4)) return false;
  d->size = static_cast<int32_t>(size);
  d->bold = bold != 0;
  d->italic = italic != 0;
  d->first = static_cast<int32_t>(firstWord & 0xFFFF);
  // The first word packs three values: 0x02010020 gives first 0x20, charset 1 and antialias 1. A
  // zero byte leaves the definition's default, which is why antialias is stored plus one.
  if ((firstWord >> 16 & 0xFF) != 0) d->charset = firstWord >> 16 & 0xFF;
  if ((firstWord >> 24) != 0) d->antialias = (firstWord >> 24) - 1;
  d->last = static_cast<int32_t>(last);
  d->xscale = xscale;
  d->yscale = yscale;
  if (entryRef != 0) {
    d->entry = resolve != nullptr ? resolve(context, entryRef) : nullptr;
    if (d->entry == nullptr) return false;
  }
  d->glyphs.reserve(static_cast<size_t>(count));
  for (int32_t g = 0; g < count; ++g) {
    uint32_t ref;
    FontGlyph glyph;
    if (!r.Get(at + 44 + 4 * uint32_t(g), &ref) || !r.Get(ref, &glyph.character) || !r.Get(ref + 2, &glyph.x) ||
        !r.Get(ref + 4, &glyph.y) || !r.Get(ref + 6, &glyph.w) || !r.Get(ref + 8, &glyph.h) ||
        !r.Get(ref + 10, &glyph.shift) || !r.Get(ref + 12, &glyph.offset) || !r.Get(ref + 14, &glyph.kerningCount) ||
        !r.Has(ref + 16, uint64_t{glyph.kerningCount} * 4))
      return false;
    // All glyphs share one kerning list. If the first glyph has 3 pairs, the second one's start at
    // 3.
    glyph.kerningStart = static_cast<uint32_t>(d->kerning.size());
    for (uint32_t k = 0; k < glyph.kerningCount; ++k) {
      FontKerning pair;
      // These results can be ignored: the Has test above already covered all the pairs.
      r.Get(ref + 16 + 4 * k, &pair.left);
      r.Get(ref + 18 + 4 * k, &pair.amount);
      d->kerning.push_back(pair);
    }
    d->glyphs.push_back(glyph);
  }
  return true;
}

}  // namespace

void Font_Init() {
  FontTableState& t = S();
  t.fonts.clear();
  t.names.clear();
  t.haveCodePage = false;
}

bool Font_Load(const uint8_t* file, uint32_t fileSize, uint32_t bodyOffset, uint32_t bodyLength,
               FontEntryResolver resolve, void* context) {
  Font_Init();
  const Reader r(file, fileSize);
  uint32_t count = 0;
  // The chunk holds a count, the record offsets and, in its last 512 bytes, the code page. The
  // minimum length is tested before the subtraction, which would otherwise wrap. A body of 524
  // bytes has room for at most 2 offsets.
  if (!r.Has(bodyOffset, bodyLength) || bodyLength < 4 + 512 || !r.Get(bodyOffset, &count) ||
      uint64_t{count} * 4 > bodyLength - 4 - 512) {
    Core_GeneralLog()->Output("Bad game data: the FONT chunk is malformed\n");
    return false;
  }
  FontTableState& t = S();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 0;
    r.Get(bodyOffset + 4 + 4 * i, &at);
    // A zero offset still takes a slot, so that later fonts keep their index.
    if (at == 0) {
      t.fonts.emplace_back();
      t.names.emplace_back();
      continue;
    }
    FontDefinition d;
    std::string name;
    if (!ReadRecord(r, at, resolve, context, &d, &name)) {
      Core_GeneralLog()->Output("Bad game data: font %d is malformed\n", static_cast<int32_t>(i));
      Font_Init();
      return false;
    }
    t.fonts.push_back(CFontQV::FromDefinition(std::move(d)));
    t.names.push_back(std::move(name));
  }
  std::memcpy(t.codePage, file + bodyOffset + bodyLength - 512, 512);
  t.haveCodePage = true;
  return true;
}

int32_t Font_Count() { return static_cast<int32_t>(S().fonts.size()); }
bool Font_Exists(int32_t index) { return Font_Data(index) != nullptr; }
CFontQV* Font_Data(int32_t index) {
  // The table keeps ownership; the pointer is dead once the font is replaced or deleted or the
  // table is emptied.
  return index >= 0 && index < Font_Count() ? S().fonts[size_t(index)].get() : nullptr;
}
const char* Font_GetName(int32_t index) {
  // The pointer is for immediate use: adding a font can move the strings, and deleting one clears
  // its name.
  return Font_Exists(index) ? S().names[size_t(index)].c_str() : "<undefined>";
}
int32_t Font_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < Font_Count(); ++i)
    if (Font_Exists(i) && S().names[size_t(i)] == name) return i;
  return -1;
}

int32_t Font_Add(const char* file, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
  std::unique_ptr<CFontQV> font = CFontQV::ConstructFromFile(file, size, bold, italic, first, last);
  return font ? Append(std::move(font)) : -1;
}
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  return Append(CFontQV::ConstructFromSprite(sprite, CodeRange(sprite, first, true), proportional, separation));
}
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation) {
  return Append(CFontQV::ConstructFromSprite(sprite, Utf8Characters(characters), proportional, separation));
}
bool Font_Replace(int32_t index, const char* file, int32_t size, bool bold, bool italic, int32_t first,
                  int32_t last) {
  // Tested before the file is opened, so a bad index costs no loading.
  if (index < 0 || index >= Font_Count()) return false;
  // A file that cannot be opened leaves the font there as it was.
  std::unique_ptr<CFontQV> font = CFontQV::ConstructFromFile(file, size, bold, italic, first, last);
  // A null font must not reach Put, which would overwrite the old one with it.
  return font && Put(index, std::move(font));
}
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  if (index < 0 || index >= Font_Count()) return false;
  return Put(index, CFontQV::ConstructFromSprite(sprite, CodeRange(sprite, first, false), proportional, separation));
}
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation) {
  if (index < 0 || index >= Font_Count()) return false;
  return Put(index, CFontQV::ConstructFromSprite(sprite, Utf8Characters(characters), proportional, separation));
}

bool Font_Delete(int32_t index) {
  // An empty slot counts as missing, so deleting the same index twice gives false the second time.
  if (!Font_Exists(index)) return false;
  S().fonts[size_t(index)].reset();
  S().names[size_t(index)].clear();
  return true;
}

uint16_t Font_CodePageChar(int32_t code) {
  if (code < 0 || code > 255) return static_cast<uint16_t>(code);
  if (S().haveCodePage) return S().codePage[code];
  // Without a game page, 0x80 gives 0x20AC while 0x41 stays 0x41.
  return code >= 0x80 && code <= 0x9F ? kWindows1252High[code - 0x80] : static_cast<uint16_t>(code);
}

void Font_Shutdown() {
  // The fonts go before FreeType is stopped, so none outlives it in the table.
  Font_Init();
  TrueType_Shutdown();
}
