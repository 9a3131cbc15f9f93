/*
 * Maps pixel coordinates to places in GS local memory for each supported format, and reads or
 * writes single pixels there. The swizzle tables are built once, on first use: one per table
 * family, holding a variant for each starting block within a page, with a layout array that points
 * into them. An address is then the page base plus one table entry, wrapped to the memory size.
 * The single-pixel functions, the page cache and the per-format function pointers all rest on that
 * lookup, and the tables are only read once built.
 */
#include "gs/gs_local_memory.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

enum class BlockOrder : uint8_t { CT32, Z32, CT16, CT16S, Z16, Z16S };
enum class PixelOrder : uint8_t { Bits32, Bits16, Bits8, Bits4 };

struct FamilyShape {
  BlockOrder blockOrder;
  PixelOrder pixelOrder;
  uint32_t pageWidth;
  uint32_t pageHeight;
  uint32_t blockWidth;
  uint32_t blockHeight;
};

// The values index both kFamilies and SwizzleTables::tables, so the order here must match the rows
// of kFamilies, and FamilyCount must stay last.
enum Family : uint8_t {
  FamilyCT32,
  FamilyZ32,
  FamilyCT16,
  FamilyCT16S,
  FamilyZ16,
  FamilyZ16S,
  FamilyT8,
  FamilyT4,
  FamilyCount
};

// Each shape gives 32 blocks per page and 8192 bytes in all. The 8-bit family reuses the CT32
// block order and the 4-bit family the CT16 order, only with larger blocks.
constexpr std::array<FamilyShape, FamilyCount> kFamilies = {{
    {BlockOrder::CT32, PixelOrder::Bits32, 64, 32, 8, 8},
    {BlockOrder::Z32, PixelOrder::Bits32, 64, 32, 8, 8},
    {BlockOrder::CT16, PixelOrder::Bits16, 64, 64, 16, 8},
    {BlockOrder::CT16S, PixelOrder::Bits16, 64, 64, 16, 8},
    {BlockOrder::Z16, PixelOrder::Bits16, 64, 64, 16, 8},
    {BlockOrder::Z16S, PixelOrder::Bits16, 64, 64, 16, 8},
    {BlockOrder::CT32, PixelOrder::Bits8, 128, 64, 16, 16},
    {BlockOrder::CT16, PixelOrder::Bits4, 128, 128, 32, 16},
}};

// Interleaves the bits of the block column and row into a block number from 0 to 31. For CT32, bx
// = 5 and by = 2 give 1 + 8 + 16 = 25. The Z orders flip bits 3 and 4 of the matching colour
// order, so the same block in Z32 is 25 ^ 24 = 1.
uint32_t blockNumber(BlockOrder order, uint32_t bx, uint32_t by) {
  const uint32_t ct32 = (bx & 1) + 2 * (by & 1) + 4 * ((bx >> 1) & 1) + 8 * ((by >> 1) & 1) + 16 * ((bx >> 2) & 1);
  const uint32_t ct16 = (by & 1) + 2 * (bx & 1) + 4 * ((by >> 1) & 1) + 8 * ((bx >> 1) & 1) + 16 * ((by >> 2) & 1);
  const uint32_t ct16s = (by & 1) + 2 * (bx & 1) + 4 * ((by >> 2) & 1) + 8 * ((by >> 1) & 1) + 16 * ((bx >> 1) & 1);
  switch (order) {
    case BlockOrder::CT32: return ct32;
    case BlockOrder::Z32: return ct32 ^ 24;
    case BlockOrder::CT16: return ct16;
    case BlockOrder::CT16S: return ct16s;
    case BlockOrder::Z16: return ct16 ^ 24;
    case BlockOrder::Z16S: return ct16s ^ 24;
  }
  return 0;
}

// Inside an 8- or 4-bit block, every other pair of rows is stored with its
// 4-pixel groups swapped.
uint32_t swappedColumnX(uint32_t x, uint32_t y) {
  // With 4 rows to a column, rows 2 to 5 are swapped and rows 6 to 9 are not. For example, x = 1
  // becomes 5 in row 2 but stays 1 in row 6.
  const uint32_t column = y >> 2;
  const uint32_t rowInColumn = y & 3;
  return (((column & 1) ^ (rowInColumn >> 1)) != 0) ? (x ^ 4) : x;
}

