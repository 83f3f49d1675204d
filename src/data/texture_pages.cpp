/*
 * Reads texture-page records into a table of owned entries and turns the TXTR chunk into textures
 * through the registered hooks. An entry first holds the page index from the file in its texture
 * field; TXTR_Load creates the textures and replaces that index with a texture id. Entries
 * therefore have to be in the table before TXTR_Load runs, since one read later keeps its raw page
 * index. The table, the page ids and the hooks share the single state behind S(), and
 * TexturePages_Reset clears all but the hooks for another load.
 */
#include "data/texture_pages.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"

namespace {

struct TexturePageState {
  TexturePageHooks hooks;
  // By file offset; an entry is read the first time a record or the TPAG list names it.
  std::map<uint32_t, std::unique_ptr<TexturePageEntry>> entries;
  // Indexed by page number; -1 stands for a page without a texture.
  std::vector<int32_t> pageTextures;
  bool pagesLoaded = false;  // a second TXTR would map the entries' ids a second time
};

// The state is built on the first call, so hooks can be registered from any point of start-up
// without depending on the order in which globals are set up.
TexturePageState& S() {
  static TexturePageState state;
  return state;
}

// Eleven 16-bit fields of 2 bytes each.
constexpr uint32_t kEntryBytes = 22;

}  // namespace

void TexturePages_SetHooks(const TexturePageHooks& hooks) { S().hooks = hooks; }
const TexturePageHooks& TexturePages_Hooks() { return S().hooks; }

int32_t Resource_CreateTexture(int32_t width, int32_t height, const uint32_t* pixels) {
  const TexturePageHooks& h = S().hooks;
  return h.createFromPixels != nullptr ? h.createFromPixels(width, height, pixels) : -1;
}

// Negative ids are ignored, so the -1 of a failed creation can be passed in without a check.
void Resource_FreeTexture(int32_t id) {
  if (id >= 0 && S().hooks.freeTexture != nullptr) S().hooks.freeTexture(id);
}

bool TexturePages_ReadEntryImage(const TexturePageEntry* e, int32_t w, int32_t h, ResourceImage* out) {
  if (e == nullptr || w <= 0 || h <= 0 || S().hooks.readPixels == nullptr) return false;
  // Nothing is scaled: the block is the smaller of the stored and the target size. A width of 10
  // with a targetWidth of 8 copies 8 columns.
  const int32_t cw = std::min(e->width, e->targetWidth), ch = std::min(e->height, e->targetHeight);
  if (cw <= 0 || ch <= 0) return false;
  std::vector<uint32_t> block(static_cast<size_t>(cw) * static_cast<size_t>(ch));
  // The texture field must already be a texture id here, so this works only after TXTR_Load has
  // replaced the page index. On failure the output image is still untouched.
  if (!S().hooks.readPixels(e->texture, e->x, e->y, cw, ch, block.data())) return false;
  out->width = w;
  out->height = h;
  out->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  for (int32_t y = 0; y < ch; ++y)
    for (int32_t x = 0; x < cw; ++x) {
      // The entry's offset places the block in the image: with targetX 3 its first column lands in
      // column 3. Pixels that fall outside w x h are dropped, and the rest of the image stays 0.
      const int32_t tx = e->targetX + x, ty = e->targetY + y;
      if (tx >= 0 && ty >= 0 && tx < w && ty < h)
        out->pixels[static_cast<size_t>(ty) * static_cast<size_t>(w) + static_cast<size_t>(tx)] =
            block[static_cast<size_t>(y) * static_cast<size_t>(cw) + static_cast<size_t>(x)];
    }
  return true;
}

const TexturePageEntry* TexturePages_EntryAt(const GameDataView& file, uint32_t offset) {
  auto& entries = S().entries;
  auto it = entries.find(offset);
  if (it != entries.end()) return it->second.get();
  if (offset == 0 || !file.Contains(offset, kEntryBytes)) return nullptr;
  auto e = std::make_unique<TexturePageEntry>();
  // The order of this array is the layout of the record: field i is read at offset + 2 * i, so
  // texture comes last at byte 20. Reordering it changes what each field receives.
  int16_t* fields[] = {&e->x,           &e->y,           &e->width,         &e->height,
                       &e->targetX,     &e->targetY,     &e->targetWidth,   &e->targetHeight,
                       &e->boundingWidth, &e->boundingHeight, &e->texture};
  for (uint32_t i = 0; i < 11; ++i) file.I16(offset + 2 * i, fields[i]);
  // The plain pointer is taken before the entry moves into the map. The map holds owning pointers,
  // so this address stays good while other entries are added.
  const TexturePageEntry* p = e.get();
  entries.emplace(offset, std::move(e));
  return p;
}

int32_t TexturePages_EntryCount() { return static_cast<int32_t>(S().entries.size()); }

bool TPAG_Load(const GameDataView& file, const GameDataChunk& chunk) {
  std::vector<uint32_t> list;
  if (!GameData_ReadList(file, chunk, &list)) return false;
  // Reading the entries here fills the table for TXTR_Load. The first record outside the file
  // stops the load; entries read before it stay in the table.
  for (uint32_t offset : list) {
    if (offset == 0) continue;  // a hole in the list names no entry
    if (TexturePages_EntryAt(file, offset) == nullptr) return false;
  }
  return true;
}

