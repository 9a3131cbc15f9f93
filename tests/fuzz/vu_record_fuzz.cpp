// The VU00 and VU10 records: each input is loaded into a fresh VU0 and a
// fresh VU1.
#include "tests/fuzz/fuzz_driver.h"
#include "vu/vu_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (uint8_t unitIndex : {0, 1}) {
    checkRecordRoundTrip(data, size, [unitIndex](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
      VuCore unit(unitIndex);
      size_t offset = 0;
      if (!unit.loadState(bytes, length, offset)) return false;
      unit.saveState(saved);
      return true;
    });
  }
  return 0;
}
