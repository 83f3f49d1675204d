// Hints to the operating system about the process's memory.
#pragma once

#include <cstddef>

// Asks the system to back the pages that hold [start, start + bytes) now, in one request, for
// memory about to be written: a page first touched by a write otherwise costs a fault of its
// own. Contents are unchanged (pages already backed are left alone); where the system cannot,
// nothing happens.
void Platform_PrefaultForWrite(void* start, size_t bytes);