namespace {

// The page images of a TXTR chunk; false, with the reason in `error`, for a malformed one.
bool PageImages(const GameDataView& file, const GameDataChunk& chunk, std::vector<TexturePageImage>* images,
                std::string* error) {
  std::vector<uint32_t> list;
  if (!GameData_ReadList(file, chunk, &list)) return false;
  const uint32_t chunkEnd = chunk.offset + chunk.length;
  // Each page's image must lie inside the chunk; it ends where the next page's image starts (or
  // at the chunk's end), so a damaged image is never read past its own bytes.
  std::vector<uint32_t> flags(list.size()), starts(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] < chunk.offset || !file.Contains(list[i], 8) || list[i] + 8 > chunkEnd) {
      *error = "texture page " + std::to_string(i) + " outside the TXTR chunk";
      return false;
    }
    file.U32(list[i], &flags[i]);
    // Every start is collected and checked before any length is worked out, because a page's end
    // depends on the starts of all the others.
    file.U32(list[i] + 4, &starts[i]);
    if (starts[i] < chunk.offset || starts[i] >= chunkEnd) {
      *error = "texture page " + std::to_string(i) + " image outside the TXTR chunk";
      return false;
    }
  }
  images->assign(list.size(), TexturePageImage());
  for (size_t i = 0; i < list.size(); ++i) {
    // The end is the nearest larger start, whatever the order of the list. With starts 100, 300
    // and 250 and a chunk end of 500, the lengths are 150, 200 and 50.
    uint32_t end = chunkEnd;
    for (uint32_t other : starts)
      if (other > starts[i] && other < end) end = other;
    (*images)[i] = {file.Data() + starts[i], end - starts[i], (flags[i] & 1) != 0};
  }
  return true;
}

}  // namespace

bool TXTR_Load(const GameDataView& file, const GameDataChunk& chunk) {
  TexturePageState& s = S();
  if (s.pagesLoaded) {
    Core_GeneralLog()->Output("Bad game data: a second TXTR chunk\n");
    return false;
  }
  std::vector<TexturePageImage> images;
  std::string error;
  // The chunk is checked in full before any texture is freed or created, so a malformed one
  // changes nothing. An empty error means the list itself could not be read.
  if (!PageImages(file, chunk, &images, &error)) {
    if (!error.empty()) Core_GeneralLog()->Output("Bad game data: %s\n", error.c_str());
    return false;
  }
  for (int32_t id : s.pageTextures)
    if (id >= 0 && s.hooks.freeTexture != nullptr) s.hooks.freeTexture(id);
  // Filling with -1 first means that pages keep -1 when no hook is registered.
  s.pageTextures.assign(images.size(), -1);
  if (s.hooks.createFromChunks != nullptr && !images.empty())
    s.hooks.createFromChunks(images.data(), static_cast<int32_t>(images.size()), s.pageTextures.data());
  s.pagesLoaded = true;
  const int32_t n = static_cast<int32_t>(images.size());
  // Turns page indexes into texture ids in place, so resources that already hold entry pointers
  // see the new ids. With pages mapped to ids 12 and 15, an entry with index 1 ends up with 15. An
  // index outside the page list is logged and left as it is.
  for (auto& [offset, entry] : s.entries) {
    if (entry->texture >= 0 && entry->texture < n)
      entry->texture = static_cast<int16_t>(s.pageTextures[entry->texture]);
    else
      Core_GeneralLog()->Output("what!!!!\n");
  }
  return true;
}

void TexturePages_StartDecoding() {
  const GameDataChunk* chunk = GameData_FindChunk(ChunkTag("TXTR"));
  if (chunk == nullptr || S().hooks.startChunks == nullptr) return;
  // This array lives only until the function returns, so the hook has to copy what it keeps. The
  // image pointers inside lead into the game data itself.
  std::vector<TexturePageImage> images;
  std::string error;
  // A malformed chunk is left for TXTR_Load to report.
  if (PageImages(GameData_File(), *chunk, &images, &error) && !images.empty())
    S().hooks.startChunks(images.data(), static_cast<int32_t>(images.size()));
}

int32_t TexturePages_PageTexture(int32_t page) {
  const auto& t = S().pageTextures;
  return page >= 0 && static_cast<size_t>(page) < t.size() ? t[page] : -1;
}

int32_t TexturePages_PageCount() { return static_cast<int32_t>(S().pageTextures.size()); }

// Destroys the entries as well, so pointers handed out by TexturePages_EntryAt must not be used
// afterwards. Clearing pagesLoaded lets TXTR_Load run again; the hooks stay registered.
void TexturePages_Reset() {
  TexturePageState& s = S();
  for (int32_t id : s.pageTextures)
    if (id >= 0 && s.hooks.freeTexture != nullptr) s.hooks.freeTexture(id);
  s.pageTextures.clear();
  s.entries.clear();
  s.pagesLoaded = false;
}

void TexturePages_Forget() {
  S().pageTextures.clear();
  S().entries.clear();
  S().pagesLoaded = false;
}
