# Fails when a registered test runs outside own_data_folder.sh, and names its
# command, or sets through CTest a variable the launcher drops. CTest calls it with -DCTEST=<ctest> -DBUILD_DIR=<build folder>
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

# A variable a test's ENVIRONMENT or ENVIRONMENT_MODIFICATION sets reaches the
# launcher beside the user's, and the launcher cannot tell the two apart: one
# it drops or leads into the test's home would never reach the test. The
# launcher itself tells which those are, each name given a marked value in
# front of the one it has (so that PATH, say, still finds the launcher's tools).
string(REGEX MATCHALL "\n[0-9]+:  [A-Za-z_][A-Za-z0-9_]*=[^\n]*" settings "${listing}")
set(names "")
foreach(setting IN LISTS settings)
  string(REGEX REPLACE "^\n[0-9]+:  ([A-Za-z0-9_]+)=.*$" "\\1" name "${setting}")
  list(APPEND names "${name}")
endforeach()
list(REMOVE_DUPLICATES names)
set(probe_values "")
foreach(name IN LISTS names)
  list(APPEND probe_values "${name}=set-by-the-test:$ENV{${name}}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${probe_values} /bin/sh ${LAUNCHER} $ENV{HOME}/launcher_runs env
  OUTPUT_VARIABLE reached RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the launcher did not run env (status ${status})")
endif()
set(dropped "")
foreach(setting IN LISTS settings)
  string(REGEX REPLACE "^\n([0-9]+):  ([A-Za-z0-9_]+)=(.*)$" "\\1" number "${setting}")
  string(REGEX REPLACE "^\n([0-9]+):  ([A-Za-z0-9_]+)=(.*)$" "\\2" name "${setting}")
  string(REGEX REPLACE "^\n([0-9]+):  ([A-Za-z0-9_]+)=(.*)$" "\\3" value "${setting}")
  if(NOT value MATCHES "^unset:" AND NOT reached MATCHES "(^|\n)${name}=set-by-the-test:")
    string(REGEX MATCH "Test +#${number}: [^\n]*" test "${listing}")
    string(APPEND dropped "  ${test}: ${name}=${value}\n")
  endif()
endforeach()
if(dropped)
  message(FATAL_ERROR "own_data_folder.sh drops these variables, which these tests set through CTest; set them in "
                      "the test's command after the launcher (cmake -E env) or in the test itself:\n${dropped}")
endif()
message(STATUS "${count} tests, each in a data folder of its own, none of them set a variable the launcher drops")
