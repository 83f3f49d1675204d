// Libraries loaded at run time and calls into their functions with a signature known only at
// run time: reals pass as doubles, texts as pointers to NUL-terminated 8-bit text; the result
// is a double or a text pointer. Every call uses the platform's one C convention.
#pragma once

#include <cstdint>

// Null when the library does not load. A name without '/' goes through the system's search.
void* DynamicLibrary_Open(const char* path);
void* DynamicLibrary_Symbol(void* library, const char* name);
void DynamicLibrary_Close(void* library);

constexpr int32_t FOREIGN_CALL_MAX_ARGUMENTS = 16;

// A prepared signature for one function; null when argc is outside 0..16 or proc is null.
struct ForeignCall;
ForeignCall* ForeignCall_Prepare(void* proc, int32_t argc, const bool* argIsString,
                                 bool resultIsString);
void ForeignCall_Free(ForeignCall* call);
// reals[i] is passed for a real argument, texts[i] for a text argument (both arrays hold the
// prepared count). A text result is the callee's pointer, possibly null; the caller copies it.
void ForeignCall_Invoke(const ForeignCall* call, const double* reals, const char* const* texts,
                        double* realResult, const char** textResult);
