# Rigid-body physics of rooms over Box2D 2.4 (src/world/physics/), built as the module
# "qv_physics.so" that the runner opens at the first use of physics (src/world/physics_module.h).
# Box2D exists only as a shared library that needs the shared C++ runtime; kept out of the
# programs' own link, neither is loaded and relocated at the start of a program that never uses
# physics, and the runners can carry the C++ runtime in themselves.
pkg_check_modules(WORLD_BOX2D REQUIRED IMPORTED_TARGET box2d)

# The module's units, also linked straight into the programs that test its internals.
file(GLOB _physics_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/world/physics/*.cpp)
add_library(qv_physics OBJECT ${_physics_sources})
set_target_properties(qv_physics PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
target_include_directories(qv_physics PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(qv_physics PUBLIC PkgConfig::WORLD_BOX2D)

add_library(qv_physics_module MODULE $<TARGET_OBJECTS:qv_physics>)
target_link_libraries(qv_physics_module PRIVATE PkgConfig::WORLD_BOX2D)
set_target_properties(qv_physics_module PROPERTIES OUTPUT_NAME qv_physics PREFIX ""
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/world/physics_module.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             QV_PHYSICS_MODULE_PATH="$<TARGET_FILE:qv_physics_module>")

# The module calls back into the engine, so every program that can open it carries and exports
# the engine functions the module uses, and only those (cmake/QvModuleExports.cmake).
set(_exports ${CMAKE_BINARY_DIR}/qv_physics_exports.list)
set(_options ${CMAKE_BINARY_DIR}/qv_physics_link.rsp)
add_custom_command(OUTPUT ${_exports} ${_options}
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=$<TARGET_FILE:qv_physics_module>
          "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:qv_physics>,|>" "-DLIBRARIES=$<JOIN:${WORLD_BOX2D_LINK_LIBRARIES},|>"
          -DLIST=${_exports} -DOPTIONS=${_options} -P ${CMAKE_SOURCE_DIR}/cmake/QvModuleExports.cmake
  DEPENDS qv_physics_module ${CMAKE_SOURCE_DIR}/cmake/QvModuleExports.cmake
  COMMENT "Listing the engine functions the physics module calls" VERBATIM)
add_custom_target(qv_physics_exports DEPENDS ${_exports} ${_options})
add_dependencies(qv_world qv_physics_exports)
target_link_options(qv_world INTERFACE "@${_options}")
set_property(TARGET qv_world APPEND PROPERTY INTERFACE_LINK_DEPENDS ${_exports} ${_options})

# The runners carry the C++ runtime in themselves (the module brings its own shared one). Not
# under the sanitizers, whose runtimes expect the shared one.
function(qv_static_cxx_runtime target)
  if(NOT QV_SANITIZE AND NOT QV_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
