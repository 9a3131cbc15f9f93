// The record of the guest C library's host files (process-wide), restored
// below a host root of the driver's own.
#include "common/host_paths.h"
#include "stubs/host_file_table.h"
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
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    size_t cursor = 0;
    if (!ps2_stubs::restoreHostFileTable(bytes, length, cursor)) return false;
    ps2_stubs::saveHostFileTable(saved);
    return true;
  });
  return 0;
}
