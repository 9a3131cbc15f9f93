// The OVLY record: named entries handed to the state extension of their
// name (the overlay linker's here); entries no extension claims are skipped.
#include <string>

#include "host/overlay_linker_state.h"
#include "persist/machine/machine_records.h"
#include "runtime/overlay_registry.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    registerStateExtension({kOverlayLinkerStateName, overlayLinkerIsIdle, saveOverlayLinkerState,
                            loadOverlayLinkerState});
    return true;
  }();
  fuzzCheck(registered, "the overlay linker's extension is registered");
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    std::string error;
    if (!restoreExtensionRecord(bytes, length, error)) {
      fuzzCheck(!error.empty(), "a refused record says why");
      return false;
    }
    writeExtensionRecord(saved);
    return true;
  });
  return 0;
}
