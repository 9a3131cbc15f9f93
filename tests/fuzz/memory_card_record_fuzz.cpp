// The memory-card store's save-state record (process-wide).
#include "persist/memory_card.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkProcessRecordRoundTrip(data, size, mcLoadState, mcSaveState);
  return 0;
}
