# Runs the generator with ARGUMENTS (a ;-list) and passes when it exits with
# status 1 and writes exactly one line, matching MESSAGE, to standard error.
separate_arguments(arguments NATIVE_COMMAND "${ARGUMENTS}")
execute_process(COMMAND ${GENERATOR} ${arguments} RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, not 1; standard error:\n${errors}")
endif()
string(REGEX REPLACE "\n$" "" lines "${errors}")
if(lines MATCHES "\n" OR lines STREQUAL "")
  message(FATAL_ERROR "not one line on standard error:\n${errors}")
endif()
if(NOT lines MATCHES "${MESSAGE}")
  message(FATAL_ERROR "'${lines}' does not match '${MESSAGE}'")
endif()
