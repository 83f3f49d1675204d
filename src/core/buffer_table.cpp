// The buffer id table and the 32-bit address handles of buffer data.
#include <map>
#include <unordered_map>

#include "core/buffer.h"
#include "core/core_state.h"
#include "core/memory_manager.h"

namespace {

BufferTableState& B() { return Core_State().buffers; }

}  // namespace

// A published range of buffer data.
struct BufferHandleRange {
  uint8_t* data;
  uint32_t length;
};

// The ranges by their first handle, and the first handle by data address.
struct BufferHandleIndex {
  std::map<uint32_t, BufferHandleRange> ranges;
  std::unordered_map<const void*, uint32_t> byData;
};

namespace {

// The index, made on first use (an empty one until then for look-ups).
BufferHandleIndex& H() {
  if (!B().handles) B().handles = new BufferHandleIndex;
  return *B().handles;
}

// Past this the table refuses new ids rather than doubling towards the int32 limit.
constexpr int32_t kMaxCapacity = 1 << 24;

}  // namespace

IBuffer* Buffer_Get(int32_t id) {
  if (id < 0 || id >= B().capacity) return nullptr;
  return B().table[id];
}

int32_t Buffer_TableCapacity() { return B().capacity; }

int32_t Buffer_AllocIndex() {
  for (int32_t i = 0; i < B().capacity; ++i)
    if (!B().table[i]) return i;
  if (B().capacity >= kMaxCapacity) return -1;
  int32_t id = B().capacity;
  int32_t capacity = B().capacity == 0 ? 32 : B().capacity * 2;
  B().table = static_cast<IBuffer**>(QV_REALLOC(B().table, sizeof(IBuffer*) * static_cast<size_t>(capacity)));
  for (int32_t i = B().capacity; i < capacity; ++i) B().table[i] = nullptr;
  B().capacity = capacity;
  return id;
}

int32_t Buffer_Store(IBuffer* buffer) {
  int32_t id = Buffer_AllocIndex();
  if (id < 0) {
    delete buffer;
    return -1;
  }
  B().table[id] = buffer;
  return id;
}

int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment) {
  int32_t id = Buffer_AllocIndex();
  if (id < 0) return -1;
  if (kind == BUFFER_FAST) B().table[id] = new Buffer_Fast(size, kind, alignment);
  else B().table[id] = new Buffer_Standard(size, kind, alignment);
  return id;
}

int32_t Buffer_Wrap(void* memory, int32_t size, bool owns) {
  int32_t id = Buffer_AllocIndex();
  if (id < 0) {
    if (owns) QV_FREE(memory);
    return -1;
  }
  B().table[id] = new Buffer_Standard(memory, size, BUFFER_FIXED, 1, owns);
  return id;
}

void Buffer_Delete(int32_t id) {
  IBuffer* buffer = Buffer_Get(id);
  if (!buffer) return;
  B().table[id] = nullptr;
  delete buffer;
}

void Buffer_DeleteAll() {
  for (int32_t i = 0; i < B().capacity; ++i) Buffer_Delete(i);
  QV_FREE(B().table);
  B().table = nullptr;
  B().capacity = 0;
}

// ---- Address handles -----------------------------------------------------------------------
// A handle is a number in a private 32-bit address space. Each published data address gets a
// range there as long as its buffer's data at that moment, so handle + k stands for byte k (code
// that adds offsets to the number keeps working). Ranges start at 64 KiB multiples and keep a
// 64 KiB gap, so 0 and small numbers are never handles and neighbouring ranges never touch. A
// range is dropped when its buffer is resized or deleted; its numbers may later be reused.

namespace {

constexpr uint64_t kGranule = 1u << 16;

}  // namespace

uint32_t Buffer_AddressHandle(const void* address) {
  if (!address) return 0;
  auto known = H().byData.find(address);
  if (known != H().byData.end()) return known->second;
  // The buffer whose data starts here gives the range's length.
  uint32_t length = 1;
  for (int32_t i = 0; i < B().capacity; ++i) {
    if (B().table[i] && B().table[i]->Data() == address) {
      length = B().table[i]->Size() > 0 ? static_cast<uint32_t>(B().table[i]->Size()) : 1;
      break;
    }
  }
  return Buffer_AddressHandle(address, length);
}

uint32_t Buffer_AddressHandle(const void* address, uint32_t length) {
  if (!address) return 0;
  auto known = H().byData.find(address);
  if (known != H().byData.end()) return known->second;
  if (length == 0) length = 1;
  uint64_t span = (static_cast<uint64_t>(length) + kGranule - 1) / kGranule * kGranule + kGranule;
  uint64_t start = kGranule;  // first fit above the reserved bottom granule
  for (const auto& [first, range] : H().ranges) {
    if (start + span <= first) break;
    uint64_t end = static_cast<uint64_t>(first) + range.length;
    start = (end + kGranule - 1) / kGranule * kGranule + kGranule;
  }
  if (start + span > 0xFFFFFFFFull) return 0;  // space used up
  uint32_t handle = static_cast<uint32_t>(start);
  H().ranges[handle] = {static_cast<uint8_t*>(const_cast<void*>(address)), length};
  H().byData[address] = handle;
  return handle;
}

void* Buffer_AddressFromHandle(uint32_t handle) {
  auto it = H().ranges.upper_bound(handle);
  if (it == H().ranges.begin()) return nullptr;
  --it;
  uint32_t k = handle - it->first;
  return k < it->second.length ? it->second.data + k : nullptr;
}

void Buffer_ForgetAddress(const void* address) {
  if (!address || H().byData.empty()) return;
  auto known = H().byData.find(address);
  if (known == H().byData.end()) return;
  H().ranges.erase(known->second);
  H().byData.erase(known);
}
