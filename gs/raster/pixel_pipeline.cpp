/*
 * Takes one pixel at a time through the GS pixel tests, blending and buffer writes. A draw's
 * registers are first decoded into a PixelPipelineState; shadePixel then runs against that state,
 * with one GSBufferRow for the frame and one for depth, both made for the pixel's own y. Colours
 * travel as RGBA8 with red in the low byte, so 16-bit frame pixels are expanded after reading and
 * packed before writing. Buffer access goes straight to a word of VRAM for direct buffers,
 * otherwise through the marking object if there is one, or else the format's reader and writer.
 */
#include "gs/raster/pixel_pipeline.h"

#include <algorithm>

#include "gs/gs_cpu_backend.h"

namespace {

// Cuts overflow only at the top, as the sums are unsigned. The largest one passed in is (255 * 255
// >> 7) + 255 = 763.
uint8_t saturate(uint32_t value) { return static_cast<uint8_t>(std::min<uint32_t>(value, 255)); }

uint8_t channel(uint32_t rgba, int index) { return static_cast<uint8_t>(rgba >> (index * 8)); }

// Does not mask its arguments: a channel above 255 would spill into the next one, so callers
// saturate or clamp first.
uint32_t packRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }

bool isDirectPsm(uint32_t psm) { return psm == gs_psm::CT32 || psm == gs_psm::Z32 || psm == gs_psm::Z24; }

}  // namespace

// Vertex values scale with 128 as one: texel 200 with vertex 128 stays 200, and with 255 gives
// 398, saturated to 255. Modes 2 and up add the vertex alpha to each colour channel and differ
// only in the alpha they return. Without TCC the vertex alpha passes through in every mode.
uint32_t applyTextureFunction(const GSTex0& tex0, uint8_t rf, uint8_t gf, uint8_t bf, uint8_t af, uint8_t rt,
                              uint8_t gt, uint8_t bt, uint8_t at) {
  const auto product = [](uint32_t t, uint32_t f) { return (t * f) >> 7; };
  const bool tcc = tex0.tcc != 0;
  switch (tex0.tfx) {
    case 0:
      return packRgba(saturate(product(rt, rf)), saturate(product(gt, gf)), saturate(product(bt, bf)),
                      tcc ? saturate(product(at, af)) : af);
    case 1: return packRgba(rt, gt, bt, tcc ? at : af);
    case 2:
      return packRgba(saturate(product(rt, rf) + af), saturate(product(gt, gf) + af),
                      saturate(product(bt, bf) + af), tcc ? saturate(uint32_t{at} + af) : af);
    default:
      return packRgba(saturate(product(rt, rf) + af), saturate(product(gt, gf) + af),
                      saturate(product(bt, bf) + af), tcc ? at : af);
  }
}

bool compareAlpha(uint32_t atst, uint8_t aref, uint8_t alpha) {
  switch (atst) {
    case 0: return false;
    case 1: return true;
    case 2: return alpha < aref;
    case 3: return alpha <= aref;
    case 4: return alpha == aref;
    case 5: return alpha >= aref;
    case 6: return alpha > aref;
    case 7: return alpha != aref;
    default: return true;
  }
}

AlphaTestOutcome evaluateAlphaTest(uint64_t test, uint8_t alpha, uint8_t framePsm) {
  if (gs_test_field::ate(test) == 0 || compareAlpha(gs_test_field::atst(test), gs_test_field::aref(test), alpha)) {
    return {1, 1, 1};
  }
  switch (gs_test_field::afail(test)) {
    case 0: return {0, 0, 0};
    case 1: return {1, 1, 0};
    case 2: return {0, 0, 1};
    // Colour only: alpha is held back for CT32 alone, so in other formats the frame pixel is
    // written whole.
    default: return {1, static_cast<uint8_t>(framePsm != gs_psm::CT32 ? 1 : 0), 0};
  }
}

// Needs the pixel as stored, before expansion, because the tested bit is 31 in CT32 but 15 in the
// 16-bit formats. Formats without such a bit pass.
bool destinationAlphaPasses(uint64_t test, uint8_t framePsm, uint32_t rawDestination) {
  if (gs_test_field::date(test) == 0) {
    return true;
  }
  const uint32_t datm = gs_test_field::datm(test);
  if (framePsm == gs_psm::CT32) {
    return (rawDestination >> 31) == datm;
  }
  if (framePsm == gs_psm::CT16 || framePsm == gs_psm::CT16S) {
    return ((rawDestination >> 15) & 1) == datm;
  }
  return true;
}

