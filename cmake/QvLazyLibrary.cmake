# A shared library opened at the first call of one of its functions instead of at start-up
# (src/platform/lazy_library.h), for libraries that a script program may never call. `prefix`
# names a pkg-config module found with IMPORTED_TARGET and `libname` the library of it to open.
# Writes a stub for every function the library exports, read from its dynamic symbol table, and
# adds the stubs to the area, which then compiles against the module's headers without linking
# the library. With POINTERS, the library's exported variables are pointers to its functions (a
# dispatch table) and get stubs too. Where the stubs cannot be written (not x86-64), the area
# links the module as usual.
function(qv_lazy_library area prefix libname)
  cmake_parse_arguments(A "POINTERS" "" "" ${ARGN})
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" OR NOT CMAKE_NM OR NOT CMAKE_OBJDUMP)
    qv_area_link(${area} PkgConfig::${prefix})
    return()
  endif()
  target_include_directories(qv_${area} SYSTEM PUBLIC ${${prefix}_INCLUDE_DIRS})
  target_compile_options(qv_${area} PUBLIC ${${prefix}_CFLAGS_OTHER})
  set(library "${pkgcfg_lib_${prefix}_${libname}}")
  string(MAKE_C_IDENTIFIER "${libname}" name)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE _headers RESULT_VARIABLE _rc1)
  execute_process(COMMAND ${CMAKE_NM} -D --defined-only ${library} OUTPUT_VARIABLE _table RESULT_VARIABLE _rc2)
  string(REGEX MATCH "SONAME +([^\n ]+)" _ "${_headers}")
  set(_soname "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL " T [A-Za-z][A-Za-z0-9_]*" _functions "${_table}")
  set(_pointers "")
  if(A_POINTERS)
    string(REGEX MATCHALL " D [A-Za-z][A-Za-z0-9_]*" _pointers "${_table}")
  endif()
  if(NOT _rc1 EQUAL 0 OR NOT _rc2 EQUAL 0 OR NOT _soname OR NOT _functions)
    message(FATAL_ERROR "cannot read the soname and exported functions of ${library}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${library})

  # Functions take the first slots, pointer variables the rest.
  list(LENGTH _functions _first_pointer)
  set(_names "")
  set(_name_at "")
  set(_at 0)
  set(_stubs "")
  set(_index 0)
  foreach(_e IN LISTS _functions _pointers)
    string(SUBSTRING "${_e}" 3 -1 _symbol)
    if(_index LESS _first_pointer)
      set(_kind FUNCTION)
    else()
      set(_kind POINTER)
    endif()
    string(APPEND _names "    \"${_symbol}\\0\"\n")
    string(APPEND _name_at "    ${_at},\n")
    string(LENGTH "${_symbol}" _length)
    math(EXPR _at "${_at} + ${_length} + 1")
    string(APPEND _stubs "  QV_LAZY_${_kind} ${_symbol}, ${_index}\n")
    math(EXPR _index "${_index} + 1")
  endforeach()

  set(_lib "qv_lazy_${name}")
  set(_text "// Stubs of ${_soname}'s exports, written by cmake/QvLazyLibrary.cmake from the library's
// symbol table. Each jumps through its slot; an empty slot is filled on the first call.
#include \"platform/lazy_library.h\"

namespace {
const char kNames[] =
${_names};
const uint32_t kNameAt[] = {
${_name_at}};
}  // namespace

extern \"C\" {
__attribute__((visibility(\"hidden\"))) void* ${_lib}_slots[${_index}];
__attribute__((visibility(\"hidden\"))) LazyLibrary ${_lib} = {\"${_soname}\", kNames, kNameAt, ${_lib}_slots, ${_index}, ${_first_pointer}, nullptr};
}

asm(R\"(
  .macro QV_LAZY_RESOLVE index
  leaq ${_lib}(%rip), %r10
  movl $\\index, %r11d
  jmp LazyLibrary_Enter
  .endm
  .macro QV_LAZY_FUNCTION name, index
  .section .text.qv_lazy.\\name,\"ax\",@progbits
  .globl \\name
  .type \\name, %function
\\name:
  movq ${_lib}_slots+8*\\index(%rip), %r11
  testq %r11, %r11
  jz 1f
  jmp *%r11
1:
  QV_LAZY_RESOLVE \\index
  .size \\name, .-\\name
  .endm
  .macro QV_LAZY_POINTER name, index
  .section .text.qv_lazy.\\name,\"ax\",@progbits
.Lqv_stub_\\name:
  movq ${_lib}_slots+8*\\index(%rip), %r11
  testq %r11, %r11
  jz 1f
  jmp *(%r11)
1:
  QV_LAZY_RESOLVE \\index
  .section .data.rel.ro.qv_lazy.\\name,\"aw\",@progbits
  .balign 8
  .globl \\name
  .type \\name, %object
  .size \\name, 8
\\name:
  .quad .Lqv_stub_\\name
  .endm
${_stubs}  .purgem QV_LAZY_POINTER
  .purgem QV_LAZY_FUNCTION
  .purgem QV_LAZY_RESOLVE
  .text
)\");
")
  # Each stub (and pointer variable) sits in a section of its own, so the link keeps only those
  # the program calls: every pointer variable kept is a pointer the loader writes at start-up.
  target_link_options(qv_${area} INTERFACE -Wl,--gc-sections)
  set(_out ${CMAKE_BINARY_DIR}/lazy/${_lib}.cpp)
  file(WRITE ${_out}.new "${_text}")
  configure_file(${_out}.new ${_out} COPYONLY)
  target_sources(qv_${area} PRIVATE ${_out})
endfunction()
