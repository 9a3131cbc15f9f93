# halvorsund_generate_guest_code(<target> ELF <path or generator expression>
#                                [DESCRIPTION <file>] [DEPENDS <targets or files...>] [UNITS <count>]
#                                [NAMESPACE <name>] [COUNT_INSTRUCTIONS])
# Runs the generator at build time over the ELF and builds the generated code
# into <target>, a library linked with halvorsund_runtime. The table unit
# registers the dispatch table from a static initialiser, so <target> links
# the generated objects whole. NAMESPACE lets several programs share one
# executable; COUNT_INSTRUCTIONS builds the counting form used for measurement.
function(halvorsund_generate_guest_code target)
  cmake_parse_arguments(ARG "COUNT_INSTRUCTIONS" "ELF;DESCRIPTION;UNITS;NAMESPACE" "DEPENDS" ${ARGN})
  if(NOT ARG_ELF)
    message(FATAL_ERROR "halvorsund_generate_guest_code(${target}) needs ELF")
  endif()
  if(NOT ARG_UNITS)
    set(ARG_UNITS 8)
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_generated)
  set(options --units ${ARG_UNITS})
  set(description_dependency)
  if(ARG_DESCRIPTION)
    get_filename_component(description ${ARG_DESCRIPTION} ABSOLUTE)
    list(APPEND options --description ${description})
    set(description_dependency ${description})
  endif()
  if(ARG_NAMESPACE)
    list(APPEND options --namespace ${ARG_NAMESPACE})
  endif()
  if(ARG_COUNT_INSTRUCTIONS)
    list(APPEND options --count-instructions)
  endif()
  set(outputs ${folder}/guest_functions.h ${folder}/guest_table.cpp)
  math(EXPR last_unit "${ARG_UNITS} - 1")
  foreach(unit RANGE ${last_unit})
    string(LENGTH "${unit}" digits)
    if(digits EQUAL 1)
      set(unit "00${unit}")
    elseif(digits EQUAL 2)
      set(unit "0${unit}")
    endif()
    list(APPEND outputs ${folder}/guest_unit_${unit}.cpp)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND halvorsund_recompiler --elf ${ARG_ELF} --output ${folder} ${options}
    DEPENDS halvorsund_recompiler ${ARG_ELF} ${description_dependency} ${ARG_DEPENDS}
    COMMENT "Generating guest code ${target}"
    VERBATIM)
  add_library(${target}_objects STATIC ${outputs})
  target_include_directories(${target}_objects PUBLIC ${folder})
  target_link_libraries(${target}_objects PUBLIC halvorsund_runtime)
  halvorsund_warnings(${target}_objects)
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_objects>")
endfunction()
