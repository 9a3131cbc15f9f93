#pragma once
// Texture reads of the rasteriser: from the decoded RGBA8 image of the texture
// cache, or texel by texel from local memory when there is no decoded image.

#include <cstdint>

#include "gs/gs_fields.h"
#include "gs/gs_records.h"

class GSCpuBackend;

struct DecodedTextureView {
  uint8_t bilinear = 0;
  uint8_t repeatPow2 = 0;
  const uint32_t* texels = nullptr;
  int32_t heightMask = 0;
  int32_t width = 1;
  int32_t widthMask = 0;
  uint8_t wrapS = 0;
  uint16_t minU = 0;
  uint16_t maxU = 0;
  int32_t height = 1;
  uint8_t wrapT = 0;
  uint16_t minV = 0;
  uint16_t maxV = 0;
};

// The CLAMP register's fields.
DecodedTextureView makeDecodedTextureView(const GSDrawState& state, const uint32_t* texels);

int32_t wrapTexCoord(int32_t coordinate, int32_t size, uint32_t mode, uint16_t minimum, uint16_t maximum);
// The column and row a texel coordinate reads from the decoded image: wrapped,
// and kept inside the image.
int32_t decodedColumn(const DecodedTextureView& view, int32_t x);
int32_t decodedRow(const DecodedTextureView& view, int32_t y);
// The decoded texel at integer (x, y), wrapped and kept inside the image.
uint32_t decodedTexelAt(const DecodedTextureView& view, int32_t x, int32_t y);
// Four texels weighted by 8-bit fractions; the weights always sum to 256.
uint32_t bilinearWeighted(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu, uint32_t fv);
uint32_t sampleDecodedTexture(const DecodedTextureView& view, float u, float v);
uint32_t fetchTexelScalar(const DecodedTextureView& view, float u, float v);
uint8_t bilerpChannel(uint8_t c00, uint8_t c10, uint8_t c01, uint8_t c11, float fx, float fy);
uint32_t fetchTexel(GSCpuBackend& backend, const GSDrawState& state, int32_t x, int32_t y);
uint32_t sampleTextureDirect(GSCpuBackend& backend, const GSDrawState& state, float s, float t, float q, uint16_t u,
                             uint16_t v);
