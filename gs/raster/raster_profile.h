/*
 * Gathers the rasteriser's times and tallies in one shared object. Its fields are separate
 * atomics, so threads can add without a lock, but fields read one after another need not belong to
 * the same moment.
 */
#pragma once

#include <atomic>
#include <cstdint>

// Process-wide counters of the rasteriser, added to only while profiling is
// on (gsCpuProfilingEnabled); the host loop's report exchanges each with 0.
struct GSRasterProfileCounters {
  // Values index triangleFailures. TriangleFailureCount must stay last, since it sizes that array:
  // a new reason goes before it.
  enum TriangleFailure : uint32_t {
    FailAlphaTest,
    FailDepthAlways,
    FailDate,
    FailFog,
    FailPabe,
    FailFba,
    FailFbmsk,
    FailNotFrame32,
    FailNotDepth32,
    FailDepthMasked,
    FailNoTexture,
    FailTextureIsFrame,
    FailBlend,
    FailGouraud,
    FailSizeSmall,
    FailSizeMedium,
    FailSizeLarge,
    TriangleFailureCount
  };

  // Time and count are added in two steps, so a reader may see one without the other.
  std::atomic<uint64_t> triangleMicros{0};
  std::atomic<uint64_t> triangles{0};
  std::atomic<uint64_t> trianglePixels{0};
  std::atomic<uint64_t> triangleParallelRuns{0};
  std::atomic<uint64_t> triangleFastMicros{0};
  std::atomic<uint64_t> triangleFastCount{0};
  std::atomic<uint64_t> triangleSlowMicros{0};
  std::atomic<uint64_t> triangleSlowCount{0};
  std::atomic<uint64_t> triangleFailures[TriangleFailureCount] = {};

  std::atomic<uint64_t> spriteMicros{0};
  std::atomic<uint64_t> sprites{0};
  std::atomic<uint64_t> spriteParallelRuns{0};
  std::atomic<uint64_t> spritePixels{0};
  std::atomic<uint64_t> spriteCopies{0};
  std::atomic<uint64_t> spriteDirect32{0};
  std::atomic<uint64_t> spriteDirect16{0};
  std::atomic<uint64_t> spriteFeedback{0};
  std::atomic<uint64_t> spriteUntextured{0};
};

GSRasterProfileCounters& gsRasterProfileCounters();
