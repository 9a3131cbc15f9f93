# The demo as the main executable runs it. Included by the main executable's
# tests when it is built from the bundled demo, with main_program set.
halvorsund_test(demo_main_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_main_program_test.cpp
  LIBS halvorsund_png LABELS integration)
add_dependencies(demo_main_program_test ${main_program})
target_compile_definitions(demo_main_program_test PRIVATE PROGRAM="$<TARGET_FILE:${main_program}>")

# The demo's window under an Xvfb server of its own.
add_executable(demo_window_test ${CMAKE_CURRENT_LIST_DIR}/demo_window_test.cpp)
target_link_libraries(demo_window_test PRIVATE halvorsund_png GTest::gtest_main)
halvorsund_warnings(demo_window_test)
add_dependencies(demo_window_test ${main_program})
target_compile_definitions(demo_window_test PRIVATE PROGRAM="$<TARGET_FILE:${main_program}>")
halvorsund_xvfb_test(demo_window_test)
