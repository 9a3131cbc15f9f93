// The MEM0 record: guest memory with the EE hardware state. Its fixed blocks
// come after the fields, so short inputs exercise the field checks.
#include "runtime/ps2_memory.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PS2Memory* memory = [] {
    auto* created = new PS2Memory();
    created->initialize();
    return created;
  }();
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    size_t cursor = 0;
    if (!memory->loadState(bytes, length, cursor)) return false;
    memory->saveState(saved);
    return true;
  });
  return 0;
}
