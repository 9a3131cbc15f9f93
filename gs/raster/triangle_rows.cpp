/*
 * Draws the rows of a set-up triangle pixel by pixel, in two ways. triangleScalarKernel picks one
 * of 16 variants of triangleRowsScalar, which write 32-bit frame and depth words straight to vram;
 * triangleGenericRows hands its pixels to shadePixel with a PixelPipelineState instead. Both ask
 * rowSpan for the covered columns, build RowPlanes for the row and walk the span from left to
 * right. Every row is evaluated afresh from the setup's values at x0, y0, so no interpolation
 * state passes from one row to the next.
 */
#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <utility>

#include "gs/raster/edge_scan.h"
#include "gs/raster/raster_numbers.h"
#include "gs/raster/raster_tables.h"
#include "gs/raster/triangle_setup.h"

namespace {

struct RowEdges {
  float values[3];
};

// The edges at row y, or false when a horizontal edge rejects the whole row.
bool rowEdges(const TriangleSetup& s, int32_t y, RowEdges& edges) {
  const float dy = static_cast<float>(y - s.y0);
  edges.values[0] = std::fma(s.edge0Dy, dy, s.edge0);
  edges.values[1] = std::fma(s.edge1Dy, dy, s.edge1);
  edges.values[2] = std::fma(s.edge2Dy, dy, s.edge2);
  const float dxs[3] = {s.edge0Dx, s.edge1Dx, s.edge2Dx};
  const uint8_t inclusive[3] = {s.edge0Inclusive, s.edge1Inclusive, s.edge2Inclusive};
  // An edge without a slope in x has one value for the whole row, so it either rejects the row
  // here or does not limit it. clipSpanToEdge relies on this test and ignores such edges.
  for (int i = 0; i < 3; ++i) {
    if (dxs[i] == 0.0f && !edgePasses(edges.values[i], inclusive[i])) {
      return false;
    }
  }
  return true;
}

// The row's covered span; false when it is empty.
bool rowSpan(const TriangleSetup& s, int32_t y, int32_t& left, int32_t& right) {
  RowEdges edges;
  if (!rowEdges(s, y, edges)) {
    return false;
  }
  // The span starts as the setup's full column range, both ends included, and each edge can only
  // narrow it. An empty span returns at once, so the next clip does not search a reversed range.
  left = s.x0;
  right = s.x1;
  clipSpanToEdge(right, left, s.x0, edges.values[0], s.edge0Dx, s.edge0InvDx, s.edge0Inclusive);
  if (right < left) return false;
  clipSpanToEdge(right, left, s.x0, edges.values[1], s.edge1Dx, s.edge1InvDx, s.edge1Inclusive);
  if (right < left) return false;
  clipSpanToEdge(right, left, s.x0, edges.values[2], s.edge2Dx, s.edge2InvDx, s.edge2Inclusive);
  return right >= left;
}

// Half up, at most the depth format's maximum; a NaN depth counts as 0.
uint32_t roundDepth(double depth, uint32_t maximum) {
  const double rounded = (depth > 0.0 ? depth : 0.0) + 0.5;
  // The limit is checked before the cast because converting a double beyond the uint32_t range is
  // undefined. A depth of 10.5 becomes 11, and 10.4 becomes 10.
  return rounded >= static_cast<double>(maximum) ? maximum : static_cast<uint32_t>(rounded);
}

// The clamp keeps a plane that overshoots from wrapping in the cast: 260 gives 255, not 4.
uint8_t planeByte(float value) { return static_cast<uint8_t>(std::clamp(truncToInt32(value), 0, 255)); }

// A row's planes at its first column. A pixel's value is one fused step from
// there, exactly as the vector kernels evaluate their lanes, so the two give
// the same pixels and no error accumulates along a row.
struct RowPlanes {
  // Held by reference, so the setup must outlive the row.
  const TriangleSetup& p;
  double depth = 0;
  float r = 0, g = 0, b = 0, a = 0, u = 0, v = 0, s = 0, t = 0, q = 1, fog = 0;

