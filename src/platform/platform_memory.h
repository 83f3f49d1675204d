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
