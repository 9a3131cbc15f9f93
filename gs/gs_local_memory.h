#pragma once

#include <cstdint>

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
const uint16_t* gsSwizzleRowCT32(uint32_t bp, uint32_t y);
const uint16_t* gsSwizzleRowZ32(uint32_t bp, uint32_t y);

// Address of pixel (x, y) in the format's unit, reduced modulo the memory.
uint32_t gsPixelAddress(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);

uint32_t gsReadPixel(const uint8_t* vram, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
void gsWritePixel(uint8_t* vram, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
uint32_t gsReadPixelCached(GSPageCache* cache, const uint8_t* vram, uint32_t psm, uint32_t bp, uint32_t bw,
                           uint32_t x, uint32_t y);

// Reads and writes one unit at an address given in the storage's unit (wrapped).
uint32_t gsReadUnit(const uint8_t* vram, GSPixelStorage storage, uint32_t address);
void gsWriteUnit(uint8_t* vram, GSPixelStorage storage, uint32_t address, uint32_t value);

using GSPixelReader = uint32_t (*)(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
using GSPixelWriter = void (*)(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);

// The per-format functions, indexed by psm & 63; unsupported entries read 0 and write nothing.
GSPixelReader gsPixelReaderFor(uint32_t psm);
GSPixelWriter gsPixelWriterFor(uint32_t psm);