// Takes coordinates already reduced to the block and returns the offset in the format's own unit,
// not in bytes. For Bits32, (5, 3) gives 16 + 2 + 1 + 8 = 27.
uint32_t pixelOffset(PixelOrder order, uint32_t x, uint32_t y) {
  switch (order) {
    case PixelOrder::Bits32:
      return 16 * (y >> 1) + 2 * (y & 1) + (x & 1) + 4 * ((x >> 1) & 3);
    case PixelOrder::Bits16:
      return 32 * (y >> 1) + 4 * (y & 1) + (x >> 3) + 2 * (x & 1) + 8 * ((x >> 1) & 1) + 16 * ((x >> 2) & 1);
    case PixelOrder::Bits8: {
      const uint32_t r = y & 3;
      // The swap must come before the bits are spread. At (1, 2) xs is 5, so the offset is 1 + 4 +
      // 32 = 37.
      const uint32_t xs = swappedColumnX(x, y);
      return 64 * (y >> 2) + 8 * (r & 1) + (r >> 1) + 4 * (xs & 1) + 16 * ((xs >> 1) & 1) + 32 * ((xs >> 2) & 1) +
             2 * (xs >> 3);
    }
    case PixelOrder::Bits4: {
      const uint32_t r = y & 3;
      const uint32_t xs = swappedColumnX(x, y);
      return 128 * (y >> 2) + 16 * (r & 1) + (r >> 1) + 8 * (xs & 1) + 32 * ((xs >> 1) & 1) + 64 * ((xs >> 2) & 1) +
             2 * ((xs >> 3) & 3);
    }
  }
  return 0;
}

// A buffer may start at any of the 32 blocks of a page, and each start has its own table section.
constexpr uint32_t kPhases = 32;

// The layouts hold raw pointers into the table vectors, so a table must not be resized once its
// layout is set, and a copy of this struct would still point into the original.
struct SwizzleTables {
  std::array<std::vector<uint16_t>, FamilyCount> tables;
  std::array<GSFormatLayout, 64> layouts{};

  SwizzleTables() {
    // Has to run before setLayout, which stores each table's data pointer.
    for (uint32_t family = 0; family < FamilyCount; ++family) {
      buildFamily(family);
    }
    for (auto& layout : layouts) {
      layout = GSFormatLayout{GSPixelStorage::Unsupported, 0, 0, 0, 0, 0, 32, nullptr};
    }
    setLayout(gs_psm::CT32, FamilyCT32, GSPixelStorage::Word, 32);
    setLayout(gs_psm::CT24, FamilyCT32, GSPixelStorage::Word24, 24);
    setLayout(gs_psm::CT16, FamilyCT16, GSPixelStorage::Half, 16);
    setLayout(gs_psm::CT16S, FamilyCT16S, GSPixelStorage::Half, 16);
    setLayout(gs_psm::T8, FamilyT8, GSPixelStorage::Byte, 8);
    setLayout(gs_psm::T4, FamilyT4, GSPixelStorage::Nibble, 4);
    // These three formats live in the top byte of CT32 words. They share that family's addresses,
    // and only the storage kind tells which bits are used.
    setLayout(gs_psm::T8H, FamilyCT32, GSPixelStorage::TopByte, 8);
    setLayout(gs_psm::T4HL, FamilyCT32, GSPixelStorage::TopNibbleLo, 4);
    setLayout(gs_psm::T4HH, FamilyCT32, GSPixelStorage::TopNibbleHi, 4);
    setLayout(gs_psm::Z32, FamilyZ32, GSPixelStorage::Word, 32);
    setLayout(gs_psm::Z24, FamilyZ32, GSPixelStorage::Word24, 24);
    setLayout(gs_psm::Z16, FamilyZ16, GSPixelStorage::Half, 16);
    setLayout(gs_psm::Z16S, FamilyZ16S, GSPixelStorage::Half, 16);
  }

