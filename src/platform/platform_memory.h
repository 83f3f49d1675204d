// Memory straight from the system, and hints to it about the process's memory.
#pragma once

#include <cstddef>

// Zero-filled memory of `bytes` bytes, page-aligned; null when the system refuses. For tables
// that are large, mostly empty and kept for the whole run: their pages cost nothing until first
// written.
void* Platform_MapZeroedPages(size_t bytes);
// Gives back memory from Platform_MapZeroedPages (the same size).
void Platform_UnmapPages(void* pages, size_t bytes);

// Asks the system to back the pages that hold [start, start + bytes) now, in one request, for
// memory about to be written: a page first touched by a write otherwise costs a fault of its
// own. Contents are unchanged (pages already backed are left alone); where the system cannot,
// nothing happens.
void Platform_PrefaultForWrite(void* start, size_t bytes);

// Tells the system that the pages wholly inside [start, start + bytes) of a read-only file
// mapping (data built into the executable) will not be read again soon: it may take them out of
// the process's memory, and a later read brings them back from the file. Nothing else changes.
void Platform_DropFilePages(const void* start, size_t bytes);

// Called first thing in main with main's argv. Where the system backs memory with 2 MB pages
// only when asked (transparent huge pages in "madvise" mode), runs the program again at once,
// with the C library told to ask for them for its large blocks: start-up fills several hundred
// megabytes of new memory (the software renderer's textures and surfaces), and one fault per
// 2 MB instead of per 4 KB saves seconds of it. Nothing happens when GLIBC_TUNABLES already
// names the setting (so "glibc.malloc.hugetlb=0" opts out), under a sanitizer or valgrind
// (their own allocators), or when the system has no such mode; a failed re-run goes on as is.
void Platform_UseHugePagesForLargeBlocks(char** argv);
