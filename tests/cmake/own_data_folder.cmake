# Every test runs through own_data_folder.sh, in a home of its own under the
# build folder (see there why). Tests that run one of the build's programs
# get it as the program's launcher, which CMake calls the emulator: add_test
# and gtest_discover_tests put it before the program. A test whose command is
# not one of the build's programs (cmake -P, xvfb-run, git) puts
# ${HALVORSUND_OWN_DATA_FOLDER} first itself; halvorsund_xvfb_test and
# main_program_check do. every_test_has_a_data_folder_of_its_own fails on a
# test that does neither.
set(HALVORSUND_OWN_DATA_FOLDER /bin/sh ${CMAKE_CURRENT_LIST_DIR}/own_data_folder.sh
    ${PROJECT_BINARY_DIR}/tests/data_folders)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HALVORSUND_OWN_DATA_FOLDER})