  RowPlanes(const TriangleSetup& planes, int32_t y) : p(planes) {
    const float dy = static_cast<float>(y - p.y0);
    // Depth is stepped in double because a float's 24-bit significand cannot hold every 32-bit
    // depth.
    depth = std::fma(p.zDy, static_cast<double>(dy), p.z);
    r = std::fma(dy, p.rDy, p.r);
    g = std::fma(dy, p.gDy, p.g);
    b = std::fma(dy, p.bDy, p.b);
    a = std::fma(dy, p.aDy, p.a);
    u = std::fma(dy, p.uDy, p.u);
    v = std::fma(dy, p.vDy, p.v);
    s = std::fma(dy, p.sDy, p.s);
    t = std::fma(dy, p.tDy, p.t);
    q = std::fma(dy, p.qDy, p.q);
    fog = std::fma(dy, p.fogDy, p.fog);
  }

  static float columnOf(int32_t x, const TriangleSetup& planes) { return static_cast<float>(x - planes.x0); }

  double depthAt(float dx) const { return std::fma(static_cast<double>(dx), p.zDx, depth); }
  float uAt(float dx) const { return std::fma(dx, p.uDx, u); }
  float vAt(float dx) const { return std::fma(dx, p.vDx, v); }
  float sAt(float dx) const { return std::fma(dx, p.sDx, s); }
  float tAt(float dx) const { return std::fma(dx, p.tDx, t); }
  float qAt(float dx) const { return std::fma(dx, p.qDx, q); }
  float fogAt(float dx) const { return std::fma(dx, p.fogDx, fog); }

  // Packs R in the lowest byte and A in the highest. Without Gouraud shading the colour planes are
  // not evaluated at all.
  uint32_t colour(float dx) const {
    if (p.gouraud == 0) {
      return uint32_t{p.flatR} | (uint32_t{p.flatG} << 8) | (uint32_t{p.flatB} << 16) | (uint32_t{p.flatA} << 24);
    }
    return uint32_t{planeByte(std::fma(dx, p.rDx, r))} | (uint32_t{planeByte(std::fma(dx, p.gDx, g))} << 8) |
           (uint32_t{planeByte(std::fma(dx, p.bDx, b))} << 16) | (uint32_t{planeByte(std::fma(dx, p.aDx, a))} << 24);
  }

  // Texel coordinates: the u, v planes, or s / q and t / q.
  void texelUv(float dx, float& uOut, float& vOut) const {
    if (p.uvPrecomputed != 0) {
      uOut = uAt(dx);
      vOut = vAt(dx);
      return;
    }
    // The quotients go to the sampler as texel positions without scaling by the texture size, so
    // the s and t planes must already include it on this path. A q near zero, or NaN, is replaced
    // by 1.
    const float qValue = qAt(dx);
    const float divisor = std::fabs(qValue) > 1e-20f ? qValue : 1.0f;
    const float reciprocal = 1.0f / divisor;
    uOut = sAt(dx) * reciprocal;
    vOut = tAt(dx) * reciprocal;
  }
};

// Sets each field of the view from the setup, so a field added to DecodedTextureView needs its
// line here too. The texels are borrowed, not copied.
DecodedTextureView viewOf(const TriangleSetup& s) {
  DecodedTextureView view;
  view.bilinear = s.bilinear;
  view.repeatPow2 = s.repeatPow2;
  view.texels = s.texels;
  view.heightMask = s.texMaskV;
  view.width = s.texWidth;
  view.widthMask = s.texMaskU;
  view.wrapS = s.wrapS;
  view.minU = s.minU;
  view.maxU = s.maxU;
  view.height = s.texHeight;
  view.wrapT = s.wrapT;
  view.minV = s.minV;
  view.maxV = s.maxV;
  return view;
}

uint32_t texturedColour(const TriangleSetup& s, const DecodedTextureView& view, const RowPlanes& row, float dx) {
  float u = 0;
  float v = 0;
  row.texelUv(dx, u, v);
  const uint32_t texel = fetchTexelScalar(view, u, v);
  if (s.textureOnlyColour != 0) {
    return texel;
  }
  const uint32_t vertex = row.colour(dx);
  if (s.modulate == 0) {
    return applyTextureFunction(s.tex0, vertex, texel);
  }
  uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    // 0x80 stands for a factor of one: 200 * 128 >> 7 stays 200, while 255 * 200 >> 7 is 398 and
    // saturates at 255.
    const uint32_t product = (((texel >> shift) & 0xFF) * ((vertex >> shift) & 0xFF)) >> 7;
    result |= std::min<uint32_t>(product, 255) << shift;
  }
  const uint32_t alpha = s.useTextureAlpha != 0 ? std::min<uint32_t>(((texel >> 24) * (vertex >> 24)) >> 7, 255)
                                                : (vertex >> 24);
  return result | (alpha << 24);
}

