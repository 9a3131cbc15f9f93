// The boot ELF loader: header, program headers and segments into the main
// RAM or the scratchpad; no input may throw or crash. One runtime serves
// every input: a fresh one per input would cost more than the load.
#include "platform/platform.h"
#include "runtime/ps2_runtime.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzInputFile input("boot.elf");
  const std::filesystem::path& path = input.write(data, size);
  static PS2Runtime* runtime = [] {
    // The memory cards a load opens stay in the input's folder, out of the user's data folder.
    platform::setEnvironmentVariable("VORLANE_MC0_DIR", (input.folder().path() / "mc0").string());
    auto* created = new PS2Runtime();
    fuzzCheck(created->memory.initialize(), "guest memory is allocated");
    return created;
  }();
  runtime->loadELF(path.string());
  return 0;
}
