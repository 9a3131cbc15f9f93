# The program a user runs: main, the runtime and the guest code generated from
# the cache variable VORLANE_GAME_ELF; empty means the bundled demo.
set(game_elf ${VORLANE_GAME_ELF})
set(game_elf_dependencies)
if(NOT game_elf)
  if(NOT TARGET demo_elf)
    message(STATUS "vorlane-pellowmire-recomp: no bundled demo; set VORLANE_GAME_ELF to build it")
    return()
  endif()
  set(game_elf $<TARGET_PROPERTY:demo_elf,GUEST_ELF>)
  set(game_elf_dependencies demo_elf)
endif()

set(main_program vorlane-pellowmire-recomp)
set(main_libraries halvorsund_host halvorsund_stubs halvorsund_kernel_calls halvorsund_runtime)
halvorsund_add_guest_program(${main_program} ELF ${game_elf} DEPENDS ${game_elf_dependencies}
  MAIN_SOURCES ${PROJECT_SOURCE_DIR}/host/main.cpp MAIN_LIBRARIES ${main_libraries})
set_target_properties(${main_program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The demo waits where the program looks for its default boot file, with its
# IOP module beside it, so that it runs without an argument.
if(game_elf_dependencies)
  add_custom_command(TARGET ${main_program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${game_elf} ${CMAKE_BINARY_DIR}/game/pellowmire-pal/KOVA.04E
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_PROPERTY:demo_sound,IOP_MODULE>
            ${CMAKE_BINARY_DIR}/game/pellowmire-pal/demo_sound.irx
    VERBATIM)
endif()

include(${PROJECT_SOURCE_DIR}/tests/host/main_executable_tests.cmake OPTIONAL)
