/*
 * Loads small ELF images built in memory and checks where the IRX loader puts them, what it
 * refuses and how it patches their words. A relocatable module goes to the cursor passed in,
 * rounded up to 0x100, while an executable stays at its own address and is refused if its range is
 * taken. The loader learns of earlier images only through the cursor and the list of placed
 * ranges, so the caller must pass both on. Later tests cover relocations, gp and objects that have
 * sections but no segments.
 */
#include "iop/irx_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include "fake_iop_host.h"
#include "iop/iop_emulator_impl.h"
#include "tests/runtime/elf_test_image.h"

namespace {

using zuno::iop::IrxLoadStatus;

// Builds an image with one segment of four file bytes, 1 to 4; the rest of memorySize has no bytes
// in the file. The entry lies 8 bytes in, so a test can see that it moves with the base. Type
// 0xFF80 is a relocatable module and 2 an executable.
TestElf moduleElf(uint16_t type, uint32_t address, uint32_t memorySize) {
  TestElf elf;
  elf.type = type;
  elf.entry = address + 8;
  elf.segments.push_back({.virtualAddress = address, .bytes = {1, 2, 3, 4}, .memorySize = memorySize});
  return elf;
}

std::vector<uint8_t> moduleImage(uint16_t type, uint32_t address, uint32_t memorySize) {
  return buildElf(moduleElf(type, address, memorySize));
}

std::vector<uint8_t> withHeader(uint8_t elfClass, uint16_t machine) {
  TestElf elf = moduleElf(0xFF80, 0, 0x10);
  elf.elfClass = elfClass;
  elf.machine = machine;
  return buildElf(elf);
}

// Eight file bytes for a four-byte segment.
std::vector<uint8_t> fileLargerThanMemory() {
  TestElf elf = moduleElf(0xFF80, 0, 4);
  elf.segments[0].bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  // rawOffsets makes the builder keep the offset and size given here. The bytes start after the
  // 52-byte ELF header and one 32-byte program header.
  elf.segments[0].rawOffsets = true;
  elf.segments[0].offset = 52 + 32;
  elf.segments[0].fileSize = 8;
  return buildElf(elf);
}

TEST(IrxLoader, PlacesModulesAtTheCursorOrAtTheirOwnAddress) {
  // Bases and sizes are rounded up to 0x100: a cursor of 0x10010 and 0x104 bytes give base
  // 0x10100, size 0x200 and next cursor 0x10300. The arena ends at 0x120000, so 0x1000 bytes at
  // 0x11F800 do not fit. In the wrapping row 0x10 + 0xFFFFFFF8 would be 8 in 32 bits. The segment
  // with too many file bytes is found only after its range was taken, so there the cursor has
  // moved on to 0x10100 despite the refusal.
  const struct {
    const char* name;
    std::vector<uint8_t> image;
    uint32_t cursor;
    IrxLoadStatus status;
    uint32_t base;
    uint32_t size;
    uint32_t entry;
    uint32_t nextCursor;
  } cases[] = {
      {"relocatable at the cursor", moduleImage(0xFF80, 0, 0x104), 0x10010, IrxLoadStatus::loaded, 0x10100, 0x200,
       0x10108, 0x10300},
      {"executable keeps its address and leaves the cursor", moduleImage(2, 0x40000, 0x10), 0x10000,
       IrxLoadStatus::loaded, 0x40000, 0x100, 0x40008, 0x10000},
      {"executable below 0x10000 is refused", moduleImage(2, 0x100, 0x10), 0x10000, IrxLoadStatus::fixedRangeTaken,
       0x100, 0x100, 0, 0x10000},
      {"arena exhausted", moduleImage(0xFF80, 0, 0x1000), 0x11F800, IrxLoadStatus::arenaExhausted, 0, 0, 0, 0x11F800},
      {"executable past IOP RAM is refused", moduleImage(2, 0x1FFFF0, 0x20), 0x10000, IrxLoadStatus::fixedRangeTaken,
       0x1FFFF0, 0x100, 0, 0x10000},
      {"memory size wraps", moduleImage(0xFF80, 0x10, 0xFFFFFFF8), 0x10000, IrxLoadStatus::arenaExhausted, 0, 0, 0,
       0x10000},
      {"0x1234 bytes at the cursor", moduleImage(0xFF80, 0, 0x1234), 0x10000, IrxLoadStatus::loaded, 0x10000,
       0x1300, 0x10008, 0x11300},
      {"an unaligned cursor rounds up", moduleImage(0xFF80, 0, 0x1234), 0x10001, IrxLoadStatus::loaded, 0x10100,
       0x1300, 0x10108, 0x11400},
      {"executable at 0x100000 is kept", moduleImage(2, 0x100000, 0x10), 0x10000, IrxLoadStatus::loaded, 0x100000,
       0x100, 0x100008, 0x10000},
      {"file bytes above memory bytes", fileLargerThanMemory(), 0x10000, IrxLoadStatus::badImage, 0, 0, 0, 0x10100},
      {"51 bytes", std::vector<uint8_t>(51, 0), 0x10000, IrxLoadStatus::badImage, 0, 0, 0, 0x10000},
      {"not an ELF", std::vector<uint8_t>(64, 0), 0x10000, IrxLoadStatus::notMipsElf, 0, 0, 0, 0x10000},
      {"64-bit class", withHeader(2, 8), 0x10000, IrxLoadStatus::notMipsElf, 0, 0, 0, 0x10000},
      {"machine 10", withHeader(1, 10), 0x10000, IrxLoadStatus::notMipsElf, 0, 0, 0, 0x10000},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    zuno::iop::IopMemory memory;
    const zuno::iop::IrxLoadResult result = zuno::iop::loadIrxImage(row.image, memory, row.cursor);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.base, row.base);
    EXPECT_EQ(result.size, row.size);
    EXPECT_EQ(result.entry, row.entry);
    EXPECT_EQ(result.nextLoadAddress, row.nextCursor);
    if (result.status == IrxLoadStatus::loaded) {
      // The 9s show that the read really filled the buffer. The fifth byte lies past the file's
      // four and must be 0.
      uint8_t placed[5] = {9, 9, 9, 9, 9};
      ASSERT_TRUE(memory.readBlock(result.base, placed, sizeof placed));
      EXPECT_EQ(std::memcmp(placed, "\x01\x02\x03\x04\x00", 5), 0);
    }
  }
}

