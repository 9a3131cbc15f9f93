#pragma once
// The per-sprite record the two sprite row kernels read, and the kernels.

#include <cstdint>

#include "gs/gs_records.h"
#include "gs/raster/pixel_pipeline.h"
#include "gs/raster/texture_sampling.h"

class GSCpuBackend;
struct GSSpritePageCache;

enum class SpriteTexelSource : uint8_t { DecodedPoint, DecodedBilinear, Direct32, Direct16, FrameFeedback, General };

struct SpriteSetup {
  GSCpuBackend* backend = nullptr;
  const GSDrawState* drawState = nullptr;
  uint8_t* vram = nullptr;
  int32_t x0c = 0, x1c = 0, y0c = 0, y1c = 0;
  int32_t rows = 0;
  int64_t pixels = 0;
  PixelPipelineState pipeline;  // frame, depth, tests, blending and masks
  // The frame through 32-bit swizzle rows, for the fast shapes (frameFast32).
  GSPixelBuffer frameWords;
  uint8_t frameFast32 = 0;
  uint8_t z32or24 = 0;
  uint8_t blendNormal = 0;  // Cd + (Cs - Cd) * factor
  uint32_t depth = 0;
  uint8_t colR = 0, colG = 0, colB = 0, colA = 0;
  uint32_t colour = 0;  // the vertex colour packed as RGBA8
  int32_t fog = 255, fogInv = 0;
  uint8_t fst = 0;

  SpriteTexelSource source = SpriteTexelSource::General;
  DecodedTextureView view;  // decoded texels and the wrap fields
  uint8_t texPsm = 0;
  uint8_t texIsZ32 = 0;
  uint32_t tbp0 = 0;
  uint32_t tbw = 1;
  uint8_t liveTexels = 0;  // the texture is the frame itself: no page copy
  float uFirst = 0, dudx = 0, vTop = 0, yTop = 0, dvdy = 0;
  uint8_t unitStepU = 0;
  int32_t uInt0 = 0;
  // Frame-feedback groups may read their texels as two 8-texel runs per
  // texel row, with one weight set for all lanes.
  uint8_t feedbackRuns = 0;
  // Direct32 pages come from these copies; when prefetched, every page the
  // sprite reads was copied before the rows started and the rows only read.
  GSSpritePageCache* pageCache = nullptr;
  uint8_t prefetched = 0;
  uint8_t texIdentity = 0;  // the texture function leaves the texel as it is
  uint8_t rgbIdentity = 0;  // ... or at least its RGB
  uint8_t simple = 0;       // single pixels take the short write
  uint8_t pureCopy = 0;     // ... which stores the texel as it is
  uint8_t vectorPath = 0;   // rows may go in groups of 8

  uint8_t flatR = 0, flatG = 0, flatB = 0;  // after fog
  uint8_t flatA = 0;                        // with FBA's bit when the alpha is written
  uint32_t flatPacked = 0;
  uint8_t flatBlendAlpha = 0;  // FIX, or the vertex alpha before FBA
  AlphaTestOutcome flatWrite;
  uint32_t keepMask = 0;  // destination bits kept: FBMSK and what the alpha test keeps
  uint8_t flatDepthWrite = 0;
  uint8_t flatFast = 0;       // no read-modify-write conditions
  uint8_t flatBlendFast = 0;  // ... but a normal blend by a constant factor
  uint8_t flatVector = 0;     // rows may go in groups of 8
};

// What drawSprite decided for one sprite before any row is drawn.
struct SpritePlan {
  SpriteSetup setup;
  bool textured = false;
  bool parallel = false;
};

// How the columns x0..x1 of a row are drawn: the lead up to fullFirst one by
// one or as one masked group, full 8-aligned groups up to fullEnd, then the
// tail one by one or as one masked group. Masked ends need 4 columns in the
// row and 3 in the end, single ends 8 columns in the row; shorter rows go
// one by one.
struct SpriteRowPieces {
  int32_t fullFirst = 0;
  int32_t fullEnd = 0;
  bool leadMasked = false;
  bool tailMasked = false;
};
SpriteRowPieces spriteRowPieces(int32_t x0, int32_t x1, bool maskedEnds);

// One pixel with the sprite's depth through fog, tests, blending and masks.
void spriteWritePixel(const SpriteSetup& setup, int32_t x, int32_t y, const GSBufferRow& frameRow,
                      const GSBufferRow& depthRow, uint32_t rgba);
void spriteTexturedRows(const SpriteSetup& setup, int32_t firstRow, int32_t lastRow);
void spriteFlatRows(const SpriteSetup& setup, int32_t firstRow, int32_t lastRow);