// Addresses count 32-bit words, hence the factor 4; memcpy avoids alignment and aliasing trouble
// on the byte array.
uint32_t loadWord(const uint8_t* vram, uint32_t address) {
  uint32_t word;
  std::memcpy(&word, vram + address * 4u, 4);
  return word;
}

void storeWord(uint8_t* vram, uint32_t address, uint32_t word) { std::memcpy(vram + address * 4u, &word, 4); }

// The key's bits are compile-time switches: 8 for an alpha test that can fail, 4 for fog, 2 for
// blending and 1 for the general path with its frame mask, optional depth test and optional depth
// write. Key 6 is fog with blending. A cleared bit drops that step without looking at the setup,
// so the key must agree with the setup.
template <uint32_t Key>
void triangleRowsScalar(const TriangleSetup& s, int32_t firstRow, int32_t lastRow) {
  constexpr bool alphaCanFail = (Key & 8) != 0;
  constexpr bool fogged = (Key & 4) != 0;
  constexpr bool blended = (Key & 2) != 0;
  constexpr bool generalPath = (Key & 1) != 0;
  const GSRasterTables& tables = GSRasterTables::instance();
  const DecodedTextureView view = viewOf(s);
  const GSFogColor fogColour{static_cast<uint8_t>(s.fogColorR), static_cast<uint8_t>(s.fogColorG),
                             static_cast<uint8_t>(s.fogColorB)};
  const uint32_t depthMax = s.z24 != 0 ? 0xFFFFFFu : 0xFFFFFFFFu;
  for (int32_t y = firstRow; y <= lastRow; ++y) {
    int32_t left = 0;
    int32_t right = -1;
    if (!rowSpan(s, y, left, right)) {
      continue;
    }
    const uint32_t uy = static_cast<uint32_t>(y);
    // The page of column 0 is the base divided by 32 plus frameWidth pages for every 32 rows down.
    // With base 64, width 10 and y = 70 that is 2 + 2 * 10 = page 22, swizzle row 6. Depth uses
    // the same width.
    const GSBufferRow frameRow{tables.ct32Rows[uy & 31], (s.frameBase >> 5) + (uy >> 5) * s.frameWidth};
    const GSBufferRow depthRow{tables.z32Rows[uy & 31], (s.zBase >> 5) + (uy >> 5) * s.frameWidth};
    const RowPlanes row(s, y);
    for (int32_t x = left; x <= right; ++x) {
      const float dx = RowPlanes::columnOf(x, s);
      const uint32_t depthAddress = directWordAddress(depthRow, x);
      // Outside the general path the test runs for every pixel; inside it, modes below 2 skip it.
      const bool tested = !generalPath || s.depthTest >= 2;
      const uint32_t depth = roundDepth(row.depthAt(dx), depthMax);
      uint32_t storedDepth = 0;
      bool depthRead = false;
      if (tested) {
        storedDepth = loadWord(s.vram, depthAddress);
        depthRead = true;
        // With 24-bit depth the top byte of the word is not part of the value and must stay out of
        // the comparison. On equal depths mode 2 draws the pixel and the other tested modes skip
        // it.
        const uint32_t compared = s.z24 != 0 ? (storedDepth & 0xFFFFFFu) : storedDepth;
        if (s.depthTest == 2 ? depth < compared : depth <= compared) {
          continue;
        }
      }
      const uint32_t source = s.textured != 0 ? texturedColour(s, view, row, dx) : row.colour(dx);
      AlphaTestOutcome outcome;
      if constexpr (alphaCanFail) {
        if (!compareAlpha(s.alphaTest, s.alphaRef, static_cast<uint8_t>(source >> 24))) {
          // Mode 0 drops the pixel with nothing written; the others go on with a narrower set of
          // writes.
          switch (s.alphaFail) {
            case 0: continue;
            case 1: outcome = {1, 1, 0}; break;
            case 2: outcome = {0, 0, 1}; break;
            default: outcome = {1, 0, 0}; break;
          }
        }
      }
      if (outcome.writeColour != 0) {
        const uint32_t frameAddress = directWordAddress(frameRow, x);
        const bool keepAlpha = outcome.writeAlpha == 0;
        // The frame word is read only when a later step mixes it in. Otherwise stored is 0 and has
        // no effect on the result, as the mask is then 0 too.
        const bool needsStored = blended || keepAlpha || (generalPath && s.frameMask != 0);
        const uint32_t stored = needsStored ? loadWord(s.vram, frameAddress) : 0;
        uint32_t word = source;
        if constexpr (fogged) {
          const uint8_t f = s.constFog != 0 ? static_cast<uint8_t>(s.flatFog) : planeByte(row.fogAt(dx));
          word = applyFog(word, f, fogColour);
        }
        if constexpr (blended) {
          // The source factor is the alpha before the FBA step below sets its top bit, so that bit
          // does not change the blend.
          const uint32_t factor = s.blendC == 0 ? (word >> 24) : s.blendC == 1 ? (stored >> 24) : s.blendFix;
          word = blendColour(word, stored, s.blendA, s.blendB, s.blendD, factor);
        }
        if (s.fbaActive != 0) {
          word |= 0x80000000u;
        }
        if constexpr (generalPath) {
          // Bits set in frameMask keep the destination. This comes after FBA, so a masked alpha
          // bit is not forced on.
          word = (stored & s.frameMask) | (word & ~s.frameMask);
        }
        if (keepAlpha) {
          word = (word & 0x00FFFFFFu) | (stored & 0xFF000000u);
        }
        storeWord(s.vram, frameAddress, word);
      }
      if (outcome.writeDepth != 0 && (!generalPath || s.zWrite != 0)) {
        if (s.z24 != 0) {
          // The word's top byte is written back unchanged, taken from the depth test's read when
          // there was one.
          const uint32_t stored = depthRead ? storedDepth : loadWord(s.vram, depthAddress);
          storeWord(s.vram, depthAddress, (depth & 0xFFFFFFu) | (stored & 0xFF000000u));
        } else {
          storeWord(s.vram, depthAddress, depth);
        }
      }
    }
  }
}