uint32_t gsBitsPerPixel(uint32_t psm) {
  switch (psm) {
    case gs_psm::CT16:
    case gs_psm::CT16S:
    case gs_psm::Z16:
    case gs_psm::Z16S: return 16;
    case gs_psm::T8:
    case gs_psm::T8H: return 8;
    case gs_psm::T4:
    case gs_psm::T4HL:
    case gs_psm::T4HH: return 4;
    default: return 32;
  }
}

// The limit shadePixel clamps to, so that a depth too large for the format saturates instead of
// wrapping: 0x12345 in Z16 becomes 0xFFFF, not 0x2345.
uint32_t depthFormatMaximum(uint32_t zbufPsm) {
  switch (zbufPsm) {
    case gs_psm::Z24: return 0xFFFFFFu;
    case gs_psm::Z16:
    case gs_psm::Z16S: return 0xFFFFu;
    default: return 0xFFFFFFFFu;
  }
}

// Five bits move to the top of each byte with zeros below, so 31 becomes 248, not 255. The alpha
// bit becomes 0x80, which is one on the blend factor's scale.
uint32_t expandColour16(uint32_t raw) {
  return packRgba((raw & 0x1F) << 3, ((raw >> 5) & 0x1F) << 3, ((raw >> 10) & 0x1F) << 3,
                  (raw & 0x8000) != 0 ? 0x80 : 0);
}

// Truncates without rounding, which makes it the exact inverse of expandColour16: destination bits
// kept through a blend or mask return to memory unchanged.
uint32_t packColour16(uint32_t rgba) {
  return (channel(rgba, 0) >> 3) | ((channel(rgba, 1) >> 3) << 5) | ((channel(rgba, 2) >> 3) << 10) |
         ((channel(rgba, 3) >> 7) << 15);
}

// Each product is shifted on its own before the sum, so fog 255 turns a channel of 255 into 254.
// The sum cannot pass 255 and needs no saturation; alpha is left alone.
uint32_t applyFog(uint32_t rgba, uint8_t fog, const GSFogColor& fogColour) {
  const uint32_t inverse = 255u - fog;
  const auto mix = [&](uint32_t c, uint32_t fogChannel) { return ((c * fog) >> 8) + ((fogChannel * inverse) >> 8); };
  return packRgba(mix(channel(rgba, 0), fogColour.fcr), mix(channel(rgba, 1), fogColour.fcg),
                  mix(channel(rgba, 2), fogColour.fcb), channel(rgba, 3));
}

uint32_t blendColour(uint32_t source, uint32_t destination, uint8_t a, uint8_t b, uint8_t d, uint32_t factor) {
  const auto pick = [&](uint8_t selector, int index) -> int32_t {
    if (selector == 0) return channel(source, index);
    if (selector == 1) return channel(destination, index);
    return 0;
  };
  uint32_t result = source & 0xFF000000u;
  for (int index = 0; index < 3; ++index) {
    // The factor is made signed because the difference can be negative, and the shift then rounds
    // down: (0 - 1) * 64 >> 7 is -1, not 0. With A and C the source, B and D the destination, 200
    // over 100 at factor 64 gives 50 + 100 = 150.
    const int32_t value = (((pick(a, index) - pick(b, index)) * static_cast<int32_t>(factor)) >> 7) + pick(d, index);
    result |= static_cast<uint32_t>(std::clamp(value, 0, 255)) << (index * 8);
  }
  return result;
}

GSPixelBuffer makePixelBuffer(uint8_t* vram, uint32_t psm, uint32_t base, uint32_t width, GSPixelReader read,
                              GSPixelWriter write, bool allowDirect) {
  GSPixelBuffer buffer;
  buffer.vram = vram;
  buffer.psm = psm;
  buffer.base = base;
  buffer.width = width == 0 ? 1 : width;
  buffer.read = read;
  buffer.write = write;
  // Direct addressing counts in whole pages of 32 base units, so a base inside a page must use the
  // reader and writer.
  buffer.direct = allowDirect && isDirectPsm(psm) && (base & 31) == 0;
  return buffer;
}

// Works out once per row what direct access needs; other buffers get a default row. Base 64, width
// 10 and y 40 give page 2 + 1 * 10 = 12. Direct reads and writes ignore their y argument, so a row
// made for another y would silently address the wrong pixels.
GSBufferRow pixelBufferRow(const GSPixelBuffer& buffer, int32_t y) {
  GSBufferRow row;
  if (buffer.direct) {
    const uint32_t uy = static_cast<uint32_t>(y);
    row.offsets = buffer.psm == gs_psm::CT32 ? gsSwizzleRowCT32(0, uy) : gsSwizzleRowZ32(0, uy);
    row.page = (buffer.base >> 5) + (uy >> 5) * buffer.width;
  }
  return row;
}