// What a refused load must leave as it was.
struct HeapView {
  uint32_t freeBytes;
  uint32_t largestFree;
  uint32_t top;
  bool operator==(const HeapView&) const = default;
};

// A heap block left behind lowers the free total even when the other two figures happen to stay
// the same.
HeapView heapView(const zuno::iop::IopMemory& memory) {
  return {memory.totalFreeBytes(), memory.largestFreeBlock(), memory.heapTop()};
}

// Ranges exclude their end, so two that only touch do not overlap: 0x1000 bytes at 0x11000 and a
// range from 0x12000 are apart. The sums are 64-bit, so a range near 4 GiB does not wrap.
bool overlaps(uint64_t start, uint64_t size, uint64_t otherStart, uint64_t otherSize) {
  return start < otherStart + otherSize && otherStart < start + size;
}

// A heap block at 0x150000-0x151000, modules placed up to 0x20000 and one
// kept at 0x60000-0x61000.
TEST(IrxLoader, AnExecutableLoadsOnlyWhereItsWholeRangeIsFree) {
  constexpr uint32_t kCursor = 0x20000;
  const zuno::iop::IrxImageRange placed[] = {{0x10000, 0x10000}, {0x60000, 0x1000}};
  // The refusals come from four sides: heap blocks, the listed ranges, the stacks above the heap's
  // end at 0x1F0000, and the end of RAM. 0x14FF00 + 0x200 = 0x150100 starts in free heap and still
  // runs into the block at 0x150000. The accepted rows touch their neighbours without crossing
  // them, such as 0x151000 right behind that block.
  const struct {
    const char* name;
    uint32_t address;
    uint32_t memorySize;
    bool loads;
    uint32_t heapBlockAt;  // the heap block that reserves the range, 0 for none
  } rows[] = {
      {"over a heap block", 0x150800, 0x10, false, 0},
      {"reaching into a heap block", 0x14FF00, 0x200, false, 0},
      {"at address 0", 0, 0x10, false, 0},
      {"over the modules placed", 0x1FF00, 0x10, false, 0},
      {"over a module kept above the cursor", 0x60800, 0x10, false, 0},
      {"reaching into a module kept above the cursor", 0x5FF00, 0x200, false, 0},
      {"over the stacks at the top of RAM", 0x1F8000, 0x10, false, 0},
      {"reaching past the heap's end", 0x1EFF80, 0x100, false, 0},
      {"past IOP RAM", 0x1FFFF0, 0x20, false, 0},
      {"in free heap", 0x160000, 0x2000, true, 0x160000},
      {"right after the heap block", 0x151000, 0x10, true, 0x151000},
      {"in the free arena", 0x40000, 0x10, true, 0},
      {"right after the module kept", 0x61000, 0x10, true, 0},
      {"right at the cursor", kCursor, 0x10, true, 0},
      {"across the heap's start", 0x11FF00, 0x200, true, 0x120000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    zuno::iop::IopMemory memory;
    ASSERT_EQ(memory.allocate(0x1000, 16, 0x150000), 0x150000u);
    const HeapView before = heapView(memory);
    const zuno::iop::IrxLoadResult result =
        zuno::iop::loadIrxImage(moduleImage(2, row.address, row.memorySize), memory, kCursor, placed);
    EXPECT_EQ(result.nextLoadAddress, kCursor) << "an executable leaves the cursor";
    if (!row.loads) {
      EXPECT_EQ(result.status, IrxLoadStatus::fixedRangeTaken);
      EXPECT_EQ(result.base, row.address) << "the refused range is named";
      EXPECT_EQ(heapView(memory), before) << "the heap is as it was";
      if (row.address < zuno::iop::kIopRamSize) {
        EXPECT_EQ(memory.read8(row.address), 0) << "nothing was copied";
      }
      continue;
    }
    ASSERT_EQ(result.status, IrxLoadStatus::loaded);
    EXPECT_EQ(result.base, row.address);
    EXPECT_EQ(memory.read8(row.address), 1);
    // Asks about the last byte of the image, because an image that crosses the heap's start has
    // only its upper part in a heap block.
    const std::optional<zuno::iop::IopHeapBlock> reserved = memory.findBlock(row.address + result.size - 1);
    if (row.heapBlockAt == 0) {
      EXPECT_EQ(heapView(memory), before);
      continue;
    }
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->address, row.heapBlockAt);
    // The block ends where the image ends. For 0x200 bytes at 0x11FF00 that means a block of 0x100
    // bytes at 0x120000, the part of the image that lies in the heap.
    EXPECT_EQ(uint64_t{reserved->address} + reserved->size, uint64_t{row.address} + result.size);
  }
}

