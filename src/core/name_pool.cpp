#include "core/name_pool.h"

#include "core/memory_manager.h"

namespace {
// A table's built-in names fit one chunk; a longer name gets a chunk of its own.
constexpr size_t kChunkBytes = 16384;
}  // namespace

struct NamePool::Chunk {
  Chunk* next;
};

void NamePool::NewChunk(size_t atLeast) {
  const size_t capacity = atLeast > kChunkBytes ? atLeast : kChunkBytes;
  auto* chunk = static_cast<Chunk*>(MemoryManager::Allocate(sizeof(Chunk) + capacity, __FILE__, __LINE__, false));
  chunk->next = chunks_;
  chunks_ = chunk;
  free_ = reinterpret_cast<char*>(chunk + 1);
  left_ = capacity;
}

void NamePool::Release() {
  while (chunks_) {
    Chunk* next = chunks_->next;
    MemoryManager::Release(chunks_);
    chunks_ = next;
  }
  free_ = nullptr;
  left_ = 0;
}
