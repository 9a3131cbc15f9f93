// The memory-card store's save-state record (process-wide).
#include "persist/memory_card.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    size_t cursor = 0;
    if (!mcLoadState(bytes, length, cursor)) return false;
    mcSaveState(saved);
    return true;
  });
  return 0;
}
