// The EE kernel's save-state record: threads, semaphores, event flags,
// alarms and handlers, loaded into a fresh runtime.
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    PS2Runtime runtime;
    size_t cursor = 0;
    if (!runtime.scheduler()->loadState(bytes, length, cursor)) return false;
    runtime.scheduler()->saveState(saved);
    return true;
  });
  return 0;
}
