#include "iop/irx_loader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/runtime/elf_test_image.h"

namespace {

using zuno::iop::IrxLoadStatus;

std::vector<uint8_t> moduleImage(uint16_t type, uint32_t address, uint32_t memorySize) {
  TestElf elf;
  elf.type = type;
  elf.entry = address + 8;
  elf.segments.push_back({.virtualAddress = address, .bytes = {1, 2, 3, 4}, .memorySize = memorySize});
  return buildElf(elf);
}

TEST(IrxLoader, PlacesModulesAtTheCursorOrAtTheirOwnAddress) {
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
      {"executable keeps its address", moduleImage(2, 0x40000, 0x10), 0x10000, IrxLoadStatus::loaded, 0x40000, 0x100,
       0x40008, 0x10000},
      {"executable below 0x10000 moves", moduleImage(2, 0x100, 0x10), 0x10000, IrxLoadStatus::loaded, 0x10000, 0x100,
       0x10008, 0x10100},
      {"arena exhausted", moduleImage(0xFF80, 0, 0x1000), 0x11F800, IrxLoadStatus::arenaExhausted, 0, 0, 0, 0x11F800},
      {"executable past IOP RAM is moved", moduleImage(2, 0x1FFFF0, 0x20), 0x10000, IrxLoadStatus::loaded, 0x10000,
       0x100, 0x10008, 0x10100},
      {"memory size wraps", moduleImage(0xFF80, 0x10, 0xFFFFFFF8), 0x10000, IrxLoadStatus::arenaExhausted, 0, 0, 0,
       0x10000},
      {"too short", std::vector<uint8_t>(40, 0), 0x10000, IrxLoadStatus::badImage, 0, 0, 0, 0x10000},
      {"not an ELF", std::vector<uint8_t>(64, 0), 0x10000, IrxLoadStatus::notMipsElf, 0, 0, 0, 0x10000},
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
      uint8_t placed[5] = {9, 9, 9, 9, 9};
      ASSERT_TRUE(memory.read(result.base, placed, sizeof placed));
      EXPECT_EQ(std::memcmp(placed, "\x01\x02\x03\x04\x00", 5), 0);
    }
  }
}

TEST(IrxLoader, ASegmentOutsideTheFileIsRejected) {
  TestElf elf;
  elf.type = 0xFF80;
  elf.segments.push_back({.bytes = {}, .memorySize = 0x10, .rawOffsets = true, .offset = 0xFFFFFFF8, .fileSize = 0x10});
  zuno::iop::IopMemory memory;
  EXPECT_EQ(zuno::iop::loadIrxImage(buildElf(elf), memory, 0x10000).status, IrxLoadStatus::badImage);
}

}  // namespace
