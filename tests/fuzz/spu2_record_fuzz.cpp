// The SPU2's save-state record.
#include "audio/spu2.h"
#include "tests/fuzz/fuzz_driver.h"

// Hands the input to the shared round-trip check, instantiated for Spu2.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkUnitRoundTrip<Spu2, size_t>(data, size);
  return 0;
}
