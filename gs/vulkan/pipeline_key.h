#pragma once
// The fixed-function state of one draw pass and the 64-bit key that names
// its pipeline. Pipelines are built from the key alone, so a key read back
// gives the same pipeline.

#include <volk.h>

#include <cstdint>

using PipelineKey = uint64_t;

struct PipelineState {
  uint32_t colorWriteMask = 0xF;  // bit 0 R, 1 G, 2 B, 3 A
  uint8_t blendEnable = 0;
  uint8_t sourceFactor = VK_BLEND_FACTOR_ONE;
  uint8_t destinationFactor = VK_BLEND_FACTOR_ZERO;
  uint8_t blendOp = VK_BLEND_OP_ADD;
  uint8_t depthTest = 0;
  uint8_t depthWrite = 0;
  uint8_t depthCompare = VK_COMPARE_OP_ALWAYS;
  uint8_t lines = 0;
  uint8_t sampleIndex = 0;  // 0, 1, 2 for 1, 2, 4 samples

  bool operator==(const PipelineState&) const = default;
};

inline PipelineKey pipelineKeyOf(const PipelineState& state) {
  return PipelineKey{state.colorWriteMask & 0xFu} | PipelineKey{state.blendEnable & 1u} << 4 |
         PipelineKey{state.sourceFactor} << 8 | PipelineKey{state.destinationFactor} << 16 |
         PipelineKey{state.blendOp} << 24 | PipelineKey{state.depthTest & 1u} << 32 |
         PipelineKey{state.depthWrite & 1u} << 33 | PipelineKey{state.depthCompare & 7u} << 36 |
         PipelineKey{state.lines & 1u} << 40 | PipelineKey{state.sampleIndex & 3u} << 41;
}

inline PipelineState pipelineStateOf(PipelineKey key) {
  PipelineState state;
  state.colorWriteMask = static_cast<uint32_t>(key & 0xF);
  state.blendEnable = static_cast<uint8_t>((key >> 4) & 1);
  state.sourceFactor = static_cast<uint8_t>(key >> 8);
  state.destinationFactor = static_cast<uint8_t>(key >> 16);
  state.blendOp = static_cast<uint8_t>(key >> 24);
  state.depthTest = static_cast<uint8_t>((key >> 32) & 1);
  state.depthWrite = static_cast<uint8_t>((key >> 33) & 1);
  state.depthCompare = static_cast<uint8_t>((key >> 36) & 7);
  state.lines = static_cast<uint8_t>((key >> 40) & 1);
  state.sampleIndex = static_cast<uint8_t>((key >> 41) & 3);
  return state;
}
