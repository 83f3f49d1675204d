// A shared library opened at the first call of one of its functions rather than when the program
// starts: loading a library with a large tree of dependencies costs every program its time even
// when it never calls the library. Each exported function is a stub, written at configure time
// from the library's symbol table (cmake/QvLazyLibrary.cmake), that jumps through its slot; an
// empty slot is filled here on the first call. A library that exports its functions as pointer
// variables (a dispatch table) gets the variables too, each pointing at a stub that jumps through
// the library's own variable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

struct LazyLibrary {
  const char* soname;
  // The exports' names, in slot order, one after another each ended by a NUL, and where each
  // starts: offsets, where a table of pointers would cost the loader a write for every export
  // at every start of the program.
  const char* names;
  const uint32_t* nameAt;
  void** slots;              // each function's address (or pointer variable's) once called
  size_t count;
  size_t firstPointer;       // the exports from here on are pointer variables
  void* handle;              // null until the library is open
  std::mutex lock;           // over opening the library and filling slots
};

// For the stubs: opens the library if need be and returns function `index`. A library or a
// function that cannot be found ends the program with the system loader's message and status.
extern "C" void* LazyLibrary_Resolve(LazyLibrary* library, size_t index);
