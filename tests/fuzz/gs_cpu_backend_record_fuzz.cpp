// The CPU backend's save-state record on its own.
#include "gs/gs_cpu_backend.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    GSCpuBackend backend;
    uint64_t cursor = 0;
    if (!backend.loadState(bytes, length, cursor)) return false;
    backend.saveState(saved);
    return true;
  });
  return 0;
}
