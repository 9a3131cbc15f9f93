// The GIF arbiter's save-state record.
#include "gs/gif_arbiter.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkUnitRoundTrip<GifArbiter, uint64_t>(data, size);
  return 0;
}
