/*
 * Produces a sprite's pixels column by column from a prepared SpriteSetup. For each row,
 * spriteRows finds the frame and depth addresses and spriteTexelRow the texel row; both must run
 * before a column of that row is drawn. spriteTexturedColumn then fetches a texel by the method
 * named in the setup and writes it, either by a short path for simple 32-bit cases or through
 * shadePixel. Page pointers in SpriteTexelRow are looked up on demand and carried over to later
 * rows that start on the same page.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_sprite_page_cache.h"
#include "gs/raster/raster_numbers.h"
#include "gs/raster/sprite_texels.h"

// Expects a colour that has already been through the texture function; fog and depth are the same
// for the whole sprite.
void spriteWritePixel(const SpriteSetup& setup, int32_t x, int32_t y, const GSBufferRow& frameRow,
                      const GSBufferRow& depthRow, uint32_t rgba) {
  PixelInput input;
  input.rgba = rgba;
  input.fog = static_cast<uint8_t>(setup.fog);
  input.depth = setup.depth;
  shadePixel(setup.pipeline, frameRow, depthRow, x, y, input);
}

// Splits columns x0..x1 into 8-aligned groups and two ends. With maskedEnds, 3..20 gives full
// groups from 8 up to 16, a masked lead of lanes 3..7 and a masked tail of lanes 0..4. An end of
// fewer than 3 columns is left to single writes.
SpriteRowPieces spriteRowPieces(int32_t x0, int32_t x1, bool maskedEnds) {
  SpriteRowPieces pieces;
  // Too short for groups: both bounds lie past the last column, so the whole row counts as lead
  // and is drawn singly.
  if (x1 - x0 + 1 < (maskedEnds ? 4 : 8)) {
    pieces.fullFirst = x1 + 1;
    pieces.fullEnd = x1 + 1;
    return pieces;
  }
  // The min matters when a row ends inside its first group: 1..5 gives fullFirst 6, not 8, and
  // leaves no tail.
  pieces.fullFirst = (x0 & 7) == 0 ? x0 : std::min(x0 | 7, x1) + 1;
  pieces.fullEnd = pieces.fullFirst + (x1 + 1 - pieces.fullFirst) / 8 * 8;
  pieces.leadMasked = maskedEnds && pieces.fullFirst - x0 >= 3;
  pieces.tailMasked = maskedEnds && x1 + 1 - pieces.fullEnd >= 3;
  return pieces;
}

SpriteRows spriteRows(const SpriteSetup& s, int32_t y) {
  SpriteRows rows;
  rows.frame = pixelBufferRow(s.pipeline.frame, y);
  rows.depth = pixelBufferRow(s.pipeline.depth, y);
  // rows.words is set only for such frames, so code that addresses through it must run only when
  // frameFast32 is set.
  if (s.frameFast32 != 0) {
    rows.words = pixelBufferRow(s.frameWords, y);
  }
  return rows;
}

// With a whole-texel step the column is found by integer addition, free of rounding. Otherwise u
// is floored, so -0.25 gives column -1, not 0.
int32_t spriteTexelColumn(const SpriteSetup& s, int32_t x) {
  return s.unitStepU != 0 ? s.uInt0 + (x - s.x0c) : texelCoordinate(std::floor(spriteColumnU(s, x)));
}

// With FST the distance is taken from the pixel's top edge and held at 0 or more; otherwise it is
// taken from the pixel centre. For yTop 10.5, row 12 is 1.5 or 2.0 down.
float spriteRowV(const SpriteSetup& s, int32_t y) {
  const float rowOffset = s.fst != 0 ? std::max(static_cast<float>(y) - s.yTop, 0.0f)
                                     : static_cast<float>(y) + 0.5f - s.yTop;
  return std::fma(s.dvdy, rowOffset, s.vTop);
}

namespace {

int32_t wrapColumn(const SpriteSetup& s, int32_t c) {
  return wrapTexCoord(c, s.view.width, s.view.wrapS, s.view.minU, s.view.maxU);
}

int32_t wrapRow(const SpriteSetup& s, int32_t c) {
  return wrapTexCoord(c, s.view.height, s.view.wrapT, s.view.minV, s.view.maxV);
}

// Without a page cache the texels come straight from local memory and show what the sprite has
// drawn so far; a cached page keeps the bytes it had when copied.
const uint8_t* pageData(const SpriteSetup& s, uint32_t page) {
  const uint8_t* live = s.vram + page * kGSPageBytes;
  if (s.pageCache == nullptr) {
    return live;
  }
  if (s.prefetched == 0) {
    return fillSpritePageSlot(*s.pageCache, s.vram, page);
  }
  // Prefetched slots are only read: a page the prefetch missed comes from local memory.
  const GSSpritePageCache::Slot& slot = s.pageCache->slots[page % GSSpritePageCache::kSlots];
  return slot.tag == static_cast<int32_t>(page * kGSPageBytes) ? slot.page : live;
}

// Point-sampled 16-bit texels; live when the texture is the frame itself.
uint32_t direct16Texel(const SpriteSetup& s, int32_t column, int32_t row) {
  const auto x = static_cast<uint32_t>(wrapColumn(s, column));
  const auto y = static_cast<uint32_t>(wrapRow(s, row));
  const uint32_t raw = s.liveTexels != 0 ? gsReadPixel(s.vram, s.texPsm, s.tbp0, s.tbw, x, y)
                                         : gsReadPixelCached(&s.backend->pageCache(), s.vram, s.texPsm, s.tbp0,
                                                             s.tbw, x, y);
  return expandTexaAlpha(s.drawState->texa, gs_psm::CT16, expandColour16(raw));
}

// Reads local memory directly, never a cache, so pixels this sprite has already written are seen.
uint32_t frameTexel(const SpriteSetup& s, int32_t column, int32_t row) {
  const uint32_t raw = gsReadPixel(s.vram, s.texPsm, s.tbp0, s.tbw, static_cast<uint32_t>(wrapColumn(s, column)),
                                   static_cast<uint32_t>(wrapRow(s, row)));
  return s.texPsm == gs_psm::CT24 ? direct24Alpha(s, raw) : raw;
}

// Texel centres lie at .5, hence the shift: u = 5.25 becomes 4.75 and blends columns 4 and 5 with
// weight 192 of 256 on column 5. Each neighbour is wrapped on its own, so a pair can straddle the
// texture's edge.
uint32_t feedbackBilinear(const SpriteSetup& s, float u, float v) {
  const float up = u - 0.5f;
  const float vp = v - 0.5f;
  const float u0 = std::floor(up);
  const float v0 = std::floor(vp);
  const int32_t tu = texelCoordinate(u0);
  const int32_t tv = texelCoordinate(v0);
  // A coordinate just below a whole number can round to a fraction of 1.0; the min holds the
  // weight at 255.
  const uint32_t fu = std::min(static_cast<uint32_t>((up - u0) * 256.0f), 255u);
  const uint32_t fv = std::min(static_cast<uint32_t>((vp - v0) * 256.0f), 255u);
  return bilinearWeighted(frameTexel(s, tu, tv), frameTexel(s, tu + 1, tv), frameTexel(s, tu, tv + 1),
                          frameTexel(s, tu + 1, tv + 1), fu, fv);
}

// FST coordinates are passed in sixteenths of a texel, rounded and held to 16 bits: 5.25 becomes
// 84, and a negative one 0. Others are divided by the texture size, with 1 as q.
uint32_t generalTexel(const SpriteSetup& s, float u, float v) {
  if (s.fst != 0) {
    const auto unit = [](float c) {
      const int64_t value = truncToInt64(static_cast<double>(c) * 16.0 + 0.5);
      return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xFFFF));
    };
    return sampleTextureDirect(*s.backend, *s.drawState, 0.0f, 0.0f, 1.0f, unit(u), unit(v));
  }
  return sampleTextureDirect(*s.backend, *s.drawState, u / static_cast<float>(s.view.width),
                             v / static_cast<float>(s.view.height), 1.0f, 0, 0);
}

// The short write: a 32-bit frame, no destination alpha test, PABE, fog, FBA
// or FBMSK, depth ALWAYS and a failing alpha test keeping everything.
void writeSpriteTexelSimple(const SpriteSetup& s, int32_t x, int32_t y, const SpriteRows& rows, uint32_t texel) {
  const GSTex0& tex0 = s.drawState->context.tex0;
  uint8_t* at = s.vram + directWordAddress(rows.words, x) * 4u;
  uint32_t rgba = tex0.tcc != 0 ? texel : (texel & 0x00FFFFFFu) | (uint32_t{s.colA} << 24);
  // This returns ahead of the alpha test, blending and the depth write, so pureCopy may be set
  // only for sprites that need none of them.
  if (s.pureCopy != 0) {
    std::memcpy(at, &rgba, 4);
    return;
  }
  const PixelPipelineState& pipeline = s.pipeline;
  if (s.texIdentity == 0) {
    rgba = applyTextureFunction(tex0, s.colour, texel);
  }
  // The test uses the alpha left by the texture function; on failure neither colour nor depth is
  // written.
  if (pipeline.alphaPasses == 0 &&
      !compareAlpha(gs_test_field::atst(pipeline.test), gs_test_field::aref(pipeline.test), rgba >> 24)) {
    return;
  }
  if (pipeline.abe != 0) {
    uint32_t destination;
    std::memcpy(&destination, at, 4);
    // Selector 0 takes the source alpha, 1 the destination's, and any other value FIX.
    const uint32_t factor = pipeline.blendC == 0   ? rgba >> 24
                            : pipeline.blendC == 1 ? destination >> 24
                                                   : pipeline.blendFix;
    rgba = blendColour(rgba, destination, pipeline.blendA, pipeline.blendB, pipeline.blendD, factor);
  }
  std::memcpy(at, &rgba, 4);
  if (pipeline.zWrite != 0) {
    writeBufferPixel(pipeline.depth, rows.depth, x, y, s.depth);
  }
}

}  // namespace

// Sources other than DecodedPoint and Direct32 need only v from here.
void spriteTexelRow(const SpriteSetup& s, int32_t y, SpriteTexelRow& row) {
  row.v = spriteRowV(s, y);
  if (s.source == SpriteTexelSource::DecodedPoint) {
    const int32_t tv = decodedRow(s.view, texelCoordinate(std::floor(row.v)));
    row.decoded = s.view.texels + static_cast<size_t>(tv) * static_cast<size_t>(s.view.width);
  } else if (s.source == SpriteTexelSource::Direct32) {
    const auto tv = static_cast<uint32_t>(wrapRow(s, texelCoordinate(std::floor(row.v))));
    row.offsets = s.texIsZ32 != 0 ? gsSwizzleRowZ32(s.tbp0, tv) : gsSwizzleRowCT32(s.tbp0, tv);
    // With tbp0 64, tbw 10 and tv 40 the row starts on page 10 + 2 = 12. Rows on the same first
    // page keep their page pointers; a new first page clears them, or texels would come from the
    // old page.
    const uint32_t firstPage = (tv >> 5) * s.tbw + (s.tbp0 >> 5);
    if (firstPage != row.firstPage) {
      row.firstPage = firstPage;
      std::fill(std::begin(row.pages), std::end(row.pages), nullptr);
    }
  }
}

// Pages with the same remainder share a slot, so a returned pointer holds its page only until
// another such page is loaded. A matching tag returns the earlier copy without rereading local
// memory.
const uint8_t* fillSpritePageSlot(GSSpritePageCache& cache, const uint8_t* vram, uint32_t page) {
  GSSpritePageCache::Slot& slot = cache.slots[page % GSSpritePageCache::kSlots];
  const auto tag = static_cast<int32_t>(page * kGSPageBytes);
  if (slot.tag != tag) {
    std::memcpy(slot.page, vram + page * kGSPageBytes, kGSPageBytes);
    slot.tag = tag;
  }
  return slot.page;
}

const uint8_t* spriteTexelPage(const SpriteSetup& s, SpriteTexelRow& row, int32_t column) {
  // Wrapped columns stay below 1024, so 16 page columns hold every one of them.
  const uint8_t*& page = row.pages[static_cast<uint32_t>(column) >> 6];
  if (page == nullptr) {
    // The mask wraps a texture that runs past the end of local memory back to page 0.
    page = pageData(s, (row.firstPage + (static_cast<uint32_t>(column) >> 6)) & (kGSPageCount - 1));
  }
  return page;
}

// The top byte of a 24-bit pixel's word is not part of its colour, so it is cleared before TEXA
// supplies the alpha.
uint32_t direct24Alpha(const SpriteSetup& s, uint32_t texel) {
  return expandTexaAlpha(s.drawState->texa, gs_psm::CT24, texel & 0x00FFFFFFu);
}

// Wraps the texel row, then builds a row that directWordAddress can use on the texture's own base
// and width.
GSBufferRow spriteFeedbackRow(const SpriteSetup& s, int32_t tv) {
  const auto row = static_cast<uint32_t>(wrapRow(s, tv));
  return GSBufferRow{gsSwizzleRowCT32(s.tbp0, row), (row >> 5) * s.tbw + (s.tbp0 >> 5)};
}

// The column must already be wrapped and the row prepared by spriteTexelRow; the offsets count
// words, hence the factor of 4.
uint32_t direct32Texel(const SpriteSetup& s, SpriteTexelRow& row, int32_t column) {
  uint32_t texel;
  std::memcpy(&texel, spriteTexelPage(s, row, column) + row.offsets[column & 63] * 4u, 4);
  return s.texPsm == gs_psm::CT24 ? direct24Alpha(s, texel) : texel;
}

uint32_t spriteTexel(const SpriteSetup& s, SpriteTexelRow& row, int32_t x) {
  switch (s.source) {
    case SpriteTexelSource::DecodedPoint: return row.decoded[decodedColumn(s.view, spriteTexelColumn(s, x))];
    case SpriteTexelSource::DecodedBilinear: return sampleDecodedTexture(s.view, spriteColumnU(s, x), row.v);
    case SpriteTexelSource::Direct32: return direct32Texel(s, row, wrapColumn(s, spriteTexelColumn(s, x)));
    case SpriteTexelSource::Direct16:
      return direct16Texel(s, texelCoordinate(std::floor(spriteColumnU(s, x))), texelCoordinate(std::floor(row.v)));
    case SpriteTexelSource::FrameFeedback: return feedbackBilinear(s, spriteColumnU(s, x), row.v);
    case SpriteTexelSource::General: break;
  }
  return generalTexel(s, spriteColumnU(s, x), row.v);
}

void writeSpriteTexel(const SpriteSetup& s, int32_t x, int32_t y, const SpriteRows& rows, uint32_t texel) {
  if (s.simple != 0) {
    writeSpriteTexelSimple(s, x, y, rows, texel);
    return;
  }
  spriteWritePixel(s, x, y, rows.frame, rows.depth, applyTextureFunction(s.drawState->context.tex0, s.colour, texel));
}

void spriteTexturedColumn(const SpriteSetup& s, int32_t x, int32_t y, const SpriteRows& rows,
                          SpriteTexelRow& texRow) {
  const uint32_t texel = spriteTexel(s, texRow, x);
  // General texels take the full pixel path even when the setup is marked simple.
  if (s.source == SpriteTexelSource::General) {
    spriteWritePixel(s, x, y, rows.frame, rows.depth, applyTextureFunction(s.drawState->context.tex0, s.colour, texel));
    return;
  }
  writeSpriteTexel(s, x, y, rows, texel);
}
