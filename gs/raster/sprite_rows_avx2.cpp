// The sprite row kernels: textured and flat rows of a 32-bit frame in runs of
// 8 pixels that lie in one block row, in 256-bit registers. Built with -mavx2
// -mfma; the program refuses to start on a processor without them.
//
// A group of 8 and a single column of the same sprite give the same pixel:
// each lane takes its texel coordinate by the same fused step from the first
// column as a single column does, and the same rounding everywhere after.
// The one exception is a sprite reading its own frame at texels of its own
// group: the group reads them before it writes any, a single column after
// the columns to its left. What the groups do not cover goes column by
// column through the shared single-pixel writes (sprite_rows.cpp).

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gs/raster/blend_pixels8.h"
#include "gs/raster/pixel_groups8.h"
#include "gs/raster/raster_numbers.h"
#include "gs/raster/sprite_texels.h"

namespace {

__m256i signBits() { return _mm256_set1_epi32(INT32_MIN); }

__m256i broadcast(uint32_t value) { return _mm256_set1_epi32(static_cast<int32_t>(value)); }

__m256i laneIndices() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }

// Lanes first..last of a group.
__m256i laneRange(int32_t first, int32_t last) {
  return _mm256_and_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(kSpanMasks.start[first])),
                          _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpanMasks.end[last])));
}

// The depth side of a group on PSMZ32 or PSMZ24 words: the GEQUAL or GREATER
// test and the write.
struct GroupDepth {
  uint8_t* vram = nullptr;
  __m256i value;
  __m256i biased;  // value ^ 2^31, so that signed compares order unsigned words
  uint32_t ztst = 1;
  bool z24 = false;
  bool write = false;

  GroupDepth(const SpriteSetup& s, bool writes)
      : vram(s.vram),
        value(broadcast(s.depth)),
        biased(_mm256_xor_si256(broadcast(s.depth), signBits())),
        ztst(s.pipeline.ztst),
        z24(s.pipeline.depth.psm == gs_psm::Z24),
        write(writes) {}

  bool used() const { return ztst >= 2 || write; }

  __m256i passing(uint32_t address, __m256i mask, __m256i& stored) const {
    stored = loadGroup(vram, address);
    const __m256i compared = z24 ? _mm256_and_si256(stored, _mm256_set1_epi32(0xFFFFFF)) : stored;
    const __m256i greater = _mm256_cmpgt_epi32(_mm256_xor_si256(compared, signBits()), biased);
    // GEQUAL passes unless the stored depth is greater; GREATER passes when it is less.
    const __m256i passes = ztst == 2 ? _mm256_andnot_si256(greater, _mm256_set1_epi32(-1))
                                     : _mm256_cmpgt_epi32(biased, _mm256_xor_si256(compared, signBits()));
    return _mm256_and_si256(mask, passes);
  }

  void store(uint32_t address, __m256i mask, bool haveStored, __m256i stored) const {
    const bool partial = !allLanes(mask);
    if (!haveStored && (z24 || partial)) {
      stored = loadGroup(vram, address);
    }
    __m256i out = value;
    if (z24) {
      out = _mm256_or_si256(out, _mm256_and_si256(stored, broadcast(0xFF000000u)));
    }
    if (partial) {
      out = selectLanes(mask, out, stored);
    }
    storeGroup(vram, address, out);
  }
};

// The colour side of a group: blending, FBA, the kept destination bits and
// the lanes outside the mask.
struct GroupColour {
  uint8_t* vram = nullptr;
  BlendSelectors blend;
  bool abe = false;
  bool blendNormal = false;
  bool forceAlpha = false;
  uint32_t keep = 0;
  __m256i keepBits;
  __m256i fix;

  GroupColour(const SpriteSetup& s, bool forcesAlpha, uint32_t keptBits)
      : vram(s.vram),
        blend{s.pipeline.blendA, s.pipeline.blendB, s.pipeline.blendC, s.pipeline.blendD, s.pipeline.blendFix},
        abe(s.pipeline.abe != 0),
        blendNormal(s.blendNormal != 0),
        forceAlpha(forcesAlpha),
        keep(keptBits),
        keepBits(broadcast(keptBits)),
        fix(broadcast(s.pipeline.blendFix)) {}

  bool writes() const { return keep != 0xFFFFFFFFu; }

