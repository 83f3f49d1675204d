/*
 * Wraps mmap and madvise for whole pages, and can run the program again with a glibc tunable set.
 * The madvise helpers ignore the result, since they only give hints.
 * Platform_UseHugePagesForLargeBlocks passes its setting through the environment, where the second
 * run finds it and returns at once instead of looping.
 */
#include "platform/platform_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it, which is harmless
#endif
#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21  // Linux 5.4; likewise
#endif

void* Platform_MapZeroedPages(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, which is not null.
  return p == MAP_FAILED ? nullptr : p;
}

void Platform_UnmapPages(void* pages, size_t bytes) {
  if (pages != nullptr) munmap(pages, bytes);
}

void Platform_PrefaultForWrite(void* start, size_t bytes) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds outwards to take in partly covered pages: with 4096-byte pages, start 5000 and 100
  // bytes give 4096 to 8192.
  const uintptr_t from = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes + page - 1) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

void Platform_DropFilePages(const void* start, size_t bytes) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds inwards to spare pages shared with neighbouring data: with 4096-byte pages, start 5000
  // and 10000 bytes give 8192 to 12288. A range without a whole page is left alone.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
  // Page-out never loses data: clean file pages are read again when touched.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_PAGEOUT);
}

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QV_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_OWN_ALLOCATOR 1
#endif

#ifndef QV_OWN_ALLOCATOR
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePageTunable = "glibc.malloc.hugetlb";

bool HugePagesOnlyWhenAsked() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(in, modes);
  // The kernel puts the mode in force in brackets. If the file cannot be read, the line is empty
  // and the answer is false.
  return modes.find("[madvise]") != std::string::npos;
}
#endif

}  // namespace

void Platform_UseHugePagesForLargeBlocks(char** argv) {
#ifdef QV_OWN_ALLOCATOR
  (void)argv;
#else
  const char* tunables = std::getenv(kTunables);
  const char* preload = std::getenv("LD_PRELOAD");
  if (argv == nullptr || (tunables != nullptr && std::strstr(tunables, kHugePageTunable) != nullptr)) return;
  if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr) return;
  if (!HugePagesOnlyWhenAsked()) return;
  // Copied because setenv may invalidate the string getenv returned.
  const std::string before = tunables != nullptr ? tunables : "";
  const std::string asked = std::string(kHugePageTunable) + "=1";
  if (setenv(kTunables, before.empty() ? asked.c_str() : (before + ":" + asked).c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Reached only when execv failed: the variable is put back so that programs started later do not
  // inherit the setting.
  if (tunables != nullptr) setenv(kTunables, before.c_str(), 1);
  else unsetenv(kTunables);
#endif
}
