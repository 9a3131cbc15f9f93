// The GS save-state payload with the CPU backend's record inside it.
#include "gs/gs.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    GS gs;
    uint64_t cursor = 0;
    if (!gs.loadState(bytes, length, cursor)) return false;
    gs.saveState(saved);
    return true;
  });
  return 0;
}
