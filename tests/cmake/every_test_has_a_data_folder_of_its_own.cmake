# Fails when a registered test runs outside own_data_folder.sh, and names its
# command. CTest calls it with -DCTEST=<ctest> -DBUILD_DIR=<build folder>
# -DLAUNCHER=<own_data_folder.sh>.
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N -V
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest cannot list the tests (status ${status}):\n${errors}")
endif()
# A command's own semicolons, backslashes and square brackets would split
# or join the list of matches.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\\" "/" listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REGEX MATCHALL "[0-9]+: Test command: [^\n]*" commands "${listing}")
list(LENGTH commands count)
if(count EQUAL 0)
  message(FATAL_ERROR "no test command in the listing:\n${listing}")
endif()
set(outside "")
foreach(command IN LISTS commands)
  string(REGEX REPLACE "^[0-9]+: Test command: " "" words "${command}")
  string(REPLACE "\"" "" words "${words}")
  if(NOT words MATCHES "^/bin/sh ${LAUNCHER} ")
    string(APPEND outside "  ${command}\n")
  endif()
endforeach()
if(outside)
  message(FATAL_ERROR "these tests run in the home of whoever runs the suite; register them through "
                      "halvorsund_test or put \${HALVORSUND_OWN_DATA_FOLDER} before their command:\n${outside}")
endif()
message(STATUS "${count} tests, each in a data folder of its own")