  // source holds the alpha that blending takes as As and that is written.
  void write(uint32_t address, __m256i source, __m256i mask) const {
    const bool partial = !allLanes(mask);
    const __m256i destination =
        abe || partial || keep != 0 ? loadGroup(vram, address) : _mm256_setzero_si256();
    __m256i out = source;
    if (abe && blendNormal) {
      const __m256i factor = blend.c == 0   ? _mm256_srli_epi32(source, 24)
                             : blend.c == 1 ? _mm256_srli_epi32(destination, 24)
                                            : fix;
      out = blendNormal8(source, destination, factor);
    } else if (abe) {
      out = blendPixels8(splitChannels8(source), destination, blend);
    }
    if (forceAlpha) {
      out = _mm256_or_si256(out, signBits());
    }
    if (keep != 0) {
      out = _mm256_or_si256(_mm256_and_si256(destination, keepBits), _mm256_andnot_si256(keepBits, out));
    }
    if (partial) {
      out = selectLanes(mask, out, destination);
    }
    storeGroup(vram, address, out);
  }
};

// Calls single(x) for the columns the pieces leave single and group(g, lanes,
// masked) for the groups.
template <typename Single, typename Group>
void drawPieces(int32_t x0, int32_t x1, bool maskedEnds, Single single, Group group) {
  const SpriteRowPieces pieces = spriteRowPieces(x0, x1, maskedEnds);
  const __m256i all = _mm256_set1_epi32(-1);
  if (pieces.leadMasked) {
    group(x0 & ~7, laneRange(x0 & 7, (pieces.fullFirst - 1) & 7), true);
  } else {
    for (int32_t x = x0; x < pieces.fullFirst; ++x) single(x);
  }
  for (int32_t g = pieces.fullFirst; g < pieces.fullEnd; g += 8) {
    group(g, all, false);
  }
  if (pieces.tailMasked) {
    group(pieces.fullEnd, laneRange(0, x1 - pieces.fullEnd), true);
  } else {
    for (int32_t x = pieces.fullEnd; x <= x1; ++x) single(x);
  }
}

// Rows 2k and 2k + 1 share their cache lines: an even row asks for the
// frame and depth lines of the row pair below while it draws.
class RowPairBelow {
 public:
  RowPairBelow(const SpriteSetup& s, int32_t y, bool depth)
      : vram_(s.vram), active_((y & 1) == 0 && y + 2 <= s.y1c), depth_(depth) {
    if (active_) {
      words_ = pixelBufferRow(s.frameWords, y + 2);
      if (depth_) depthRow_ = pixelBufferRow(s.pipeline.depth, y + 2);
    }
  }

  void prefetch(int32_t g) const {
    if (!active_) return;
    prefetchGroup(vram_, directWordAddress(words_, g));
    if (depth_) prefetchGroup(vram_, directWordAddress(depthRow_, g));
  }

 private:
  const uint8_t* vram_;
  bool active_;
  bool depth_;
  GSBufferRow words_;
  GSBufferRow depthRow_;
};

// The upper of the two texel rows bilinear sampling reads at v, and the
// weight of the lower, as the single-pixel samplers take them.
struct BilinearRowPair {
  int32_t upper = 0;
  int32_t fv = 0;
};

BilinearRowPair bilinearRowPair(float v) {
  const float shifted = v - 0.5f;
  const float floor = std::floor(shifted);
  return {texelCoordinate(floor),
          static_cast<int32_t>(std::min(static_cast<uint32_t>((shifted - floor) * 256.0f), 255u))};
}

// The two decoded texel rows and the row weight of bilinear sampling.
struct BilinearRows {
  const uint32_t* top = nullptr;
  const uint32_t* bottom = nullptr;
  int32_t fv = 0;
};

BilinearRows bilinearRows(const DecodedTextureView& view, float v) {
  const BilinearRowPair pair = bilinearRowPair(v);
  BilinearRows rows;
  rows.top = view.texels + static_cast<size_t>(decodedRow(view, pair.upper)) * static_cast<size_t>(view.width);
  rows.bottom = view.texels + static_cast<size_t>(decodedRow(view, pair.upper + 1)) * static_cast<size_t>(view.width);
  rows.fv = pair.fv;
  return rows;
}