  void buildFamily(uint32_t family) {
    const FamilyShape& shape = kFamilies[family];
    const uint32_t unitsPerBlock = shape.blockWidth * shape.blockHeight;
    std::vector<uint16_t>& table = tables[family];
    // Laid out as phase, then row, then column. The loops below fill it in that order, and the row
    // lookups compute their index the same way.
    table.resize(size_t{kPhases} * shape.pageHeight * shape.pageWidth);
    size_t index = 0;
    for (uint32_t phase = 0; phase < kPhases; ++phase) {
      for (uint32_t y = 0; y < shape.pageHeight; ++y) {
        for (uint32_t x = 0; x < shape.pageWidth; ++x) {
          const uint32_t block = blockNumber(shape.blockOrder, x / shape.blockWidth, y / shape.blockHeight);
          const uint32_t offset = pixelOffset(shape.pixelOrder, x % shape.blockWidth, y % shape.blockHeight);
          // The phase is added without wrapping at 32, so an entry can point into the following
          // page. The largest value, in the 4-bit family, is (31 + 31) * 512 + 511 = 32255, which
          // fits in 16 bits.
          table[index++] = static_cast<uint16_t>((block + phase) * unitsPerBlock + offset);
        }
      }
    }
  }

  void setLayout(uint8_t psm, uint32_t family, GSPixelStorage storage, uint8_t hostBits) {
    const FamilyShape& shape = kFamilies[family];
    uint8_t unitShift = 3;
    switch (shape.pixelOrder) {
      case PixelOrder::Bits32: unitShift = 3; break;
      case PixelOrder::Bits16: unitShift = 2; break;
      case PixelOrder::Bits8: unitShift = 1; break;
      case PixelOrder::Bits4: unitShift = 0; break;
    }
    layouts[psm] = GSFormatLayout{storage,
                                  unitShift,
                                  static_cast<uint8_t>(shape.pageWidth),
                                  static_cast<uint8_t>(shape.pageHeight),
                                  static_cast<uint8_t>(shape.blockWidth),
                                  static_cast<uint8_t>(shape.blockHeight),
                                  hostBits,
                                  tables[family].data()};
  }
};

// A function-local static is initialised once even when several threads make the first call.
const SwizzleTables& swizzleTables() {
  static const SwizzleTables tables;
  return tables;
}

template <uint8_t Psm>
uint32_t readPixelOf(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return gsReadUnit(vram, gsFormatLayout(Psm).storage, gsPixelAddress(Psm, bp, bw, x, y));
}

template <uint8_t Psm>
void writePixelOf(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
  gsWriteUnit(vram, gsFormatLayout(Psm).storage, gsPixelAddress(Psm, bp, bw, x, y), value);
}

