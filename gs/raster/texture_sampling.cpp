/*
 * Turns texture coordinates into RGBA8 texels by two routes. sampleDecodedTexture reads an image
 * already decoded to 32 bits through a DecodedTextureView, which makeDecodedTextureView fills
 * beforehand; sampleTextureDirect reads local memory and decodes each texel in fetchTexel. Both
 * wrap the four texels of a bilinear sample one by one, so filtering carries on across a repeat
 * seam. The decoded route filters with 8-bit integer weights and truncates, the direct one with
 * float fractions and rounding, so their colours can differ slightly.
 */
#include "gs/raster/texture_sampling.h"

#include <algorithm>
#include <cmath>

#include "gs/gs_cpu_backend.h"
#include "gs/raster/pixel_pipeline.h"
#include "gs/raster/raster_numbers.h"

DecodedTextureView makeDecodedTextureView(const GSDrawState& state, const uint32_t* texels) {
  const GSClampFields clamp = decodeClamp(state.context.clamp);
  DecodedTextureView view;
  view.bilinear = state.bilinear;
  view.texels = texels;
  // A size of at least 1 keeps the masks from going negative and the later clamp to 0..size - 1 in
  // order; std::clamp is undefined when its upper bound is below its lower one.
  view.width = std::max<int32_t>(state.texWidth, 1);
  view.height = std::max<int32_t>(state.texHeight, 1);
  view.widthMask = view.width - 1;
  view.heightMask = view.height - 1;
  view.wrapS = clamp.wms;
  view.wrapT = clamp.wmt;
  view.minU = clamp.minU;
  view.maxU = clamp.maxU;
  view.minV = clamp.minV;
  view.maxV = clamp.maxV;
  const bool pow2 = (view.width & view.widthMask) == 0 && (view.height & view.heightMask) == 0;
  // One flag serves both axes, so both must repeat and have power-of-two sizes before the plain
  // mask may replace wrapTexCoord.
  view.repeatPow2 = clamp.wms == 0 && clamp.wmt == 0 && pow2 ? 1 : 0;
  return view;
}

int32_t wrapTexCoord(int32_t coordinate, int32_t size, uint32_t mode, uint16_t minimum, uint16_t maximum) {
  switch (mode) {
    // The mask equals a modulo for power-of-two sizes, also below zero: -1 with size 256 gives
    // 255.
    case 0: return coordinate & (size - 1);
    case 1: return std::clamp(coordinate, 0, size - 1);
    // Unlike std::clamp this stays defined when minimum is above maximum; the result is then
    // maximum.
    case 2: return std::min(std::max(coordinate, int32_t{minimum}), int32_t{maximum});
    // Here minimum is a bit mask and maximum the bits set on top: with 15 and 32, coordinate 20
    // gives 4 | 32 = 36.
    default: return (coordinate & minimum) | maximum;
  }
}

// Region modes can reach past the decoded image: such coordinates are folded
// back into it so no read leaves the texels.
int32_t decodedColumn(const DecodedTextureView& view, int32_t x) {
  const int32_t wrapped = view.repeatPow2 != 0 ? x & view.widthMask
                                               : wrapTexCoord(x, view.width, view.wrapS, view.minU, view.maxU);
  return std::clamp(wrapped, 0, view.width - 1);
}

int32_t decodedRow(const DecodedTextureView& view, int32_t y) {
  const int32_t wrapped = view.repeatPow2 != 0 ? y & view.heightMask
                                               : wrapTexCoord(y, view.height, view.wrapT, view.minV, view.maxV);
  return std::clamp(wrapped, 0, view.height - 1);
}

namespace {

uint32_t texelAt(const DecodedTextureView& view, int32_t x, int32_t y) {
  return view.texels[static_cast<size_t>(y) * static_cast<size_t>(view.width) + static_cast<size_t>(x)];
}

// Two channels per word (R with B, G with A) so each sum stays within 16 bits.
uint32_t weightedSum(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t w00, uint32_t w10,
                     uint32_t w01, uint32_t w11) {
  // With weights that sum to 256 the largest lane sum is 255 * 256 = 65280, so nothing carries
  // into the channel above.
  const uint32_t evenMask = 0x00FF00FFu;
  const auto lane = [&](uint32_t shift) {
    const uint32_t sum = ((t00 >> shift) & evenMask) * w00 + ((t10 >> shift) & evenMask) * w10 +
                         ((t01 >> shift) & evenMask) * w01 + ((t11 >> shift) & evenMask) * w11;
    return (sum >> 8) & evenMask;
  };
  return lane(0) | (lane(8) << 8);
}

}  // namespace

uint32_t decodedTexelAt(const DecodedTextureView& view, int32_t x, int32_t y) {
  return texelAt(view, decodedColumn(view, x), decodedRow(view, y));
}

uint32_t bilinearWeighted(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu, uint32_t fv) {
  const uint32_t w00 = ((256 - fv) * (256 - fu)) >> 8;
  const uint32_t w01 = ((256 - fu) * fv) >> 8;
  const uint32_t w10 = ((256 - fv) * fu) >> 8;
  // The last weight takes what the three truncated products lost, so four equal texels come out
  // unchanged. For fu = fv = 1 the weights w00, w01, w10 and w11 are 254, 0, 0 and 2.
  const uint32_t w11 = 256 - w00 - w01 - w10;
  return weightedSum(t00, t10, t01, t11, w00, w10, w01, w11);
}

