// The RT00 record: the boot context, thread-exit handlers, syscall
// overrides, the guest heap and stack, the overlay and the loaded images.
#include <string>

#include "persist/machine/machine_records.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RuntimeRecord record;
  std::string error;
  if (!parseRuntimeRecord(data, size, record, error)) fuzzCheck(!error.empty(), "a refused record says why");
  return 0;
}
