# Configures and builds the fuzz drivers with clang under the sanitizers in
# BUILD_DIR; skipped unless HALVORSUND_FUZZ_SECONDS asks for a campaign.
if("$ENV{HALVORSUND_FUZZ_SECONDS}" STREQUAL "")
  message("fuzzing skipped: set HALVORSUND_FUZZ_SECONDS to the seconds each driver runs")
  return()
endif()
find_program(FUZZ_C_COMPILER NAMES clang-14 clang REQUIRED)
find_program(FUZZ_CXX_COMPILER NAMES clang++-14 clang++ REQUIRED)
set(launcher)
if(LAUNCHER)
  set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G Ninja -DCMAKE_BUILD_TYPE=Release
          -DCMAKE_C_COMPILER=${FUZZ_C_COMPILER} -DCMAKE_CXX_COMPILER=${FUZZ_CXX_COMPILER} -DHALVORSUND_FUZZ=ON
          ${launcher}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target halvorsund_fuzzers COMMAND_ERROR_IS_FATAL ANY)
