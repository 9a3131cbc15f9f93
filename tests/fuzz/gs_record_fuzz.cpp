// The GS save-state payload with the CPU backend's record inside it.
#include "gs/gs.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkUnitRoundTrip<GS, uint64_t>(data, size);
  return 0;
}
