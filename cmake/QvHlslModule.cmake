# HLSL shaders translated to GLSL (src/gfx/hlsl/), built as the module "qv_hlsl.so" that the
# runner opens at the first shader with only HLSL sources (src/gfx/hlsl_translator.h). glslang
# and the SPIR-V tools exist only as archives, larger than the runner itself: kept out of the
# programs' own link, they cost nothing to a game without such shaders.
pkg_check_modules(GFX_GLSLANG REQUIRED spirv glslang)
find_library(GFX_GLSLANG_LIMITS glslang-default-resource-limits HINTS ${GFX_GLSLANG_LIBRARY_DIRS} REQUIRED NO_CACHE)
pkg_check_modules(GFX_SPIRV_CROSS REQUIRED IMPORTED_TARGET spirv-cross-c-shared)

file(GLOB _hlsl_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/gfx/hlsl/*.cpp)
add_library(qv_hlsl_module MODULE ${_hlsl_sources})
set_target_properties(qv_hlsl_module PROPERTIES OUTPUT_NAME qv_hlsl PREFIX "" CXX_VISIBILITY_PRESET hidden
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(qv_hlsl_module PRIVATE ${CMAKE_SOURCE_DIR}/src)
# Glue over outside code, left uninstrumented under the sanitizers: the module then needs nothing
# of the program that opens it.
target_compile_options(qv_hlsl_module PRIVATE -fno-sanitize=all)
target_link_options(qv_hlsl_module PRIVATE -fno-sanitize=all)
# The archives were built with their HLSL front end, which the headers show only with this set.
target_compile_definitions(qv_hlsl_module PRIVATE ENABLE_HLSL)
# The archives call each other in both directions: one group.
target_link_libraries(qv_hlsl_module PRIVATE -Wl,--start-group ${GFX_GLSLANG_LINK_LIBRARIES} ${GFX_GLSLANG_LIMITS}
                      -Wl,--end-group PkgConfig::GFX_SPIRV_CROSS)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/gfx/hlsl_translator.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             QV_HLSL_MODULE_PATH="$<TARGET_FILE:qv_hlsl_module>")
add_dependencies(qv_gfx qv_hlsl_module)