// Eight file bytes for a four-byte segment after a good one.
std::vector<uint8_t> executableWithABadSecondSegment(uint32_t address) {
  TestElf elf = moduleElf(2, address, 0x1000);
  // The first segment is valid, so the fault shows only once the range has been reserved.
  elf.segments.push_back({.virtualAddress = address + 0x1000, .bytes = {1, 2, 3, 4, 5, 6, 7, 8}, .memorySize = 4});
  return buildElf(elf);
}

TEST(IrxLoader, AnExecutableRefusedAfterItsRangeWasReservedGivesItBack) {
  // The three addresses lie inside the heap, across its start and in the arena. The image spans
  // 0x1004 bytes, so from 0x11F000 it reaches past 0x120000, and only the first two addresses take
  // heap space that has to be given back.
  for (const uint32_t address : {0x160000u, 0x11F000u, 0x40000u}) {
    SCOPED_TRACE(address);
    zuno::iop::IopMemory memory;
    const HeapView before = heapView(memory);
    const zuno::iop::IrxLoadResult result =
        zuno::iop::loadIrxImage(executableWithABadSecondSegment(address), memory, 0x10000);
    EXPECT_EQ(result.status, IrxLoadStatus::badImage);
    EXPECT_EQ(result.nextLoadAddress, 0x10000u);
    EXPECT_EQ(heapView(memory), before) << "no heap block is left behind";
    EXPECT_EQ(zuno::iop::loadIrxImage(moduleImage(2, address, 0x2000), memory, 0x10000).status,
              IrxLoadStatus::loaded)
        << "the range is free for the next image";
  }
}

