// Whole files in memory with a read position.
#include "data/memory_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory_manager.h"
#include "data/file_sandbox.h"
#include "platform/qv_assert.h"

MemoryFile* MemoryFile_Open(const char* name, const char* mode) {
  int32_t size = 0;
  uint8_t* data = LoadSave_ReadBundleFile(name, &size);
  if (data == nullptr) data = LoadSave_ReadSaveFile(name, &size);
  if (data == nullptr) return nullptr;
  // Ownership of data passes to MemoryFile_Adopt, which frees it if it fails, so nothing is freed
  // here.
  return MemoryFile_Adopt(data, size, mode != nullptr && std::strchr(mode, 't') != nullptr);
}

MemoryFile* MemoryFile_Adopt(uint8_t* data, int32_t size, bool text) {
  auto* file = static_cast<MemoryFile*>(QV_ALLOC(sizeof(MemoryFile)));
  if (file == nullptr) {
    QV_FREE(data);
    return nullptr;
  }
  file->data = data;
  file->size = size;
  file->position = 0;
  // The mark stays in the data and only the start position moves: MemoryFile_Tell gives 3 at
  // first, and a seek to 0 goes back before the mark.
  if (text && size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) file->position = 3;
  return file;
}

void MemoryFile_Close(MemoryFile* file) {
  if (file == nullptr) return;
  QV_FREE(file->data);
  QV_FREE(file);
}

int32_t MemoryFile_Tell(const MemoryFile* file) { return file->position; }

// The target is worked out in 64 bits so the sum can't overflow before it is clamped. With size 10
// and position 8, origin 1 and offset 5 give 13, which becomes 10. An unknown origin moves
// nothing.
int32_t MemoryFile_Seek(MemoryFile* file, int32_t offset, int32_t origin) {
  int32_t before = file->position;
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t{file->position} + offset; break;
    case 2: target = int64_t{file->size} - offset; break;
    default: return before;
  }
  file->position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, file->size));
  return before;
}

bool MemoryFile_Eof(const MemoryFile* file) { return file->position >= file->size; }

bool MemoryFile_Eoln(const MemoryFile* file) {
  if (MemoryFile_Eof(file)) return true;
  uint8_t c = file->data[file->position];
  return c == '\r' || c == '\n';
}

// A real 0xFF byte looks the same as the end, so callers need MemoryFile_Eof to tell them apart.
// The position stops at INT32_MAX instead of overflowing.
int32_t MemoryFile_GetChar(MemoryFile* file) {
  int32_t c = file->position >= 0 && file->position < file->size ? file->data[file->position] : 0xFF;
  if (file->position < INT32_MAX) ++file->position;
  return c;
}

// For "  12.5,7" the blanks are skipped, the run "12.5" is copied, the position becomes 6 and the
// result is 4, as blanks are not counted. Without a number the result is 0, but the blanks stay
// consumed.
int32_t MemoryFile_ReadReal(MemoryFile* file, double* out) {
  *out = 0.0;
  int32_t pos = std::max(file->position, 0);
  while (pos < file->size && std::isspace(file->data[pos])) ++pos;
  // strtod needs a terminated text: copy the run of characters a number can be made of.
  int32_t end = pos;
  while (end < file->size) {
    unsigned char c = file->data[end];
    if (!(std::isalnum(c) || c == '.' || c == '+' || c == '-' || c == '(' || c == ')' || c == '_')) break;
    ++end;
  }
  std::string text(reinterpret_cast<const char*>(file->data) + pos, static_cast<size_t>(end - pos));
  char* stop = nullptr;
  double value = std::strtod(text.c_str(), &stop);
  int32_t used = static_cast<int32_t>(stop - text.c_str());
  if (used == 0) {
    file->position = std::max(file->position, pos);
    return 0;
  }
  *out = value;
  file->position = pos + used;
  return used;
}

// Returns bytes, not items, and may end inside an item: three items of 4 bytes with 10 bytes left
// give 10.
int32_t MemoryFile_Read(void* buffer, int32_t itemSize, int32_t count, MemoryFile* file) {
  int64_t want = int64_t{itemSize} * count;
  int64_t left = int64_t{file->size} - file->position;
  // After MemoryFile_GetChar has stepped past the end, left is negative; the clamp turns that into
  // 0.
  int64_t n = std::clamp<int64_t>(std::min(want, left), 0, INT32_MAX);
  if (n > 0 && buffer != nullptr) {
    QV_ASSERT(file->position >= 0, "a memory file's position never lies before its data (seeks clamp it)");
    std::memcpy(buffer, file->data + file->position, static_cast<size_t>(n));
    file->position += static_cast<int32_t>(n);
    return static_cast<int32_t>(n);
  }
  return 0;
}
