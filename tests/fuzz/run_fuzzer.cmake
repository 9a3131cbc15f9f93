# Runs one libFuzzer driver for HALVORSUND_FUZZ_SECONDS seconds over its
# seeds and the corpus earlier runs grew in WORK_DIR; an input that crashes,
# breaks a check, leaks, runs over 10 s or takes too much memory fails the
# test and is kept in WORK_DIR/artifacts.
if("$ENV{HALVORSUND_FUZZ_SECONDS}" STREQUAL "")
  message("fuzzing skipped: set HALVORSUND_FUZZ_SECONDS to the seconds each driver runs")
  return()
endif()
set(corpus ${WORK_DIR}/corpus)
set(artifacts ${WORK_DIR}/artifacts)
file(MAKE_DIRECTORY ${corpus} ${artifacts})
foreach(seed IN LISTS SEEDS)
  if(IS_DIRECTORY ${seed})
    file(COPY ${seed}/ DESTINATION ${corpus})
  elseif(EXISTS ${seed})
    file(COPY ${seed} DESTINATION ${corpus})
  endif()
endforeach()
execute_process(
  COMMAND ${FUZZER} -max_total_time=$ENV{HALVORSUND_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2560 -close_fd_mask=3
          -print_final_stats=1 -artifact_prefix=${artifacts}/ ${corpus}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE log
  ERROR_VARIABLE log)
file(WRITE ${WORK_DIR}/last-run.log "${log}")
string(REGEX MATCHALL "[^\n]*(DONE|Done|stat::)[^\n]*" summary "${log}")
string(REPLACE ";" "\n" summary "${summary}")
message("${summary}")
# The drivers' own output is closed during the run; the seeds program of the
# normal build replays a kept input with it.
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); log: ${WORK_DIR}/last-run.log, inputs: ${artifacts} "
                      "(replay one with build/tests/fuzz/<driver>_seeds <input>)")
endif()
