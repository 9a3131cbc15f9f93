#include <algorithm>
#include <cmath>
#include <cstring>

#include "gs/gs_cpu_backend.h"
#include "gs/raster/raster_numbers.h"
#include "gs/raster/sprite_setup.h"

void spriteWritePixel(const SpriteSetup& setup, int32_t x, int32_t y, const GSBufferRow& frameRow,
                      const GSBufferRow& depthRow, uint32_t rgba) {
  PixelInput input;
  input.rgba = rgba;
  input.fog = static_cast<uint8_t>(setup.fog);
  input.depth = setup.depth;
  shadePixel(setup.pipeline, frameRow, depthRow, x, y, input);
}

void spriteFlatRows(const SpriteSetup& setup, int32_t firstRow, int32_t lastRow) {
  const PixelPipelineState& pipeline = setup.pipeline;
  const uint32_t colour = uint32_t{setup.colR} | (uint32_t{setup.colG} << 8) | (uint32_t{setup.colB} << 16) |
                          (uint32_t{setup.colA} << 24);
  for (int32_t y = firstRow; y <= lastRow; ++y) {
    const GSBufferRow frameRow = pixelBufferRow(pipeline.frame, y);
    const GSBufferRow depthRow = pixelBufferRow(pipeline.depth, y);
    if (setup.flatFast == 0) {
      for (int32_t x = setup.x0c; x <= setup.x1c; ++x) {
        spriteWritePixel(setup, x, y, frameRow, depthRow, colour);
      }
      continue;
    }
    // Nothing here depends on the destination: store the one word everywhere.
    for (int32_t x = setup.x0c; x <= setup.x1c; ++x) {
      std::memcpy(setup.vram + directWordAddress(frameRow, x) * 4u, &setup.flatPacked, 4);
      if (setup.flatDepthWrite != 0) {
        writeBufferPixel(pipeline.depth, depthRow, x, y, setup.depth);
      }
    }
  }
}

namespace {

int32_t wrapColumn(const SpriteSetup& s, int32_t c) {
  return wrapTexCoord(c, s.view.width, s.view.wrapS, s.view.minU, s.view.maxU);
}

int32_t wrapRow(const SpriteSetup& s, int32_t c) {
  return wrapTexCoord(c, s.view.height, s.view.wrapT, s.view.minV, s.view.maxV);
}

uint32_t texaColour24(const SpriteSetup& s, uint32_t raw) {
  return expandTexaAlpha(s.drawState->texa, gs_psm::CT24, raw & 0x00FFFFFFu);
}

uint32_t directTexel(const SpriteSetup& s, int32_t column, int32_t row) {
  const auto x = static_cast<uint32_t>(wrapColumn(s, column));
  const auto y = static_cast<uint32_t>(wrapRow(s, row));
  if (s.source == SpriteTexelSource::Direct16) {
    const uint32_t raw = s.liveTexels != 0 ? gsReadPixel(s.vram, s.texPsm, s.tbp0, s.tbw, x, y)
                                           : gsReadPixelCached(&s.backend->pageCache(), s.vram, s.texPsm, s.tbp0,
                                                               s.tbw, x, y);
    return expandTexaAlpha(s.drawState->texa, gs_psm::CT16, expandColour16(raw));
  }
  const uint32_t raw = gsReadPixel(s.vram, s.texPsm, s.tbp0, s.tbw, x, y);
  return s.texPsm == gs_psm::CT24 ? texaColour24(s, raw) : raw;
}

uint32_t feedbackBilinear(const SpriteSetup& s, float u, float v) {
  const float up = u - 0.5f;
  const float vp = v - 0.5f;
  const float u0 = std::floor(up);
  const float v0 = std::floor(vp);
  const int32_t tu = texelCoordinate(u0);
  const int32_t tv = texelCoordinate(v0);
  const uint32_t fu = std::min(static_cast<uint32_t>((up - u0) * 256.0f), 255u);
  const uint32_t fv = std::min(static_cast<uint32_t>((vp - v0) * 256.0f), 255u);
  const auto texel = [&](int32_t column, int32_t row) { return directTexel(s, column, row); };
  return bilinearWeighted(texel(tu, tv), texel(tu + 1, tv), texel(tu, tv + 1), texel(tu + 1, tv + 1), fu, fv);
}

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

uint32_t spriteTexel(const SpriteSetup& s, int32_t x, float u, float v) {
  switch (s.source) {
    case SpriteTexelSource::DecodedPoint: {
      const int32_t column = s.unitStepU != 0 ? s.uInt0 + (x - s.x0c) : texelCoordinate(std::floor(u));
      return decodedTexelAt(s.view, column, texelCoordinate(std::floor(v)));
    }
    case SpriteTexelSource::DecodedBilinear: return sampleDecodedTexture(s.view, u, v);
    case SpriteTexelSource::Direct32: {
      const int32_t column = s.unitStepU != 0 ? s.uInt0 + (x - s.x0c) : texelCoordinate(std::floor(u));
      return directTexel(s, column, texelCoordinate(std::floor(v)));
    }
    case SpriteTexelSource::Direct16:
      return directTexel(s, texelCoordinate(std::floor(u)), texelCoordinate(std::floor(v)));
    case SpriteTexelSource::FrameFeedback: return feedbackBilinear(s, u, v);
    case SpriteTexelSource::General: break;
  }
  return generalTexel(s, u, v);
}

}  // namespace

void spriteTexturedRows(const SpriteSetup& setup, int32_t firstRow, int32_t lastRow) {
  const PixelPipelineState& pipeline = setup.pipeline;
  const GSTex0& tex0 = setup.drawState->context.tex0;
  const uint32_t colour = uint32_t{setup.colR} | (uint32_t{setup.colG} << 8) | (uint32_t{setup.colB} << 16) |
                          (uint32_t{setup.colA} << 24);
  for (int32_t y = firstRow; y <= lastRow; ++y) {
    const GSBufferRow frameRow = pixelBufferRow(pipeline.frame, y);
    const GSBufferRow depthRow = pixelBufferRow(pipeline.depth, y);
    const float rowOffset = setup.fst != 0 ? std::max(static_cast<float>(y) - setup.yTop, 0.0f)
                                           : static_cast<float>(y) + 0.5f - setup.yTop;
    const float v = std::fma(setup.dvdy, rowOffset, setup.vTop);
    float u = setup.uFirst;
    for (int32_t x = setup.x0c; x <= setup.x1c; ++x, u += setup.dudx) {
      const uint32_t texel = spriteTexel(setup, x, u, v);
      spriteWritePixel(setup, x, y, frameRow, depthRow, applyTextureFunction(tex0, colour, texel));
    }
  }
}
