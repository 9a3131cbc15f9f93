// The fast texture decoders. Two shapes of work:
//
// - Page-row paths: one row address per page-wide span, then the span's
//   texels straight from local memory; the 32-bit formats take eight texels of
//   a block row at once, which sit as four word pairs 16 bytes apart.
// - Column paths for PSMT8 and PSMT4 textures at a page-aligned base with an
//   even TBW: 4 texture rows of 16 (PSMT8) or 32 (PSMT4) texels starting on a
//   multiple of that width and of 4 rows fill one 64-byte column of a block.
//   The column is loaded whole and its bytes are sorted into rows by shuffles
//   made once from the swizzle tables, so the arrangement has one home; PSMT8
//   indices are looked up half by gathers and half by plain loads, PSMT4 ones
//   by byte shuffles of the 16-colour palette split into its four channels.
//
// Rows before the first multiple of 4 and after the last whole group of 4 go
// through the page-row path.
#include "gs/gs_texture_decode_avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "gs/gs_local_memory.h"
#include "gs/raster/raster_tables.h"

namespace {

constexpr uint32_t kWordMask = kGSLocalMemoryBytes / 4 - 1;
constexpr uint32_t kByteMask = kGSLocalMemoryBytes - 1;
constexpr uint32_t kNibbleMask = kGSLocalMemoryBytes * 2 - 1;
constexpr uint32_t kColumnBytes = 64;

uint32_t* rowOf(const GSTextureDecodeJob& job, int32_t y) { return job.texels + static_cast<size_t>(y) * job.width; }

__m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
void store256(uint32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Whether the column paths apply: a page-aligned base, whole page pairs per
// buffer row, and a width of whole column groups.
bool isColumnAligned(const GSTextureDecodeJob& job, uint32_t groupWidth) {
  return job.tbp0 % kGSBlocksPerPage == 0 && job.tbw >= 2 && job.tbw % 2 == 0 && job.width >= groupWidth &&
         job.width % groupWidth == 0;
}

// ---- 32-bit formats

uint32_t wordAt(const uint8_t* vram, uint32_t address) {
  uint32_t word;
  std::memcpy(&word, vram + static_cast<size_t>(address & kWordMask) * 4, 4);
  return word;
}

// Eight columns of a block row from a multiple of 8: words 0, 1, 4, 5, 8, 9,
// 12, 13 from the first (reading the first 16).
__m256i wordGroupAt(const uint8_t* vram, uint32_t first) {
  const uint8_t* p = vram + static_cast<size_t>(first) * 4;
  const __m256i pairs = _mm256_unpacklo_epi64(load256(p), load256(p + 32));
  return _mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(3, 1, 2, 0));
}

template <typename Wide, typename Narrow>
void decodeWordRows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow, Wide wide, Narrow narrow) {
  for (int32_t y = firstRow; y <= lastRow; ++y) {
    uint32_t* out = rowOf(job, y);
    uint32_t x = 0;
    while (x < job.width) {
      const GSRowAddress row = gsPixelRowAddress(job.psm, job.tbp0, job.tbw, x, static_cast<uint32_t>(y));
      const uint32_t spanEnd = std::min((x / 64 + 1) * 64, job.width);
      while (x < spanEnd) {
        const uint32_t address = row.base + row.row[x % 64];
        if (x % 8 == 0 && x + 8 <= spanEnd && address + 15 <= kWordMask) {
          store256(out + x, wide(wordGroupAt(job.vram, address)));
          x += 8;
        } else {
          out[x] = narrow(wordAt(job.vram, address));
          ++x;
        }
      }
    }
  }
}

// ---- PSMT8

// Sorts the bytes of a 64-byte PSMT8 column into rows: for each of its four
// 16-byte lanes, which byte of the lane each texel of a row pair takes (0x80
// where the texel lies in another lane).
struct T8ColumnShuffles {
  __m256i pick[2][2][4];  // [column parity][row pair][lane]

  T8ColumnShuffles() {
    const GSRasterTables& tables = GSRasterTables::instance();
    for (uint32_t parity = 0; parity < 2; ++parity) {
      for (uint32_t pair = 0; pair < 2; ++pair) {
        for (uint32_t lane = 0; lane < 4; ++lane) {
          alignas(32) uint8_t bytes[32];
          for (uint32_t i = 0; i < 32; ++i) {
            const uint32_t position = tables.t8Rows[0][parity * 4 + pair * 2 + i / 16][i % 16] % kColumnBytes;
            bytes[i] = static_cast<uint8_t>(position / 16 == lane ? position % 16 : 0x80);
          }
          pick[parity][pair][lane] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
        }
      }
    }
  }
};

