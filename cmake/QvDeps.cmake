# Outside packages, each attached to the area that uses it.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
qv_area_link(platform PkgConfig::SDL2 Threads::Threads ${CMAKE_DL_LIBS})
# Graphics device on OpenGL through libepoxy.
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
qv_area_link(gfx PkgConfig::EPOXY)
pkg_check_modules(GFX_PNG REQUIRED IMPORTED_TARGET libpng)
qv_area_link(gfx PkgConfig::GFX_PNG)
# Image decoders of sprites and backgrounds added at run time.
pkg_check_modules(GFX_JPEG REQUIRED IMPORTED_TARGET libjpeg)
qv_area_link(gfx PkgConfig::GFX_JPEG gif)
