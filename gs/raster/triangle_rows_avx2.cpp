// The sixteen vector triangle row kernels: eight pixels per step in 256-bit
// registers. Built with -mavx2 -mfma; the program refuses to start on a
// processor without them.
//
// Rows go in pairs. Rows 2k and 2k + 1 of a PSMCT32 or PSMZ32 block share a
// 64-byte line, and each half of the line holds four columns of both rows, so
// a group is such a half: lanes (c, 2k) (c + 1, 2k) (c, 2k + 1) (c + 1, 2k + 1)
// (c + 2, 2k) (c + 3, 2k) (c + 2, 2k + 1) (c + 3, 2k + 1), read and written
// as one 32-byte access. Each lane's planes and edges take the same fused
// steps from its own row and column as a row of eight would.
//
// A kernel's key switches its stages at compile time; the texture set-up is
// decided per triangle. Bands too small to fill the vectors and texture
// set-ups the vectors do not handle go whole to the scalar twin of the same
// key, which gives the same pixels: both test edges and evaluate planes with
// the same fused steps, so a triangle drawn partly by each has no seam.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gs/raster/blend_pixels8.h"
#include "gs/raster/edge_scan.h"
#include "gs/raster/pixel_groups8.h"
#include "gs/raster/raster_tables.h"
#include "gs/raster/triangle_setup.h"

namespace {

struct SpanEdge {
  float value;
  float dEdx;
  float dEdy;
  float inverseDx;
  uint32_t inclusive;

  EdgeLine atRow(float dy) const { return {std::fma(dEdy, dy, value), dEdx, static_cast<uint8_t>(inclusive)}; }
};

// A band's sloped edges tested lane by lane, for rows of a few groups: lane i
// of a group passes an edge where fma(dE/dx, its column offset, the edge's
// value on the row) passes, the very test the span search makes, so both
// give a row the same pixels. Unused entries pass everywhere.
struct LaneEdges {
  std::array<float, 3> value{1.0f, 1.0f, 1.0f};
  std::array<float, 3> dEdy{};
  __m256 dEdx[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  __m256 inclusive[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  size_t count = 0;  // the sloped edges; a right triangle with a vertical side has one
};

// Lanes 2, 3, 6 and 7 of a group lie on the second row of its pair.
inline __m256 rowPairLanes(float first, float second) {
  return _mm256_blend_ps(_mm256_set1_ps(first), _mm256_set1_ps(second), 0xCC);
}

inline __m256i rowPairLanes(int32_t first, int32_t second) {
  return _mm256_blend_epi32(_mm256_set1_epi32(first), _mm256_set1_epi32(second), 0xCC);
}

// The edges' values on the two rows of a pair, in lane order.
struct RowLaneEdges {
  __m256 value[3];

  [[gnu::always_inline]] void startRowPair(const LaneEdges& edges, float dy) {
#pragma GCC unroll 3
    for (size_t i = 0; i < 3; ++i) {
      value[i] = rowPairLanes(std::fma(edges.dEdy[i], dy, edges.value[i]),
                              std::fma(edges.dEdy[i], dy + 1.0f, edges.value[i]));
    }
  }

  // w > 0, or w >= 0 on an inclusive edge.
  [[gnu::always_inline]] __m256 edgePassing(const LaneEdges& edges, size_t i, __m256 columns) const {
    const __m256 w = _mm256_fmadd_ps(edges.dEdx[i], columns, value[i]);
    return _mm256_or_ps(_mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_GT_OQ),
                        _mm256_and_ps(_mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_EQ_OQ), edges.inclusive[i]));
  }

  [[gnu::always_inline]] __m256i passing(const LaneEdges& edges, __m256 columns) const {
    __m256 passes = edgePassing(edges, 0, columns);
    if (edges.count > 1) {
      passes = _mm256_and_ps(passes, edgePassing(edges, 1, columns));
    }
    if (edges.count > 2) {
      passes = _mm256_and_ps(passes, edgePassing(edges, 2, columns));
    }
    return _mm256_castps_si256(passes);
  }
};

// The edges of one band: horizontal edges narrow its rows once and vertical
// ones its columns, the others bound each row's span from the left (rising)
// or from the right (falling). The three edge normals sum to zero, so each
// list holds at most two.
struct BandEdgeLists {
  int32_t firstRow = 0;
  int32_t lastRow = -1;
  int32_t y0 = 0;
  int32_t firstColumn = 0;  // offsets from x0
  int32_t lastColumn = -1;
  std::array<SpanEdge, 2> left{};
  int32_t leftCount = 0;
  std::array<SpanEdge, 2> right{};
  int32_t rightCount = 0;

