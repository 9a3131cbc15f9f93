/*
 * Converts rows of a texture in swizzled GS memory to 32-bit texels with red in the lowest byte
 * and alpha in the highest. Both public decode functions pass through decodeBy and differ only in
 * how the row decoder is chosen: one prefers the decoders of the AVX2 header, the other takes the
 * per-texel ones. The row range is inclusive, and the decoders here write just those rows of the
 * output, which lets separate bands share one job.
 */
#include "gs/gs_texture_decode.h"

#include <algorithm>

#include "gs/gs_local_memory.h"
#include "gs/gs_texture_decode_avx2.h"

namespace {

// Walks each row in spans of one page width: one row address per span, the
// column offsets from the format's swizzle table.
template <typename Convert>
void decodeRows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow, Convert convert) {
  const GSPixelStorage storage = gsFormatLayout(job.psm).storage;
  for (int32_t y = firstRow; y <= lastRow; ++y) {
    uint32_t* out = job.texels + static_cast<size_t>(y) * job.width;
    uint32_t x = 0;
    while (x < job.width) {
      const GSRowAddress row = gsPixelRowAddress(job.psm, job.tbp0, job.tbw, x, static_cast<uint32_t>(y));
      const uint32_t spanEnd = std::min((x / row.width + 1) * row.width, job.width);
      for (; x < spanEnd; ++x) {
        out[x] = convert(gsReadUnit(job.vram, storage, row.base + row.row[x % row.width]));
      }
    }
  }
}

// Widens each 5-bit channel by shifting, leaving the low three bits 0: 31 becomes 248, and 0x7FFF
// gives 0xF8F8F8. The top bit is ignored and left to the caller.
uint32_t rgbOf16(uint32_t h) {
  return ((h & 31u) << 3) | (((h >> 5) & 31u) << 11) | (((h >> 10) & 31u) << 19);
}

void perTexelCt32Rows(const GSTextureDecodeJob& job, int32_t first, int32_t last) {
  decodeRows(job, first, last, [](uint32_t w) { return w; });
}

void perTexelZ24Rows(const GSTextureDecodeJob& job, int32_t first, int32_t last) {
  decodeRows(job, first, last, [](uint32_t w) { return w & 0x00FFFFFFu; });
}

// The stored top byte is dropped and TA0 supplies the alpha. With AEM set, a black texel becomes 0
// as a whole; with TA0 at 0x80 and AEM clear it would be 0x80000000.
void perTexelCt24Rows(const GSTextureDecodeJob& job, int32_t first, int32_t last) {
  decodeRows(job, first, last, [&job](uint32_t w) {
    const uint32_t rgb = w & 0x00FFFFFFu;
    return (job.aem && rgb == 0) ? 0u : (rgb | job.ta0);
  });
}

void perTexelCt16Rows(const GSTextureDecodeJob& job, int32_t first, int32_t last) {
  decodeRows(job, first, last, [&job](uint32_t h) {
    const uint32_t rgb = rgbOf16(h);
    if ((h & 0x8000u) != 0) {
      return rgb | job.ta1;
    }
    // Under AEM, only a halfword of exactly 0 gets alpha 0; 0x8000 is black too but has already
    // taken TA1 above.
    return (job.aem && (h & 0x7FFFu) == 0) ? rgb : (rgb | job.ta0);
  });
}

// Depth formats read as colour keep their top bit as alpha 0x80; TEXA does not apply.
void perTexelZ16Rows(const GSTextureDecodeJob& job, int32_t first, int32_t last) {
  decodeRows(job, first, last, [](uint32_t h) { return rgbOf16(h) | ((h & 0x8000u) != 0 ? 0x80000000u : 0u); });
}

// The 8-bit and 4-bit layouts (and the high-bit ones inside CT32 words) all
// read their index through the format's own storage unit.
void perTexelIndexedRows(const GSTextureDecodeJob& job, int32_t first, int32_t last) {
  decodeRows(job, first, last, [&job](uint32_t index) { return job.palette[index & 0xFFu]; });
}

void decodeUndecodableRows(const GSTextureDecodeJob& job, int32_t first, int32_t last) {
  // The end of the fill is exclusive, hence last + 1 to include the last row.
  std::fill(job.texels + static_cast<size_t>(first) * job.width,
            job.texels + static_cast<size_t>(last + 1) * job.width, kGSUndecodableTexel);
}

using RowDecoder = void (*)(const GSTextureDecodeJob&, int32_t, int32_t);

RowDecoder perTexelDecoderFor(uint32_t psm) {
  switch (psm) {
    case gs_psm::CT32:
    case gs_psm::Z32: return &perTexelCt32Rows;
    case gs_psm::Z24: return &perTexelZ24Rows;
    case gs_psm::CT24: return &perTexelCt24Rows;
    case gs_psm::CT16:
    case gs_psm::CT16S: return &perTexelCt16Rows;
    case gs_psm::Z16:
    case gs_psm::Z16S: return &perTexelZ16Rows;
    case gs_psm::T8:
    case gs_psm::T4:
    case gs_psm::T8H:
    case gs_psm::T4HL:
    case gs_psm::T4HH: return &perTexelIndexedRows;
    default: return &decodeUndecodableRows;
  }
}

RowDecoder fastDecoderFor(uint32_t psm) {
  switch (psm) {
    case gs_psm::CT32:
    case gs_psm::Z32: return &decodeCt32Rows;
    case gs_psm::Z24: return &decodeZ24Rows;
    case gs_psm::CT24: return &decodeCt24Rows;
    case gs_psm::T8: return &decodeT8Rows;
    case gs_psm::T4: return &decodeT4Rows;
    // Formats without a faster decoder, such as CT16 and the high-bit indexed ones, use the
    // per-texel one.
    default: return perTexelDecoderFor(psm);
  }
}

bool isIndexed(uint32_t psm) {
  return psm == gs_psm::T8 || psm == gs_psm::T4 || psm == gs_psm::T8H || psm == gs_psm::T4HL ||
         psm == gs_psm::T4HH;
}

// Does nothing for missing output, zero width or an empty range. An indexed format without a
// palette is filled with the undecodable texel, since its decoder would read through the null
// pointer.
void decodeBy(RowDecoder (*decoderFor)(uint32_t), const GSTextureDecodeJob& job, int32_t firstRow,
              int32_t lastRow) {
  if (job.texels == nullptr || job.width == 0 || firstRow > lastRow) {
    return;
  }
  if (isIndexed(job.psm) && job.palette == nullptr) {
    decodeUndecodableRows(job, firstRow, lastRow);
    return;
  }
  decoderFor(job.psm)(job, firstRow, lastRow);
}

}  // namespace

// Tells decodeInto whether rows may be split over the worker pool. The indexed formats inside
// 32-bit words, and formats that are merely filled, are done in one call.
bool gsTextureDecodesInBands(uint32_t psm) {
  switch (psm) {
    case gs_psm::T8H:
    case gs_psm::T4HL:
    case gs_psm::T4HH: return false;
    default: return perTexelDecoderFor(psm) != &decodeUndecodableRows;
  }
}

void gsDecodeTextureRows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow) {
  decodeBy(&fastDecoderFor, job, firstRow, lastRow);
}

void gsDecodeTextureRowsPerTexel(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow) {
  decodeBy(&perTexelDecoderFor, job, firstRow, lastRow);
}
