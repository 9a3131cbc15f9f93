// The disc drive's, index's and stream's save-state record (process-wide).
#include "cdvd/calls/disc_state.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkProcessRecordRoundTrip(data, size, cdLoadState, cdSaveState);
  return 0;
}
