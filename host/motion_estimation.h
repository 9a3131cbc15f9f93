#pragma once

#include <cstdint>

namespace ps2_present {

struct LevelSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const LevelSize&) const = default;
};

// The four pyramid levels of the flow for a source frame; level 0 is the flow size.
struct FlowLevelSizes {
  LevelSize levels[4];
};

FlowLevelSizes flowLevelSizes(int32_t width, int32_t height);

// The largest motion searched per axis, in texture-coordinate units.
struct MotionRange {
  float x = 0.0f;
  float y = 0.0f;
};

MotionRange maxFlowMotion(const LevelSize& flowSize);

}  // namespace ps2_present
