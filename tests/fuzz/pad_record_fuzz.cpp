// The PAD1 record of both pad ports and the frame counter (process-wide).
#include "common/state_writer.h"
#include "input/pad_ports.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    size_t cursor = 0;
    if (!padLoadState(bytes, length, cursor)) return false;
    StateWriter writer(saved);
    padSaveState(writer);
    return true;
  });
  return 0;
}
