// The disc drive's, index's and stream's save-state record (process-wide).
#include "cdvd/disc_state.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    size_t cursor = 0;
    if (!cdLoadState(bytes, length, cursor)) return false;
    cdSaveState(saved);
    return true;
  });
  return 0;
}
