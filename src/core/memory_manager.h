// Tracked allocator: every engine-owned block carries a 16-byte header (size, two guard words,
// a reserved word) and the process keeps exact totals. Blocks never shrink on reallocation and
// growth is zero-filled, so tables grow field by field without clearing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MemoryManager {

// Size 0 gives null. Sizes of 2 GiB or more count as out of memory.
void* Allocate(size_t size, const char* file, int line, bool zeroFill);
// As Allocate, but null instead of ending the process when the memory cannot be had (for sizes
// that come from script or file input).
void* TryAllocate(size_t size, const char* file, int line, bool zeroFill);
// As Allocate (no zero fill), the block carrying `tag` in its header, where only the allocator
// writes: a kind of block its owner must tell apart from any other, whatever their bytes hold.
void* AllocateTagged(size_t size, uint32_t tag, const char* file, int line);
// The tag of a live tracked block; 0 for an untagged block or any other pointer.
uint32_t TagOf(const void* p);
// Null: nothing. Only tracked blocks (guards intact) are freed; anything else is left alone,
// except the bytes of a text (core/text_block.h), whose reference is dropped.
void Release(void* p);
// Null: a new block. A block already large enough comes back unchanged. Growth is zero-filled
// unless the caller writes the new bytes before it reads them and says so.
void* Reallocate(void* p, size_t size, const char* file, int line, bool zeroFill = true);
// Reallocates the block held in *field and stores the result back.
void ResizeField(void** field, size_t size, const char* file, int line);
// Usable size of a tracked block; 0 for null or an unknown pointer.
size_t BlockSize(const void* p);
// True when p is the data start of a live tracked block.
bool IsTracked(const void* p);

void LogTotal();
void DumpStats(int level, const char* title);
void NextFrame();

#ifdef QV_TEST_SEAMS
// Fault injection for tests: the Nth block allocation from now (1 = the next) fails as if the
// heap were exhausted (Allocate then takes the out-of-memory path, TryAllocate gives null).
// 0 turns it off. Gives back how many allocations were counted since the last call.
int64_t InjectAllocationFault(int64_t failAt);
// Counts one allocation; true when it is the armed one (a test's own operator new asks too).
bool InjectedAllocationFaultFalls();
#endif

int64_t BytesInUse();
int64_t BlockCount();
uint32_t FrameCount();

}  // namespace MemoryManager

// The allocator entry points of the compiled game code and the string builder.
void* Code_MemAlloc(size_t size);
void Code_MemFree(void* p);

void OutOfMemoryHandler_Install();
[[noreturn]] void OutOfMemoryHandler();

#define QV_ALLOC(n) MemoryManager::Allocate((n), __FILE__, __LINE__, true)
#define QV_REALLOC(p, n) MemoryManager::Reallocate((p), (n), __FILE__, __LINE__)
#define QV_FREE(p) MemoryManager::Release(p)
