# Runs one program and checks its exit status and output; CTest calls it with
# -DPROGRAM=... -DSTATUS=<n> and optionally ARGS, ENVIRONMENT (items joined by
# "|"), STDOUT_MATCH, STDERR_MATCH and STDERR_EMPTY_OF (regular expressions).
string(REPLACE "|" ";" arguments "${ARGS}")
string(REPLACE "|" ";" environment "${ENVIRONMENT}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${environment} ${PROGRAM} ${arguments}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 90)
set(report "status ${status}\n--- stdout\n${out}\n--- stderr\n${err}")
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "expected status ${STATUS}\n${report}")
endif()
if(DEFINED STDOUT_MATCH AND NOT out MATCHES "${STDOUT_MATCH}")
  message(FATAL_ERROR "stdout does not match '${STDOUT_MATCH}'\n${report}")
endif()
if(DEFINED STDERR_MATCH AND NOT err MATCHES "${STDERR_MATCH}")
  message(FATAL_ERROR "stderr does not match '${STDERR_MATCH}'\n${report}")
endif()
if(DEFINED STDERR_EMPTY_OF AND err MATCHES "${STDERR_EMPTY_OF}")
  message(FATAL_ERROR "stderr matches '${STDERR_EMPTY_OF}'\n${report}")
endif()
