// The IOP0 sections that follow IOP memory (threads, the SIF module, the
// export registry, the interrupt manager, the root counters, CDVD and the
// I/O manager), read in the record's order into fresh objects; the memory
// block before them is too large for the fuzzer to get past.
#include "iop/iop_cdvdman.h"
#include "iop/iop_intrman.h"
#include "iop/iop_ioman.h"
#include "iop/iop_library_registry.h"
#include "iop/iop_memory.h"
#include "iop/iop_sif_module.h"
#include "iop/iop_thread_manager.h"
#include "iop/iop_timers.h"
#include "tests/fuzz/fuzz_driver.h"
#include "tests/iop/fake_iop_host.h"

namespace {

using namespace zuno::iop;

struct IopSections {
  explicit IopSections(IopHost& host)
      : threads(memory), cdvd(host, memory, threads), sifModule(host, memory, threads), intrman(memory),
        ioman(host, memory), exportRegistry(memory) {}

  bool loadState(const uint8_t* data, size_t size, size_t& cursor) {
    return threads.loadState(data, size, cursor) && sifModule.loadState(data, size, cursor) &&
           exportRegistry.loadState(data, size, cursor) && intrman.loadState(data, size, cursor) &&
           rootCounters.loadState(data, size, cursor) && cdvd.loadState(data, size, cursor) &&
           ioman.loadState(data, size, cursor);
  }
  void saveState(std::vector<uint8_t>& out) const {
    threads.saveState(out);
    sifModule.saveState(out);
    exportRegistry.saveState(out);
    intrman.saveState(out);
    rootCounters.saveState(out);
    cdvd.saveState(out);
    ioman.saveState(out);
  }

  IopMemory memory;
  IopThreadManager threads;
  IopCdvdman cdvd;
  IopSifModule sifModule;
  IopIntrman intrman;
  IopTimers rootCounters;
  IopIoman ioman;
  IopLibraryRegistry exportRegistry;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeIopHost* host = new FakeIopHost();
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    IopSections sections(*host);
    size_t cursor = 0;
    if (!sections.loadState(bytes, length, cursor)) return false;
    sections.saveState(saved);
    return true;
  });
  return 0;
}