uint32_t readBufferPixel(const GSPixelBuffer& buffer, const GSBufferRow& row, int32_t x, int32_t y) {
  if (buffer.direct) {
    uint32_t word;
    std::memcpy(&word, buffer.vram + directWordAddress(row, x) * 4u, 4);
    // The top byte of a Z24 word is not depth and would upset the comparison with a clamped 24-bit
    // value.
    return buffer.psm == gs_psm::Z24 ? (word & 0xFFFFFFu) : word;
  }
  if (buffer.marking != nullptr) {
    return buffer.marking->readPixelUnlocked(buffer.psm, buffer.base, buffer.width, static_cast<uint32_t>(x),
                                             static_cast<uint32_t>(y));
  }
  return buffer.read(buffer.vram, buffer.base, buffer.width, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

void writeBufferPixel(const GSPixelBuffer& buffer, const GSBufferRow& row, int32_t x, int32_t y, uint32_t value) {
  if (buffer.direct) {
    uint8_t* at = buffer.vram + directWordAddress(row, x) * 4u;
    // Merges with the old word so that the byte above a 24-bit depth survives the write.
    if (buffer.psm == gs_psm::Z24) {
      uint32_t old;
      std::memcpy(&old, at, 4);
      value = (old & 0xFF000000u) | (value & 0xFFFFFFu);
    }
    std::memcpy(at, &value, 4);
    return;
  }
  if (buffer.marking != nullptr) {
    buffer.marking->writePixelUnlocked(buffer.psm, buffer.base, buffer.width, static_cast<uint32_t>(x),
                                       static_cast<uint32_t>(y), value);
    return;
  }
  buffer.write(buffer.vram, buffer.base, buffer.width, static_cast<uint32_t>(x), static_cast<uint32_t>(y), value);
}

// Four two-bit selectors from bit 0 up, and FIX in bits 32 to 39. A low byte of 0x44 gives A 0, B
// 1, C 0, D 1: (Cs - Cd) * As + Cd.
GSAlphaFields decodeAlpha(uint64_t alpha) {
  return {static_cast<uint8_t>(alpha & 3), static_cast<uint8_t>((alpha >> 2) & 3),
          static_cast<uint8_t>((alpha >> 4) & 3), static_cast<uint8_t>((alpha >> 6) & 3),
          static_cast<uint8_t>(alpha >> 32)};
}

// Lists the same formats that destinationAlphaPasses tests; elsewhere the test would pass anyway,
// and a clear flag spares shadePixel the frame read.
bool destinationAlphaCase(const GSContext& context) {
  const uint8_t psm = context.frame.psm;
  return gs_test_field::date(context.test) != 0 && (psm == gs_psm::CT32 || psm == gs_psm::CT16 || psm == gs_psm::CT16S);
}

bool frameAlphaForced(const GSContext& context) { return (context.fba & 1) != 0 && context.frame.psm != gs_psm::CT24; }

// Settles per draw whatever does not vary by pixel. The result points into the backend's local
// memory and must not outlive it.
PixelPipelineState makePixelPipelineState(const GSDrawState& state, GSCpuBackend& backend) {
  const GSContext& context = state.context;
  PixelPipelineState pipeline;
  const uint32_t width = context.frame.fbw == 0 ? 1 : context.frame.fbw;
  pipeline.frame = makePixelBuffer(backend.localMemory(), context.frame.psm, context.frame.fbp * 32, width,
                                   gsPixelReaderFor(context.frame.psm), gsPixelWriterFor(context.frame.psm),
                                   context.frame.psm == gs_psm::CT32);
  // Depth has no width of its own and shares the frame's.
  pipeline.depth = makePixelBuffer(backend.localMemory(), context.zbuf.psm, context.zbuf.zbp * 32, width,
                                   gsPixelReaderFor(context.zbuf.psm), gsPixelWriterFor(context.zbuf.psm), true);
  pipeline.test = context.test;
  pipeline.framePsm = context.frame.psm;
  pipeline.frame16 = gsBitsPerPixel(context.frame.psm) == 16 ? 1 : 0;
  pipeline.frame24 = context.frame.psm == gs_psm::CT24 ? 1 : 0;
  pipeline.dateActive = destinationAlphaCase(context) ? 1 : 0;
  pipeline.fbaActive = frameAlphaForced(context) ? 1 : 0;
  pipeline.alphaPasses = gs_test_field::ate(context.test) == 0 || gs_test_field::atst(context.test) == 1 ? 1 : 0;
  pipeline.abe = state.prim.abe;
  pipeline.pabe = state.pabe;
  pipeline.fge = state.prim.fge;
  const GSAlphaFields alpha = decodeAlpha(context.alpha);
  pipeline.blendA = alpha.a;
  pipeline.blendB = alpha.b;
  pipeline.blendC = alpha.c;
  pipeline.blendD = alpha.d;
  pipeline.blendFix = alpha.fix;
  pipeline.fbmsk = context.frame.fbmsk;
  // With ZTE off the test becomes 1, always pass; depth may still be written, subject to ZMSK and
  // the alpha test.
  pipeline.ztst = gs_test_field::zte(context.test) != 0 ? gs_test_field::ztst(context.test) : 1;
  pipeline.depthMax = depthFormatMaximum(context.zbuf.psm);
  pipeline.zWrite = context.zbuf.zmsk == 0 ? 1 : 0;
  pipeline.fogColour = state.fogcol;
  return pipeline;
}

namespace {

uint32_t expandDestination(const PixelPipelineState& state, uint32_t raw) {
  if (state.frame16 != 0) {
    return expandColour16(raw);
  }
  if (state.frame24 != 0) {
    // A 24-bit frame stores no alpha, so Ad reads as 0x80, a blend factor of one.
    return (raw & 0xFFFFFFu) | 0x80000000u;
  }
  return raw;
}

uint32_t blendedSource(const PixelPipelineState& state, uint32_t source, uint32_t destination) {
  const uint8_t sourceAlpha = channel(source, 3);
  // PABE turns blending off for each pixel whose source alpha is below 0x80.
  if (state.abe == 0 || (state.pabe != 0 && (sourceAlpha & 0x80) == 0)) {
    return source;
  }
  const uint32_t factor = state.blendC == 0 ? sourceAlpha : state.blendC == 1 ? channel(destination, 3)
                                                                               : state.blendFix;
  return blendColour(source, destination, state.blendA, state.blendB, state.blendD, factor);
}

}  // namespace

void shadePixel(const PixelPipelineState& state, const GSBufferRow& frameRow, const GSBufferRow& depthRow,
                int32_t x, int32_t y, const PixelInput& input) {
  uint32_t source = state.fge != 0 ? applyFog(input.rgba, input.fog, state.fogColour) : input.rgba;
  const AlphaTestOutcome outcome =
      state.alphaPasses != 0 ? AlphaTestOutcome{1, 1, 1} : evaluateAlphaTest(state.test, channel(source, 3), state.framePsm);
  if (outcome.writeColour == 0 && outcome.writeAlpha == 0 && outcome.writeDepth == 0) {
    return;
  }
  const bool writesFrame = outcome.writeColour != 0 || outcome.writeAlpha != 0;
  const bool keepDestinationAlpha =
      outcome.writeColour != 0 && outcome.writeAlpha == 0 && state.framePsm == gs_psm::CT32;
  // Any later step that uses the destination must be covered here, otherwise it would work with
  // zero.
  const bool needsDestination =
      state.dateActive != 0 || (writesFrame && (state.fbmsk != 0 || state.abe != 0 || keepDestinationAlpha));
  uint32_t raw = 0;
  uint32_t destination = 0;
  if (needsDestination) {
    raw = readBufferPixel(state.frame, frameRow, x, y);
    destination = expandDestination(state, raw);
  }
  if (state.dateActive != 0 && !destinationAlphaPasses(state.test, state.framePsm, raw)) {
    return;
  }
  if (state.ztst == 0) {
    return;
  }
  // Clamped before the comparison, so the value tested is also the value stored.
  const uint32_t depth = std::min(input.depth, state.depthMax);
  if (state.ztst >= 2) {
    const uint32_t stored = readBufferPixel(state.depth, depthRow, x, y);
    const bool passes = state.ztst == 2 ? depth >= stored : depth > stored;
    if (!passes) {
      return;
    }
  }
  if (writesFrame) {
    uint32_t value = blendedSource(state, source, destination);
    // Set after blending but before the mask, so FBMSK can still protect the alpha bit.
    if (outcome.writeAlpha != 0 && state.fbaActive != 0) {
      value |= 0x80000000u;
    }
    // Set mask bits keep the destination. The mask applies to the expanded colour, before a 16-bit
    // frame is packed.
    if (state.fbmsk != 0) {
      value = (value & ~state.fbmsk) | (destination & state.fbmsk);
    }
    if (keepDestinationAlpha) {
      value = (value & 0x00FFFFFFu) | (destination & 0xFF000000u);
    }
    writeBufferPixel(state.frame, frameRow, x, y, state.frame16 != 0 ? packColour16(value) : value);
  }
  // Stands apart from the frame write because a failed alpha test may allow depth alone.
  if (outcome.writeDepth != 0 && state.zWrite != 0) {
    writeBufferPixel(state.depth, depthRow, x, y, depth);
  }
}
