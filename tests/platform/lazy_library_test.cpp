// Libraries opened at their first call: the call reaches the function with its arguments whole,
// a missing library or function ends the program as the system loader would, and registering
// the built-in table opens none of the media libraries.
// qv-test-link: world lib audio net services
// qv-test-link-target: qv_runner_builtins
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/core_startup.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "platform/lazy_library.h"
#include "world/builtin_variables.h"

void InitQVSFunctions();  // src/main/register_builtins.cpp

namespace {

bool Loaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// A script program that draws nothing, plays nothing and asks for nothing over the network
// starts without loading those libraries and the many under them. (First in the file: the
// tests below open SDL2, and with it some of the others.)
TEST(LazyLibrary, RegisteringTheBuiltInsOpensNoMediaLibrary) {
  const char* const kMedia[] = {"libSDL2-2.0.so.0", "libepoxy.so.0",    "libopenal.so.1", "libcurl.so.4",
                                "libfreetype.so.6", "libpng16.so.16",   "libjpeg.so.62",  "libmpg123.so.0"};
  // ImGui's glyph packer is not even among the libraries the program starts with.
  EXPECT_FALSE(Loaded("libstb.so.0"));
  std::vector<const char*> unloaded;
  for (const char* soname : kMedia)
    if (!Loaded(soname)) unloaded.push_back(soname);
  Core_Init();
  Core_ErrorState().dialogs = false;
  Variable_RegisterAllBuiltIns();
  InitQVSFunctions();
  Variable_CreateGlobals();
  for (const char* soname : unloaded) EXPECT_FALSE(Loaded(soname)) << soname;
}

// Each of these is the first call of its function in the process, so it passes through the
// library's opening: integer, real, text and stack arguments, and the count of vector registers
// of a variadic call, must all reach it.
TEST(LazyLibrary, FirstCallsKeepTheirArguments) {
  char text[64];
  int n = SDL_snprintf(text, sizeof text, "%d %.2f %s %.1f", 7, 2.5, "x", -1.0);
  EXPECT_STREQ(text, "7 2.50 x -1.0");
  EXPECT_EQ(n, 13);
  EXPECT_DOUBLE_EQ(SDL_pow(2.0, 10.0), 1024.0);

  // Nine arguments: three of them on the stack.
  static uint32_t pixels[4 * 3] = {};
  SDL_Surface* s = SDL_CreateRGBSurfaceFrom(pixels, 4, 3, 32, 16, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
  ASSERT_NE(s, nullptr) << SDL_GetError();
  EXPECT_EQ(s->w, 4);
  EXPECT_EQ(s->h, 3);
  EXPECT_EQ(s->pitch, 16);
  EXPECT_EQ(s->format->Amask, 0xFF000000u);
  SDL_FreeSurface(s);
}

TEST(LazyLibraryDeathTest, AMissingLibraryOrFunctionEndsTheProgram) {
  const char names[] = "qv_no_such_function";
  const uint32_t nameAt[] = {0};
  void* slots[1] = {};
  LazyLibrary missing{"libqv-no-such-library.so.0", names, nameAt, slots, 1, 1, nullptr};
  EXPECT_EXIT(LazyLibrary_Resolve(&missing, 0), testing::ExitedWithCode(127), "libqv-no-such-library.so.0");
  LazyLibrary libc{"libc.so.6", names, nameAt, slots, 1, 1, nullptr};
  EXPECT_EXIT(LazyLibrary_Resolve(&libc, 0), testing::ExitedWithCode(127), "qv_no_such_function");
  EXPECT_EXIT(LazyLibrary_Resolve(&libc, 1), testing::ExitedWithCode(127), "outside its table");
}

}  // namespace