  // False when no row of the band can be drawn.
  bool addEdge(float value, float dEdx, float dEdy, float inverseDx, uint8_t inclusive) {
    if (dEdx != 0.0f && dEdy == 0.0f) {
      // dEdy * row is a zero of either sign: every row passes the same columns.
      const EdgeLine columns{value, dEdx, inclusive};
      const int32_t guess = columns.crossingGuess(inverseDx);
      if (dEdx > 0.0f) {
        firstColumn = firstPassing(columns, firstColumn, lastColumn, guess);
      } else {
        lastColumn = lastPassing(columns, firstColumn, lastColumn, guess);
      }
      return firstColumn <= lastColumn;
    }
    if (dEdx != 0.0f) {
      const SpanEdge edge{value, dEdx, dEdy, inverseDx, inclusive};
      if (dEdx > 0.0f && leftCount < 2) {
        left[static_cast<size_t>(leftCount++)] = edge;
      } else if (dEdx < 0.0f && rightCount < 2) {
        right[static_cast<size_t>(rightCount++)] = edge;
      }
      return true;
    }
    if (dEdy == 0.0f) {
      return edgePasses(value, inclusive);
    }
    const EdgeLine rows{value, dEdy, inclusive};
    const int32_t first = firstRow - y0;
    const int32_t last = lastRow - y0;
    const int32_t guess = rows.crossingGuess(1.0f / dEdy);
    if (dEdy > 0.0f) {
      firstRow = y0 + firstPassing(rows, first, last, guess);
    } else {
      lastRow = y0 + lastPassing(rows, first, last, guess);
    }
    return firstRow <= lastRow;
  }

  // The sloped edges for lane tests, filled in place; the rest pass everywhere.
  void fillLaneEdges(LaneEdges& lanes) const {
    size_t count = 0;
    for (const auto& [list, size] : {std::pair{&left, leftCount}, std::pair{&right, rightCount}}) {
      for (int32_t i = 0; i < size; ++i) {
        const SpanEdge& edge = (*list)[static_cast<size_t>(i)];
        lanes.value[count] = edge.value;
        lanes.dEdy[count] = edge.dEdy;
        lanes.dEdx[count] = _mm256_set1_ps(edge.dEdx);
        lanes.inclusive[count] = _mm256_castsi256_ps(_mm256_set1_epi32(edge.inclusive != 0 ? -1 : 0));
        ++count;
      }
    }
    lanes.count = count;
  }

  // The columns of row y, as offsets from x0; false when the row is empty.
  bool rowSpan(int32_t y, int32_t& low, int32_t& high) const {
    const float dy = static_cast<float>(y - y0);
    low = firstColumn;
    high = lastColumn;
    for (int32_t i = 0; i < leftCount; ++i) {
      const SpanEdge& edge = left[static_cast<size_t>(i)];
      const EdgeLine line = edge.atRow(dy);
      low = firstPassing(line, low, high, line.crossingGuess(edge.inverseDx));
      if (low > high) return false;
    }
    for (int32_t i = 0; i < rightCount; ++i) {
      const SpanEdge& edge = right[static_cast<size_t>(i)];
      const EdgeLine line = edge.atRow(dy);
      high = lastPassing(line, low, high, line.crossingGuess(edge.inverseDx));
      if (low > high) return false;
    }
    return true;
  }
};

// trunc(clamp(value, 0, 255)) per lane; NaN counts as 0.
__m256i planeBytes(__m256 value) {
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(clamped);
}

// How point sampling bounds a coordinate on one axis before it truncates it:
// to +-2^24, which the REPEAT mask then wraps, or to 0 .. mask for CLAMP.
struct PointAxis {
  __m256 low;
  __m256 high;
  __m256i mask;

  static PointAxis of(int32_t mask, bool clamp) {
    const float limit = 16777216.0f;
    return {_mm256_set1_ps(clamp ? 0.0f : -limit), _mm256_set1_ps(clamp ? static_cast<float>(mask) : limit),
            _mm256_set1_epi32(mask)};
  }
};

// Decoded texels with REPEAT or CLAMP on each axis, power-of-two sizes.
struct TexelSource8 {
  const uint32_t* texels = nullptr;
  int32_t width = 1;
  int32_t widthLog2 = 0;
  int32_t maskU = 0;
  int32_t maskV = 0;
  bool clampS = false;
  bool clampT = false;
  bool bilinear = false;
  PointAxis pointU;
  PointAxis pointV;
};

// Lanes whose base needs its neighbour wrapped: on a REPEAT axis the wrapped
// base is the last texel, on a CLAMP axis the base is outside 0 .. mask - 1.
__m256i needsNeighbourWrap(__m256i base, __m256i wrapped, __m256i mask, bool clamp) {
  if (clamp) {
    return _mm256_cmpeq_epi32(_mm256_max_epu32(base, mask), base);
  }
  return _mm256_cmpeq_epi32(wrapped, mask);
}

__m256i texelIndices(const TexelSource8& source, __m256i column, __m256i row) {
  return _mm256_add_epi32(_mm256_sll_epi32(row, _mm_cvtsi32_si128(source.widthLog2)), column);
}

// The column of each lane of a group within its four columns.
inline __m256i laneColumnOffsets() { return _mm256_setr_epi32(0, 1, 0, 1, 2, 3, 2, 3); }

// Each row's four texels at consecutive indices, as one texel per pixel along
// a texture row gives them; first and second are the rows' first indices.
[[gnu::always_inline]] inline bool runsAlongRows(__m256i indices, int32_t& first, int32_t& second) {
  const __m256i starts = _mm256_permutevar8x32_epi32(indices, _mm256_setr_epi32(0, 0, 2, 2, 0, 0, 2, 2));
  first = _mm256_cvtsi256_si32(indices);
  second = _mm256_extract_epi32(indices, 2);
  return allLanes(_mm256_cmpeq_epi32(indices, _mm256_add_epi32(starts, laneColumnOffsets())));
}

__m256i gatherTexels(const TexelSource8& source, __m256i indices) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(source.texels), indices, 4);
}

