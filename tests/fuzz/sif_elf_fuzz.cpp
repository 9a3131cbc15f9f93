// SifLoadElf: an EE executable named by the guest ("host0:prog.elf") loaded
// into main RAM or the scratchpad; no input may throw or crash.
#include <cstring>

#include "common/host_paths.h"
#include "iop/calls/sif_elf_loading.h"
#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"
#include "tests/fuzz/fuzz_driver.h"

namespace {

constexpr uint32_t kNameAddress = 0x80000;
constexpr uint32_t kResultAddress = 0x90000;

PS2Runtime& sharedRuntime(const FuzzInputFile& input) {
  static PS2Runtime* runtime = [&input] {
    RuntimeIoPaths paths;
    paths.hostRoot = input.folder().path();
    setRuntimeIoPaths(paths);
    auto* created = new PS2Runtime();
    fuzzCheck(created->memory.initialize(), "guest memory is allocated");
    return created;
  }();
  return *runtime;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzInputFile input("prog.elf");
  input.write(data, size);
  PS2Runtime& runtime = sharedRuntime(input);
  uint8_t* rdram = runtime.memory.rdram();
  std::memcpy(rdram + kNameAddress, "host0:prog.elf", 15);
  R5900Context caller{};
  caller.r[29].u32[0] = 0x01F00000;
  loadElfForSif(rdram, &caller, runtime.memory, kNameAddress, "all", kResultAddress);
  return 0;
}
