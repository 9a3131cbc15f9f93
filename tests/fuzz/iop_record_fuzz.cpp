// The IOP0 payload: the module registry, then the emulator with the records
// of memory, threads, the SIF module, the export registry, the interrupt
// manager and the root counters. The seeds hold its leading fields.
#include "iop/iop_system.h"
#include "tests/fuzz/fuzz_driver.h"
#include "tests/iop/fake_iop_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeIopHost* host = new FakeIopHost();
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    zuno::iop::IopSystem iop(*host);
    size_t cursor = 0;
    if (!iop.loadState(bytes, length, cursor)) return false;
    iop.saveState(saved);
    return true;
  });
  return 0;
}