// Stand in for unsupported formats so that callers can call through the pointer without a null
// test.
uint32_t readNothing(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
void writeNothing(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

struct PixelFunctionTables {
  std::array<GSPixelReader, 64> readers;
  std::array<GSPixelWriter, 64> writers;

  PixelFunctionTables() {
    // The defaults go in first, since add then overwrites only the supported entries.
    readers.fill(&readNothing);
    writers.fill(&writeNothing);
    add<gs_psm::CT32>();
    add<gs_psm::CT24>();
    add<gs_psm::CT16>();
    add<gs_psm::CT16S>();
    add<gs_psm::T8>();
    add<gs_psm::T4>();
    add<gs_psm::T8H>();
    add<gs_psm::T4HL>();
    add<gs_psm::T4HH>();
    add<gs_psm::Z32>();
    add<gs_psm::Z24>();
    add<gs_psm::Z16>();
    add<gs_psm::Z16S>();
  }

  template <uint8_t Psm>
  void add() {
    readers[Psm] = &readPixelOf<Psm>;
    writers[Psm] = &writePixelOf<Psm>;
  }
};

const PixelFunctionTables& pixelFunctionTables() {
  static const PixelFunctionTables tables;
  return tables;
}

}  // namespace

// Building here moves the cost away from the first pixel access, which would otherwise trigger it.
void gsBuildSwizzleTables() { swizzleTables(); }

const GSFormatLayout& gsFormatLayout(uint32_t psm) {
  static const GSFormatLayout unsupported{GSPixelStorage::Unsupported, 0, 0, 0, 0, 0, 32, nullptr};
  if (psm >= 64) {
    return unsupported;
  }
  return swizzleTables().layouts[psm];
}

bool gsIsSupportedPsm(uint32_t psm) { return gsFormatLayout(psm).storage != GSPixelStorage::Unsupported; }

GSRowAddress gsPixelRowAddress(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return gsLayoutRowAddress(gsFormatLayout(psm), bp, bw, x, y);
}

// Covers only the offset inside the page; the caller adds the page base. With bp = 33 and y = 34
// the phase is 1 and the row 2, so the result starts at entry (32 + 2) * 64 = 2176.
const uint16_t* gsSwizzleRowCT32(uint32_t bp, uint32_t y) {
  return swizzleTables().tables[FamilyCT32].data() + (size_t{bp % kPhases} * 32 + y % 32) * 64;
}

const uint16_t* gsSwizzleRowZ32(uint32_t bp, uint32_t y) {
  return swizzleTables().tables[FamilyZ32].data() + (size_t{bp % kPhases} * 32 + y % 32) * 64;
}

uint32_t gsPixelAddress(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  const GSRowAddress row = gsPixelRowAddress(psm, bp, bw, x, y);
  // An unsupported format has no row, and its address is reported as 0.
  if (row.row == nullptr) {
    return 0;
  }
  // The mask wraps entries that run past the last page. For CT32 with bp = 16383 and pixel (63,
  // 31), 1046528 + 4031 = 1050559 wraps to 1983.
  return (row.base + row.row[x % row.width]) & gs_unit::mask(gsFormatLayout(psm).storage);
}

uint32_t gsReadPixel(const uint8_t* vram, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return gsReadUnit(vram, gsFormatLayout(psm).storage, gsPixelAddress(psm, bp, bw, x, y));
}

void gsWritePixel(uint8_t* vram, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
  gsWriteUnit(vram, gsFormatLayout(psm).storage, gsPixelAddress(psm, bp, bw, x, y), value);
}

// Keeps one page, tagged by its byte offset. A hit does not compare the copy with vram, so later
// writes to that page stay unseen until the tag is reset to -1 or another page is loaded.
uint32_t gsReadPixelCached(GSPageCache* cache, const uint8_t* vram, uint32_t psm, uint32_t bp, uint32_t bw,
                           uint32_t x, uint32_t y) {
  const GSPixelStorage storage = gsFormatLayout(psm).storage;
  if (storage == GSPixelStorage::Unsupported) {
    return 0;
  }
  if (cache == nullptr) {
    return gsReadPixel(vram, psm, bp, bw, x, y);
  }
  const uint32_t address = gsPixelAddress(psm, bp, bw, x, y);
  const uint32_t byteAddress = gs_unit::byteOffset(storage, address);
  // Page size is a power of two, so masking splits the address: byte 20000 lies in the page at
  // 16384, at offset 3616.
  const uint32_t pageOffset = byteAddress & ~(kGSPageBytes - 1);
  if (cache->tag != static_cast<int32_t>(pageOffset)) {
    std::memcpy(cache->page, vram + pageOffset, kGSPageBytes);
    cache->tag = static_cast<int32_t>(pageOffset);
  }
  return gs_unit::readAt(cache->page + (byteAddress & (kGSPageBytes - 1)), storage, (address & 1) != 0);
}

// Only the low 6 bits count, so a psm of 64 selects the CT32 entry, whereas gsFormatLayout reports
// it as unsupported.
GSPixelReader gsPixelReaderFor(uint32_t psm) { return pixelFunctionTables().readers[psm & 63]; }
GSPixelWriter gsPixelWriterFor(uint32_t psm) { return pixelFunctionTables().writers[psm & 63]; }