// Indices that run along texture rows are two plain loads; others a gather.
[[gnu::always_inline]] inline __m256i readTexels(const TexelSource8& source, __m256i indices) {
  int32_t first = 0;
  int32_t second = 0;
  if (runsAlongRows(indices, first, second)) {
    const __m128i firstRow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.texels + first));
    const __m128i secondRow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.texels + second));
    return _mm256_permute4x64_epi64(_mm256_set_m128i(secondRow, firstRow), _MM_SHUFFLE(3, 1, 2, 0));
  }
  return gatherTexels(source, indices);
}

// The four bilinear weights; the remainder goes to the upper left texel.
[[gnu::always_inline]] inline Corners8 bilinearWeights(__m256i fu, __m256i fv) {
  const __m256i full = _mm256_set1_epi32(256);
  const __m256i w11 = _mm256_srli_epi32(_mm256_mullo_epi16(fu, fv), 8);
  const __m256i w10 = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_sub_epi32(full, fv), fu), 8);
  const __m256i w01 = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_sub_epi32(full, fu), fv), 8);
  const __m256i w00 = _mm256_sub_epi32(full, _mm256_add_epi32(w10, _mm256_add_epi32(w01, w11)));
  return {w00, w10, w01, w11};
}

// Texel pairs (t00, t10) of each lane as 64-bit reads: lanes 0, 1, 4, 5 in one
// gather and 2, 3, 6, 7 in the other, so one shuffle puts them in lane order.
[[gnu::always_inline]] inline void gatherPairs(const TexelSource8& source, __m256i indices, __m256i& first,
                                               __m256i& second) {
  const auto* base = reinterpret_cast<const long long*>(source.texels);
  const __m128i low = _mm256_castsi256_si128(indices);
  const __m128i high = _mm256_extracti128_si256(indices, 1);
  const __m256 a = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm_unpacklo_epi64(low, high), 4));
  const __m256 b = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm_unpackhi_epi64(low, high), 4));
  first = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  second = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The wrapped texel of a coordinate, as texelCoordinates and wrapAxis give it.
// Bounds taken before the truncation give the same texel, and a NaN, which
// the maximum turns into the lower bound, gives texel 0 as theirs does.
[[gnu::always_inline]] inline __m256i pointCoordinates(__m256 value, const PointAxis& axis) {
  return _mm256_and_si256(_mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(value, axis.low), axis.high)), axis.mask);
}

// The first texel of the texture row that v points at.
[[gnu::always_inline]] inline __m256i texelRowStarts(const TexelSource8& source, __m256 v) {
  return _mm256_sll_epi32(pointCoordinates(v, source.pointV), _mm_cvtsi32_si128(source.widthLog2));
}

[[gnu::always_inline]] inline __m256i fetchPointInRows8(const TexelSource8& source, __m256 u, __m256i rowStarts) {
  return readTexels(source, _mm256_add_epi32(rowStarts, pointCoordinates(u, source.pointU)));
}

[[gnu::always_inline]] inline __m256i fetchPoint8(const TexelSource8& source, __m256 u, __m256 v) {
  return fetchPointInRows8(source, u, texelRowStarts(source, v));
}

[[gnu::always_inline]] inline __m256i fetchBilinear8(const TexelSource8& source, __m256 u, __m256 v) {
  __m256i baseU;
  __m256i baseV;
  const __m256i fu = bilinearFraction(u, baseU);
  const __m256i fv = bilinearFraction(v, baseV);
  const __m256i maskU = _mm256_set1_epi32(source.maskU);
  const __m256i maskV = _mm256_set1_epi32(source.maskV);
  const __m256i column = wrapAxis(baseU, maskU, source.clampS);
  const __m256i row = wrapAxis(baseV, maskV, source.clampT);
  const __m256i wrapping = _mm256_or_si256(needsNeighbourWrap(baseU, column, maskU, source.clampS),
                                           needsNeighbourWrap(baseV, row, maskV, source.clampT));
  Corners8 texels;
  const __m256i indices = texelIndices(source, column, row);
  if (noLane(wrapping)) {
    gatherPairs(source, indices, texels.c00, texels.c10);
    gatherPairs(source, _mm256_add_epi32(indices, _mm256_set1_epi32(source.width)), texels.c01, texels.c11);
  } else {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i nextColumn = wrapAxis(_mm256_add_epi32(baseU, one), maskU, source.clampS);
    const __m256i nextRow = wrapAxis(_mm256_add_epi32(baseV, one), maskV, source.clampT);
    texels.c00 = gatherTexels(source, indices);
    texels.c10 = gatherTexels(source, texelIndices(source, nextColumn, row));
    texels.c01 = gatherTexels(source, texelIndices(source, column, nextRow));
    texels.c11 = gatherTexels(source, texelIndices(source, nextColumn, nextRow));
  }
  return weightTexels(texels, bilinearWeights(fu, fv));
}

// The eight texels at (u, v): point or bilinear, REPEAT or CLAMP per axis.
[[gnu::always_inline]] inline __m256i fetchTexels8(const TexelSource8& source, __m256 u, __m256 v) {
  return source.bilinear ? fetchBilinear8(source, u, v) : fetchPoint8(source, u, v);
}

