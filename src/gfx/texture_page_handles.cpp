/*
 * Keeps a two-way registry of entries and handles: the vector answers handle to entry, the map
 * entry to handle. Both grow together, so the next handle is the base plus the vector's size.
 */
#include "gfx/texture_page_handles.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace {

struct PageHandles {
  std::vector<const TexturePageEntry*> entries;  // handle - base -> entry
  std::unordered_map<const TexturePageEntry*, int32_t> handles;
};

PageHandles& H() {
  static PageHandles h;
  return h;
}

}  // namespace

int32_t GR_Texture_PageHandle(const TexturePageEntry* entry) {
  if (entry == nullptr) return -1;
  auto [it, added] = H().handles.emplace(entry, kTexturePageHandleBase + static_cast<int32_t>(H().entries.size()));
  if (added) H().entries.push_back(entry);
  return it->second;
}

const TexturePageEntry* GR_Texture_PageEntryFromHandle(int32_t handle) {
  // Widened to 64 bits, so a very negative handle cannot overflow the subtraction.
  int64_t i = int64_t{handle} - kTexturePageHandleBase;
  return i >= 0 && i < static_cast<int64_t>(H().entries.size()) ? H().entries[static_cast<size_t>(i)] : nullptr;
}

void GR_Texture_ResetPageHandles() {
  H().entries.clear();
  H().handles.clear();
}
