// The GIF arbiter's save-state record.
#include "gs/gif_arbiter.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    GifArbiter arbiter;
    uint64_t cursor = 0;
    if (!arbiter.loadState(bytes, length, cursor)) return false;
    arbiter.saveState(saved);
    return true;
  });
  return 0;
}
