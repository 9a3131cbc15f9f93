// The ISO9660 index of a disc image. The input is the image from sector 16
// (the volume descriptor) on; the sixteen system sectors before it are zero.
#include <vector>

#include "cdvd/disc_index.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzInputFile input("disc.iso");
  std::vector<uint8_t> image(16 * kCdSectorSize, 0);
  image.insert(image.end(), data, data + size);
  const std::filesystem::path& path = input.write(image.data(), image.size());
  cdDiscIndex() = CdDiscIndex{};
  cdIsoLookup(path, "SYSTEM.CNF;1");
  return 0;
}
