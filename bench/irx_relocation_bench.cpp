// IRX relocation time for 80,000 entries: 40,000 HI16 of one symbol that wait
// while 40,000 LO16 of another symbol arrive, the worst order for pairing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "iop/irx_loader.h"
#include "tests/runtime/elf_test_image.h"

namespace {

constexpr uint32_t kPairs = 40000;

std::vector<uint8_t> moduleWithUnpairedHighs() {
  TestElf elf;
  elf.type = 0xFF80;
  const std::vector<uint8_t> code(kPairs * 8, 0);
  elf.segments.push_back({.virtualAddress = 0, .bytes = code});
  // Three entries of 16 bytes, so that the symbol indexes 1 and 2 used by the relocations both
  // exist.
  std::vector<uint8_t> symbols(48, 0);
  std::vector<uint8_t> relocations(size_t{kPairs} * 16, 0);
  // An entry is 8 bytes: the offset to patch, then the symbol index above a type byte, so 0x105 is
  // HI16 of symbol 1 and 0x206 is LO16 of symbol 2. All highs fill the first half; for i = 0 the
  // low goes to byte 320,000 of the table and patches code offset 160,000.
  for (uint32_t i = 0; i < kPairs; ++i) {
    putLittleEndian(relocations, i * 8, i * 4, 4);
    putLittleEndian(relocations, i * 8 + 4, 0x105, 4);
    putLittleEndian(relocations, (kPairs + i) * 8, (kPairs + i) * 4, 4);
    putLittleEndian(relocations, (kPairs + i) * 8 + 4, 0x206, 4);
  }
  // The empty section takes index 0, which makes the code 1 and the symbols 2, as info and link
  // below expect.
  elf.sections.push_back({});
  elf.sections.push_back({.type = 1, .flags = 6, .bytes = code});
  elf.sections.push_back({.type = 2, .bytes = symbols, .entrySize = 16});
  elf.sections.push_back({.type = 9, .bytes = relocations, .link = 2, .info = 1, .entrySize = 8});
  return buildElf(elf);
}

void IrxRelocation80000Entries(benchmark::State& state) {
  const std::vector<uint8_t> image = moduleWithUnpairedHighs();
  for (auto _ : state) {
    // New for each load, so its setup is part of the measured time.
    zuno::iop::IopMemory memory;
    const zuno::iop::IrxLoadResult result = zuno::iop::loadIrxImage(image, memory, 0x10000);
    benchmark::DoNotOptimize(result.relocationsOk);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs * 2);
}
BENCHMARK(IrxRelocation80000Entries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
