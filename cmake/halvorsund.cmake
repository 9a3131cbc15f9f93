# Helpers shared by every subsystem folder.

function(halvorsund_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# halvorsund_library(<name> [SOURCES ...] [DEPENDS ...] [PRIVATE_DEPENDS ...])
# Headers are included from the repository root ("runtime/ps2_memory.h").
function(halvorsund_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
    halvorsund_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# halvorsund_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
function(halvorsund_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  halvorsund_warnings(${name})
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${labels}")
endfunction()

find_program(HALVORSUND_XVFB_RUN xvfb-run)
set(HALVORSUND_XVFB_ARGUMENTS -a -s "-screen 0 1280x720x24 -noreset")

# halvorsund_xvfb_test(<test executable target>)
# Runs a window test under its own Xvfb server, so ctest needs no display;
# -noreset keeps the server up when a monitor probe closes its only client.
# Window tests take the "xvfb" lock: xvfb-run -a started twice at once can
# pick the same display number.
function(halvorsund_xvfb_test target)
  if(HALVORSUND_XVFB_RUN)
    add_test(NAME ${target} COMMAND ${HALVORSUND_OWN_DATA_FOLDER} ${HALVORSUND_XVFB_RUN} ${HALVORSUND_XVFB_ARGUMENTS}
      $<TARGET_FILE:${target}>)
  else()
    message(WARNING "xvfb-run not found: ${target} needs the current display")
    add_test(NAME ${target} COMMAND ${target})
  endif()
  set_tests_properties(${target} PROPERTIES LABELS xvfb TIMEOUT 120 RESOURCE_LOCK xvfb)
endfunction()