// ((f * C) >> 8) + (((255 - f) * FOGCOL) >> 8) on R, G and B.
[[gnu::always_inline]] inline __m256i fog8(__m256i colour, __m256i fog, __m256i fogRedBlue, __m256i fogGreen) {
  const __m256i weight = bothHalves(fog);
  const __m256i inverse = bothHalves(_mm256_sub_epi32(_mm256_set1_epi32(255), fog));
  const __m256i rb = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(redBlue(colour), weight), 8),
                                      _mm256_srli_epi16(_mm256_mullo_epi16(fogRedBlue, inverse), 8));
  const __m256i ga = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(greenAlpha(colour), weight), 8),
                                      _mm256_srli_epi16(_mm256_mullo_epi16(fogGreen, inverse), 8));
  return withAlphaOf(joinChannels(rb, ga), colour);
}

// Local memory and the word addresses of a group's first pixel in the frame
// and the depth buffer.
struct GroupWords {
  uint8_t* vram;
  uint32_t frame;
  uint32_t depth;
};

// The lanes' masks after the depth and alpha tests.
struct GroupMasks {
  __m256i frame;
  __m256i depth;
  __m256i keepAlpha;
};

// How a triangle's groups find their texels, fixed per band. The common
// shapes are compiled apart so that their groups carry no test for a way of
// sampling they never take.
enum class TexelPath { None, AffinePoint, Any };

// Triangles at most this many blocks wide test every lane against the edges.
constexpr int32_t kLaneTestedBlocks = 4;

// The columns of the two rows of a pair; an empty row has left > right.
struct RowPairSpans {
  int32_t left[2] = {INT32_MAX, INT32_MAX};
  int32_t right[2] = {INT32_MIN, INT32_MIN};

  bool empty() const { return left[0] > right[0] && left[1] > right[1]; }
};

// A row pair's spans for its groups: each lane's row's first column less one
// and last column plus one, and the blocks that hold them.
struct PairBounds {
  __m256i left;
  __m256i right;
  int32_t firstBlock;
  int32_t lastBlock;

  // Empty rows keep INT32_MAX, which no column exceeds.
  explicit PairBounds(const RowPairSpans& spans)
      : left(rowPairLanes(spans.left[0] == INT32_MAX ? INT32_MAX : spans.left[0] - 1,
                          spans.left[1] == INT32_MAX ? INT32_MAX : spans.left[1] - 1)),
        right(rowPairLanes(spans.right[0] + 1, spans.right[1] + 1)),
        firstBlock(std::min(spans.left[0], spans.left[1]) & ~7),
        lastBlock(std::max(spans.right[0], spans.right[1]) & ~7) {}
};

// One 32-byte half line of the frame and of the depth buffer.
inline __m256i loadGroup32(const uint8_t* vram, uint32_t address) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vram + address * 4u));
}

inline void storeGroup32(uint8_t* vram, uint32_t address, __m256i words) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(vram + address * 4u), words);
}

template <uint32_t Key, TexelPath Path>
class TriangleRowsAvx2 {
  static constexpr bool kAlphaCanFail = (Key & 8) != 0;
  static constexpr bool kFog = (Key & 4) != 0;
  static constexpr bool kBlend = (Key & 2) != 0;
  static constexpr bool kGeneralPath = (Key & 1) != 0;
  static constexpr bool kTextured = Path != TexelPath::None;

 public:
  explicit TriangleRowsAvx2(const TriangleSetup& setup) : s_(setup), tables_(GSRasterTables::instance()) {
    texels_.texels = s_.texels;
    texels_.width = s_.texWidth;
    texels_.widthLog2 = s_.texWidthLog2;
    texels_.maskU = s_.texMaskU;
    texels_.maskV = s_.texMaskV;
    texels_.clampS = s_.clampS != 0;
    texels_.clampT = s_.clampT != 0;
    texels_.bilinear = Path == TexelPath::Any && s_.bilinear != 0;
    texels_.pointU = PointAxis::of(s_.texMaskU, texels_.clampS);
    texels_.pointV = PointAxis::of(s_.texMaskV, texels_.clampT);
    blend_ = {s_.blendA, s_.blendB, s_.blendC, s_.blendD, s_.blendFix};
    perspective_ = Path == TexelPath::Any && s_.uvPrecomputed == 0;
    // vDx * column is a zero of either sign, which leaves a row's v as it is.
    texelRowPerRow_ = Path == TexelPath::AffinePoint && s_.vDx == 0.0f;
    gouraud_ = s_.gouraud != 0;
    textureOnly_ = kTextured && s_.textureOnlyColour != 0;
    depthTested_ = s_.depthTest >= 2;
    depthComputed_ = depthTested_ || s_.zWrite != 0;
    frameWritten_ = s_.frameMask != 0xFFFFFFFFu;
    depthWritten_ = s_.zWrite != 0;
    greaterOnly_ = s_.depthTest == 3;
    z24_ = s_.z24 != 0;
    depthMax_ = _mm256_set1_pd(z24_ ? 16777215.0 : 4294967295.0);
    // PSMZ24 compares the low 24 bits and keeps the stored top byte.
    depthCompared_ = _mm256_set1_epi32(z24_ ? 0xFFFFFF : -1);
    depthKept_ = _mm256_set1_epi32(z24_ ? static_cast<int32_t>(0xFF000000u) : 0);
    frameAlphaBit_ = _mm256_set1_epi32(s_.fbaActive != 0 ? static_cast<int32_t>(0x80000000u) : 0);
    // zDx * column is a zero of either sign, which leaves the row's depth as
    // it is, and zDy * row leaves the triangle's.
    flatRowDepth_ = s_.zDx == 0.0;
    flatBandDepth_ = flatRowDepth_ && s_.zDy == 0.0;
    if (flatBandDepth_) {
      row_.flatDepths = flatDepths(_mm256_set1_pd(s_.z));
    }
    depthDx_ = _mm256_set1_pd(s_.zDx);
    flatColour_ = _mm256_set1_epi32(static_cast<int32_t>(uint32_t{s_.flatR} | (uint32_t{s_.flatG} << 8) |
                                                         (uint32_t{s_.flatB} << 16) | (uint32_t{s_.flatA} << 24)));
    if constexpr (kFog) {
      fogRedBlue_ = _mm256_set1_epi32(static_cast<int32_t>(s_.fogColorR | (s_.fogColorB << 16)));
      fogGreen_ = _mm256_set1_epi32(static_cast<int32_t>(s_.fogColorG));
      flatFog_ = _mm256_set1_epi32(static_cast<int32_t>(s_.flatFog));
    }
    if constexpr (kAlphaCanFail) {
      alphaRef_ = _mm256_set1_epi32(s_.alphaRef);
    }
    if constexpr (kGeneralPath) {
      frameMask_ = _mm256_set1_epi32(static_cast<int32_t>(s_.frameMask));
    }
    if constexpr (kBlend) {
      blendFix_ = _mm256_set1_epi32(s_.blendFix);
    }
    if (gouraud_) {
      steps_.r = _mm256_set1_ps(s_.rDx);
      steps_.g = _mm256_set1_ps(s_.gDx);
      steps_.b = _mm256_set1_ps(s_.bDx);
      steps_.a = _mm256_set1_ps(s_.aDx);
    }
    if (kTextured && !perspective_) {
      steps_.u = _mm256_set1_ps(s_.uDx);
      steps_.v = _mm256_set1_ps(s_.vDx);
    }
    if (perspective_) {
      steps_.s = _mm256_set1_ps(s_.sDx);
      steps_.t = _mm256_set1_ps(s_.tDx);
      steps_.q = _mm256_set1_ps(s_.qDx);
    }
    if (kFog && s_.constFog == 0) {
      steps_.fog = _mm256_set1_ps(s_.fogDx);
    }
  }