// The two texel rows of the frame read as its own texture, the row weight,
// and the rows' swizzle offsets widened to 32 bits for gathers.
struct FeedbackRows {
  GSBufferRow top;
  GSBufferRow bottom;
  int32_t fv = 0;
  alignas(32) int32_t topOffsets[64] = {};
  alignas(32) int32_t bottomOffsets[64] = {};
};

void widenOffsets(const uint16_t* offsets, int32_t* wide) {
  for (int column = 0; column < 64; column += 8) {
    const __m128i narrow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + column));
    _mm256_store_si256(reinterpret_cast<__m256i*>(wide + column), _mm256_cvtepu16_epi32(narrow));
  }
}

void loadFeedbackRows(const SpriteSetup& s, float v, FeedbackRows& rows) {
  const BilinearRowPair pair = bilinearRowPair(v);
  rows.top = spriteFeedbackRow(s, pair.upper);
  rows.bottom = spriteFeedbackRow(s, pair.upper + 1);
  rows.fv = pair.fv;
  widenOffsets(rows.top.offsets, rows.topOffsets);
  widenOffsets(rows.bottom.offsets, rows.bottomOffsets);
}

// The weights of the single-pixel samplers: the remainder goes to the lower right texel.
[[gnu::always_inline]] inline Corners8 bilinearWeights8(__m256i fu, __m256i fv) {
  const __m256i full = _mm256_set1_epi32(256);
  const __m256i inverseU = _mm256_sub_epi32(full, fu);
  const __m256i inverseV = _mm256_sub_epi32(full, fv);
  const __m256i w00 = _mm256_srli_epi32(_mm256_mullo_epi32(inverseU, inverseV), 8);
  const __m256i w10 = _mm256_srli_epi32(_mm256_mullo_epi32(fu, inverseV), 8);
  const __m256i w01 = _mm256_srli_epi32(_mm256_mullo_epi32(inverseU, fv), 8);
  const __m256i w11 = _mm256_sub_epi32(full, _mm256_add_epi32(w00, _mm256_add_epi32(w10, w01)));
  return Corners8{w00, w10, w01, w11};
}

// Texels shift..shift + 7 (shift 0..8) of the 16 in a run and the run after it.
[[gnu::always_inline]] inline __m256i consecutiveTexels(__m256i run, __m256i next, int32_t shift) {
  const __m256i index = _mm256_add_epi32(laneIndices(), _mm256_set1_epi32(shift));
  const __m256i order = _mm256_and_si256(index, _mm256_set1_epi32(7));
  const __m256i fromNext = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7));
  return selectLanes(fromNext, _mm256_permutevar8x32_epi32(next, order), _mm256_permutevar8x32_epi32(run, order));
}

class SpriteTexturedRowsAvx2 {
 public:
  explicit SpriteTexturedRowsAvx2(const SpriteSetup& setup)
      : s_(setup),
        depth_(setup, setup.pipeline.zWrite != 0),
        colour_(setup, setup.pipeline.fbaActive != 0, setup.pipeline.fbmsk) {
    const GSTex0& tex0 = s_.drawState->context.tex0;
    const PixelPipelineState& pipeline = s_.pipeline;
    tcc_ = tex0.tcc != 0;
    vertex_ = broadcast(s_.colour);
    vertexAlpha_ = broadcast(uint32_t{s_.colA} << 24);
    alphaReference_ = _mm256_set1_epi32(gs_test_field::aref(pipeline.test));
    atst_ = gs_test_field::atst(pipeline.test);
    simpleStore_ = s_.texIdentity != 0 && pipeline.abe == 0 && pipeline.alphaPasses != 0 && pipeline.ztst == 1 &&
                   pipeline.zWrite == 0 && pipeline.fbaActive == 0 && pipeline.fbmsk == 0;
    clampS_ = s_.view.wrapS == 1;
    widthMask_ = _mm256_set1_epi32(s_.view.widthMask);
    dudx_ = _mm256_set1_ps(s_.dudx);
    uFirst_ = _mm256_set1_ps(s_.uFirst);
    texaAlpha_ = broadcast(uint32_t{s_.drawState->texa.ta0} << 24);
    texaBlack_ = s_.drawState->texa.aem != 0;
  }

  void drawRows(int32_t firstRow, int32_t lastRow) {
    SpriteTexelRow texRow;
    for (int32_t y = firstRow; y <= lastRow; ++y) {
      const SpriteRows rows = spriteRows(s_, y);
      spriteTexelRow(s_, y, texRow);
      drawRow(y, rows, texRow);
    }
  }