TEST(IrxLoader, NothingIsLaterPlacedOverAnExecutable) {
  zuno::iop::IopMemory memory;
  std::vector<zuno::iop::IrxImageRange> placed;
  // Records each loaded image for the loads that follow. Without that list the loader could not
  // know of an executable kept above the cursor.
  const auto load = [&](const std::vector<uint8_t>& image, uint32_t cursor) {
    const zuno::iop::IrxLoadResult result = zuno::iop::loadIrxImage(image, memory, cursor, placed);
    if (result.status == IrxLoadStatus::loaded) placed.push_back({result.base, static_cast<uint32_t>(result.size)});
    return result;
  };
  const zuno::iop::IrxLoadResult inHeap = load(moduleImage(2, 0x160000, 0x2000), 0x10000);
  ASSERT_EQ(inHeap.status, IrxLoadStatus::loaded);
  const zuno::iop::IrxLoadResult inArena = load(moduleImage(2, 0x12000, 0x800), inHeap.nextLoadAddress);
  ASSERT_EQ(inArena.status, IrxLoadStatus::loaded);

  EXPECT_EQ(memory.allocate(0x100, 16, 0x161000), 0u) << "a fixed allocation inside it";
  uint32_t blocks = 0;
  // Empties the heap in blocks of 0x300 bytes. There is room for 341 below the image and 757 above
  // it, so more than 1000 blocks means that both sides were used.
  for (uint32_t address = memory.allocate(0x300, 16); address != 0; address = memory.allocate(0x300, 16)) {
    ++blocks;
    EXPECT_FALSE(overlaps(address, 0x300, inHeap.base, inHeap.size)) << std::hex << address;
  }
  EXPECT_GT(blocks, 1000u) << "the rest of the heap was handed out";

  uint32_t cursor = inArena.nextLoadAddress;
  std::vector<uint32_t> bases;
  for (int i = 0; i < 4; ++i) {
    const zuno::iop::IrxLoadResult next = load(moduleImage(0xFF80, 0, 0x1000), cursor);
    ASSERT_EQ(next.status, IrxLoadStatus::loaded);
    EXPECT_FALSE(overlaps(next.base, next.size, inArena.base, inArena.size)) << std::hex << next.base;
    bases.push_back(next.base);
    cursor = next.nextLoadAddress;
  }
  // Two modules fill 0x10000 to 0x12000 and end right where the image begins. The third would
  // start inside it and goes to its end at 0x12800 instead.
  EXPECT_EQ(bases, (std::vector<uint32_t>{0x10000, 0x11000, 0x12800, 0x13800})) << "the kept image is stepped over";
  // The fourth module covers 0x13800 to 0x14800, so 0x14400 is inside it. The cursor passed is
  // back at 0x10000, which leaves the refusal to the placed list.
  EXPECT_EQ(load(moduleImage(2, 0x14400, 0x10), 0x10000).status, IrxLoadStatus::fixedRangeTaken)
      << "nor another executable";
}

// An executable from just below the heap start into the heap leaves the
// arena below it free for relocatable modules, and those too large for what
// is left go past it and find the arena exhausted.
TEST(IrxLoader, RelocatableModulesLoadBelowAnImageKeptNearTheHeapStart) {
  zuno::iop::IopMemory memory;
  const zuno::iop::IrxLoadResult kept = zuno::iop::loadIrxImage(moduleImage(2, 0x118000, 0x9000), memory, 0x10000);
  ASSERT_EQ(kept.status, IrxLoadStatus::loaded);
  EXPECT_EQ(kept.nextLoadAddress, 0x10000u);
  // The list stays the same for all rows, so each one meets only the kept image, from 0x118000 to
  // 0x121000, and none of the modules loaded before it.
  const zuno::iop::IrxImageRange placed[] = {{kept.base, static_cast<uint32_t>(kept.size)}};
  // The second row needs exactly the 0x108000 bytes below the image. In the third, 0x8001 bytes do
  // not fit in the gap of 0x8000, and the place after the image, 0x121000, is already past the
  // arena's end at 0x120000. A refused module leaves the cursor where it was.
  const struct {
    const char* name;
    uint32_t cursor;
    uint32_t memorySize;
    IrxLoadStatus status;
    uint32_t base;
    uint32_t nextCursor;
  } rows[] = {
      {"0x100 bytes at the arena's start", 0x10000, 0x100, IrxLoadStatus::loaded, 0x10000, 0x10100},
      {"filling the arena up to the image", 0x10000, 0x108000, IrxLoadStatus::loaded, 0x10000, 0x118000},
      {"a byte more than the gap", 0x110000, 0x8001, IrxLoadStatus::arenaExhausted, 0, 0x110000},
      {"at the image's start", 0x118000, 0x100, IrxLoadStatus::arenaExhausted, 0, 0x118000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const zuno::iop::IrxLoadResult result =
        zuno::iop::loadIrxImage(moduleImage(0xFF80, 0, row.memorySize), memory, row.cursor, placed);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.base, row.base);
    EXPECT_EQ(result.nextLoadAddress, row.nextCursor);
  }
}

TEST(IrxLoader, ASegmentOutsideTheFileIsRejected) {
  TestElf elf;
  elf.type = 0xFF80;
  // 0xFFFFFFF8 + 0x10 is 8 in 32 bits, which would look like an end inside the file, so the bound
  // has to be checked without wrapping.
  elf.segments.push_back({.bytes = {}, .memorySize = 0x10, .rawOffsets = true, .offset = 0xFFFFFFF8, .fileSize = 0x10});
  zuno::iop::IopMemory memory;
  EXPECT_EQ(zuno::iop::loadIrxImage(buildElf(elf), memory, 0x10000).status, IrxLoadStatus::badImage);
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  size_t offset = 0;
  for (uint32_t value : values) {
    putLittleEndian(bytes, offset, value, 4);
    offset += 4;
  }
  return bytes;
}