  [[gnu::noinline]] void drawRows(int32_t firstRow, int32_t lastRow) {
    BandEdgeLists edges;
    edges.firstRow = firstRow;
    edges.lastRow = lastRow;
    edges.y0 = s_.y0;
    edges.lastColumn = s_.x1 - s_.x0;
    if (!edges.addEdge(s_.edge0, s_.edge0Dx, s_.edge0Dy, s_.edge0InvDx, s_.edge0Inclusive) ||
        !edges.addEdge(s_.edge1, s_.edge1Dx, s_.edge1Dy, s_.edge1InvDx, s_.edge1Inclusive) ||
        !edges.addEdge(s_.edge2, s_.edge2Dx, s_.edge2Dy, s_.edge2InvDx, s_.edge2Inclusive)) {
      return;
    }
    // A row of a few blocks costs less tested lane by lane than searched for its span.
    laneTested_ = (s_.x1 & ~7) - (s_.x0 & ~7) <= 8 * (kLaneTestedBlocks - 1);
    if (laneTested_) {
      edges.fillLaneEdges(lanes_);
    }
    // Lane-tested rows take the box as their span, and a pair of them with a
    // row outside the band leaves that row empty.
    RowPairSpans box;
    box.left[0] = box.left[1] = s_.x0 + edges.firstColumn;
    box.right[0] = box.right[1] = s_.x0 + edges.lastColumn;
    const PairBounds boxBounds(box);
    PairBounds bounds = boxBounds;
    for (int32_t y = edges.firstRow & ~1; y <= edges.lastRow; y += 2) {
      const bool wholeBox = laneTested_ && y >= edges.firstRow && y + 1 <= edges.lastRow;
      if (!wholeBox) {
        RowPairSpans spans;
        for (int32_t i = 0; i < 2; ++i) {
          const int32_t row = y + i;
          int32_t low = edges.firstColumn;
          int32_t high = edges.lastColumn;
          if (row >= edges.firstRow && row <= edges.lastRow && (laneTested_ || edges.rowSpan(row, low, high))) {
            spans.left[i] = s_.x0 + low;
            spans.right[i] = s_.x0 + high;
          }
        }
        if (spans.empty()) {
          continue;
        }
        bounds = PairBounds(spans);
      }
      drawRowPair(y, wholeBox ? boxBounds : bounds);
    }
  }

 private:
  // The planes a band steps, per column or at a row's first column.
  struct Planes {
    __m256 r, g, b, a, u, v, s, t, q, fog;
  };

  // A row pair's state in lane order: the lanes of each row take that row's values.
  struct RowState {
    GSBufferRow frame;  // the first row's offsets, which start the lines
    GSBufferRow depth;
    __m256d depthRow;    // the rows' depths for lanes 0-3, which lanes 4-7 repeat
    __m256i flatDepths;  // the rounded depths when they do not change along the rows
    __m256i texelRows;   // the texture rows' first texels when v does not change along the rows
    Planes planes;
    RowLaneEdges edges;
  };

  [[gnu::always_inline]] static __m256 rowValue(float value, float dy, float rowOffset) {
    return rowPairLanes(std::fma(rowOffset, dy, value), std::fma(rowOffset + 1.0f, dy, value));
  }