template <uint32_t... Keys>
constexpr auto makeKernelTable(std::integer_sequence<uint32_t, Keys...>) {
  return std::array<TriangleRowKernel, sizeof...(Keys)>{&triangleRowsScalar<Keys>...};
}

// The sequence runs from 0 to 15 in order, so a kernel's index is its key.
constexpr auto kScalarKernels = makeKernelTable(std::make_integer_sequence<uint32_t, 16>{});

}  // namespace

TriangleRowKernel triangleScalarKernel(uint32_t key) { return kScalarKernels[key & 15]; }

// Narrows the span in place to the columns that pass one edge; right comes before left in the
// parameters. No passing column is reported as left = right + 1.
void clipSpanToEdge(int32_t& right, int32_t& left, int32_t x0, float value, float dEdx, float inverseDx,
                    uint8_t inclusive) {
  if (dEdx == 0.0f) {
    return;
  }
  const EdgeLine edge{value, dEdx, inclusive};
  const int32_t low = left - x0;
  const int32_t high = right - x0;
  const int32_t guess = edge.crossingGuess(inverseDx);
  // A rising edge value passes from some column onwards and moves left; a falling one passes up to
  // some column and moves right. With x0 = left = 10, value -5 and slope 2, the value first turns
  // positive at offset 3, so left becomes 13.
  if (dEdx > 0.0f) {
    const int32_t first = firstPassing(edge, low, high, guess);
    left = first > high ? right + 1 : x0 + first;
    return;
  }
  const int32_t last = lastPassing(edge, low, high, guess);
  if (last < low) {
    left = right + 1;
  } else {
    right = x0 + last;
  }
}

