/*
 * Loads IOP modules into a complete emulator and runs them, with a fake host that serves files and
 * EE memory and collects the log lines. A load places a relocatable image at the load cursor and
 * an executable at its linked address, runs the start function and enters the module in the table;
 * a failed load must leave the cursor, the heap and the ids alone. Small images built here cover
 * the edge cases, and prepared guest modules exercise exports, threads, interrupts and DMA. After
 * a load, guest time passes through advanceEeCycles().
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_iop_host.h"
#include "iop/iop_emulator_impl.h"
#include "iop_code/export_client.h"
#include "iop_code/export_library.h"
#include "iop_code/kernel_tour.h"
#include "tests/runtime/elf_test_image.h"

namespace {

using namespace zuno::iop;
using Impl = detail::IopEmulator::Impl;
namespace tour = iop_code::kernel_tour;

// advanceEeCycles() counts EE cycles while the tests reckon in IOP cycles, so they multiply by
// this.
constexpr uint64_t kEePerIop = 8;

// A module whose start answers a0 + a1: its argument length, and the
// argument block's address when it has one.
std::vector<uint8_t> sumModule() {
  TestElf elf;
  // The relocatable module type: linked at 0 and placed at the load cursor. The executables
  // further down, type 2, keep the address they were linked at.
  elf.type = 0xFF80;
  elf.entry = 0;
  elf.segments.push_back({.virtualAddress = 0, .bytes = {0x08, 0x00, 0xE0, 0x03, 0x21, 0x10, 0x85, 0x00}});
  return buildElf(elf);
}

class ModulesTest : public ::testing::Test {
 protected:
  ModulesTest() : emulator(std::make_unique<Impl>(host)) {}

  void serve(const std::string& path, const std::string& file) { host.files[path] = readFile(file); }
  // The console lines of the modules, in order.
  static std::vector<std::string> consoleLines(const FakeIopHost& from) {
    std::vector<std::string> lines;
    for (const FakeIopHost::Line& line : from.lines) {
      // The shared prefix of "[IOP printf]" and "[IOP puts]"; the emulator's own lines start with
      // "[IOP]" and are left out.
      if (line.text.starts_with("[IOP p")) lines.push_back(line.text);
    }
    return lines;
  }
  uint32_t word(Impl& target, uint32_t address) { return target.memory.read32(address); }

  FakeIopHost host;
  std::unique_ptr<Impl> emulator;
};

TEST_F(ModulesTest, StartResultsDecideResidency) {
  // Without argument bytes sumModule() returns its argument length, so the length picks the start
  // result. The results 1 and -3 both end in the bits 01 and give up residency; the even ones keep
  // it, and -3 shows that a negative result is judged by its bits too.
  const struct {
    int32_t argumentLength;
    bool resident;
  } rows[] = {{0, true}, {1, false}, {2, true}, {-3, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argumentLength);
    const IopModuleLoadResult result = emulator->loadIrx("host0:sum.irx", sumModule(), nullptr, row.argumentLength);
    ASSERT_GT(result.moduleId, 0);
    EXPECT_EQ(result.startResult, row.argumentLength) << "a0 is the length, a1 0 without argument bytes";
    EXPECT_EQ(emulator->modules.at(result.moduleId).resident, row.resident);
  }

  const uint8_t arguments[] = {'a', 'b', 'c'};
  const IopModuleLoadResult result = emulator->loadIrx("host0:sum.irx", sumModule(), arguments, 3);
  // a0 is 3 and a1 the address of the copied arguments, so the sum gives away where the block was.
  // Freeing doesn't wipe it, which is why the text can still be read below.
  EXPECT_EQ(result.startResult, static_cast<int32_t>(kIopHeapStart + 3)) << "the block comes from the sysmem heap";
  EXPECT_FALSE(emulator->memory.findBlock(kIopHeapStart)) << "and is freed after the start";
  EXPECT_EQ(emulator->memory.readString(kIopHeapStart, 8), "abc") << "with a terminator after the bytes";
}

TEST_F(ModulesTest, ModulesFromFilesAndEeMemoryTakeIdsInOrder) {
  host.files["host0:SUM.IRX"] = sumModule();
  host.eeBase = 0x1234560;
  host.eeMemory = sumModule();

  EXPECT_EQ(emulator->loadModule("host0:SUM.IRX", nullptr, 0).moduleId, 1);
  const IopModuleLoadResult fromEe = emulator->loadModuleFromBuffer(0x1234560, nullptr, 0);
  EXPECT_EQ(fromEe.moduleId, 2);
  const detail::IopLoadedModule& buffered = emulator->modules.at(2);
  EXPECT_EQ(buffered.path, "buffer@0x1234560");
  EXPECT_EQ(buffered.name, "buffer@0x1234560");
  // The first module has 8 bytes of code at 0x10000 but takes 0x100, as images start on 256-byte
  // boundaries.
  EXPECT_EQ(buffered.base, 0x10100u);
  EXPECT_EQ(emulator->modules.at(1).name, "SUM.IRX");
  EXPECT_EQ(host.lines.back().text, "[IOP] loaded IRX id=2 entry=0x10100 base=0x10100 start=0");
  EXPECT_EQ(host.lines.back().level, 1u);

  emulator->reset();
  EXPECT_EQ(emulator->loadModule("host0:SUM.IRX", nullptr, 0).moduleId, 1) << "a reset counts from 1 again";
}

// An executable linked at address: jr ra; addiu v0, zero, 7.
std::vector<uint8_t> executableAt(uint32_t address, uint32_t memorySize = 0) {
  TestElf elf;
  elf.type = 2;
  elf.entry = address;
  // memorySize may exceed the 8 bytes given, as with a .bss; the load has to reserve the larger
  // size.
  elf.segments.push_back({.virtualAddress = address,
                          .bytes = {0x08, 0x00, 0xE0, 0x03, 0x07, 0x00, 0x02, 0x24},
                          .memorySize = memorySize});
  return buildElf(elf);
}

// An executable over memory in use fails as a bad image does.
TEST_F(ModulesTest, FailedLoadsTakeNoIdAndSayWhy) {
  host.files["host0:TEXT.IRX"] = std::vector<uint8_t>(64, 'x');
  host.files["host0:SUM.IRX"] = sumModule();
  host.files["host0:HEAP.IRX"] = executableAt(0x150800);
  host.files["host0:ZERO.IRX"] = executableAt(0);
  // 0x1FFFF0 + 0x20 passes the end of RAM at 0x200000. HUGE.IRX, next, has a size that rounds up
  // to 0x100000000: in 32 bits that is 0 and would pass for an empty range.
  host.files["host0:HIGH.IRX"] = executableAt(0x1FFFF0, 0x20);
  host.files["host0:HUGE.IRX"] = executableAt(0x10000, 0xFFFFFFFF);
  // Occupies 0x150000 to 0x151000, where HEAP.IRX is linked to go.
  ASSERT_EQ(emulator->memory.allocate(0x1000, 16, 0x150000), 0x150000u);
  const uint32_t freeBefore = emulator->memory.totalFreeBytes();
  const uint32_t topBefore = emulator->memory.heapTop();
  const struct {
    const char* name;
    // The load cursor for the row. 0x11FF80 rounds up to 0x120000, the heap start, which leaves no
    // room for a module; after the failure the cursor must still be 0x11FF80, not the rounded
    // value.
    uint32_t cursor;
    const char* path;
    const char* line;
    uint32_t level;
  } rows[] = {
      {"no such file", kModuleLoadStart, "host0:MISSING.IRX", "[IOP] failed to open IRX 'host0:MISSING.IRX'", 2},
      {"not an ELF", kModuleLoadStart, "host0:TEXT.IRX", "[IOP] rejected invalid/non-MIPS IRX ELF", 3},
      {"the arena is full", 0x11FF80, "host0:SUM.IRX", "[IOP] module arena exhausted", 3},
      {"an executable over a heap block", kModuleLoadStart, "host0:HEAP.IRX",
       "[IOP] refused fixed-address IRX at 0x150800 size=0x100: the range is not free IOP RAM", 3},
      {"an executable at address 0", kModuleLoadStart, "host0:ZERO.IRX",
       "[IOP] refused fixed-address IRX at 0x0 size=0x100: the range is not free IOP RAM", 3},
      {"an executable past IOP RAM", kModuleLoadStart, "host0:HIGH.IRX",
       "[IOP] refused fixed-address IRX at 0x1ffff0 size=0x100: the range is not free IOP RAM", 3},
      {"an executable of 4 GiB", kModuleLoadStart, "host0:HUGE.IRX",
       "[IOP] refused fixed-address IRX at 0x10000 size=0x100000000: the range is not free IOP RAM", 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host.lines.clear();
    emulator->moduleLoadAddress = row.cursor;
    const IopModuleLoadResult result = emulator->loadModule(row.path, nullptr, 0);
    // ok stays 1 for a failed load; the failure is in the module id and the start result, both -1.
    EXPECT_EQ(result.ok, 1);
    EXPECT_EQ(result.moduleId, -1);
    EXPECT_EQ(result.startResult, -1);
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0].text, row.line);
    EXPECT_EQ(host.lines[0].level, row.level);
    EXPECT_EQ(emulator->moduleLoadAddress, row.cursor);
    EXPECT_EQ(emulator->memory.totalFreeBytes(), freeBefore) << "the heap is as it was";
    EXPECT_EQ(emulator->memory.heapTop(), topBefore);
  }
  host.lines.clear();
  EXPECT_EQ(emulator->loadModuleFromBuffer(0x100000, nullptr, 0).moduleId, -1);
  EXPECT_TRUE(host.lines.empty()) << "an unreadable EE image fails silently";
  emulator->moduleLoadAddress = kModuleLoadStart;
  EXPECT_EQ(emulator->loadModule("host0:SUM.IRX", nullptr, 0).moduleId, 1);
}

TEST_F(ModulesTest, AnExecutableInFreeHeapRunsThereAndNothingIsAllocatedOverIt) {
  host.files["host0:FREE.IRX"] = executableAt(0x160000, 0x2000);
  const uint32_t freeBefore = emulator->memory.totalFreeBytes();
  const IopModuleLoadResult loaded = emulator->loadModule("host0:FREE.IRX", nullptr, 0);
  ASSERT_EQ(loaded.moduleId, 1);
  EXPECT_EQ(loaded.startResult, 7) << "run at its own address";
  EXPECT_EQ(emulator->modules.at(1).base, 0x160000u);
  EXPECT_EQ(emulator->memory.totalFreeBytes(), freeBefore - 0x2000) << "its range is a heap block now";
  // Takes the heap in pieces of 0x400 until allocate() answers 0. A piece may end at 0x160000 or
  // begin at 0x162000, but not reach in between.
  for (uint32_t address = emulator->memory.allocate(0x400, 16); address != 0;
       address = emulator->memory.allocate(0x400, 16)) {
    EXPECT_TRUE(address + 0x400 <= 0x160000 || address >= 0x162000) << std::hex << address;
  }
}

// An executable kept from below the heap start into the heap: the modules
// loaded before and after it go below it, placed by the module table.
TEST_F(ModulesTest, ModulesLoadBelowAnExecutableKeptNearTheHeapStart) {
  host.files["host0:SUM.IRX"] = sumModule();
  // Spans 0x11F000 to 0x121000, across the heap start at 0x120000. OVER.IRX would lie in the lower
  // part, which is outside the heap and so not guarded by a heap block.
  host.files["host0:KEPT.IRX"] = executableAt(0x11F000, 0x2000);
  host.files["host0:OVER.IRX"] = executableAt(0x11F800);
  ASSERT_EQ(emulator->loadModule("host0:SUM.IRX", nullptr, 0).moduleId, 1);
  ASSERT_EQ(emulator->loadModule("host0:KEPT.IRX", nullptr, 0).moduleId, 2);
  EXPECT_EQ(emulator->moduleLoadAddress, 0x10100u) << "the kept image leaves the cursor";
  const IopModuleLoadResult small = emulator->loadModule("host0:SUM.IRX", nullptr, 0);
  ASSERT_EQ(small.moduleId, 3);
  EXPECT_EQ(small.startResult, 0);
  EXPECT_EQ(emulator->modules.at(3).base, 0x10100u);
  EXPECT_EQ(emulator->loadModule("host0:OVER.IRX", nullptr, 0).moduleId, -1) << "nothing goes over the kept image";

  // 0x11EF00 + 0x100 ends exactly at the kept image. The load after that fails although the heap
  // start is 0x1000 further up, so the kept image bounds the arena.
  emulator->moduleLoadAddress = 0x11EF00;
  host.lines.clear();
  EXPECT_EQ(emulator->loadModule("host0:SUM.IRX", nullptr, 0).moduleId, 4) << "the last 0x100 below it";
  EXPECT_EQ(emulator->modules.at(4).base, 0x11EF00u);
  EXPECT_EQ(emulator->loadModule("host0:SUM.IRX", nullptr, 0).moduleId, -1);
  EXPECT_EQ(host.lines.back().text, "[IOP] module arena exhausted");
}

// A data word relocated at an offset past the module: the word lies in a heap
// block allocated before, and stays as it was.
TEST_F(ModulesTest, ARelocationOutsideTheModuleIsSkippedWithACappedLine) {
  TestElf elf;
  elf.type = 0xFF80;
  elf.entry = 0;
  const std::vector<uint8_t> code = {0x08, 0x00, 0xE0, 0x03, 0x21, 0x10, 0x85, 0x00};
  elf.segments.push_back({.virtualAddress = 0, .bytes = code});
  // Section 0 is the empty one ELF reserves, so the code is section 1, which the relocation
  // section names in its info.
  elf.sections.push_back({});
  elf.sections.push_back({.type = 1, .flags = 6, .bytes = code});
  std::vector<uint8_t> relocation(8, 0);
  relocation[0] = 0x00;
  relocation[2] = 0x11;  // offset 0x110000
  relocation[4] = 2;     // R_MIPS_32
  elf.sections.push_back({.type = 9, .bytes = relocation, .info = 1, .entrySize = 8});
  host.files["host0:FAR.IRX"] = buildElf(elf);
  // The first module goes to 0x10000, and 0x10000 + 0x110000 is the start of this block. If the
  // relocation were applied, the module's base would be added to the marker word.
  const uint32_t block = emulator->memory.allocate(0x100, 16);
  ASSERT_EQ(block, 0x120000u);
  emulator->memory.write32(block, 0xCAFEF00D);
  // More loads than the 32 lines the cap allows. The modules stay in place, so the target moves on
  // by 0x100 with each load.
  for (int i = 0; i < 40; ++i) {
    ASSERT_GT(emulator->loadModule("host0:FAR.IRX", nullptr, 0).moduleId, 0) << "the module still loads";
  }
  EXPECT_EQ(emulator->memory.read32(block), 0xCAFEF00Du);
  std::vector<std::string> skipped;
  for (const FakeIopHost::Line& line : host.lines) {
    if (line.text.starts_with("[IOP] skipped")) {
      skipped.push_back(line.text);
      EXPECT_EQ(line.level, 2u);
    }
  }
  ASSERT_EQ(skipped.size(), 33u) << "32 lines and the notice";
  EXPECT_EQ(skipped[0],
            "[IOP] skipped IRX relocations outside the module at 0x10000 size=0x100: count=1 first=0x120000");
  EXPECT_EQ(skipped[1],
            "[IOP] skipped IRX relocations outside the module at 0x10100 size=0x100: count=1 first=0x120100");
  EXPECT_EQ(skipped[32],
            "[IOP] skipped IRX relocations outside the module 32 lines printed; further ones are suppressed");
}

TEST_F(ModulesTest, RepeatedLoadFailuresAreCappedPerTag) {
  host.files["host0:TEXT.IRX"] = std::vector<uint8_t>(64, 'x');
  // The two failures alternate, so a counter shared between the tags would run out after 16 of
  // each.
  for (int i = 0; i < 40; ++i) {
    emulator->loadModule("host0:TEXT.IRX", nullptr, 0);
    emulator->loadModule("host0:MISSING.IRX", nullptr, 0);
  }
  std::map<std::string, std::vector<uint32_t>> levels;
  for (const FakeIopHost::Line& line : host.lines) levels[line.text].push_back(line.level);
  EXPECT_EQ(host.lines.size(), 2u * 33) << "each tag its own 32 lines and one more";
  EXPECT_EQ(levels["[IOP] failed to open IRX 'host0:MISSING.IRX'"], std::vector<uint32_t>(32, 2));
  // The closing notice names the tag without the path and keeps the tag's level.
  EXPECT_EQ(levels["[IOP] failed to open IRX 32 lines printed; further ones are suppressed"],
            std::vector<uint32_t>{2});
  EXPECT_EQ(levels["[IOP] rejected invalid/non-MIPS IRX ELF 32 lines printed; further ones are suppressed"],
            std::vector<uint32_t>{3});
}

TEST_F(ModulesTest, AGuestExportReturnsToItsCaller) {
  serve("host0:LIBRARY.IRX", iop_code::export_library::kPath);
  serve("host0:CLIENT.IRX", iop_code::export_client::kPath);
  // The library goes first, since the client's start calls a function it exports.
  const IopModuleLoadResult library = emulator->loadModule("host0:LIBRARY.IRX", nullptr, 0);
  EXPECT_EQ(library.startResult, 0);
  EXPECT_TRUE(emulator->modules.at(library.moduleId).resident);
  const IopModuleLoadResult client = emulator->loadModule("host0:CLIENT.IRX", nullptr, 0);
  EXPECT_EQ(client.startResult, 1);
  EXPECT_FALSE(emulator->modules.at(client.moduleId).resident);
  const uint32_t clientBase = emulator->modules.at(client.moduleId).base;
  EXPECT_EQ(word(*emulator, clientBase + iop_code::export_client::client_result), 6u * 7 + 100 + 1);
  EXPECT_TRUE(consoleLines(host).empty());
  // Warnings and errors have the levels 2 and 3, so neither load may log one.
  for (const FakeIopHost::Line& line : host.lines) EXPECT_LT(line.level, 2u) << line.text;
}

// The tour prints, formats "tour" and its length into memory it allocated,
// registers interrupt 36 and starts a thread that sleeps 1000 us, waits for
// the vertical blank at cycle 615,014, and then starts an SPU2 DMA whose
// completion calls the handler.
TEST_F(ModulesTest, TheKernelTourRunsAtAnyCursorAndAcrossASaveState) {
  // Three different bases, so that the relocations have work to do; 0x10001 is unaligned and
  // rounds up to 0x10100.
  for (const uint32_t cursor : {0x10000u, 0x10001u, 0x5F300u}) {
    SCOPED_TRACE(cursor);
    FakeIopHost tourHost;
    tourHost.files["cdrom0:\\TOUR.IRX;1"] = readFile(tour::kPath);
    auto target = std::make_unique<Impl>(tourHost);
    target->moduleLoadAddress = cursor;
    const uint8_t arguments[] = {'t', 'o', 'u', 'r'};
    const IopModuleLoadResult result = target->loadModule("cdrom0:\\TOUR.IRX;1", arguments, 4);
    ASSERT_EQ(result.moduleId, 1);
    EXPECT_EQ(result.startResult, 2);
    const uint32_t base = target->modules.at(1).base;
    EXPECT_EQ(base, (cursor + 255) & ~255u);
    // The guest reports here: its progress at 0, the allocated address at 4, the text's length at
    // 8, the count of interrupts at 12 and the text itself at 20.
    const uint32_t results = base + tour::tour_results;
    EXPECT_EQ(target->memory.readString(results + 20, 32), "tour:4:beef");
    EXPECT_EQ(word(*target, results + 8), 11u);
    EXPECT_EQ(word(*target, results + 4), kIopHeapStart + 16) << "above the argument block";
    EXPECT_EQ(target->threads.threadCount(), 1u);
    EXPECT_EQ(consoleLines(tourHost), (std::vector<std::string>{"[IOP printf] tour: start %d\n"}));

    // Far less than the 1000 us the worker sleeps, which at 36.864 MHz are 36,864 cycles; the
    // 40,000 after that are enough to wake it.
    target->advanceEeCycles(1000 * kEePerIop);
    EXPECT_EQ(word(*target, results), 1u);
    target->advanceEeCycles(40000 * kEePerIop);
    EXPECT_EQ(word(*target, results), 2u);
    // Stops at cycle 615,000, 14 short of the vertical blank. Reckoning from the clock takes up
    // whatever the earlier steps ran over.
    target->advanceEeCycles((615000 - target->clock) * kEePerIop);
    EXPECT_EQ(word(*target, results), 2u) << "still waiting for the blank";

    std::vector<uint8_t> saved;
    // Saved while the worker waits for the blank and before it starts the DMA, so the restored
    // copy has to bring the waiting thread and the registered handler with it.
    target->saveState(saved);
    // This host has no files, so the module must come from the saved state.
    FakeIopHost restoredHost;
    auto restored = std::make_unique<Impl>(restoredHost);
    size_t offset = 0;
    ASSERT_TRUE(restored->loadState(saved.data(), saved.size(), offset));

    for (Impl* run : {target.get(), restored.get()}) {
      run->advanceEeCycles(2000 * kEePerIop);
      EXPECT_EQ(word(*run, results), 3u);
      EXPECT_EQ(word(*run, results + 12), 1u) << "one interrupt 36";
      EXPECT_EQ(word(*run, results + 16), 0x5150u);
    }
    EXPECT_EQ(consoleLines(tourHost),
              (std::vector<std::string>{"[IOP printf] tour: start %d\n", "[IOP printf] worker: started\n",
                                        "[IOP printf] worker: delayed\n", "[IOP puts] worker: vblank"}));
    // The restored host sees just what was printed after the save.
    EXPECT_EQ(consoleLines(restoredHost), (std::vector<std::string>{"[IOP puts] worker: vblank"}));
    // Equal clocks and instruction counts mean that saving and loading didn't shift the run.
    EXPECT_EQ(restored->clock, target->clock);
    EXPECT_EQ(restored->instructionsExecuted, target->instructionsExecuted);
  }
}

}  // namespace
