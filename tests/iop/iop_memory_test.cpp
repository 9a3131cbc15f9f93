/*
 * Drives the IOP's address space through the reads and writes guest code would make. The segment
 * views lead to one RAM, the scratchpad and the device registers, and addresses beyond these go to
 * a sparse store that remembers words. Some writes have effects that others pick up: a DMA start
 * leaves a pending completion, and a store into a page marked as code discards the marks and
 * raises the code generation. The sysmem heap hands out part of the same RAM, and a saved record
 * carries the state over without the code marks.
 */
#include "iop/iop_memory.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_iop_host.h"

namespace {

using zuno::iop::IopMemory;

TEST(IopMemory, AResetPutsItsSpu2BackToPowerOn) {
  IopMemory memory;
  // Changed from its power-on value, and a write to 0x1A0 follows, so the reset has both a
  // register and the key-on count to put back.
  memory.spu2.writeRegister(0x198, 0x0000);
  memory.spu2.writeRegister(0x1A0, 0x0001);
  memory.reset();
  EXPECT_EQ(memory.spu2.readRegister(0x198), 0x0FFF);
  EXPECT_EQ(memory.spu2.takeStatusSnapshot().keyOnCount, 0u);
}

TEST(IopMemory, ViewsReachOneRamAndEverythingElseIsAStore) {
  IopMemory memory;
  memory.write8(0x80001000, 0x5A);
  EXPECT_EQ(memory.read8(0x00001000), 0x5A);
  EXPECT_EQ(memory.read8(0xA0001000), 0x5A);
  memory.write32(0xA0001004, 0x11223344);
  // Little-endian: the word's upper half lies at 0x1006. The word read from 0x1002 below takes two
  // zero bytes, then 0x44 and 0x33.
  EXPECT_EQ(memory.read16(0x80001006), 0x1122);
  EXPECT_EQ(memory.read32(0x00001002), 0x33440000u) << "an unaligned word is composed from bytes";

  EXPECT_EQ(memory.read32(0x00200000), 0u) << "no mirror above 2 MiB";
  EXPECT_FALSE(memory.readBlock(0x001FFFFC, std::vector<uint8_t>(8).data(), 8));
  memory.write32(0x00200000, 0xCAFEF00D);
  EXPECT_EQ(memory.read32(0x00200000), 0xCAFEF00Du);
  EXPECT_EQ(memory.read8(0x00200001), 0xF0);
  // Would be 0xCAFEF00D if 0x00200000 mirrored address 0.
  EXPECT_EQ(memory.read32(0x00000000), 0u);

  memory.write32(0x9F800010, 0x01020304);
  EXPECT_EQ(memory.read8(0x1F800011), 0x03);
  memory.iStat = 0x21;
  EXPECT_EQ(memory.read32(0xBF801070), 0x21u);
  EXPECT_EQ(memory.readString(0x1000, 8), "Z");
}

TEST(IopMemory, InterruptStatusKeepsTheBitsWrittenAsOne) {
  IopMemory memory;
  memory.iStat = 0xFF;
  // The value is ANDed into the status: 0xFF & 0x04 leaves 0x04, so the zeros in a write
  // acknowledge interrupts.
  memory.write32(0x1F801070, 0x00000004);
  EXPECT_EQ(memory.iStat, 0x04u);
  memory.iStat = 0xFF;
  memory.write8(0xBF801070, 0xFE);
  EXPECT_EQ(memory.iStat, 0xFEu);
  memory.write32(0x1F801074, 0x30);
  memory.write32(0x1F801078, 2);
  EXPECT_EQ(memory.iMask, 0x30u);
  EXPECT_EQ(memory.iCtrl, 0u);
}

TEST(IopMemory, SysmemHeapPlacement) {
  struct Block {
    uint32_t address;
    uint32_t size;
  };
  const struct {
    const char* name;
    std::vector<Block> existing;
    uint32_t size;
    uint32_t alignment;
    // A fixed address is taken as it is, whatever the alignment, or refused. Ranges are half-open:
    // 0x1200F0 + 16 ends at 0x120100, where the block starts, and fits; from 0x1200F1 the last
    // byte overlaps.
    std::optional<uint32_t> fixed;
    // 0 means refused. The heap runs from 0x120000 for 0xD0000 bytes, to 0x1F0000, so a fixed
    // block at 0x1EFFF8 would end 8 bytes past it.
    uint32_t expected;
  } rows[] = {
      {"size 0 on an empty heap", {}, 0, 0, {}, 0x120000},
      {"larger than the heap", {}, 0xD0001, 16, {}, 0},
      {"the whole heap", {}, 0xD0000, 16, {}, 0x120000},
      {"nothing left", {{0x120000, 0xD0000}}, 16, 16, {}, 0},
      {"the gap between two blocks", {{0x120000, 0x100}, {0x120200, 0x100}}, 0x100, 0x100, {}, 0x120100},
      {"the first 0x1000 boundary", {{0x120000, 0x100}, {0x120200, 0x100}}, 0x100, 0x1000, {}, 0x121000},
      {"alignment 24 works as 32", {{0x120000, 0x10}}, 16, 24, {}, 0x120020},
      {"alignment above the heap", {}, 16, 0x200000, {}, 0},
      {"fixed, overlapping by a byte", {{0x120100, 0x100}}, 16, 4, 0x1200F1, 0},
      {"fixed, touching a block's end", {{0x120100, 0x100}}, 16, 4, 0x120200, 0x120200},
      {"fixed, touching a block's start", {{0x120100, 0x100}}, 16, 4, 0x1200F0, 0x1200F0},
      {"fixed, unaligned", {}, 16, 0x1000, 0x120004, 0x120004},
      {"fixed, below the heap", {}, 16, 4, 0x11FFF0, 0},
      {"fixed, past the heap's end", {}, 16, 4, 0x1EFFF8, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    IopMemory memory;
    for (const Block& block : row.existing) ASSERT_EQ(memory.allocate(block.size, 4, block.address), block.address);
    EXPECT_EQ(memory.allocate(row.size, row.alignment, row.fixed), row.expected);
  }
}

TEST(IopMemory, FreeingReturnsBlocksAndTheirWrittenMarks) {
  IopMemory memory;
  EXPECT_FALSE(memory.isWritten(0x120000, 16));
  EXPECT_TRUE(memory.isWritten(0x120000, 0));
  const uint32_t first = memory.allocate(0x40, 16);
  // The alignment moves this block from 0x120040 up to 0x120100. The gap of 0xC0 bytes counts in
  // totalFreeBytes(), while the largest free block is the space above heapTop().
  const uint32_t second = memory.allocate(0x100, 0x100);
  EXPECT_EQ(first, 0x120000u);
  EXPECT_EQ(second, 0x120100u);
  EXPECT_EQ(memory.heapTop(), 0x120200u);
  EXPECT_TRUE(memory.isWritten(first, 0x40));
  EXPECT_EQ(memory.findBlock(0x80120020)->size, 0x40u);
  EXPECT_FALSE(memory.findBlock(0x120040).has_value());
  EXPECT_EQ(memory.largestFreeBlock(), 0x1F0000u - 0x120200u);
  EXPECT_EQ(memory.totalFreeBytes(), 0xD0000u - 0x140u);

  EXPECT_FALSE(memory.free(second + 0x10)) << "an address inside a block";
  EXPECT_TRUE(memory.free(second));
  EXPECT_EQ(memory.heapTop(), 0x120040u);
  EXPECT_TRUE(memory.free(0xA0120000));
  EXPECT_FALSE(memory.free(first));
  EXPECT_EQ(memory.heapTop(), 0x120000u);
  EXPECT_EQ(memory.largestFreeBlock(), 0xD0000u);
  EXPECT_FALSE(memory.isWritten(first, 1));
  EXPECT_FALSE(memory.isWritten(0x1FFFFF, 2));
}

TEST(IopMemory, Spu2DmaStartsFinishAtOnceAndPostTheirInterrupt) {
  const struct {
    const char* name;
    uint32_t channelControl;
    uint32_t blockControl;
    bool autoDma;
    uint32_t interrupt;
    // The two copy sizes fit 2 cycles a word with a floor of 64. Auto-DMA takes 768 for each
    // stereo word, which is the IOP's 36.864 MHz divided by 48 kHz.
    uint64_t delay;
  } rows[] = {
      {"block control 0 counts as one word", 0x1F8010C8, 0, false, 36, 64},
      {"64 words copied", 0x1F8010C8, 4 << 16 | 16, false, 36, 128},
      {"channel 7 drives core 1", 0x1F801508, 0, false, 40, 64},
      {"256 stereo words into the auto-DMA ring", 0x1F8010C8, 256, true, 36, 256 * 768},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    IopMemory memory;
    if (row.autoDma) memory.write16(0x1F9001B0, 1);
    // Address and block control go in first, since the write to the control register starts the
    // transfer.
    memory.write32(row.channelControl - 8, 0x4000);
    memory.write32(row.channelControl - 4, row.blockControl);
    memory.write32(row.channelControl, 0x01000201);
    // The start bit, bit 24, reads as cleared at once; what is still to come is the interrupt,
    // after the delay.
    EXPECT_EQ(memory.read32(row.channelControl), 0x00000201u);
    EXPECT_TRUE(memory.dmaCompletion.pending);
    EXPECT_EQ(memory.dmaCompletion.interrupt, row.interrupt);
    EXPECT_EQ(memory.dmaCompletion.delay, row.delay);
  }
  IopMemory memory;
  memory.write32(0x1F8010C8, 0x00000201);
  EXPECT_FALSE(memory.dmaCompletion.pending) << "no start bit, no transfer";
}

TEST(IopMemory, StoresIntoMarkedPagesDiscardTheMarksOnce) {
  IopMemory memory;
  const uint64_t start = memory.codeGeneration();
  memory.write32(0x3100, 1);
  EXPECT_EQ(memory.codeGeneration(), start) << "no page is marked";
  memory.markCodeRange(0x3000, 0x3400);
  EXPECT_TRUE(memory.isCodePage(0x33FF));
  EXPECT_FALSE(memory.isCodePage(0x3400));
  memory.write32(0x3100, 2);
  EXPECT_EQ(memory.codeGeneration(), start + 1);
  EXPECT_FALSE(memory.isCodePage(0x3000));
  // The store before this one dropped the marks, so this one finds none and the generation stays;
  // code has to be marked again after a discard.
  memory.write32(0x3100, 3);
  EXPECT_EQ(memory.codeGeneration(), start + 1);

  memory.markCodeRange(0x3000, 0x3400);
  const std::vector<uint8_t> bytes(0x600, 0xEE);
  ASSERT_TRUE(memory.writeBlock(0x2F00, bytes.data(), bytes.size()));
  EXPECT_EQ(memory.codeGeneration(), start + 2) << "one discard for a write over several marked pages";
  EXPECT_TRUE(memory.isWritten(0x2F00, bytes.size()));
  // The range reaches far past RAM; the part inside is marked, as the store into the last 16 bytes
  // shows.
  memory.markCodeRange(0x1FFF00, 0x300000);
  ASSERT_TRUE(memory.zeroBlock(0x1FFFF0, 0x10));
  EXPECT_EQ(memory.codeGeneration(), start + 3);
  EXPECT_FALSE(memory.zeroBlock(0x1FFFF0, 0x11));
}

std::vector<uint8_t> savedRecord(IopMemory& memory) {
  std::vector<uint8_t> record;
  memory.saveState(record);
  return record;
}

TEST(IopMemory, TheRecordRestoresEverythingAndRefusesBadOnes) {
  IopMemory memory;
  // These writes put something into RAM, the scratchpad, device registers, the sparse store, the
  // heap and the pending DMA, so that a part the load forgets shows when the restored memory is
  // saved again and compared.
  memory.write32(0x1000, 0xABCD);
  memory.write32(0x1F800008, 7);
  memory.write32(0x1F801100, 9);
  memory.write32(0x1D000010, 11);
  memory.write32(0x00300000, 13);
  memory.iMask = 0x10;
  memory.allocate(0x40, 16);
  memory.write32(0x1F8010C8, 0x01000001);
  const std::vector<uint8_t> record = savedRecord(memory);

  IopMemory restored;
  restored.markCodeRange(0, 0x100);
  size_t cursor = 0;
  ASSERT_TRUE(restored.loadState(record.data(), record.size(), cursor));
  EXPECT_EQ(cursor, record.size());
  EXPECT_EQ(savedRecord(restored), record);
  EXPECT_EQ(restored.read32(0x00300000), 13u);
  EXPECT_EQ(restored.heapTop(), 0x120040u);
  EXPECT_TRUE(restored.dmaCompletion.pending);
  EXPECT_FALSE(restored.isCodePage(0)) << "translations do not survive a load";

  // Byte offset of the sparse store's entry count in the record; a change to the layout before it
  // has to move this number along.
  const size_t sparseCountAt = 16417;
  const struct {
    const char* name;
    size_t at;
    uint32_t value;
    size_t cut;
  } refusals[] = {
      {"version 2", 0, 2, 0},
      {"0x10001 sparse entries", sparseCountAt, 0x10001, 0},
      {"one byte short of the scratchpad", 0, 1, 1},
  };
  for (const auto& row : refusals) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> bad = record;
    std::memcpy(bad.data() + row.at, &row.value, 4);
    bad.resize(bad.size() - row.cut);
    IopMemory target;
    size_t at = 0;
    EXPECT_FALSE(target.loadState(bad.data(), bad.size(), at));
    EXPECT_EQ(at, 0u);
    // The record holds 0xABCD there, so a load that filled RAM before checking the rest would
    // show.
    EXPECT_EQ(target.read32(0x1000), 0u);
  }
}

TEST(IopMemory, TheSparseStoreStopsGrowingWithOneWarning) {
  FakeIopHost host;
  IopMemory memory(&host);
  constexpr uint32_t kFirst = 0x00400000;
  // Fills the store to its limit with words at addresses beyond RAM. The two new addresses after
  // that are dropped, and the one warning names the first.
  for (uint32_t i = 0; i < zuno::iop::kIopSparseRegisterLimit; ++i) memory.write32(kFirst + i * 4, i + 1);
  memory.write32(0x00300000, 5);
  memory.write32(0x00300004, 6);
  EXPECT_EQ(memory.read32(0x00300000), 0u);
  memory.write32(kFirst, 77);
  EXPECT_EQ(memory.read32(kFirst), 77u) << "known addresses still update";
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0].level, 2u);
  EXPECT_NE(host.lines[0].text.find("0x00300000"), std::string::npos);

  const std::vector<uint8_t> record = savedRecord(memory);
  // A full store has to load again: the check on the entry count must let the limit itself
  // through.
  IopMemory restored;
  size_t cursor = 0;
  EXPECT_TRUE(restored.loadState(record.data(), record.size(), cursor));
}

}  // namespace