void triangleGenericRows(const GenericTriangleState& state, int32_t firstRow, int32_t lastRow) {
  const TriangleSetup& s = state.setup;
  const PixelPipelineState& pipeline = state.pipeline;
  for (int32_t y = firstRow; y <= lastRow; ++y) {
    int32_t left = 0;
    int32_t right = -1;
    if (!rowSpan(s, y, left, right)) {
      continue;
    }
    const GSBufferRow frameRow = pixelBufferRow(pipeline.frame, y);
    const GSBufferRow depthRow = pixelBufferRow(pipeline.depth, y);
    const RowPlanes row(s, y);
    for (int32_t x = left; x <= right; ++x) {
      const float dx = RowPlanes::columnOf(x, s);
      PixelInput input;
      input.depth = roundDepth(row.depthAt(dx), pipeline.depthMax);
      // Without a destination alpha test a hidden pixel can be dropped before it is shaded.
      if (state.earlyDepthTest != 0) {
        const uint32_t stored = readBufferPixel(pipeline.depth, depthRow, x, y);
        if (pipeline.ztst == 2 ? input.depth < stored : input.depth <= stored) {
          continue;
        }
      }
      input.rgba = row.colour(dx);
      if (s.textured != 0) {
        uint32_t texel;
        // A decoded image is preferred; without one, each texel is read from local memory, with
        // either the u, v planes or s, t and q.
        if (s.texels != nullptr) {
          float u = 0;
          float v = 0;
          row.texelUv(dx, u, v);
          texel = sampleDecodedTexture(state.view, u, v);
        } else if (state.fst != 0) {
          const auto texelUnit = [](float c) {
            // Negative coordinates become 0 before narrowing, as they would otherwise wrap to
            // large 16-bit values. sampleTextureDirect divides by 16, so the planes are read as
            // sixteenths of a texel here.
            return static_cast<uint16_t>(static_cast<uint32_t>(truncToInt32(std::max(c, 0.0f))));
          };
          texel = sampleTextureDirect(*state.backend, *state.drawState, 0, 0, 1, texelUnit(row.uAt(dx)), texelUnit(row.vAt(dx)));
        } else {
          texel = sampleTextureDirect(*state.backend, *state.drawState, row.sAt(dx), row.tAt(dx), row.qAt(dx), 0, 0);
        }
        // input.rgba holds the vertex colour up to this point and the textured colour afterwards.
        input.rgba = applyTextureFunction(s.tex0, input.rgba, texel);
      }
      if (state.fge != 0) {
        input.fog = s.constFog != 0 ? static_cast<uint8_t>(s.flatFog) : planeByte(row.fogAt(dx));
      }
      shadePixel(pipeline, frameRow, depthRow, x, y, input);
    }
  }
}
