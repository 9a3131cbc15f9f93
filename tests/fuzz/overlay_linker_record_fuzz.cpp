// The overlay linker's save-state record (process-wide).
#include "host/overlay_linker_state.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    size_t cursor = 0;
    if (!loadOverlayLinkerState(bytes, length, cursor)) return false;
    saveOverlayLinkerState(saved);
    return true;
  });
  return 0;
}