// Puts the word together byte by byte, so the result does not depend on the host's byte order.
uint32_t wordAt(const zuno::iop::IopMemory& memory, uint32_t address) {
  uint8_t bytes[4] = {};
  EXPECT_TRUE(memory.readBlock(address, bytes, 4));
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// The code section of a module linked at 0, loaded by its segment.
TestSection textSection(const std::vector<uint8_t>& code) { return {.type = 1, .flags = 6, .bytes = code}; }

// lui, addiu, a data word and a jal, with one relocation each.
TestElf relocatedModule(std::initializer_list<uint32_t> extraRelocations) {
  TestElf elf;
  elf.type = 0xFF80;
  // The addiu adds -0x8000, since its 16-bit constant is signed, and the jal's field of 4 stands
  // for address 0x10.
  const std::vector<uint8_t> code = words({0x3C020000, 0x24428000, 0x10, 0x0C000004});
  elf.segments.push_back({.virtualAddress = 0, .bytes = code});
  // Pairs of an offset and an info word, whose low byte is the type: 5 is HI16, 6 is LO16, 2 a
  // full word and 4 a jump target. The symbol index in the upper bits is 0, so the base alone is
  // added.
  std::vector<uint32_t> relocations{0, 5, 4, 6, 8, 2, 12, 4};
  relocations.insert(relocations.end(), extraRelocations);
  std::vector<uint8_t> table(relocations.size() * 4);
  for (size_t i = 0; i < relocations.size(); ++i) putLittleEndian(table, i * 4, relocations[i], 4);
  elf.sections.push_back({});
  elf.sections.push_back(textSection(code));
  // info = 1 names the section that the table patches, the code.
  elf.sections.push_back({.type = 9, .bytes = table, .info = 1, .entrySize = 8});
  return elf;
}

// The module takes 0x10000-0x10100; a heap block allocated before it holds
// 0x120000.
TEST(IrxLoader, RelocationsMoveTheModuleToItsBaseAndStayInsideIt) {
  // Each extra pair goes after the four good entries, which must still be applied. Targets are the
  // offset plus the base 0x10000: 0xFC is the last word of the 0x100-byte image, 0x100 the first
  // one outside. 0x1EFFFE gives 0x1FFFFE, where a word would run past RAM, and 0xFFFFFFFC gives
  // 0x10000FFFC, which must not wrap back to 0xFFFC. Entries that fall outside are counted and
  // skipped, and the load itself still succeeds. An entry of type 0 does nothing, so its target is
  // not counted.
  const struct {
    const char* name;
    std::initializer_list<uint32_t> extra;
    bool typesSupported;
    uint32_t outsideImage;
    uint64_t firstOutside;
  } cases[] = {
      {"supported", {}, true, 0, 0},
      {"unsupported type", {12, 7}, false, 0, 0},
      {"the image's last word", {0xFC, 2}, true, 0, 0},
      {"the word after the image", {0x100, 2}, true, 1, 0x10100},
      {"a word in a heap block", {0x110000, 2, 0x110004, 2}, true, 2, 0x120000},
      {"target past IOP RAM", {0x1EFFFE, 2}, true, 1, 0x1FFFFE},
      {"target past 4 GiB", {0xFFFFFFFC, 2}, true, 1, 0x10000FFFCull},
      {"a none entry anywhere", {0x110000, 0}, true, 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    zuno::iop::IopMemory memory;
    ASSERT_EQ(memory.allocate(0x100, 16), 0x120000u);
    // The marks would change if a relocation wrote into the heap block.
    const uint8_t marks[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(memory.writeBlock(0x120000, marks, sizeof marks));
    const zuno::iop::IrxLoadResult result =
        zuno::iop::loadIrxImage(buildElf(relocatedModule(row.extra)), memory, 0x10000);
    ASSERT_EQ(result.status, IrxLoadStatus::loaded);
    ASSERT_EQ(result.size, 0x100u);
    EXPECT_EQ(result.relocationsOk, row.typesSupported);
    EXPECT_EQ(result.relocationsOutsideImage, row.outsideImage);
    EXPECT_EQ(result.firstOutsideTarget, row.firstOutside);
    // The pair means 0x10000 - 0x8000 = 0x8000. Its low half counts as negative, so the high half
    // becomes 1 to make up for it, and the addiu keeps its 0x8000.
    EXPECT_EQ(wordAt(memory, 0x10000), 0x3C020001u);
    EXPECT_EQ(wordAt(memory, 0x10004), 0x24428000u);
    EXPECT_EQ(wordAt(memory, 0x10008), 0x00010010u);
    // The target 0x10 + 0x10000 = 0x10010 is stored divided by 4, as 0x4004.
    EXPECT_EQ(wordAt(memory, 0x1000C), 0x0C004004u);
    EXPECT_EQ(wordAt(memory, 0x10100), 0u) << "the word after the image is not the module's";
    EXPECT_EQ(wordAt(memory, 0x120000), 0xEEEEEEEEu) << "nor the heap block's";
    EXPECT_EQ(wordAt(memory, 0x120004), 0xEEEEEEEEu);
  }
}

// A 16-byte ELF symbol with just its value, at offset 4, and its section index, at offset 14; the
// other fields stay 0.
std::vector<uint8_t> symbol(uint32_t value, uint16_t sectionIndex) {
  std::vector<uint8_t> bytes(16, 0);
  putLittleEndian(bytes, 4, value, 4);
  putLittleEndian(bytes, 14, sectionIndex, 2);
  return bytes;
}

// Two lui/addiu pairs whose relocations interleave: each HI16 waits for the
// LO16 of its own symbol, whatever comes between.
TEST(IrxLoader, EachHigh16PairsWithTheLow16OfItsSymbol) {
  TestElf elf;
  elf.type = 0xFF80;
  const std::vector<uint8_t> code = words({0x3C020000, 0x3C030000, 0x24630010, 0x24420020});
  elf.segments.push_back({.virtualAddress = 0, .bytes = code});
  // A symbol table begins with an empty entry, so the two symbols added below have the indexes 1
  // and 2.
  std::vector<uint8_t> symbols = symbol(0, 0);
  for (const auto& entry : {symbol(0x8000, 1), symbol(0x200, 1)}) symbols.insert(symbols.end(), entry.begin(), entry.end());
  elf.sections.push_back({});
  elf.sections.push_back(textSection(code));
  elf.sections.push_back({.type = 2, .bytes = symbols, .entrySize = 16});
  // The info word is the symbol index times 0x100 plus the type. In order: HI16 of symbol 1, HI16
  // of symbol 2, LO16 of symbol 2, LO16 of symbol 1. link = 2 names the symbol table.
  elf.sections.push_back(
      {.type = 9, .bytes = words({0, 0x105, 4, 0x205, 8, 0x206, 12, 0x106}), .link = 2, .info = 1, .entrySize = 8});
  zuno::iop::IopMemory memory;
  const zuno::iop::IrxLoadResult result = zuno::iop::loadIrxImage(buildElf(elf), memory, 0x10000);
  ASSERT_EQ(result.status, IrxLoadStatus::loaded);
  EXPECT_TRUE(result.relocationsOk);
  // Symbol 1 gives 0x10000 + 0x8000 + 0x20 = 0x18020, whose negative low half raises the high half
  // to 2. Symbol 2 gives 0x10000 + 0x200 + 0x10 = 0x10210, which splits into 1 and 0x0210.
  EXPECT_EQ(wordAt(memory, 0x10000), 0x3C020002u);
  EXPECT_EQ(wordAt(memory, 0x10004), 0x3C030001u);
  EXPECT_EQ(wordAt(memory, 0x10008), 0x24630210u);
  EXPECT_EQ(wordAt(memory, 0x1000C), 0x24428020u);
}

TEST(IrxLoader, GpComesFromTheModuleHeaderThenRegisterInformation) {
  std::vector<uint8_t> registerInfo(24, 0);
  // The gp value is the last of the six words in the register information.
  putLittleEndian(registerInfo, 20, 0x200, 4);
  TestElf elf;
  elf.type = 0xFF80;
  elf.segments.push_back({.virtualAddress = 0, .bytes = {1, 2, 3, 4}});
  elf.segments.push_back({.type = 0x70000000, .virtualAddress = 0, .bytes = registerInfo});
  zuno::iop::IopMemory memory;
  EXPECT_EQ(zuno::iop::loadIrxImage(buildElf(elf), memory, 0x10000).gp, 0x10200u);

  // The module header holds the entry in its second word and gp in its third. It wins over the
  // register information, which is still in the image, and both values move with the base.
  elf.segments.push_back({.type = 0x70000080, .virtualAddress = 0, .bytes = words({0, 0x40, 0x300})});
  const zuno::iop::IrxLoadResult result = zuno::iop::loadIrxImage(buildElf(elf), memory, 0x10000);
  EXPECT_EQ(result.gp, 0x10300u);
  EXPECT_EQ(result.entry, 0x10040u);
}

// A relocatable object's symbols lie in their sections: the data word names
// a symbol four bytes into the data section, which follows the code.
TEST(IrxLoader, ObjectSymbolsAddTheirSectionsPlacedAddress) {
  TestElf elf;
  elf.type = 1;
  std::vector<uint8_t> symbols = symbol(0, 0);
  for (const auto& entry : {symbol(4, 2), symbol(0x1234, 0xFFF1)}) symbols.insert(symbols.end(), entry.begin(), entry.end());
  elf.sections.push_back({});
  // Sixteen bytes of code put the data section at 0x10010.
  elf.sections.push_back({.type = 1, .flags = 6, .bytes = std::vector<uint8_t>(16, 0)});
  elf.sections.push_back({.type = 1, .flags = 3, .bytes = words({4, 0})});
  elf.sections.push_back({.type = 2, .bytes = symbols, .entrySize = 16});
  // The table patches section 2, and in an object its offsets count from that section's start, so
  // offset 0 is the word at 0x10010.
  elf.sections.push_back({.type = 9, .bytes = words({0, 0x102, 4, 0x202}), .link = 3, .info = 2, .entrySize = 8});
  zuno::iop::IopMemory memory;
  const zuno::iop::IrxLoadResult result = zuno::iop::loadIrxImage(buildElf(elf), memory, 0x10000);
  ASSERT_EQ(result.status, IrxLoadStatus::loaded);
  EXPECT_TRUE(result.relocationsOk);
  // 0x10010 + 4 + 4 = 0x10018: the second 4 is the value that stood in the word itself.
  EXPECT_EQ(wordAt(memory, 0x10010), 0x10018u) << "the data section's address, the symbol's offset and the addend";
  EXPECT_EQ(wordAt(memory, 0x10014), 0x1234u) << "an absolute symbol does not move";
}

// A module built with debug information, linked at 0: 0x100 bytes of code
// whose start returns its own word at 0x10 (lui v0, 0; lw v0, 0x10(v0); jr ra;
// nop, then 0x11 bytes) with the lui/lw pair in .rel.text, and a debug
// section whose one relocation, an R_MIPS_32 at offset 0x10, names that word.
TestElf moduleWithDebugInformation(uint16_t type, uint32_t debugRelocationType) {
  std::vector<uint8_t> code = words({0x3C020000, 0x8C420010, 0x03E00008, 0});
  code.resize(0x100, 0x11);
  TestElf elf;
  elf.type = type;
  elf.entry = 0;
  // Only the IRX gets a segment. As an object, the same code is placed through its section.
  if (type == 0xFF80) elf.segments.push_back({.virtualAddress = 0, .bytes = code});
  std::vector<uint8_t> symbols = symbol(0, 0);
  const std::vector<uint8_t> start = symbol(0, 1);
  symbols.insert(symbols.end(), start.begin(), start.end());
  // Type 4 tables carry an addend in each entry, which makes three words instead of two; in type 9
  // tables the addend is the word being patched.
  const bool withAddend = debugRelocationType == 4;
  elf.sections.push_back({});
  elf.sections.push_back(textSection(code));
  // No flags, so this section is not given a place in memory.
  elf.sections.push_back({.type = 1, .bytes = std::vector<uint8_t>(0x20, 0)});
  elf.sections.push_back({.type = 2, .bytes = symbols, .entrySize = 16});
  elf.sections.push_back({.type = 9, .bytes = words({0, 0x105, 4, 0x106}), .link = 3, .info = 1, .entrySize = 8});
  elf.sections.push_back({.type = debugRelocationType,
                          .bytes = withAddend ? words({0x10, 0x102, 0}) : words({0x10, 0x102}),
                          .link = 3,
                          .info = 2,
                          .entrySize = withAddend ? 12u : 8u});
  return elf;
}

// Relocations of a section that is not loaded name no word in IOP RAM; those
// of a debug section would otherwise land inside the code.
TEST(IrxLoader, RelocationsOfSectionsNotLoadedLeaveTheCodeAlone) {
  const struct {
    const char* name;
    uint16_t type;
    uint32_t debugRelocationType;
  } rows[] = {
      {"an IRX with .rel.debug_info", 0xFF80, 9},
      {"an IRX with .rela.debug_line", 0xFF80, 4},
      {"an object with .rel.debug_info", 1, 9},
      {"an object with .rela.debug_line", 1, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TestElf elf = moduleWithDebugInformation(row.type, row.debugRelocationType);
    FakeIopHost host;
    const auto emulator = std::make_unique<zuno::iop::detail::IopEmulator::Impl>(host);
    const zuno::iop::IopModuleLoadResult result = emulator->loadIrx("host0:DEBUG.IRX", buildElf(elf), nullptr, 0);
    ASSERT_GT(result.moduleId, 0);
    // If the debug entry at offset 0x10 were applied to the code, the base would be added to this
    // word and the .rel.debug_info rows would return 0x11121111.
    EXPECT_EQ(result.startResult, 0x11111111) << "the start read its own word at 0x10 as linked";
    const uint32_t base = emulator->modules.at(result.moduleId).base;
    ASSERT_EQ(base, 0x10000u);
    std::vector<uint8_t> expected = elf.sections[1].bytes;
    // This is the one word that may differ. The lw keeps its 0x10 because the low half of 0x10010
    // is the same as that of 0x10.
    putLittleEndian(expected, 0, 0x3C020001, 4);  // .rel.text's HI16 of the base
    std::vector<uint8_t> loaded(expected.size());
    ASSERT_TRUE(emulator->memory.readBlock(base, loaded.data(), loaded.size()));
    EXPECT_EQ(loaded, expected);
  }
}

// Two 0x1000-byte sections without addresses go one after the other, so the
// object takes 0x2000 bytes and the next module goes after the second.
TEST(IrxLoader, AnObjectWithoutSegmentsTakesTheExtentItsSectionsArePlacedIn) {
  TestElf elf;
  elf.type = 0xFF80;
  elf.sections.push_back({});
  // The fill bytes 0x11 and 0x22 tell the two sections apart in memory later on.
  elf.sections.push_back({.type = 1, .flags = 6, .bytes = std::vector<uint8_t>(0x1000, 0x11)});
  elf.sections.push_back({.type = 1, .flags = 3, .bytes = std::vector<uint8_t>(0x1000, 0x22)});
  zuno::iop::IopMemory memory;
  const zuno::iop::IrxLoadResult object = zuno::iop::loadIrxImage(buildElf(elf), memory, 0x10000);
  ASSERT_EQ(object.status, IrxLoadStatus::loaded);
  EXPECT_EQ(object.base, 0x10000u);
  EXPECT_EQ(object.size, 0x2000u);
  EXPECT_EQ(object.nextLoadAddress, 0x12000u);

  // Had only one section been counted, this module would start at 0x11000 and overwrite the
  // second.
  const zuno::iop::IrxLoadResult beside = zuno::iop::loadIrxImage(moduleImage(0xFF80, 0, 0x800), memory,
                                                                  object.nextLoadAddress);
  ASSERT_EQ(beside.status, IrxLoadStatus::loaded);
  EXPECT_EQ(beside.base, 0x12000u);
  EXPECT_EQ(memory.read8(0x11000), 0x22) << "the second section keeps its bytes";
  EXPECT_EQ(memory.read8(0x11FFF), 0x22);

  const zuno::iop::IrxImageRange placed[] = {{object.base, static_cast<uint32_t>(object.size)}};
  // 0x11800 lies in the second section, so the refusal shows that the recorded size covers both.
  EXPECT_EQ(zuno::iop::loadIrxImage(moduleImage(2, 0x11800, 0x10), memory, 0x10000, placed).status,
            IrxLoadStatus::fixedRangeTaken)
      << "an executable over the second section is refused";
}

TEST(IrxLoader, AnObjectWithoutSegmentsPlacesItsAllocatedSections) {
  TestElf elf;
  elf.type = 0xFF80;
  elf.sections.push_back({});
  elf.sections.push_back({.type = 1, .flags = 6, .bytes = {5, 6, 7, 8}});
  // A section of type 8 has no contents in the file, so these 1s must not show up in memory; its
  // space is to be filled with zeros.
  elf.sections.push_back({.type = 8, .flags = 3, .bytes = {1, 1, 1, 1}});
  zuno::iop::IopMemory memory;
  // Fresh memory reads as 0 anyway. Starting from 9s shows that the loader clears the space
  // itself.
  const uint8_t dirty[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(memory.writeBlock(0x10000, dirty, sizeof dirty));
  const zuno::iop::IrxLoadResult result = zuno::iop::loadIrxImage(buildElf(elf), memory, 0x10000);
  ASSERT_EQ(result.status, IrxLoadStatus::loaded);
  EXPECT_EQ(result.size, 0x100u);
  EXPECT_EQ(wordAt(memory, 0x10000), 0x08070605u);
  EXPECT_EQ(wordAt(memory, 0x10004), 0u);
}

}  // namespace
