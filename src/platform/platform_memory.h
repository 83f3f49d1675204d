// Memory straight from the system, for tables that are large, mostly empty and kept for the whole
// run: their pages cost nothing until first written.
#pragma once

#include <cstddef>

// Zero-filled memory of `bytes` bytes, page-aligned; null when the system refuses.
void* Platform_MapZeroedPages(size_t bytes);
// Gives back memory from Platform_MapZeroedPages (the same size).
void Platform_UnmapPages(void* pages, size_t bytes);