  // The pair's state for its groups, in place so that no copy is made per pair.
  [[gnu::always_inline]] void startRowPair(int32_t y) {
    const uint32_t uy = static_cast<uint32_t>(y);
    const float dy = static_cast<float>(y - s_.y0);
    RowState& row = row_;
    row.frame = {tables_.ct32Rows[uy & 31], (s_.frameBase >> 5) + (uy >> 5) * s_.frameWidth};
    row.depth = {tables_.z32Rows[uy & 31], (s_.zBase >> 5) + (uy >> 5) * s_.frameWidth};
    if (!flatBandDepth_) {
      const double first = std::fma(s_.zDy, static_cast<double>(dy), s_.z);
      const double second = std::fma(s_.zDy, static_cast<double>(dy + 1.0f), s_.z);
      row.depthRow = _mm256_setr_pd(first, first, second, second);
      if (flatRowDepth_) {
        row.flatDepths = flatDepths(row.depthRow);
      }
    }
    Planes& p = row.planes;
    if (gouraud_) {
      p.r = rowValue(s_.r, s_.rDy, dy);
      p.g = rowValue(s_.g, s_.gDy, dy);
      p.b = rowValue(s_.b, s_.bDy, dy);
      p.a = rowValue(s_.a, s_.aDy, dy);
    }
    if (kTextured && !perspective_) {
      p.u = rowValue(s_.u, s_.uDy, dy);
      p.v = rowValue(s_.v, s_.vDy, dy);
      if (texelRowPerRow_) {
        row.texelRows = texelRowStarts(texels_, p.v);
      }
    }
    if (perspective_) {
      p.s = rowValue(s_.s, s_.sDy, dy);
      p.t = rowValue(s_.t, s_.tDy, dy);
      p.q = rowValue(s_.q, s_.qDy, dy);
    }
    if (kFog && s_.constFog == 0) {
      p.fog = rowValue(s_.fog, s_.fogDy, dy);
    }
    if (laneTested_) {
      row.edges.startRowPair(lanes_, dy);
    }
  }

  // The first word of the page that holds column x of a row, reduced to local
  // memory; a row offset inside the page never carries past the reduction.
  static uint32_t pageWord(const GSBufferRow& row, int32_t x) {
    return ((row.page + (static_cast<uint32_t>(x) >> 6)) * 2048u) & 0xFFFFFu;
  }

  // Blocks page by page, so each line's words are its page's first word plus
  // the first row's offset; a block's two groups are the halves of the line.
  [[gnu::always_inline]] void drawRowPair(int32_t y, const PairBounds& bounds) {
    startRowPair(y);
    const RowState& row = row_;
    uint8_t* const vram = s_.vram;
    const int32_t firstBlock = bounds.firstBlock;
    const int32_t lastBlock = bounds.lastBlock;
    __m256i laneColumns = _mm256_add_epi32(_mm256_set1_epi32(firstBlock), laneColumnOffsets());
    __m256 columns = _mm256_cvtepi32_ps(_mm256_sub_epi32(laneColumns, _mm256_set1_epi32(s_.x0)));
    for (int32_t pageStart = firstBlock & ~63; pageStart <= lastBlock; pageStart += 64) {
      const uint32_t framePage = pageWord(row.frame, pageStart);
      const uint32_t depthPage = pageWord(row.depth, pageStart);
      const int32_t pageLast = std::min(lastBlock, pageStart + 56);
      for (int32_t gx = std::max(firstBlock, pageStart); gx <= pageLast; gx += 8) {
        const uint32_t column = static_cast<uint32_t>(gx & 63);
        GroupWords words{vram, framePage + row.frame.offsets[column], depthPage + row.depth.offsets[column]};
        for (int32_t half = 0; half < 2; ++half) {
          __m256i coverage = _mm256_and_si256(_mm256_cmpgt_epi32(laneColumns, bounds.left),
                                              _mm256_cmpgt_epi32(bounds.right, laneColumns));
          if (laneTested_) {
            coverage = _mm256_and_si256(coverage, row.edges.passing(lanes_, columns));
          }
          if (!noLane(coverage)) {
            drawGroup(row, words, columns, coverage);
          }
          words.frame += 8;
          words.depth += 8;
          laneColumns = _mm256_add_epi32(laneColumns, _mm256_set1_epi32(4));
          columns = _mm256_add_ps(columns, _mm256_set1_ps(4.0f));
        }
      }
    }
  }

  [[gnu::always_inline]] __m256i flatDepths(__m256d depth) const {
    const __m128i rounded = roundedDepths(depth);
    return _mm256_set_m128i(rounded, rounded);
  }

