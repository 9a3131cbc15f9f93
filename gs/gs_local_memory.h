#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// GS local memory: 4 MiB in the GS's page / block / column arrangement, which
// differs per pixel storage format. Everything in the CPU backend that touches
// local memory addresses it through these functions and tables.

inline constexpr uint32_t kGSLocalMemoryBytes = 4u * 1024u * 1024u;
inline constexpr uint32_t kGSPageBytes = 8192;
inline constexpr uint32_t kGSPageCount = 512;
inline constexpr uint32_t kGSBlocksPerPage = 32;

namespace gs_psm {
inline constexpr uint8_t CT32 = 0x00;
inline constexpr uint8_t CT24 = 0x01;
inline constexpr uint8_t CT16 = 0x02;
inline constexpr uint8_t CT16S = 0x0A;
inline constexpr uint8_t T8 = 0x13;
inline constexpr uint8_t T4 = 0x14;
inline constexpr uint8_t T8H = 0x1B;
inline constexpr uint8_t T4HL = 0x24;
inline constexpr uint8_t T4HH = 0x2C;
inline constexpr uint8_t Z32 = 0x30;
inline constexpr uint8_t Z24 = 0x31;
inline constexpr uint8_t Z16 = 0x32;
inline constexpr uint8_t Z16S = 0x3A;
}  // namespace gs_psm

// How a format's pixels sit in memory; the unit is the addressing unit of its table family.
enum class GSPixelStorage : uint8_t {
  Unsupported,
  Word,        // 32-bit word
  Word24,      // bits 0-23 of a word
  Half,        // 16-bit halfword
  Byte,        // 8-bit byte
  Nibble,      // 4-bit nibble, odd address in the high nibble
  TopByte,     // bits 24-31 of a CT32 word
  TopNibbleLo, // bits 24-27 of a CT32 word
  TopNibbleHi, // bits 28-31 of a CT32 word
};

struct GSFormatLayout {
  GSPixelStorage storage;
  uint8_t unitShift;      // log2 of the unit in nibbles: 3 word, 2 half, 1 byte, 0 nibble
  uint8_t pageWidth;      // pixels; 0 for an unsupported format
  uint8_t pageHeight;
  uint8_t blockWidth;
  uint8_t blockHeight;
  uint8_t hostBits;       // bits per pixel in host image data
  const uint16_t* table;  // swizzle table of the family, [phase][page row][page column]
};

// The layout of psm; storage Unsupported (and no table) for anything not handled.
const GSFormatLayout& gsFormatLayout(uint32_t psm);
bool gsIsSupportedPsm(uint32_t psm);

// The page that holds pixel (x, y) and the x-offset row for y.
struct GSRowAddress {
  uint32_t base = 0;              // first unit of the page, in the format's unit
  const uint16_t* row = nullptr;  // pageWidth entries
  uint32_t width = 0;             // 64, or 128 for PSMT8 and PSMT4
};

// A copy of one local-memory page for repeated reads.
struct alignas(64) GSPageCache {
  uint8_t page[kGSPageBytes];
  int32_t tag = -1;  // byte offset of the copied page, -1 = empty
};

void gsBuildSwizzleTables();

