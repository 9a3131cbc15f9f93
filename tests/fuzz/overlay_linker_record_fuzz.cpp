// The overlay linker's save-state record (process-wide).
#include "host/overlay_linker_state.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkProcessRecordRoundTrip(data, size, loadOverlayLinkerState, saveOverlayLinkerState);
  return 0;
}