 private:
  void drawRow(int32_t y, const SpriteRows& rows, SpriteTexelRow& texRow) {
    const auto single = [&](int32_t x) { spriteTexturedColumn(s_, x, y, rows, texRow); };
    const SpriteTexelSource source = s_.source;
    const bool groups = source == SpriteTexelSource::DecodedPoint || source == SpriteTexelSource::DecodedBilinear ||
                        source == SpriteTexelSource::Direct32 || source == SpriteTexelSource::FrameFeedback;
    if (s_.vectorPath == 0 || !groups) {
      for (int32_t x = s_.x0c; x <= s_.x1c; ++x) single(x);
      return;
    }
    BilinearRows bilinear;
    if (source == SpriteTexelSource::DecodedBilinear) {
      bilinear = bilinearRows(s_.view, texRow.v);
    } else if (source == SpriteTexelSource::FrameFeedback) {
      loadFeedbackRows(s_, texRow.v, feedback_);
    }
    const RowPairBelow below(s_, y, depth_.used());
    const auto group = [&](int32_t g, __m256i mask, bool masked) {
      below.prefetch(g);
      __m256i texels;
      switch (source) {
        case SpriteTexelSource::DecodedPoint: texels = decodedPoint8(texRow, g); break;
        case SpriteTexelSource::DecodedBilinear: texels = decodedBilinear8(bilinear, g); break;
        case SpriteTexelSource::FrameFeedback: texels = sampleFrameBilinear8(g); break;
        default: texels = direct32Texels8(texRow, g); break;
      }
      drawGroup(rows, g, texels, mask, masked);
    };
    drawPieces(s_.x0c, s_.x1c, source != SpriteTexelSource::Direct32, single, group);
  }

  // u of each lane of the group at column g.
  __m256 laneU(int32_t g) const {
    const __m256i offsets = _mm256_add_epi32(_mm256_set1_epi32(g - s_.x0c), laneIndices());
    return _mm256_fmadd_ps(dudx_, _mm256_cvtepi32_ps(offsets), uFirst_);
  }