  // Depths rounded half up and limited to the format, biased by 2^31 so that
  // signed compares order them unsigned.
  [[gnu::always_inline]] __m128i roundedDepths(__m256d depth) const {
    depth = _mm256_add_pd(_mm256_max_pd(depth, _mm256_setzero_pd()), _mm256_set1_pd(0.5));
    depth = _mm256_round_pd(_mm256_min_pd(depth, depthMax_), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return _mm256_cvttpd_epi32(_mm256_sub_pd(depth, _mm256_set1_pd(2147483648.0)));
  }

  [[gnu::always_inline]] __m256i biasedDepths(const RowState& row, __m256 columns) const {
    if (flatRowDepth_) {
      return row.flatDepths;
    }
    const auto convert = [&](__m128 laneColumns) {
      return roundedDepths(_mm256_fmadd_pd(_mm256_cvtps_pd(laneColumns), depthDx_, row.depthRow));
    };
    return _mm256_set_m128i(convert(_mm256_extractf128_ps(columns, 1)), convert(_mm256_castps256_ps128(columns)));
  }

  [[gnu::always_inline]] __m256 plane(__m256 rowValue, __m256 step, __m256 columns) const {
    return _mm256_fmadd_ps(columns, step, rowValue);
  }

  [[gnu::always_inline]] __m256i vertexColour(const RowState& row, __m256 columns) const {
    if (!gouraud_) {
      return flatColour_;
    }
    const Planes& p = row.planes;
    const __m256i red = planeBytes(plane(p.r, steps_.r, columns));
    const __m256i green = planeBytes(plane(p.g, steps_.g, columns));
    const __m256i blue = planeBytes(plane(p.b, steps_.b, columns));
    const __m256i alpha = planeBytes(plane(p.a, steps_.a, columns));
    return _mm256_or_si256(_mm256_or_si256(red, _mm256_slli_epi32(green, 8)),
                           _mm256_or_si256(_mm256_slli_epi32(blue, 16), _mm256_slli_epi32(alpha, 24)));
  }

  [[gnu::always_inline]] __m256i texel(const RowState& row, __m256 columns) const {
    const Planes& p = row.planes;
    if constexpr (Path == TexelPath::AffinePoint) {
      if (texelRowPerRow_) {
        return fetchPointInRows8(texels_, plane(p.u, steps_.u, columns), row.texelRows);
      }
      return fetchPoint8(texels_, plane(p.u, steps_.u, columns), plane(p.v, steps_.v, columns));
    }
    if (!perspective_) {
      return fetchTexels8(texels_, plane(p.u, steps_.u, columns), plane(p.v, steps_.v, columns));
    }
    const __m256 q = plane(p.q, steps_.q, columns);
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), q);
    const __m256 divisor =
        _mm256_blendv_ps(_mm256_set1_ps(1.0f), q, _mm256_cmp_ps(magnitude, _mm256_set1_ps(1e-20f), _CMP_GT_OQ));
    // The reciprocal estimate refined by one Newton step.
    const __m256 estimate = _mm256_rcp_ps(divisor);
    const __m256 reciprocal =
        _mm256_mul_ps(estimate, _mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(divisor, estimate)));
    return fetchTexels8(texels_, _mm256_mul_ps(plane(p.s, steps_.s, columns), reciprocal),
                        _mm256_mul_ps(plane(p.t, steps_.t, columns), reciprocal));
  }

  [[gnu::always_inline]] __m256i sourceColour(const RowState& row, __m256 columns) const {
    if constexpr (!kTextured) {
      return vertexColour(row, columns);
    }
    const __m256i sample = texel(row, columns);
    if (textureOnly_) {
      return sample;
    }
    return modulate8(sample, vertexColour(row, columns), s_.useTextureAlpha != 0);
  }

  [[gnu::always_inline]] __m256i fogged(const RowState& row, __m256 columns, __m256i colour) const {
    const __m256i fog = s_.constFog != 0 ? flatFog_ : planeBytes(plane(row.planes.fog, steps_.fog, columns));
    return fog8(colour, fog, fogRedBlue_, fogGreen_);
  }

  [[gnu::always_inline]] GroupMasks testAlpha(__m256i colour, __m256i coverage) const {
    if constexpr (!kAlphaCanFail) {
      return {coverage, coverage, _mm256_setzero_si256()};
    }
    const __m256i passed =
        _mm256_and_si256(alphaPasses8(_mm256_srli_epi32(colour, 24), s_.alphaTest, alphaRef_), coverage);
    switch (s_.alphaFail) {
      case 0: return {passed, passed, _mm256_setzero_si256()};
      case 1: return {coverage, passed, _mm256_setzero_si256()};
      case 2: return {passed, coverage, _mm256_setzero_si256()};
      default: return {coverage, passed, _mm256_andnot_si256(passed, coverage)};
    }
  }

  [[gnu::always_inline]] __m256i blended(__m256i colour, __m256i destination) const {
    if (s_.blendNormal == 0) {
      return blendPixels8(splitChannels8(colour), destination, blend_);
    }
    const __m256i factor = s_.blendC == 0   ? _mm256_srli_epi32(colour, 24)
                           : s_.blendC == 1 ? _mm256_srli_epi32(destination, 24)
                                            : blendFix_;
    return blendNormal8(colour, destination, factor);
  }

  [[gnu::always_inline]] void writeFrame(uint8_t* vram, uint32_t address, __m256i colour,
                                         const GroupMasks& masks) const {
    const bool partial = !allLanes(masks.frame);
    const bool rgbOnly = kAlphaCanFail && s_.alphaFail == 3;
    const bool readsDestination = kBlend || partial || rgbOnly || (kGeneralPath && s_.frameMask != 0);
    const __m256i destination = readsDestination ? loadGroup32(vram, address) : _mm256_setzero_si256();
    __m256i out = colour;
    if constexpr (kBlend) {
      out = blended(colour, destination);
    }
    out = _mm256_or_si256(out, frameAlphaBit_);
    if constexpr (kGeneralPath) {
      out = _mm256_or_si256(_mm256_and_si256(destination, frameMask_), _mm256_andnot_si256(frameMask_, out));
    }
    if (rgbOnly) {
      out = selectLanes(masks.keepAlpha, withAlphaOf(out, destination), out);
    }
    if (partial) {
      out = selectLanes(masks.frame, out, destination);
    }
    storeGroup32(vram, address, out);
  }

  [[gnu::always_inline]] void writeDepth(uint8_t* vram, uint32_t address, __m256i depths, __m256i mask,
                                         bool haveStored, __m256i stored) const {
    const bool partial = !allLanes(mask);
    if (!haveStored && (z24_ || partial)) {
      stored = loadGroup32(vram, address);
    }
    __m256i out = _mm256_or_si256(depths, _mm256_and_si256(stored, depthKept_));
    if (partial) {
      out = selectLanes(mask, out, stored);
    }
    storeGroup32(vram, address, out);
  }

  [[gnu::always_inline]] void drawGroup(const RowState& row, const GroupWords& words, __m256 columns,
                                        __m256i coverage) const {
    const __m256i signBit = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
    __m256i depths = _mm256_setzero_si256();
    __m256i storedDepths = _mm256_setzero_si256();
    if (depthComputed()) {
      depths = biasedDepths(row, columns);
    }
    if (depthTested()) {
      storedDepths = loadGroup32(words.vram, words.depth);
      const __m256i biasedStored = _mm256_xor_si256(_mm256_and_si256(storedDepths, depthCompared_), signBit);
      coverage = greaterOnly_ ? _mm256_and_si256(_mm256_cmpgt_epi32(depths, biasedStored), coverage)
                              : _mm256_andnot_si256(_mm256_cmpgt_epi32(biasedStored, depths), coverage);
      if (noLane(coverage)) {
        return;
      }
    }
    __m256i colour = sourceColour(row, columns);
    if constexpr (kFog) {
      colour = fogged(row, columns, colour);
    }
    const GroupMasks masks = testAlpha(colour, coverage);
    if (kAlphaCanFail && noLane(masks.frame) && noLane(masks.depth)) {
      return;
    }
    if (frameWritten() && !noLane(masks.frame)) {
      writeFrame(words.vram, words.frame, colour, masks);
    }
    if (depthWritten() && !noLane(masks.depth)) {
      writeDepth(words.vram, words.depth, _mm256_xor_si256(depths, signBit), masks.depth, depthTested(),
                 storedDepths);
    }
  }

  // The fast path always tests, computes and writes the depth and writes the frame.
  bool depthTested() const { return !kGeneralPath || depthTested_; }
  bool depthComputed() const { return !kGeneralPath || depthComputed_; }
  bool frameWritten() const { return !kGeneralPath || frameWritten_; }
  bool depthWritten() const { return !kGeneralPath || depthWritten_; }

  const TriangleSetup& s_;
  const GSRasterTables& tables_;
  TexelSource8 texels_;
  BlendSelectors blend_;
  bool perspective_ = false;
  bool texelRowPerRow_ = false;
  bool gouraud_ = false;
  bool textureOnly_ = false;
  bool depthTested_ = true;
  bool depthComputed_ = true;
  bool frameWritten_ = true;
  bool depthWritten_ = true;
  bool greaterOnly_ = false;
  bool z24_ = false;
  bool flatRowDepth_ = false;
  bool flatBandDepth_ = false;
  bool laneTested_ = false;
  LaneEdges lanes_;
  Planes steps_;
  RowState row_;
  __m256d depthMax_;
  __m256i depthCompared_;
  __m256i depthKept_;
  __m256i frameAlphaBit_;
  __m256d depthDx_;
  __m256i flatColour_;
  __m256i fogRedBlue_;
  __m256i fogGreen_;
  __m256i flatFog_;
  __m256i alphaRef_;
  __m256i frameMask_;
  __m256i blendFix_;
};

