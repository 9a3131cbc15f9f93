# halvorsund_generate_guest_code(<target> ELF <path or generator expression>
#                                [DESCRIPTION <file>] [DEPENDS <targets or files...>] [UNITS <count>]
#                                [NAMESPACE <name>] [COUNT_INSTRUCTIONS] [GAME_PROFILE]
#                                [REPLACEMENTS <headers...>] [LIBRARIES <libraries...>]
#                                [OVERLAYS <overlay files...>])
# Runs the generator at build time over the ELF and builds the generated code
# into <target>, a library linked with halvorsund_runtime and with the
# syscalls its syscall instructions enter (halvorsund_kernel_calls). The table
# unit registers the dispatch table from a static initialiser, so <target>
# links the generated objects whole. NAMESPACE lets several programs share one
# executable; COUNT_INSTRUCTIONS builds the counting form used for measurement.
# GAME_PROFILE makes it a program's code: a unit fills the game profile from
# the description's profile lines and installs it before main.
# REPLACEMENTS names the headers that declare host replacements: a guest
# function named like one of them is bound to it. LIBRARIES are linked for
# the replacements the bindings reach. OVERLAYS are the overlay files the
# description names (matched by file name); each becomes a unit with its
# table, registered before main.
function(halvorsund_generate_guest_code target)
  cmake_parse_arguments(ARG "COUNT_INSTRUCTIONS;GAME_PROFILE" "ELF;DESCRIPTION;UNITS;NAMESPACE"
                        "DEPENDS;REPLACEMENTS;LIBRARIES;OVERLAYS" ${ARGN})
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
  foreach(header ${ARG_REPLACEMENTS})
    get_filename_component(header ${header} ABSOLUTE)
    list(APPEND options --replacements ${header})
    list(APPEND description_dependency ${header})
  endforeach()
  set(outputs ${folder}/guest_functions.h ${folder}/guest_table.cpp ${folder}/guest_bindings.cpp)
  set(libraries ${ARG_LIBRARIES})
  if(ARG_GAME_PROFILE)
    list(APPEND options --game-profile)
    list(APPEND outputs ${folder}/guest_profile.cpp)
    list(APPEND libraries halvorsund_host)
  endif()
  set(overlay_index 0)
  foreach(overlay ${ARG_OVERLAYS})
    list(APPEND options --overlay ${overlay})
    list(APPEND description_dependency ${overlay})
    string(LENGTH "${overlay_index}" digits)
    if(digits EQUAL 1)
      list(APPEND outputs ${folder}/guest_overlay_00${overlay_index}.cpp)
    elseif(digits EQUAL 2)
      list(APPEND outputs ${folder}/guest_overlay_0${overlay_index}.cpp)
    else()
      list(APPEND outputs ${folder}/guest_overlay_${overlay_index}.cpp)
    endif()
    math(EXPR overlay_index "${overlay_index} + 1")
  endforeach()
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
  target_link_libraries(${target}_objects PUBLIC halvorsund_runtime halvorsund_kernel_calls ${libraries})
  halvorsund_warnings(${target}_objects)
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_objects>")
endfunction()

# The game ELF the main executable is recompiled from; a user with the game
# points it at their own copy.
set(VORLANE_GAME_ELF "" CACHE FILEPATH "Guest ELF the main executable is recompiled from")

# halvorsund_add_guest_program(<target> ELF <path or generator expression>
#                              [DESCRIPTION <file>] [OVERLAYS <files...>] [DEPENDS <targets or files...>]
#                              MAIN_SOURCES <sources...> [MAIN_LIBRARIES <libraries...>])
# Recompiles any ELF into the executable <target>: the generated code (in the
# library <target>_guest_code, bound to the library replacements of stubs/ and
# the kernel calls by symbol name and by the description) linked with the
# runtime and with the sources and libraries that supply main. Its game
# profile is installed before main.
function(halvorsund_add_guest_program target)
  cmake_parse_arguments(ARG "" "ELF;DESCRIPTION" "DEPENDS;OVERLAYS;MAIN_SOURCES;MAIN_LIBRARIES" ${ARGN})
  if(NOT ARG_ELF OR NOT ARG_MAIN_SOURCES)
    message(FATAL_ERROR "halvorsund_add_guest_program(${target}) needs ELF and MAIN_SOURCES")
  endif()
  set(description_option)
  if(ARG_DESCRIPTION)
    set(description_option DESCRIPTION ${ARG_DESCRIPTION})
  endif()
  halvorsund_generate_guest_code(${target}_guest_code
    ELF ${ARG_ELF}
    ${description_option}
    DEPENDS ${ARG_DEPENDS}
    UNITS 16
    GAME_PROFILE
    OVERLAYS ${ARG_OVERLAYS}
    REPLACEMENTS ${PROJECT_SOURCE_DIR}/stubs/ps2_stubs.h ${PROJECT_SOURCE_DIR}/kernel/calls/ps2_syscalls.h
      ${PROJECT_SOURCE_DIR}/cdvd/calls/cd_stubs.h ${PROJECT_SOURCE_DIR}/stubs/pad_stubs.h
      ${PROJECT_SOURCE_DIR}/persist/calls/mc_stubs.h ${PROJECT_SOURCE_DIR}/audio/calls/mpeg_stubs.h
      ${PROJECT_SOURCE_DIR}/iop/calls/sif_stubs.h ${PROJECT_SOURCE_DIR}/iop/calls/sif_elf_loading.h
    LIBRARIES halvorsund_stubs halvorsund_kernel_calls halvorsund_cdvd_calls halvorsund_persist_calls halvorsund_audio_calls
      halvorsund_iop_calls)
  add_executable(${target} ${ARG_MAIN_SOURCES})
  target_link_libraries(${target} PRIVATE ${target}_guest_code ${ARG_MAIN_LIBRARIES})
  halvorsund_warnings(${target})
endfunction()