  // The whole texel column of each lane, before wrapping.
  __m256i laneColumns(int32_t g) const {
    if (s_.unitStepU != 0) {
      return _mm256_add_epi32(_mm256_set1_epi32(s_.uInt0 + (g - s_.x0c)), laneIndices());
    }
    return texelCoordinates(_mm256_round_ps(laneU(g), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  }

  __m256i wrappedColumns(__m256i columns) const { return wrapAxis(columns, widthMask_, clampS_); }

  // Whole-texel steps over 8 texels that need no wrapping read them as one run.
  bool runInside(int32_t tu) const {
    const int32_t width = s_.view.width;
    return clampS_ ? tu >= 0 && tu + 8 <= width : (tu & s_.view.widthMask) + 8 <= width;
  }

  __m256i decodedPoint8(const SpriteTexelRow& row, int32_t g) const {
    if (s_.unitStepU != 0) {
      const int32_t tu = s_.uInt0 + (g - s_.x0c);
      if (runInside(tu)) {
        const int32_t first = clampS_ ? tu : tu & s_.view.widthMask;
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.decoded + first));
      }
    }
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(row.decoded), wrappedColumns(laneColumns(g)), 4);
  }

  __m256i decodedBilinear8(const BilinearRows& rows, int32_t g) const {
    __m256i base;
    const __m256i fu = bilinearFraction(laneU(g), base);
    const __m256i left = wrappedColumns(base);
    const __m256i right = wrappedColumns(_mm256_add_epi32(base, _mm256_set1_epi32(1)));
    const auto* top = reinterpret_cast<const int*>(rows.top);
    const auto* bottom = reinterpret_cast<const int*>(rows.bottom);
    const Corners8 texels{_mm256_i32gather_epi32(top, left, 4), _mm256_i32gather_epi32(top, right, 4),
                          _mm256_i32gather_epi32(bottom, left, 4), _mm256_i32gather_epi32(bottom, right, 4)};
    return weightTexels(texels, bilinearWeights8(fu, _mm256_set1_epi32(rows.fv)));
  }

  // The bilinear texels of the group at column g from the frame itself.
  __m256i sampleFrameBilinear8(int32_t g) const {
    __m256i base;
    const __m256i fu = bilinearFraction(laneU(g), base);
    if (s_.feedbackRuns != 0) {
      const int32_t first = sharedWeightColumn(base, fu);
      if (first >= 0) {
        return frameRuns8(first, _mm256_set1_epi32(_mm256_cvtsi256_si32(fu)));
      }
    }
    return frameLanes8(base, fu);
  }

  // The wrapped first texel column of lane 0 when lane i reads columns
  // first + i and first + i + 1, all inside the texture, with lane 0's
  // weight; -1 otherwise. Whole-texel steps added to an STQ coordinate can
  // round a later lane's fraction apart from lane 0's: such a group takes
  // each lane's own weights.
  int32_t sharedWeightColumn(__m256i base, __m256i fu) const {
    const int32_t column = _mm256_cvtsi256_si32(base);
    const int32_t first = clampS_ ? column : column & s_.view.widthMask;
    if (first < 0 || first + 8 > s_.view.width - 1) {
      return -1;
    }
    const __m256i steps = _mm256_cmpeq_epi32(base, _mm256_add_epi32(_mm256_set1_epi32(column), laneIndices()));
    const __m256i sameWeight = _mm256_cmpeq_epi32(fu, _mm256_set1_epi32(_mm256_cvtsi256_si32(fu)));
    return allLanes(_mm256_and_si256(steps, sameWeight)) ? first : -1;
  }

  // The 9 texels from column first of each texel row lie in the 8-aligned
  // run holding first and the run after it: four block-row loads.
  __m256i frameRuns8(int32_t first, __m256i fu) const {
    const int32_t run = first & ~7;
    const int32_t shift = first & 7;
    const auto texels = [&](const GSBufferRow& row, __m256i& left, __m256i& right) {
      const __m256i here = loadGroup(s_.vram, directWordAddress(row, run));
      const __m256i next = loadGroup(s_.vram, directWordAddress(row, run + 8));
      left = consecutiveTexels(here, next, shift);
      right = consecutiveTexels(here, next, shift + 1);
    };
    Corners8 corners;
    texels(feedback_.top, corners.c00, corners.c10);
    texels(feedback_.bottom, corners.c01, corners.c11);
    return weightTexels(corners, bilinearWeights8(fu, _mm256_set1_epi32(feedback_.fv)));
  }

  // Each lane's two columns wrapped and read on their own, with its own weight.
  __m256i frameLanes8(__m256i base, __m256i fu) const {
    const __m256i left = wrappedColumns(base);
    const __m256i right = wrappedColumns(_mm256_add_epi32(base, _mm256_set1_epi32(1)));
    const Corners8 corners{frameTexels8(feedback_.top, feedback_.topOffsets, left),
                           frameTexels8(feedback_.top, feedback_.topOffsets, right),
                           frameTexels8(feedback_.bottom, feedback_.bottomOffsets, left),
                           frameTexels8(feedback_.bottom, feedback_.bottomOffsets, right)};
    return weightTexels(corners, bilinearWeights8(fu, _mm256_set1_epi32(feedback_.fv)));
  }

  // The texels at wrapped columns of a frame texel row, TEXA applied.
  __m256i frameTexels8(const GSBufferRow& row, const int32_t* offsets, __m256i columns) const {
    const __m256i within = _mm256_i32gather_epi32(offsets, _mm256_and_si256(columns, _mm256_set1_epi32(63)), 4);
    const __m256i pages = _mm256_add_epi32(_mm256_srli_epi32(columns, 6), broadcast(row.page));
    const __m256i words = _mm256_and_si256(_mm256_add_epi32(_mm256_slli_epi32(pages, 11), within),
                                           _mm256_set1_epi32(0xFFFFF));
    return withTexaAlpha(_mm256_i32gather_epi32(reinterpret_cast<const int*>(s_.vram), words, 4));
  }

  // One 8-texel run of a direct32 row starting at an 8-aligned column.
  __m256i directRun(SpriteTexelRow& row, int32_t column) const {
    return loadGroup(spriteTexelPage(s_, row, column), row.offsets[column & 63]);
  }

  __m256i withTexaAlpha(__m256i texels) const {
    if (s_.texPsm != gs_psm::CT24) {
      return texels;
    }
    const __m256i colour = _mm256_and_si256(texels, _mm256_set1_epi32(0x00FFFFFF));
    const __m256i black = _mm256_cmpeq_epi32(colour, _mm256_setzero_si256());
    return _mm256_or_si256(colour, texaBlack_ ? _mm256_andnot_si256(black, texaAlpha_) : texaAlpha_);
  }

  __m256i direct32Texels8(SpriteTexelRow& row, int32_t g) const {
    const int32_t width = s_.view.width;
    if (s_.unitStepU != 0) {
      int32_t tu = s_.uInt0 + (g - s_.x0c);
      if (clampS_ ? tu >= 0 && tu + 8 <= width : width >= 8) {
        tu = clampS_ ? tu : tu & s_.view.widthMask;
        const int32_t first = tu & ~7;
        const int32_t shift = tu & 7;
        const __m256i run = directRun(row, first);
        if (shift == 0) {
          return withTexaAlpha(run);
        }
        const __m256i next = directRun(row, clampS_ ? first + 8 : (first + 8) & s_.view.widthMask);
        return withTexaAlpha(consecutiveTexels(run, next, shift));
      }
    }
    alignas(32) int32_t columns[8];
    alignas(32) uint32_t texels[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(columns), wrappedColumns(laneColumns(g)));
    for (int lane = 0; lane < 8; ++lane) {
      texels[lane] = direct32Texel(s_, row, columns[lane]);
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(texels));
  }

  __m256i textureFunction(__m256i texels) const {
    if (s_.texIdentity != 0) {
      return tcc_ ? texels : withAlphaOf(texels, vertexAlpha_);
    }
    return modulate8(texels, vertex_, tcc_);
  }

  void drawGroup(const SpriteRows& rows, int32_t g, __m256i texels, __m256i mask, bool masked) const {
    const uint32_t frameWord = directWordAddress(rows.words, g);
    if (!masked && simpleStore_) {
      storeGroup(s_.vram, frameWord, tcc_ ? texels : withAlphaOf(texels, vertexAlpha_));
      return;
    }
    spriteTexelPipeline8(rows, g, frameWord, textureFunction(texels), mask);
  }

  void spriteTexelPipeline8(const SpriteRows& rows, int32_t g, uint32_t frameWord, __m256i colour,
                            __m256i mask) const {
    const uint32_t depthWord = depth_.used() ? directWordAddress(rows.depth, g) : 0;
    __m256i stored = _mm256_setzero_si256();
    if (depth_.ztst >= 2) {
      mask = depth_.passing(depthWord, mask, stored);
      if (noLane(mask)) return;
    }
    if (s_.pipeline.alphaPasses == 0) {
      mask = _mm256_and_si256(mask, alphaPasses8(_mm256_srli_epi32(colour, 24), atst_, alphaReference_));
      if (noLane(mask)) return;
    }
    if (colour_.writes()) {
      colour_.write(frameWord, colour, mask);
    }
    if (depth_.write) {
      depth_.store(depthWord, mask, depth_.ztst >= 2, stored);
    }
  }

  const SpriteSetup& s_;
  GroupDepth depth_;
  GroupColour colour_;
  FeedbackRows feedback_;
  bool tcc_ = false;
  bool simpleStore_ = false;
  bool clampS_ = false;
  bool texaBlack_ = false;
  uint32_t atst_ = 1;
  __m256i vertex_;
  __m256i vertexAlpha_;
  __m256i alphaReference_;
  __m256i widthMask_;
  __m256i texaAlpha_;
  __m256 dudx_;
  __m256 uFirst_;
};

