// The buffer id table and the 32-bit address handles of buffer data.
#include <map>
#include <unordered_map>

#include "core/buffer.h"
#include "core/memory_manager.h"

namespace {

IBuffer** g_table = nullptr;
int32_t g_capacity = 0;

// Past this the table refuses new ids rather than doubling towards the int32 limit.
constexpr int32_t kMaxCapacity = 1 << 24;

}  // namespace

IBuffer* Buffer_Get(int32_t id) {
  if (id < 0 || id >= g_capacity) return nullptr;
  return g_table[id];
}

int32_t Buffer_TableCapacity() { return g_capacity; }

int32_t Buffer_AllocIndex() {
  for (int32_t i = 0; i < g_capacity; ++i)
    if (!g_table[i]) return i;
  if (g_capacity >= kMaxCapacity) return -1;
  int32_t id = g_capacity;
  int32_t capacity = g_capacity == 0 ? 32 : g_capacity * 2;
  g_table = static_cast<IBuffer**>(QV_REALLOC(g_table, sizeof(IBuffer*) * static_cast<size_t>(capacity)));
  for (int32_t i = g_capacity; i < capacity; ++i) g_table[i] = nullptr;
  g_capacity = capacity;
  return id;
}

int32_t Buffer_Store(IBuffer* buffer) {
  int32_t id = Buffer_AllocIndex();
  if (id < 0) {
    delete buffer;
    return -1;
  }
  g_table[id] = buffer;
  return id;
}

int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment) {
  int32_t id = Buffer_AllocIndex();
  if (id < 0) return -1;
  if (kind == BUFFER_FAST) g_table[id] = new Buffer_Fast(size, kind, alignment);
  else g_table[id] = new Buffer_Standard(size, kind, alignment);
  return id;
}

int32_t Buffer_Wrap(void* memory, int32_t size, bool owns) {
  int32_t id = Buffer_AllocIndex();
  if (id < 0) {
    if (owns) QV_FREE(memory);
    return -1;
  }
  g_table[id] = new Buffer_Standard(memory, size, BUFFER_FIXED, 1, owns);
  return id;
}

void Buffer_Delete(int32_t id) {
  IBuffer* buffer = Buffer_Get(id);
  if (!buffer) return;
  g_table[id] = nullptr;
  delete buffer;
}

void Buffer_DeleteAll() {
  for (int32_t i = 0; i < g_capacity; ++i) Buffer_Delete(i);
  QV_FREE(g_table);
  g_table = nullptr;
  g_capacity = 0;
}

// ---- Address handles -----------------------------------------------------------------------
// A handle is a number in a private 32-bit address space. Each published data address gets a
// range there as long as its buffer's data at that moment, so handle + k stands for byte k (code
// that adds offsets to the number keeps working). Ranges start at 64 KiB multiples and keep a
// 64 KiB gap, so 0 and small numbers are never handles and neighbouring ranges never touch. A
// range is dropped when its buffer is resized or deleted; its numbers may later be reused.

namespace {

struct HandleRange {
  uint8_t* data;
  uint32_t length;
};

constexpr uint64_t kGranule = 1u << 16;
std::map<uint32_t, HandleRange> g_ranges;           // by first handle
std::unordered_map<const void*, uint32_t> g_byData;  // data address -> first handle

}  // namespace

uint32_t Buffer_AddressHandle(const void* address) {
  if (!address) return 0;
  auto known = g_byData.find(address);
  if (known != g_byData.end()) return known->second;
  // The buffer whose data starts here gives the range's length.
  uint32_t length = 1;
  for (int32_t i = 0; i < g_capacity; ++i) {
    if (g_table[i] && g_table[i]->Data() == address) {
      length = g_table[i]->Size() > 0 ? static_cast<uint32_t>(g_table[i]->Size()) : 1;
      break;
    }
  }
  return Buffer_AddressHandle(address, length);
}

uint32_t Buffer_AddressHandle(const void* address, uint32_t length) {
  if (!address) return 0;
  auto known = g_byData.find(address);
  if (known != g_byData.end()) return known->second;
  if (length == 0) length = 1;
  uint64_t span = (static_cast<uint64_t>(length) + kGranule - 1) / kGranule * kGranule + kGranule;
  uint64_t start = kGranule;  // first fit above the reserved bottom granule
  for (const auto& [first, range] : g_ranges) {
    if (start + span <= first) break;
    uint64_t end = static_cast<uint64_t>(first) + range.length;
    start = (end + kGranule - 1) / kGranule * kGranule + kGranule;
  }
  if (start + span > 0xFFFFFFFFull) return 0;  // space used up
  uint32_t handle = static_cast<uint32_t>(start);
  g_ranges[handle] = {static_cast<uint8_t*>(const_cast<void*>(address)), length};
  g_byData[address] = handle;
  return handle;
}

void* Buffer_AddressFromHandle(uint32_t handle) {
  auto it = g_ranges.upper_bound(handle);
  if (it == g_ranges.begin()) return nullptr;
  --it;
  uint32_t k = handle - it->first;
  return k < it->second.length ? it->second.data + k : nullptr;
}

void Buffer_ForgetAddress(const void* address) {
  if (!address || g_byData.empty()) return;
  auto known = g_byData.find(address);
  if (known == g_byData.end()) return;
  g_ranges.erase(known->second);
  g_byData.erase(known);
}
