// A micro program as MPG uploads it (the input is micro memory from address
// 0), run on VU0 and on VU1 for a bounded number of cycles.
#include <algorithm>
#include <cstring>

#include "tests/fuzz/fuzz_driver.h"
#include "tests/vu/vu_test_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kCycleBudget = 20000;
  for (const uint32_t unitIndex : {0u, 1u}) {
    VuTestMemory memory(unitIndex);
    std::memcpy(memory.micro.data(), data, std::min<size_t>(size, memory.size));
    VuCore unit(static_cast<uint8_t>(unitIndex));
    unit.startMicroProgram(memory.bindings(), 0, 0, 0, kCycleBudget);
  }
  return 0;
}
