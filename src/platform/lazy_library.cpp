#include "platform/lazy_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what ? what : "a shared library could not be loaded");
  std::fflush(stderr);
  _exit(127);  // as the system loader ends a program whose library is missing
}

}  // namespace

extern "C" void* LazyLibrary_Resolve(LazyLibrary* library, size_t index) {
  std::lock_guard<std::mutex> lock(library->lock);
  if (library->handle == nullptr) {
    // Lazily bound, as a library the program is linked against is, but local: the libraries a
    // large one brings with it (the window system's sound stack carries a second Vorbis decoder)
    // must not become what libraries opened later bind their own calls to.
    library->handle = dlopen(library->soname, RTLD_LAZY | RTLD_LOCAL);
    if (library->handle == nullptr) Fail(dlerror());
  }
  if (index >= library->count) Fail("a lazily loaded library was called outside its table");
  void* symbol = dlsym(library->handle, library->names + library->nameAt[index]);
  if (symbol == nullptr) Fail(dlerror());
  __atomic_store_n(&library->slots[index], symbol, __ATOMIC_RELEASE);
  // A pointer variable is read at every call: the library may point it elsewhere later.
  return index >= library->firstPointer ? *static_cast<void**>(symbol) : symbol;
}

#if defined(__x86_64__)
// A stub whose slot is empty jumps here with the library in r10 and the slot index in r11 (both
// free at a call). The argument registers (al counts vector registers for variadic calls) are
// kept across the resolution, then the function runs as if called directly.
asm(R"(
  .text
  .globl LazyLibrary_Enter
  .hidden LazyLibrary_Enter
  .type LazyLibrary_Enter, %function
LazyLibrary_Enter:
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $128, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movq %r10, %rdi
  movq %r11, %rsi
  call LazyLibrary_Resolve@PLT
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $128, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  jmp *%r11
  .size LazyLibrary_Enter, .-LazyLibrary_Enter
)");
#endif
