// The record of the guest C library's host files (process-wide), restored
// below a host root of the driver's own.
#include "common/host_paths.h"
#include "stubs/ps2_stubs.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TemporaryFolder folder;
  static const bool configured = [] {
    RuntimeIoPaths paths;
    paths.hostRoot = folder.path();
    setRuntimeIoPaths(paths);
    return true;
  }();
  fuzzCheck(configured, "the host root is set");
  checkProcessRecordRoundTrip(data, size, ps2_stubs::restoreHostFileTable, ps2_stubs::saveHostFileTable);
  return 0;
}
