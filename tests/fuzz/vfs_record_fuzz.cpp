// The VFS0 record of the guest's open files, restored below roots of the
// driver's own; a file it names is created there when the record says so.
#include "cdvd/ps2_vfs.h"
#include "cdvd/rom0_files.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TemporaryFolder folder;
  static const VfsRoots roots = [] {
    for (const char* root : {"host", "cd", "mc"}) std::filesystem::create_directories(folder / root);
    return VfsRoots{folder / "host", folder / "cd", folder / "mc"};
  }();
  static const RomFileRegistry rom;
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    PS2Vfs vfs;
    size_t cursor = 0;
    if (!vfs.loadState(bytes, length, cursor, roots, rom)) return false;
    vfs.saveState(saved);
    return true;
  });
  return 0;
}