class SpriteFlatRowsAvx2 {
 public:
  explicit SpriteFlatRowsAvx2(const SpriteSetup& setup)
      : s_(setup),
        depth_(setup, setup.flatDepthWrite != 0),
        colour_(setup, setup.pipeline.fbaActive != 0 && setup.flatWrite.writeAlpha != 0, setup.keepMask) {
    packed_ = broadcast(s_.flatPacked);
    source_ = broadcast((s_.flatPacked & 0x00FFFFFFu) | (uint32_t{s_.colA} << 24));
    factor_ = _mm256_set1_epi32(s_.flatBlendAlpha);
  }

  void drawRows(int32_t firstRow, int32_t lastRow) {
    for (int32_t y = firstRow; y <= lastRow; ++y) {
      const SpriteRows rows = spriteRows(s_, y);
      if (s_.flatFast != 0 && s_.pipeline.abe == 0) {
        fillRow(y, rows);
      } else if (s_.flatBlendFast != 0) {
        blendRow(y, rows);
      } else {
        generalRow(y, rows);
      }
    }
  }

 private:
  uint8_t* wordAt(const SpriteRows& rows, int32_t x) const { return s_.vram + directWordAddress(rows.words, x) * 4u; }

  void writeDepth(int32_t x, int32_t y, const SpriteRows& rows) const {
    writeBufferPixel(s_.pipeline.depth, rows.depth, x, y, s_.depth);
  }

