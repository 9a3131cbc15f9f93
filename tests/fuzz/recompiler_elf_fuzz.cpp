// The generator's ELF reader: any bytes parse or give an error, and what
// parses answers reads of its own segments.
#include <vector>

#include "tests/fuzz/fuzz_driver.h"
#include "tools/recompiler/elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const std::optional<recompiler::ProgramImage> image = recompiler::parseElfImage({data, data + size}, &error);
  if (!image) {
    fuzzCheck(!error.empty(), "a refused file says why");
    return 0;
  }
  for (const recompiler::LoadedSegment& segment : image->segments) {
    image->readWord(segment.address);
    image->isCode(segment.address);
  }
  for (const recompiler::ElfSymbol& symbol : image->symbols) image->findSymbol(symbol.name);
  return 0;
}