const T8ColumnShuffles& t8ColumnShuffles() {
  static const T8ColumnShuffles shuffles;
  return shuffles;
}

// Half the texels by a gather and half by plain loads, so the gather unit
// and the load ports work at once.
void lookUp16(__m128i indices, const uint32_t* palette, uint32_t* out) {
  store256(out, _mm256_i32gather_epi32(reinterpret_cast<const int*>(palette), _mm256_cvtepu8_epi32(indices), 4));
  const uint64_t high = static_cast<uint64_t>(_mm_extract_epi64(indices, 1));
#pragma GCC unroll 8
  for (uint32_t i = 0; i < 8; ++i) {
    out[8 + i] = palette[(high >> (8 * i)) & 0xFF];
  }
}

void decodeT8Column(const T8ColumnShuffles& shuffles, const uint8_t* column, uint32_t parity,
                    const uint32_t* palette, uint32_t* out, size_t stride) {
  __m256i lanes[4];
  for (uint32_t lane = 0; lane < 4; ++lane) {
    lanes[lane] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column + lane * 16)));
  }
  for (uint32_t pair = 0; pair < 2; ++pair) {
    const __m256i* pick = shuffles.pick[parity][pair];
    __m256i indices = _mm256_shuffle_epi8(lanes[0], pick[0]);
    for (uint32_t lane = 1; lane < 4; ++lane) {
      indices = _mm256_or_si256(indices, _mm256_shuffle_epi8(lanes[lane], pick[lane]));
    }
    lookUp16(_mm256_castsi256_si128(indices), palette, out + pair * 2 * stride);
    lookUp16(_mm256_extracti128_si256(indices, 1), palette, out + (pair * 2 + 1) * stride);
  }
}

uint32_t t8PageRow(const GSTextureDecodeJob& job, int32_t y) {
  return job.tbp0 / kGSBlocksPerPage + (static_cast<uint32_t>(y) / 64) * (job.tbw / 2);
}

// One row through the page-row table of the base's block phase.
void decodeT8Row(const GSTextureDecodeJob& job, int32_t y) {
  const uint16_t* row = GSRasterTables::instance().t8Rows[job.tbp0 % kGSBlocksPerPage][y % 64];
  const uint32_t pageRow = t8PageRow(job, y);
  uint32_t* out = rowOf(job, y);
  uint32_t x = 0;
  while (x < job.width) {
    const uint32_t base = ((pageRow + x / 128) % kGSPageCount) * kGSPageBytes;
    const uint32_t spanEnd = std::min((x / 128 + 1) * 128, job.width);
    // A base inside a page reaches into the next page, which may wrap.
    if (base + 2 * kGSPageBytes <= kGSLocalMemoryBytes) {
      const uint8_t* page = job.vram + base;
      for (; x < spanEnd; ++x) {
        out[x] = job.palette[page[row[x % 128]]];
      }
    } else {
      for (; x < spanEnd; ++x) {
        out[x] = job.palette[job.vram[(base + row[x % 128]) & kByteMask]];
      }
    }
  }
}

// Rows y to y + 3, y a multiple of 4.
void decodeT8Columns(const GSTextureDecodeJob& job, int32_t y) {
  const uint16_t* row = GSRasterTables::instance().t8Rows[0][y % 64];
  const uint32_t pageRow = t8PageRow(job, y);
  const uint32_t parity = (static_cast<uint32_t>(y) / 4) % 2;
  const T8ColumnShuffles& shuffles = t8ColumnShuffles();
  uint32_t* out = rowOf(job, y);
  for (uint32_t x = 0; x < job.width; x += 16) {
    const uint32_t page = (pageRow + x / 128) % kGSPageCount;
    const uint8_t* column = job.vram + page * kGSPageBytes + (row[x % 128] & ~(kColumnBytes - 1));
    decodeT8Column(shuffles, column, parity, job.palette, out + x, job.width);
  }
}

// ---- PSMT4

