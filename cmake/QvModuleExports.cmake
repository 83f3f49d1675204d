# cmake -DNM=nm -DMODULE=file.so "-DOBJECTS=a.o|b.o" "-DLIBRARIES=x.so|y.so" -DLIST=exports.list
#       -DOPTIONS=link.rsp -P QvModuleExports.cmake
# The engine functions a module calls: its unversioned undefined symbols (the system libraries'
# are all versioned) less those of the libraries it links itself. Writes them as a dynamic list,
# and linker options that export them and make the program carry them (a program links only the
# engine units it uses itself, and the module may need others), as a response file of the
# compiler driver.
#
# Fails when a unit of the module defines an inline variable (weak or unique data): the module
# would keep a copy of its own, apart from the engine's, and the two would silently disagree.
# Type records, guards and the standard library's constants carry no state and are let through.
string(REPLACE "|" ";" _objects "${OBJECTS}")
foreach(_object IN LISTS _objects)
  execute_process(COMMAND ${NM} --defined-only ${_object} OUTPUT_VARIABLE _defined RESULT_VARIABLE _rc)
  string(REGEX MATCHALL "[^\n]* [uV] [^\n]*" _shared "${_defined}")
  list(FILTER _shared EXCLUDE REGEX " DW\\.ref\\.| _ZT[VIS]| _ZGV| _ZN?St")
  if(_shared)
    message(FATAL_ERROR "${_object} keeps its own copy of shared data (${_shared}); reach it through a function")
  endif()
endforeach()

function(read_names out)
  execute_process(COMMAND ${NM} -D ${ARGN} OUTPUT_VARIABLE _table RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot read the dynamic symbols of ${ARGN}")
  endif()
  string(REGEX MATCHALL "[^\n]+" _lines "${_table}")
  set(_names "")
  foreach(_line IN LISTS _lines)
    string(REGEX MATCH "[^ ]+$" _name "${_line}")
    if(NOT _line MATCHES " [wv] " AND NOT _name MATCHES "@")
      list(APPEND _names ${_name})
    endif()
  endforeach()
  set(${out} ${_names} PARENT_SCOPE)
endfunction()

read_names(_needed --undefined-only ${MODULE})
string(REPLACE "|" ";" _libraries "${LIBRARIES}")
foreach(_library IN LISTS _libraries)
  read_names(_provided --defined-only ${_library})
  list(REMOVE_ITEM _needed ${_provided})
endforeach()

set(_list "{\n")
set(_options "-Wl,--dynamic-list=${LIST}\n")
foreach(_name IN LISTS _needed)
  string(APPEND _list "  ${_name};\n")
  # The sanitizers' runtimes are in every program built with them.
  if(NOT _name MATCHES "^__")
    string(APPEND _options "-Wl,--undefined=${_name}\n")
  endif()
endforeach()
string(APPEND _list "};\n")
function(write_if_changed file text)
  file(WRITE ${file}.new "${text}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
endfunction()
write_if_changed(${LIST} "${_list}")
write_if_changed(${OPTIONS} "${_options}")