uint32_t sampleDecodedTexture(const DecodedTextureView& view, float u, float v) {
  if (view.bilinear == 0) {
    return texelAt(view, decodedColumn(view, texelCoordinate(u)),
                   decodedRow(view, texelCoordinate(v)));
  }
  // Texel centres lie at half coordinates: u = 1.0 gives up = 0.5, hence x0 = 0 and fu = 128, an
  // even mix of columns 0 and 1.
  const float up = u - 0.5f;
  const float vp = v - 0.5f;
  const float x0f = std::floor(up);
  const float y0f = std::floor(vp);
  const int32_t x0 = texelCoordinate(x0f);
  const int32_t y0 = texelCoordinate(y0f);
  // For up just below zero the subtraction can round to 1.0, which would scale to 256; the cap
  // keeps the fraction within 8 bits.
  const uint32_t fu = std::min(static_cast<uint32_t>((up - x0f) * 256.0f), 255u);
  const uint32_t fv = std::min(static_cast<uint32_t>((vp - y0f) * 256.0f), 255u);
  const int32_t xa = decodedColumn(view, x0);
  const int32_t xb = decodedColumn(view, x0 + 1);
  const int32_t ya = decodedRow(view, y0);
  const int32_t yb = decodedRow(view, y0 + 1);
  return bilinearWeighted(texelAt(view, xa, ya), texelAt(view, xb, ya), texelAt(view, xa, yb), texelAt(view, xb, yb),
                          fu, fv);
}

uint32_t fetchTexelScalar(const DecodedTextureView& view, float u, float v) { return sampleDecodedTexture(view, u, v); }

uint8_t bilerpChannel(uint8_t c00, uint8_t c10, uint8_t c01, uint8_t c11, float fx, float fy) {
  const float top = std::fma(static_cast<float>(c10) - c00, fx, static_cast<float>(c00));
  const float bottom = std::fma(static_cast<float>(c11) - c01, fx, static_cast<float>(c01));
  const float value = std::fma(bottom - top, fy, top);
  // Rounds to nearest: halfway between 0 and 255 is 127.5 and gives 128, where bilinearWeighted
  // gives 127.
  const long rounded = std::lroundf(value);
  return static_cast<uint8_t>(std::clamp<long>(rounded, 0, 255));
}

uint32_t fetchTexel(GSCpuBackend& backend, const GSDrawState& state, int32_t x, int32_t y) {
  const GSClampFields clamp = decodeClamp(state.context.clamp);
  const GSTex0& tex0 = state.context.tex0;
  const int32_t wx = wrapTexCoord(x, state.texWidth, clamp.wms, clamp.minU, clamp.maxU);
  const int32_t wy = wrapTexCoord(y, state.texHeight, clamp.wmt, clamp.minV, clamp.maxV);
  const uint32_t raw = backend.localMemory() == nullptr
                           ? 0
                           : gsReadPixelCached(&backend.pageCache(), backend.localMemory(), tex0.psm, tex0.tbp0,
                                               tex0.tbw, static_cast<uint32_t>(wx), static_cast<uint32_t>(wy));
  uint32_t colour;
  switch (tex0.psm) {
    case gs_psm::CT32:
    case gs_psm::CT24:
    case gs_psm::Z32:
    case gs_psm::Z24: colour = raw; break;
    case gs_psm::CT16:
    case gs_psm::CT16S:
    case gs_psm::Z16:
    case gs_psm::Z16S: colour = expandColour16(raw); break;
    case gs_psm::T8:
    case gs_psm::T4:
    case gs_psm::T8H:
    case gs_psm::T4HL:
    case gs_psm::T4HH:
      // Indexed texels take their colour from the CLUT and leave here, so expandTexaAlpha below is
      // not applied to them.
      return backend.clutLookup(state, static_cast<uint8_t>(raw), tex0.cpsm, tex0.csm, tex0.csa, tex0.psm);
    // Any other format shows as opaque magenta.
    default: return 0xFFFF00FFu;
  }
  return expandTexaAlpha(state.texa, tex0.psm, colour);
}

uint32_t sampleTextureDirect(GSCpuBackend& backend, const GSDrawState& state, float s, float t, float q, uint16_t u,
                             uint16_t v) {
  float xf;
  float yf;
  if (state.prim.fst != 0) {
    // u and v count sixteenths of a texel: 24 is 1.5 texels.
    xf = static_cast<float>(u) / 16.0f;
    yf = static_cast<float>(v) / 16.0f;
  } else {
    // A q of almost zero is replaced by 1 so the reciprocal stays finite.
    const float divisor = std::fabs(q) <= 1e-20f ? 1.0f : q;
    const float reciprocal = 1.0f / divisor;
    xf = reciprocal * s * static_cast<float>(state.texWidth);
    yf = reciprocal * t * static_cast<float>(state.texHeight);
  }
  if (state.bilinear == 0) {
    return fetchTexel(backend, state, texelCoordinate(xf), texelCoordinate(yf));
  }
  const float x0f = std::floor(xf - 0.5f);
  const float y0f = std::floor(yf - 0.5f);
  const int32_t x0 = texelCoordinate(x0f);
  const int32_t y0 = texelCoordinate(y0f);
  const uint32_t t00 = fetchTexel(backend, state, x0, y0);
  const uint32_t t10 = fetchTexel(backend, state, x0 + 1, y0);
  const uint32_t t01 = fetchTexel(backend, state, x0, y0 + 1);
  const uint32_t t11 = fetchTexel(backend, state, x0 + 1, y0 + 1);
  const float fx = (xf - 0.5f) - x0f;
  const float fy = (yf - 0.5f) - y0f;
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto c = [shift](uint32_t texel) { return static_cast<uint8_t>(texel >> shift); };
    result |= uint32_t{bilerpChannel(c(t00), c(t10), c(t01), c(t11), fx, fy)} << shift;
  }
  return result;
}
