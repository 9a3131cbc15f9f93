// The SPU2's save-state record.
#include "audio/spu2.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    Spu2 spu2;
    size_t cursor = 0;
    if (!spu2.loadState(bytes, length, cursor)) return false;
    spu2.saveState(saved);
    return true;
  });
  return 0;
}
