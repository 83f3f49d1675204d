// Checked reads of strings and lists of the game-data file.
#include "data/game_data_view.h"

// Turns offsets found in the file into usable data: a string as a pointer into the image, a list
// as a copied vector. Each checks its range before touching bytes.
bool GameDataView::String(uint32_t ref, const char** out, uint32_t* length) const {
  *out = nullptr;
  if (length != nullptr) *length = 0;
  if (ref == 0) return true;
  uint32_t count = 0;
  if (ref < 4 || !U32(ref - 4, &count)) return false;
  // The sum is 64-bit so a count of 0xFFFFFFFF cannot wrap to 0. With ref 100 and count 5, bytes
  // 100 to 105 must exist and byte 105 be NUL.
  if (!Contains(ref, uint64_t{count} + 1) || data_[ref + count] != 0) return false;
  *out = reinterpret_cast<const char*>(data_ + ref);
  if (length != nullptr) *length = count;
  return true;
}

bool GameDataView::List(uint32_t offset, uint32_t end, std::vector<uint32_t>* entries) const {
  entries->clear();
  uint32_t count = 0;
  if (end > size_ || uint64_t{offset} + 4 > end || !U32(offset, &count)) return false;
  // Checked before the resize, so a corrupt count cannot ask for a huge allocation.
  if (uint64_t{count} * 4 > uint64_t{end} - offset - 4) return false;
  entries->resize(count);
  if (count > 0) std::memcpy(entries->data(), data_ + offset + 4, uint64_t{count} * 4);
  return true;
}
