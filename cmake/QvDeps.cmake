# Outside packages, each attached to the area that uses it. Libraries that a program may never
# call (media, fonts, image decoders, JSON, HTTP, the window system) are opened at their first call
# rather than at start-up (cmake/QvLazyLibrary.cmake): loading and relocating them, with the
# trees of libraries under SDL2, OpenAL and libcurl, cost a script program several times its
# own start-up.
include(cmake/QvLazyLibrary.cmake)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
qv_area_link(platform Threads::Threads ${CMAKE_DL_LIBS})
qv_lazy_library(platform SDL2 SDL2)
# In-window dialogs with Dear ImGui (its SDL2 and OpenGL3 back ends are in the library).
pkg_check_modules(PLATFORM_IMGUI REQUIRED IMPORTED_TARGET imgui)
# Private: only the dialog back end includes its headers.
target_link_libraries(qv_platform PRIVATE PkgConfig::PLATFORM_IMGUI)
# ImGui's font atlas packs and rasterises glyphs with stb, which is opened at the first call like
# the libraries below rather than with ImGui's own link. Its stubs are a library of their own,
# linked after ImGui's.
pkg_check_modules(PLATFORM_STB REQUIRED IMPORTED_TARGET stb)
add_library(qv_stb_stubs STATIC)
target_include_directories(qv_stb_stubs PRIVATE ${CMAKE_SOURCE_DIR}/src)
qv_lazy_library(stb_stubs PLATFORM_STB stb)
get_target_property(_imgui_libs PkgConfig::PLATFORM_IMGUI INTERFACE_LINK_LIBRARIES)
list(FILTER _imgui_libs EXCLUDE REGEX "/libstb\\.")
list(APPEND _imgui_libs qv_stb_stubs)
set_target_properties(PkgConfig::PLATFORM_IMGUI PROPERTIES INTERFACE_LINK_LIBRARIES "${_imgui_libs}")
# Graphics device on OpenGL through libepoxy, whose functions are a table of pointers.
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
qv_lazy_library(gfx EPOXY epoxy POINTERS)
pkg_check_modules(GFX_PNG REQUIRED IMPORTED_TARGET libpng)
qv_lazy_library(gfx GFX_PNG png16)
# JSON built-ins over json-c.
pkg_check_modules(LIB_JSONC REQUIRED IMPORTED_TARGET json-c)
qv_lazy_library(lib LIB_JSONC json-c)
# HTTP requests over libcurl.
pkg_check_modules(PLATFORM_CURL REQUIRED IMPORTED_TARGET libcurl)
qv_lazy_library(platform PLATFORM_CURL curl)
# Audio: OpenAL Soft, freealut and Tremor in the audio area; mpg123 behind the platform layer.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
qv_lazy_library(platform MPG123 mpg123)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(ALUT REQUIRED IMPORTED_TARGET freealut)
pkg_check_modules(TREMOR REQUIRED IMPORTED_TARGET vorbisidec)
qv_lazy_library(audio OPENAL openal)
qv_lazy_library(audio ALUT alut)
# Tremor and libogg from their archives where the system has them. Tremor exports the names of the
# floating-point decoder (vorbis_*, ov_*), which the window system's sound stack brings in and a
# preload puts first; opened as a shared library, Tremor's calls to itself would bind to that
# decoder's functions. Linked in, they bind to Tremor at link time, and nothing is exported.
find_library(TREMOR_ARCHIVE libvorbisidec.a HINTS ${TREMOR_LIBRARY_DIRS} NO_CACHE)
find_library(OGG_ARCHIVE libogg.a HINTS ${TREMOR_LIBRARY_DIRS} NO_CACHE)
if(TREMOR_ARCHIVE AND OGG_ARCHIVE)
  target_include_directories(qv_audio SYSTEM PUBLIC ${TREMOR_INCLUDE_DIRS})
  target_link_libraries(qv_audio PUBLIC ${TREMOR_ARCHIVE} ${OGG_ARCHIVE})
  target_link_options(qv_audio INTERFACE -Wl,--exclude-libs,libvorbisidec.a:libogg.a)
else()
  qv_lazy_library(audio TREMOR vorbisidec)
endif()
# Image decoders of sprites and backgrounds added at run time.
pkg_check_modules(GFX_JPEG REQUIRED IMPORTED_TARGET libjpeg)
qv_lazy_library(gfx GFX_JPEG jpeg)
pkg_check_modules(GFX_GIF REQUIRED IMPORTED_TARGET libgif)
qv_lazy_library(gfx GFX_GIF gif)
# Calls into libraries the game names at run time (dlopen + libffi), behind the platform layer.
# libffi's position-independent archive where the system has one: the shared library would be
# loaded and relocated at every start for calls that few games make (and its type records are
# variables, which a stub opened at the first call cannot stand in for).
pkg_check_modules(PLATFORM_FFI REQUIRED IMPORTED_TARGET libffi)
find_library(PLATFORM_FFI_ARCHIVE libffi_pic.a HINTS ${PLATFORM_FFI_LIBRARY_DIRS} NO_CACHE)
if(PLATFORM_FFI_ARCHIVE)
  target_include_directories(qv_platform SYSTEM PRIVATE ${PLATFORM_FFI_INCLUDE_DIRS})
  target_link_libraries(qv_platform PRIVATE ${PLATFORM_FFI_ARCHIVE})
else()
  target_link_libraries(qv_platform PRIVATE PkgConfig::PLATFORM_FFI)
endif()
include(cmake/QvPhysicsModule.cmake)
include(cmake/QvHlslModule.cmake)
# Fonts added at run time: TrueType glyphs rasterised with FreeType.
pkg_check_modules(GFX_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
qv_lazy_library(gfx GFX_FREETYPE freetype)