// As for PSMT8, per texture row: which byte of each lane holds each of the
// row's 32 texels, and whether it is the byte's high nibble.
struct T4ColumnShuffles {
  __m256i pick[2][4][4];  // [column parity][row][lane]
  __m256i high[2][4];     // [column parity][row]: 0xFF where the texel is a high nibble

  T4ColumnShuffles() {
    for (uint32_t parity = 0; parity < 2; ++parity) {
      for (uint32_t row = 0; row < 4; ++row) {
        const uint16_t* offsets = gsPixelRowAddress(gs_psm::T4, 0, 2, 0, parity * 4 + row).row;
        alignas(32) uint8_t highBytes[32];
        for (uint32_t lane = 0; lane < 4; ++lane) {
          alignas(32) uint8_t bytes[32];
          for (uint32_t i = 0; i < 32; ++i) {
            const uint32_t nibble = offsets[i] % (kColumnBytes * 2);
            bytes[i] = static_cast<uint8_t>(nibble / 32 == lane ? (nibble / 2) % 16 : 0x80);
            highBytes[i] = static_cast<uint8_t>((nibble % 2) != 0 ? 0xFF : 0);
          }
          pick[parity][row][lane] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
        }
        high[parity][row] = _mm256_load_si256(reinterpret_cast<const __m256i*>(highBytes));
      }
    }
  }
};

const T4ColumnShuffles& t4ColumnShuffles() {
  static const T4ColumnShuffles shuffles;
  return shuffles;
}

// The 16 colours split into their four bytes, so one shuffle looks up one
// channel of 32 texels.
struct T4PaletteChannels {
  __m256i channel[4];

  explicit T4PaletteChannels(const uint32_t* palette) {
    for (uint32_t c = 0; c < 4; ++c) {
      alignas(16) uint8_t bytes[16];
      for (uint32_t i = 0; i < 16; ++i) {
        bytes[i] = static_cast<uint8_t>(palette[i] >> (8 * c));
      }
      channel[c] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
    }
  }
};

// 32 indices, texels 0-15 in the low lane and 16-31 in the high one.
void lookUp32(__m256i indices, const T4PaletteChannels& palette, uint32_t* out) {
  const __m256i r = _mm256_shuffle_epi8(palette.channel[0], indices);
  const __m256i g = _mm256_shuffle_epi8(palette.channel[1], indices);
  const __m256i b = _mm256_shuffle_epi8(palette.channel[2], indices);
  const __m256i a = _mm256_shuffle_epi8(palette.channel[3], indices);
  const __m256i rgLow = _mm256_unpacklo_epi8(r, g);
  const __m256i rgHigh = _mm256_unpackhi_epi8(r, g);
  const __m256i baLow = _mm256_unpacklo_epi8(b, a);
  const __m256i baHigh = _mm256_unpackhi_epi8(b, a);
  // Each holds four texels of the low lane's sixteen and the same four of the high lane's.
  const __m256i t0 = _mm256_unpacklo_epi16(rgLow, baLow);
  const __m256i t1 = _mm256_unpackhi_epi16(rgLow, baLow);
  const __m256i t2 = _mm256_unpacklo_epi16(rgHigh, baHigh);
  const __m256i t3 = _mm256_unpackhi_epi16(rgHigh, baHigh);
  store256(out, _mm256_permute2x128_si256(t0, t1, 0x20));
  store256(out + 8, _mm256_permute2x128_si256(t2, t3, 0x20));
  store256(out + 16, _mm256_permute2x128_si256(t0, t1, 0x31));
  store256(out + 24, _mm256_permute2x128_si256(t2, t3, 0x31));
}

void decodeT4Column(const T4ColumnShuffles& shuffles, const uint8_t* column, uint32_t parity,
                    const T4PaletteChannels& palette, uint32_t* out, size_t stride) {
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  __m256i lanes[4];
  for (uint32_t lane = 0; lane < 4; ++lane) {
    lanes[lane] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column + lane * 16)));
  }
  for (uint32_t row = 0; row < 4; ++row) {
    const __m256i* pick = shuffles.pick[parity][row];
    __m256i bytes = _mm256_shuffle_epi8(lanes[0], pick[0]);
    for (uint32_t lane = 1; lane < 4; ++lane) {
      bytes = _mm256_or_si256(bytes, _mm256_shuffle_epi8(lanes[lane], pick[lane]));
    }
    const __m256i low = _mm256_and_si256(bytes, lowNibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowNibble);
    lookUp32(_mm256_blendv_epi8(low, high, shuffles.high[parity][row]), palette, out + row * stride);
  }
}

