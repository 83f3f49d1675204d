/*
 * Loads shared libraries and calls functions in them through libffi. ForeignCall_Prepare turns the
 * argument kinds into a libffi call interface once; ForeignCall_Invoke then only gathers the
 * addresses of the values and makes the call, so one prepared call serves many invocations. The
 * caller owns it until ForeignCall_Free and keeps the library open as long as its function may be
 * called.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <ffi.h>

#include <new>

// dlopen would take a null path for the main program, so that is refused. RTLD_NOW makes an
// unresolved symbol fail here rather than in the middle of a later call.
void* DynamicLibrary_Open(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* DynamicLibrary_Symbol(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void DynamicLibrary_Close(void* library) {
  if (library != nullptr) dlclose(library);
}

// `cif` keeps a pointer to `argTypes`, so a prepared object must stay where it is: a copy would
// still point into the old one.
struct ForeignCall {
  ffi_cif cif;
  ffi_type* argTypes[FOREIGN_CALL_MAX_ARGUMENTS];
  bool argIsString[FOREIGN_CALL_MAX_ARGUMENTS];
  int32_t argc;
  bool resultIsString;
  void (*proc)();
};

ForeignCall* ForeignCall_Prepare(void* proc, int32_t argc, const bool* argIsString,
                                 bool resultIsString) {
  if (proc == nullptr || argc < 0 || argc > FOREIGN_CALL_MAX_ARGUMENTS) return nullptr;
  auto* call = new (std::nothrow) ForeignCall{};
  if (call == nullptr) return nullptr;
  call->argc = argc;
  call->resultIsString = resultIsString;
  call->proc = reinterpret_cast<void (*)()>(proc);
  for (int32_t i = 0; i < argc; ++i) {
    // A null `argIsString` makes each argument a real.
    call->argIsString[i] = argIsString != nullptr && argIsString[i];
    call->argTypes[i] = call->argIsString[i] ? &ffi_type_pointer : &ffi_type_double;
  }
  ffi_type* result = resultIsString ? &ffi_type_pointer : &ffi_type_double;
  if (ffi_prep_cif(&call->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(argc), result,
                   call->argTypes) != FFI_OK) {
    delete call;
    return nullptr;
  }
  return call;
}

void ForeignCall_Free(ForeignCall* call) { delete call; }

void ForeignCall_Invoke(const ForeignCall* call, const double* reals, const char* const* texts,
                        double* realResult, const char** textResult) {
  if (realResult != nullptr) *realResult = 0;
  if (textResult != nullptr) *textResult = nullptr;
  if (call == nullptr) return;
  // libffi takes the address of each argument: for a text that is the address of the pointer in
  // `texts`, not the pointer itself.
  void* values[FOREIGN_CALL_MAX_ARGUMENTS];
  for (int32_t i = 0; i < call->argc; ++i)
    values[i] = call->argIsString[i] ? const_cast<const char**>(&texts[i])
                                     : static_cast<void*>(const_cast<double*>(&reals[i]));
  // Large enough for either result kind and for libffi's widened integer return slot.
  union {
    double real;
    void* pointer;
    ffi_arg word;
  } out{};
  ffi_call(const_cast<ffi_cif*>(&call->cif), call->proc, &out, values);
  if (call->resultIsString) {
    if (textResult != nullptr) *textResult = static_cast<const char*>(out.pointer);
  } else if (realResult != nullptr) {
    *realResult = out.real;
  }
}
