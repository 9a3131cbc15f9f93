#pragma once
// What a fully translated draw leaves for the primitives after it: while the
// state, the batch and GS memory stay as they were, a primitive only appends
// its vertices to the passes this setup made. And the triangle held back in
// the hope that the next one completes it to a quad.

#include <cstdint>

#include "gs/gs_records.h"
#include "gs/vulkan/alpha_test_passes.h"
#include "gs/vulkan/draw_record.h"
#include "gs/vulkan/draw_vertices.h"

struct RenderTarget;

struct CachedDrawSetup {
  uint8_t valid = 0;
  uint8_t sprite = 0;        // 6 vertices per primitive, else 3
  uint8_t tracksTarget = 0;  // the draw writes its target
  uint8_t twoPass = 0;
  uint8_t repeatable = 0;  // a triangle list may extend both passes
  DrawRecord passes[2];
  // Later primitives reuse the passes only with vertex alpha inside the window.
  uint8_t blendWindow = 0;
  uint8_t alphaTestWindow = 0;
  AlphaRange window{0, 255};
  // What decides the target's maxAlpha as primitives are appended.
  uint8_t alphaWritten = 0;
  uint8_t fba = 0;
  uint8_t textured = 0;
  uint8_t tcc = 0;
  uint8_t tfx = 0;
  uint8_t textureMaxAlpha = 0;
  // A decoded texture checked for GPU-drawn data only inside textureRect.
  uint8_t textureWindow = 0;
  GSRect textureRect;
  // The texture's pages, which the target must not grow over.
  uint8_t texturePagesKnown = 0;
  uint32_t textureFirstPage = 0;
  uint32_t textureEndPage = 0;
  uint64_t batchGeneration = 0;
  uint64_t memoryGeneration = 0;
  RenderTarget* target = nullptr;
  uint32_t frameWidth = 0;
  uint32_t frameHeight = 0;
  VertexFrame vertexFrame;
  GSDrawState state;
};

struct PendingTriangle {
  uint8_t held = 0;
  GSPrimitive primitive;
  RightTriangle bounds;
};

// Whether two states draw alike for batching: the fields a draw reads, the
// texture's only when texturing is on.
bool drawStateMatches(const GSDrawState& a, const GSDrawState& b);
