#pragma once
// The pending batch: the vertices and passes of translated primitives, kept
// until a flush records them into a command buffer.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gs/gs_records.h"
#include "gs/vulkan/draw_push_constants.h"
#include "gs/vulkan/gs_memory_geometry.h"
#include "gs/vulkan/pipeline_key.h"
#include "gs/vulkan/texture_cache.h"

// The vertex input of gsDrawVert.
struct DrawVertex {
  float x = 0.0f;  // GS frame pixels after the XY offset
  float y = 0.0f;
  float z = 0.0f;         // 0..1, larger is nearer
  uint32_t color = 0;     // R | G << 8 | B << 16 | A << 24
  float s = 0.0f;         // S, or U / 16
  float t = 0.0f;         // T, or V / 16
  float q = 1.0f;
  float fog = 0.0f;       // FOG / 255
};
static_assert(sizeof(DrawVertex) == 32);

inline constexpr uint32_t kNoIndex = ~0u;
// A batch is flushed when it reaches either limit.
inline constexpr uint32_t kMaxBatchVertices = 0x40000;
inline constexpr uint32_t kMaxBatchRecords = 8192;

// Depth-guide roles of a pass.
namespace guide_role {
inline constexpr uint8_t Owner = 1;
inline constexpr uint8_t Reset = 2;
inline constexpr uint8_t Start = 4;
inline constexpr uint8_t MaskEntry = 8;
}  // namespace guide_role

struct DrawRecord {
  uint32_t firstVertex = 0;
  uint32_t vertexCount = 0;
  uint32_t page = 0;  // FBP & 0x1FF
  uint32_t fbw = 1;
  uint8_t psm = 0;
  uint32_t depthPage = 0;
  uint32_t targetWidth = 64;  // clamped FBW x 64
  uint32_t targetHeight = 512;
  int32_t scissorX = 0;
  int32_t scissorY = 0;
  int32_t scissorWidth = 0;
  int32_t scissorHeight = 0;
  PipelineState pipeline;
  DrawPushConstants push;
  uint8_t textured = 0;
  uint8_t textureIsTarget = 0;
  uint8_t needsTargetCopy = 0;
  uint32_t rows = 0;  // bottom row + 1 of everything drawn
  uint32_t textureTargetPage = 0;
  uint32_t textureTargetFbw = 0;
  uint8_t textureTargetPsm = 0;
  // The texture's identity in the CPU texture cache and by content.
  uint64_t textureId1 = 0;
  uint64_t textureId2 = 0;
  uint64_t textureHashLo = 0;
  uint64_t textureHashHi = 0;
  uint64_t texturePackGeneration = 0;
  uint8_t textureIdentityValid = 0;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  uint64_t clamp = 0;  // the CLAMP register the texture wraps by
  uint32_t uploadIndex = kNoIndex;
  uint32_t textureEntry = kNoIndex;
  uint64_t textureUseStamp = 0;
  uint64_t storedSequence = 0;  // the target's contentSequence after this record
  uint8_t samplerIndex = 0;
  uint8_t depthGuideRole = 0;
};

struct PendingBatch {
  std::vector<DrawVertex> vertices;
  std::vector<DrawRecord> records;
  PageSet drawPages;     // pages pending records write
  PageSet sampledPages;  // pages of render targets pending records sample
  std::array<uint64_t, 512> pageGeneration{};  // batchGeneration of each page's last new record
  TextureUploads uploads;
  uint32_t distinctTextures = 0;  // texture entries the batch uses
};

// What translation knows about the primitive a pass belongs to.
struct DrawPassSource {
  const DrawRecord* recordTemplate = nullptr;
  const GSDrawState* state = nullptr;
  std::span<const DrawVertex> vertices;
  uint8_t depthTestMode = 1;  // 0 NEVER, 1 ALWAYS, 2 GEQUAL, 3 GREATER
  bool sourceAlphaMayExceed128 = false;
  bool quad = false;                 // a sprite or a paired quad
  bool coversThreeQuarters = false;  // of the target's width and (up to 448) rows
  bool readsOwnTarget = false;
};

// One pass: its alpha test and what it leaves unwritten.
struct DrawPassMasks {
  uint8_t alphaTestOp = 1;
  bool alphaTestEnabled = false;
  bool colorWritesOff = false;
  bool alphaWritesOff = false;
  bool depthWritesOff = false;
};

// The passes emitted for one primitive.
struct EmittedPasses {
  uint32_t count = 0;
  uint32_t recordIndex[2] = {kNoIndex, kNoIndex};
  bool needsTargetCopy = false;
};

// The depth-guide role of a pass from what it draws.
struct GuideRoleInputs {
  bool textured = false;
  bool samplesTarget = false;
  bool blended = false;
  bool alphaTestCanReject = false;
  uint32_t colorWriteMask = 0;
  bool depthTest = false;
  bool depthWrite = false;
  uint8_t depthCompare = 0;
  bool coversThreeQuarters = false;
  bool quad = false;
  uint32_t vertexCount = 0;
};
uint8_t depthGuideRoleOf(const GuideRoleInputs& inputs);

// Whether a pass may be drawn by the same call as the record before it.
bool passesMerge(const DrawRecord& last, const DrawRecord& next);
