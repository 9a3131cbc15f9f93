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

# Its window while the sound server stops answering, and stopped early while
# it answers, with a server and an Xvfb display of its own. Only a hang runs
# into the allowed 30 s; run by hand, the script allows the 5 s a user waits
# at most, and half a second for a stop while the server answers.
add_test(NAME demo_with_a_stalled_sound_server
  COMMAND ${HALVORSUND_OWN_DATA_FOLDER} ${PROJECT_SOURCE_DIR}/scripts/check_stalled_sound_server.sh
    $<TARGET_FILE_DIR:${main_program}> 30 30)
set_tests_properties(demo_with_a_stalled_sound_server PROPERTIES LABELS integration TIMEOUT 900)
