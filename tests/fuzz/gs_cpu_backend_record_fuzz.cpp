// The CPU backend's save-state record on its own.
#include "gs/gs_cpu_backend.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkUnitRoundTrip<GSCpuBackend, uint64_t>(data, size);
  return 0;
}