  // Nothing here depends on the destination: the one word goes everywhere.
  void fillRow(int32_t y, const SpriteRows& rows) const {
    const auto single = [&](int32_t x) {
      std::memcpy(wordAt(rows, x), &s_.flatPacked, 4);
      if (depth_.write) writeDepth(x, y, rows);
    };
    if (depth_.write) {
      for (int32_t x = s_.x0c; x <= s_.x1c; ++x) single(x);
      return;
    }
    drawPieces(s_.x0c, s_.x1c, false, single,
               [&](int32_t g, __m256i, bool) { storeGroup(s_.vram, directWordAddress(rows.words, g), packed_); });
  }

  // Cd + (Cs - Cd) * factor by one constant factor, each word read once.
  void blendRow(int32_t y, const SpriteRows& rows) const {
    const auto single = [&](int32_t x) {
      uint8_t* at = wordAt(rows, x);
      uint32_t destination;
      std::memcpy(&destination, at, 4);
      const uint32_t out = blendColour(s_.flatPacked, destination, 0, 1, 1, s_.flatBlendAlpha);
      std::memcpy(at, &out, 4);
      if (depth_.write) writeDepth(x, y, rows);
    };
    if (depth_.write) {
      for (int32_t x = s_.x0c; x <= s_.x1c; ++x) single(x);
      return;
    }
    const RowPairBelow below(s_, y, false);
    drawPieces(s_.x0c, s_.x1c, false, single, [&](int32_t g, __m256i, bool) {
      below.prefetch(g);
      const uint32_t address = directWordAddress(rows.words, g);
      storeGroup(s_.vram, address, blendNormal8(packed_, loadGroup(s_.vram, address), factor_));
    });
  }

  void generalRow(int32_t y, const SpriteRows& rows) const {
    const auto single = [&](int32_t x) { spriteWritePixel(s_, x, y, rows.frame, rows.depth, s_.colour); };
    if (s_.flatVector == 0) {
      for (int32_t x = s_.x0c; x <= s_.x1c; ++x) single(x);
      return;
    }
    const RowPairBelow below(s_, y, depth_.used());
    drawPieces(s_.x0c, s_.x1c, true, single, [&](int32_t g, __m256i mask, bool masked) {
      below.prefetch(g);
      if (masked) {
        spriteFlatPixels8Masked(rows, g, mask);
      } else {
        spriteFlatPixels8(rows, g);
      }
    });
  }

  void spriteFlatPixels8(const SpriteRows& rows, int32_t g) const {
    spriteFlatPixels8Masked(rows, g, _mm256_set1_epi32(-1));
  }

  void spriteFlatPixels8Masked(const SpriteRows& rows, int32_t g, __m256i mask) const {
    const uint32_t depthWord = depth_.used() ? directWordAddress(rows.depth, g) : 0;
    __m256i stored = _mm256_setzero_si256();
    if (depth_.ztst >= 2) {
      mask = depth_.passing(depthWord, mask, stored);
      if (noLane(mask)) return;
    }
    if (colour_.writes()) {
      colour_.write(directWordAddress(rows.words, g), source_, mask);
    }
    if (depth_.write) {
      depth_.store(depthWord, mask, depth_.ztst >= 2, stored);
    }
  }

  const SpriteSetup& s_;
  GroupDepth depth_;
  GroupColour colour_;
  __m256i packed_;
  __m256i source_;  // the flat colour with the vertex alpha: the blend's As
  __m256i factor_;
};

}  // namespace

void spriteTexturedRows(const SpriteSetup& setup, int32_t firstRow, int32_t lastRow) {
  SpriteTexturedRowsAvx2(setup).drawRows(firstRow, lastRow);
}

void spriteFlatRows(const SpriteSetup& setup, int32_t firstRow, int32_t lastRow) {
  SpriteFlatRowsAvx2(setup).drawRows(firstRow, lastRow);
}