// The set-ups the vector path draws; the rest go whole to the scalar twin.
bool vectorPathTakes(const TriangleSetup& s, int32_t firstRow, int32_t lastRow) {
  if (s.textured != 0 && (s.texels == nullptr || s.simpleWrap == 0 || (s.textureOnlyColour == 0 && s.modulate == 0))) {
    return false;
  }
  const int64_t width = int64_t{s.x1} - s.x0 + 1;
  const int64_t rows = int64_t{lastRow} - firstRow + 1;
  return width > 3 && rows * width > 24;
}

template <uint32_t Key>
void triangleRowsAvx2(const TriangleSetup& setup, int32_t firstRow, int32_t lastRow) {
  if (!vectorPathTakes(setup, firstRow, lastRow)) {
    triangleScalarKernel(Key)(setup, firstRow, lastRow);
    return;
  }
  if (setup.textured == 0) {
    TriangleRowsAvx2<Key, TexelPath::None>(setup).drawRows(firstRow, lastRow);
  } else if (setup.uvPrecomputed != 0 && setup.bilinear == 0) {
    TriangleRowsAvx2<Key, TexelPath::AffinePoint>(setup).drawRows(firstRow, lastRow);
  } else {
    TriangleRowsAvx2<Key, TexelPath::Any>(setup).drawRows(firstRow, lastRow);
  }
}

template <uint32_t... Keys>
constexpr auto makeKernelTable(std::integer_sequence<uint32_t, Keys...>) {
  return std::array<TriangleRowKernel, sizeof...(Keys)>{&triangleRowsAvx2<Keys>...};
}

constexpr auto kVectorKernels = makeKernelTable(std::make_integer_sequence<uint32_t, 16>{});

}  // namespace

TriangleRowKernel triangleAvx2Kernel(uint32_t key) { return kVectorKernels[key & 15]; }