GSRowAddress gsPixelRowAddress(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
// The same for a layout already looked up; a buffer's block phase picks its table rows.
inline GSRowAddress gsLayoutRowAddress(const GSFormatLayout& layout, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  if (layout.storage == GSPixelStorage::Unsupported) {
    return {};
  }
  // Page sizes are powers of two: shifts in place of divisions.
  const int widthShift = std::countr_zero(uint32_t{layout.pageWidth});
  const int heightShift = std::countr_zero(uint32_t{layout.pageHeight});
  const uint32_t pagesPerRow = (layout.pageWidth == 128) ? (bw / 2) : bw;
  const uint32_t page = bp / 32 + (x >> widthShift) + (y >> heightShift) * pagesPerRow;
  const uint32_t unitsPerPage = 16384u >> layout.unitShift;
  const uint32_t phase = bp % kGSBlocksPerPage;
  const uint32_t pageRow = y & (uint32_t{layout.pageHeight} - 1);
  GSRowAddress result;
  result.base = (page % kGSPageCount) * unitsPerPage;
  result.row = layout.table + ((size_t{phase} << heightShift) + pageRow) * layout.pageWidth;
  result.width = layout.pageWidth;
  return result;
}
const uint16_t* gsSwizzleRowCT32(uint32_t bp, uint32_t y);
const uint16_t* gsSwizzleRowZ32(uint32_t bp, uint32_t y);

// Address of pixel (x, y) in the format's unit, reduced modulo the memory.
uint32_t gsPixelAddress(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);

uint32_t gsReadPixel(const uint8_t* vram, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
void gsWritePixel(uint8_t* vram, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
uint32_t gsReadPixelCached(GSPageCache* cache, const uint8_t* vram, uint32_t psm, uint32_t bp, uint32_t bw,
                           uint32_t x, uint32_t y);

namespace gs_unit {

inline uint32_t byteOffset(GSPixelStorage storage, uint32_t address) {
  switch (storage) {
    case GSPixelStorage::Half: return address * 2;
    case GSPixelStorage::Byte: return address;
    case GSPixelStorage::Nibble: return address >> 1;
    case GSPixelStorage::TopByte:
    case GSPixelStorage::TopNibbleLo:
    case GSPixelStorage::TopNibbleHi: return address * 4 + 3;
    default: return address * 4;
  }
}

inline uint32_t mask(GSPixelStorage storage) {
  switch (storage) {
    case GSPixelStorage::Half: return (kGSLocalMemoryBytes / 2) - 1;
    case GSPixelStorage::Byte: return kGSLocalMemoryBytes - 1;
    case GSPixelStorage::Nibble: return (kGSLocalMemoryBytes * 2) - 1;
    default: return (kGSLocalMemoryBytes / 4) - 1;
  }
}

// The unit whose first byte is at p; highNibble picks the nibble of a 4-bit unit.
inline uint32_t readAt(const uint8_t* p, GSPixelStorage storage, bool highNibble) {
  switch (storage) {
    case GSPixelStorage::Word: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case GSPixelStorage::Word24: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v & 0xFFFFFFu;
    }
    case GSPixelStorage::Half: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case GSPixelStorage::Byte:
    case GSPixelStorage::TopByte: return *p;
    case GSPixelStorage::Nibble: return highNibble ? (*p >> 4) : (*p & 0xFu);
    case GSPixelStorage::TopNibbleLo: return *p & 0xFu;
    case GSPixelStorage::TopNibbleHi: return *p >> 4;
    case GSPixelStorage::Unsupported: break;
  }
  return 0;
}

inline void writeAt(uint8_t* p, GSPixelStorage storage, bool highNibble, uint32_t value) {
  switch (storage) {
    case GSPixelStorage::Word: std::memcpy(p, &value, 4); break;
    case GSPixelStorage::Word24: {
      uint32_t old;
      std::memcpy(&old, p, 4);
      const uint32_t merged = (old & 0xFF000000u) | (value & 0xFFFFFFu);
      std::memcpy(p, &merged, 4);
      break;
    }
    case GSPixelStorage::Half: {
      const uint16_t half = static_cast<uint16_t>(value);
      std::memcpy(p, &half, 2);
      break;
    }
    case GSPixelStorage::Byte:
    case GSPixelStorage::TopByte: *p = static_cast<uint8_t>(value); break;
    case GSPixelStorage::Nibble:
      *p = highNibble ? static_cast<uint8_t>((*p & 0x0Fu) | ((value & 0xFu) << 4))
                      : static_cast<uint8_t>((*p & 0xF0u) | (value & 0xFu));
      break;
    case GSPixelStorage::TopNibbleLo: *p = static_cast<uint8_t>((*p & 0xF0u) | (value & 0xFu)); break;
    case GSPixelStorage::TopNibbleHi: *p = static_cast<uint8_t>((*p & 0x0Fu) | ((value & 0xFu) << 4)); break;
    case GSPixelStorage::Unsupported: break;
  }
}

}  // namespace gs_unit

// Reads and writes one unit at an address given in the storage's unit (wrapped).
inline uint32_t gsReadUnit(const uint8_t* vram, GSPixelStorage storage, uint32_t address) {
  address &= gs_unit::mask(storage);
  return gs_unit::readAt(vram + gs_unit::byteOffset(storage, address), storage, (address & 1) != 0);
}

inline void gsWriteUnit(uint8_t* vram, GSPixelStorage storage, uint32_t address, uint32_t value) {
  address &= gs_unit::mask(storage);
  gs_unit::writeAt(vram + gs_unit::byteOffset(storage, address), storage, (address & 1) != 0, value);
}

using GSPixelReader = uint32_t (*)(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
using GSPixelWriter = void (*)(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);

// The per-format functions, indexed by psm & 63; unsupported entries read 0 and write nothing.
GSPixelReader gsPixelReaderFor(uint32_t psm);
GSPixelWriter gsPixelWriterFor(uint32_t psm);
