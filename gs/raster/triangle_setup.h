#pragma once
// The per-triangle record the row kernels read, and the kernels themselves.

#include <cstdint>

#include "gs/gs_records.h"
#include "gs/raster/pixel_pipeline.h"
#include "gs/raster/texture_sampling.h"

class GSCpuBackend;

struct TriangleSetup {
  int32_t x0 = 0;
  int32_t x1 = 0;
  int32_t y0 = 0;
  float edge0 = 0, edge1 = 0, edge2 = 0;
  float edge0Dx = 0, edge0Dy = 0, edge0InvDx = 0;
  float edge1Dx = 0, edge1Dy = 0, edge1InvDx = 0;
  float edge2Dx = 0, edge2Dy = 0, edge2InvDx = 0;
  uint8_t edge0Inclusive = 0, edge1Inclusive = 0, edge2Inclusive = 0;
  double z = 0, zDx = 0, zDy = 0;
  float r = 0, rDx = 0, rDy = 0, g = 0, gDx = 0, gDy = 0, b = 0, bDx = 0, bDy = 0, a = 0, aDx = 0, aDy = 0;
  float u = 0, uDx = 0, uDy = 0, v = 0, vDx = 0, vDy = 0;
  float s = 0, sDx = 0, sDy = 0, t = 0, tDx = 0, tDy = 0, q = 1, qDx = 0, qDy = 0;
  float fog = 0, fogDx = 0, fogDy = 0;
  uint8_t* vram = nullptr;
  const uint32_t* texels = nullptr;
  GSTex0 tex0;
  uint32_t frameBase = 0;
  uint32_t frameWidth = 1;
  uint32_t zBase = 0;
  uint32_t frameMask = 0;
  uint32_t depthTest = 1;
  uint32_t alphaTest = 1;
  int32_t texWidth = 1, texHeight = 1;
  int32_t texWidthLog2 = 0;
  int32_t texMaskU = 0, texMaskV = 0;
  uint16_t minU = 0, maxU = 0, minV = 0, maxV = 0;
  uint8_t wrapS = 0, wrapT = 0;
  uint8_t alphaRef = 0, alphaFail = 0;
  uint8_t blendA = 0, blendB = 0, blendC = 0, blendD = 0, blendFix = 0;
  uint8_t flatR = 0, flatG = 0, flatB = 0, flatA = 0;
  uint32_t fogColorR = 0, fogColorG = 0, fogColorB = 0;
  uint32_t flatFog = 0;
  uint8_t z24 = 0;
  uint8_t zWrite = 0;
  uint8_t textured = 0;
  uint8_t uvPrecomputed = 0;
  uint8_t gouraud = 0;
  uint8_t textureOnlyColour = 0;
  uint8_t modulate = 0;
  uint8_t useTextureAlpha = 0;
  uint8_t repeatPow2 = 0;
  uint8_t simpleWrap = 0;
  uint8_t clampS = 0, clampT = 0;
  uint8_t bilinear = 0;
  uint8_t constFog = 0;
  uint8_t blendNormal = 0;
  uint8_t fbaActive = 0;
};

// What the generic kernel needs beyond the planes: the whole pixel pipeline
// for any frame and depth format, and a texture read from local memory.
struct GenericTriangleState {
  TriangleSetup setup;
  PixelPipelineState pipeline;
  DecodedTextureView view;
  GSCpuBackend* backend = nullptr;
  const GSDrawState* drawState = nullptr;
  uint8_t fst = 0;
  uint8_t fge = 0;
  uint8_t earlyDepthTest = 0;  // no destination alpha test and ZTST GEQUAL or GREATER
};

// Narrows [left, right] of one row to the columns where the edge passes.
void clipSpanToEdge(int32_t& right, int32_t& left, int32_t x0, float value, float dEdx, float inverseDx,
                    uint8_t inclusive);

void triangleGenericRows(const GenericTriangleState& state, int32_t firstRow, int32_t lastRow);

using TriangleRowKernel = void (*)(const TriangleSetup& setup, int32_t firstRow, int32_t lastRow);
// Indexed by 8 * alpha test can fail + 4 * fog + 2 * blend + general depth and mask path.
TriangleRowKernel triangleScalarKernel(uint32_t key);
TriangleRowKernel triangleAvx2Kernel(uint32_t key);

// What drawTriangle decided for one triangle before any row is drawn.
struct TrianglePlan {
  GenericTriangleState generic;
  int32_t width = 0;
  int32_t height = 0;
  int64_t pixels = 0;  // about those the triangle covers
  uint32_t key = 0;
  bool fastPath = false;
  bool parallel = false;
  bool blending = false;
};
