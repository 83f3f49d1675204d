// Writing whole files so that a reader never sees half of one: the bytes go to a temporary file
// beside the target, which is renamed over it only once every byte is written and the file is
// closed. A failed write leaves the target as it was and no temporary file behind.
#pragma once

#include <cstddef>

namespace platform {

// True when every byte reached the file named by path; otherwise false with errno set, the old
// file (if any) untouched. A target that is a link is replaced by the new file, not followed.
bool File_WriteWhole(const char* path, const void* data, size_t length);

#ifdef QV_TEST_SEAMS
// Fault injection for tests: the Nth file operation from now (1 = the next; opens, writes,
// flushes and renames each count) fails with errnoValue. 0 turns it off. Gives back how many
// operations have been counted since the last call.
int File_InjectFault(int failAt, int errnoValue);
#endif

}  // namespace platform
