# Outside packages, each attached to the area that uses it.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
qv_area_link(platform PkgConfig::SDL2 Threads::Threads ${CMAKE_DL_LIBS})
# In-window dialogs with Dear ImGui (its SDL2 and OpenGL3 back ends are in the library).
pkg_check_modules(PLATFORM_IMGUI REQUIRED IMPORTED_TARGET imgui)
# Private: only the dialog back end includes its headers.
target_link_libraries(qv_platform PRIVATE PkgConfig::PLATFORM_IMGUI)
# Graphics device on OpenGL through libepoxy.
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
qv_area_link(gfx PkgConfig::EPOXY)
pkg_check_modules(GFX_PNG REQUIRED IMPORTED_TARGET libpng)
qv_area_link(gfx PkgConfig::GFX_PNG)
# JSON built-ins over json-c.
pkg_check_modules(LIB_JSONC REQUIRED IMPORTED_TARGET json-c)
qv_area_link(lib PkgConfig::LIB_JSONC)
# HTTP requests over libcurl.
pkg_check_modules(PLATFORM_CURL REQUIRED IMPORTED_TARGET libcurl)
qv_area_link(platform PkgConfig::PLATFORM_CURL)
# Audio: OpenAL Soft, freealut and Tremor in the audio area; mpg123 behind the platform layer.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
qv_area_link(platform PkgConfig::MPG123)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(ALUT REQUIRED IMPORTED_TARGET freealut)
pkg_check_modules(TREMOR REQUIRED IMPORTED_TARGET vorbisidec)
qv_area_link(audio PkgConfig::OPENAL PkgConfig::ALUT PkgConfig::TREMOR)
# Image decoders of sprites and backgrounds added at run time.
pkg_check_modules(GFX_JPEG REQUIRED IMPORTED_TARGET libjpeg)
qv_area_link(gfx PkgConfig::GFX_JPEG gif)
# Calls into libraries the game names at run time (dlopen + libffi), behind the platform layer.
pkg_check_modules(PLATFORM_FFI REQUIRED IMPORTED_TARGET libffi)
target_link_libraries(qv_platform PRIVATE PkgConfig::PLATFORM_FFI)
# Rigid-body physics of rooms over Box2D 2.4.
pkg_check_modules(WORLD_BOX2D REQUIRED IMPORTED_TARGET box2d)
qv_area_link(world PkgConfig::WORLD_BOX2D)
# Fonts added at run time: TrueType glyphs rasterised with FreeType.
pkg_check_modules(GFX_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
qv_area_link(gfx PkgConfig::GFX_FREETYPE)