uint32_t t4Index(const uint8_t* vram, uint32_t nibble) { return (vram[nibble >> 1] >> ((nibble & 1) * 4)) & 0xFu; }

void decodeT4Row(const GSTextureDecodeJob& job, int32_t y) {
  uint32_t* out = rowOf(job, y);
  uint32_t x = 0;
  while (x < job.width) {
    const GSRowAddress row = gsPixelRowAddress(gs_psm::T4, job.tbp0, job.tbw, x, static_cast<uint32_t>(y));
    const uint32_t spanEnd = std::min((x / 128 + 1) * 128, job.width);
    // A base inside a page reaches into the next page, which may wrap.
    if (row.base + 4 * kGSPageBytes <= kNibbleMask + 1) {
      for (; x < spanEnd; ++x) {
        out[x] = job.palette[t4Index(job.vram, row.base + row.row[x % 128])];
      }
    } else {
      for (; x < spanEnd; ++x) {
        out[x] = job.palette[t4Index(job.vram, (row.base + row.row[x % 128]) & kNibbleMask)];
      }
    }
  }
}

void decodeT4Columns(const GSTextureDecodeJob& job, int32_t y, const T4PaletteChannels& palette) {
  const uint32_t parity = (static_cast<uint32_t>(y) / 4) % 2;
  const T4ColumnShuffles& shuffles = t4ColumnShuffles();
  uint32_t* out = rowOf(job, y);
  GSRowAddress row;
  for (uint32_t x = 0; x < job.width; x += 32) {
    if (x % 128 == 0) {
      row = gsPixelRowAddress(gs_psm::T4, job.tbp0, job.tbw, x, static_cast<uint32_t>(y));
    }
    const uint32_t nibble = row.base + row.row[x % 128];
    const uint8_t* column = job.vram + (((nibble >> 1) & kByteMask) & ~(kColumnBytes - 1));
    decodeT4Column(shuffles, column, parity, palette, out + x, job.width);
  }
}

}  // namespace

void decodeCt32Rows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow) {
  decodeWordRows(
      job, firstRow, lastRow, [](__m256i w) { return w; }, [](uint32_t w) { return w; });
}

void decodeZ24Rows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow) {
  const __m256i rgbMask = _mm256_set1_epi32(0x00FFFFFF);
  decodeWordRows(
      job, firstRow, lastRow, [rgbMask](__m256i w) { return _mm256_and_si256(w, rgbMask); },
      [](uint32_t w) { return w & 0x00FFFFFFu; });
}

void decodeCt24Rows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow) {
  const __m256i rgbMask = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(job.ta0));
  const __m256i blackIsClear = _mm256_set1_epi32(job.aem ? -1 : 0);
  decodeWordRows(
      job, firstRow, lastRow,
      [&](__m256i w) {
        const __m256i rgb = _mm256_and_si256(w, rgbMask);
        const __m256i clear = _mm256_and_si256(_mm256_cmpeq_epi32(rgb, _mm256_setzero_si256()), blackIsClear);
        return _mm256_andnot_si256(clear, _mm256_or_si256(rgb, alpha));
      },
      [&job](uint32_t w) {
        const uint32_t rgb = w & 0x00FFFFFFu;
        return (job.aem && rgb == 0) ? 0u : (rgb | job.ta0);
      });
}

void decodeT8Rows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow) {
  int32_t y = firstRow;
  if (isColumnAligned(job, 16)) {
    for (; y <= lastRow && y % 4 != 0; ++y) {
      decodeT8Row(job, y);
    }
    for (; y + 3 <= lastRow; y += 4) {
      decodeT8Columns(job, y);
    }
  }
  for (; y <= lastRow; ++y) {
    decodeT8Row(job, y);
  }
}

void decodeT4Rows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow) {
  int32_t y = firstRow;
  if (isColumnAligned(job, 32)) {
    const T4PaletteChannels palette(job.palette);
    for (; y <= lastRow && y % 4 != 0; ++y) {
      decodeT4Row(job, y);
    }
    for (; y + 3 <= lastRow; y += 4) {
      decodeT4Columns(job, y, palette);
    }
  }
  for (; y <= lastRow; ++y) {
    decodeT4Row(job, y);
  }
}
