#pragma once
// The per-sprite record the two sprite row kernels read.

#include <cstdint>

#include "gs/gs_records.h"
#include "gs/raster/pixel_pipeline.h"
#include "gs/raster/texture_sampling.h"

class GSCpuBackend;

enum class SpriteTexelSource : uint8_t { DecodedPoint, DecodedBilinear, Direct32, Direct16, FrameFeedback, General };

struct SpriteSetup {
  GSCpuBackend* backend = nullptr;
  const GSDrawState* drawState = nullptr;
  uint8_t* vram = nullptr;
  int32_t x0c = 0, x1c = 0, y0c = 0, y1c = 0;
  int32_t rows = 0;
  int64_t pixels = 0;
  PixelPipelineState pipeline;  // frame, depth, tests, blending and masks
  uint32_t depth = 0;
  uint8_t colR = 0, colG = 0, colB = 0, colA = 0;
  int32_t fog = 255, fogInv = 0;
  uint8_t fst = 0;

  SpriteTexelSource source = SpriteTexelSource::General;
  DecodedTextureView view;  // decoded texels and the wrap fields
  uint8_t texPsm = 0;
  uint32_t tbp0 = 0;
  uint32_t tbw = 1;
  uint8_t liveTexels = 0;  // the texture is the frame itself: no page copy
  float uFirst = 0, dudx = 0, vTop = 0, yTop = 0, dvdy = 0;
  uint8_t unitStepU = 0;
  int32_t uInt0 = 0;

  uint32_t flatPacked = 0;
  uint8_t flatFast = 0;
  uint8_t flatDepthWrite = 0;
};

// One pixel with the sprite's depth through fog, tests, blending and masks.
void spriteWritePixel(const SpriteSetup& setup, int32_t x, int32_t y, const GSBufferRow& frameRow,
                      const GSBufferRow& depthRow, uint32_t rgba);
void spriteTexturedRows(const SpriteSetup& setup, int32_t firstRow, int32_t lastRow);
void spriteFlatRows(const SpriteSetup& setup, int32_t firstRow, int32_t lastRow);
