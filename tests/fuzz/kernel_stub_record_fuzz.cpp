// The KERN record (process-wide): the kernel-call globals, the file calls'
// read cache, SIF commands, CD, memory card, DMA and GS stubs, host files,
// the sound library and the pads, each section after the one before.
#include "common/host_paths.h"
#include "persist/machine/machine_state.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TemporaryFolder folder;
  static const bool configured = [] {
    RuntimeIoPaths paths;
    paths.hostRoot = folder.path() / "host";
    paths.mcRoot = folder.path() / "mc0";
    setRuntimeIoPaths(paths);
    return true;
  }();
  fuzzCheck(configured, "the host and card roots are set");
  checkProcessRecordRoundTrip(data, size, loadKernelStubState, saveKernelStubState);
  return 0;
}
