#pragma once
// The per-pixel rules every rasteriser path shares: texture function, alpha
// and destination-alpha tests, fog, blending, masks and the buffer access of
// one frame or depth pixel.

#include <cstdint>

#include "gs/gs_local_memory.h"
#include "gs/gs_records.h"
#include "gs/raster/expand_texa_alpha.h"

class GSCpuBackend;

struct AlphaTestOutcome {
  uint8_t writeColour = 1;
  uint8_t writeAlpha = 1;
  uint8_t writeDepth = 1;
};

uint32_t applyTextureFunction(const GSTex0& tex0, uint8_t rf, uint8_t gf, uint8_t bf, uint8_t af, uint8_t rt,
                              uint8_t gt, uint8_t bt, uint8_t at);
inline uint32_t applyTextureFunction(const GSTex0& tex0, uint32_t colour, uint32_t texel) {
  return applyTextureFunction(tex0, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour >> 24,
                              texel & 0xFF, (texel >> 8) & 0xFF, (texel >> 16) & 0xFF, texel >> 24);
}
bool compareAlpha(uint32_t atst, uint8_t aref, uint8_t alpha);
AlphaTestOutcome evaluateAlphaTest(uint64_t test, uint8_t alpha, uint8_t framePsm);
bool destinationAlphaPasses(uint64_t test, uint8_t framePsm, uint32_t rawDestination);
uint32_t gsBitsPerPixel(uint32_t psm);
// The largest depth a depth format holds; a deeper value is clamped to it
// before the test and the store, so a far surface never wraps to near.
uint32_t depthFormatMaximum(uint32_t zbufPsm);

uint32_t expandColour16(uint32_t raw);
uint32_t packColour16(uint32_t rgba);
// ((C * F) >> 8) + ((FOGCOL * (255 - F)) >> 8) on R, G and B; alpha unchanged.
uint32_t applyFog(uint32_t rgba, uint8_t fog, const GSFogColor& fogColour);
// ((A - B) * C >> 7) + D on R, G and B, clamped; selectors 0 Cs, 1 Cd, else 0.
uint32_t blendColour(uint32_t source, uint32_t destination, uint8_t a, uint8_t b, uint8_t d, uint32_t factor);

namespace gs_test_field {
inline uint32_t ate(uint64_t t) { return t & 1; }
inline uint32_t atst(uint64_t t) { return (t >> 1) & 7; }
inline uint8_t aref(uint64_t t) { return static_cast<uint8_t>(t >> 4); }
inline uint32_t afail(uint64_t t) { return (t >> 12) & 3; }
inline uint32_t date(uint64_t t) { return (t >> 14) & 1; }
inline uint32_t datm(uint64_t t) { return (t >> 15) & 1; }
inline uint32_t zte(uint64_t t) { return (t >> 16) & 1; }
inline uint32_t ztst(uint64_t t) { return (t >> 17) & 3; }
}  // namespace gs_test_field

// A frame or depth buffer; PSMCT32, PSMZ32 and PSMZ24 are addressed through
// swizzle rows, other formats through the per-format functions. With a marking
// backend every write goes through its writePixelUnlocked.
struct GSPixelBuffer {
  uint8_t* vram = nullptr;
  uint32_t psm = 0;
  uint32_t base = 0;
  uint32_t width = 1;
  GSPixelReader read = nullptr;
  GSPixelWriter write = nullptr;
  bool direct = false;
  GSCpuBackend* marking = nullptr;
};

struct GSBufferRow {
  const uint16_t* offsets = nullptr;
  uint32_t page = 0;
};

GSPixelBuffer makePixelBuffer(uint8_t* vram, uint32_t psm, uint32_t base, uint32_t width, GSPixelReader read,
                              GSPixelWriter write, bool allowDirect);
GSBufferRow pixelBufferRow(const GSPixelBuffer& buffer, int32_t y);
uint32_t readBufferPixel(const GSPixelBuffer& buffer, const GSBufferRow& row, int32_t x, int32_t y);
void writeBufferPixel(const GSPixelBuffer& buffer, const GSBufferRow& row, int32_t x, int32_t y, uint32_t value);

inline uint32_t directWordAddress(const GSBufferRow& row, int32_t x) {
  return ((row.page + (static_cast<uint32_t>(x) >> 6)) * 2048u + row.offsets[x & 63]) & 0xFFFFFu;
}

// The ALPHA register's selectors and FIX.
struct GSAlphaFields {
  uint8_t a = 0;
  uint8_t b = 0;
  uint8_t c = 0;
  uint8_t d = 0;
  uint8_t fix = 0;
};
GSAlphaFields decodeAlpha(uint64_t alpha);
// DATE on a frame format that has a destination alpha bit to test.
bool destinationAlphaCase(const GSContext& context);
// FBA forces alpha bit 7 on every frame format but PSMCT24.
bool frameAlphaForced(const GSContext& context);

// Everything of a primitive the pipeline reads, resolved once.
struct PixelPipelineState {
  GSPixelBuffer frame;
  GSPixelBuffer depth;
  uint64_t test = 0;
  uint8_t framePsm = 0;
  uint8_t frame16 = 0;
  uint8_t frame24 = 0;
  uint8_t dateActive = 0;
  uint8_t fbaActive = 0;
  uint8_t alphaPasses = 1;
  uint8_t abe = 0;
  uint8_t pabe = 0;
  uint8_t fge = 0;
  uint8_t blendA = 0;
  uint8_t blendB = 0;
  uint8_t blendC = 0;
  uint8_t blendD = 0;
  uint8_t blendFix = 0;
  uint32_t fbmsk = 0;
  uint32_t ztst = 1;
  uint32_t depthMax = 0xFFFFFFFFu;
  uint8_t zWrite = 0;
  GSFogColor fogColour;
};

PixelPipelineState makePixelPipelineState(const GSDrawState& state, GSCpuBackend& backend);

struct PixelInput {
  uint32_t rgba = 0;  // after the texture function
  uint8_t fog = 255;
  uint32_t depth = 0;
};

// Fog, alpha test, destination alpha, depth test, blending, masks and writes.
void shadePixel(const PixelPipelineState& state, const GSBufferRow& frameRow, const GSBufferRow& depthRow,
                int32_t x, int32_t y, const PixelInput& input);
