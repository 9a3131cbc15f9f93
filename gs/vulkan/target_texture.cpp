/*
 * Adjusts a draw record so that an image larger than the GS texture can be sampled in that
 * texture's place. sampleTargetTexture rewrites coordinate scale, wraps and packed shader words
 * for a render target, while sampleReplacementImage changes just the two scale nibbles. Both work
 * in place on the record, whose texture size, CLAMP value, flags and sampler index must already be
 * set.
 */
#include "gs/vulkan/target_texture.h"

#include <algorithm>

#include "gs/gs_fields.h"
#include "gs/vulkan/sampler_setup.h"

namespace {

constexpr uint32_t kRepeat = 0;
constexpr uint32_t kClamp = 1;
constexpr uint32_t kRegionClamp = 2;
constexpr uint32_t kRegionRepeat = 3;
constexpr uint32_t kMaxWordSize = 4095;
// The top four bits: the vertical scale in textureWord, and cleared in flags before the horizontal
// scale goes in.
constexpr uint32_t kScaleNibbleMask = 0xFu << 28;

struct Axis {
  uint32_t mode;
  uint32_t low;   // MIN, or the repeat mask
  uint32_t high;  // MAX, or the repeat fix
};

// A texture smaller than the image must wrap at its own size, not the image's.
Axis wrapOverImage(Axis axis, uint32_t textureSize, uint32_t imageSize, bool linear, uint32_t filteredFlag,
                   uint8_t repeatBit, DrawRecord& record) {
  if (textureSize >= imageSize) return axis;
  if (axis.mode == kRepeat) {
    // For a texture 64 wide in a larger image the mask is 63 and the fix 0, so texel 70 wraps to
    // 6. The sampler's own repeat bit is dropped because it would wrap at the image edge instead.
    axis = {kRegionRepeat, textureSize - 1, 0};
    if (linear) record.push.flags |= filteredFlag;
    record.samplerIndex &= static_cast<uint8_t>(~repeatBit);
  } else if (axis.mode == kClamp) {
    axis = {kRegionClamp, 0, textureSize - 1};
  }
  return axis;
}

}  // namespace

void sampleTargetTexture(DrawRecord& record, const RenderTarget& target, uint32_t scaleX, uint32_t scaleY) {
  const uint32_t width = static_cast<uint32_t>(std::max(record.textureWidth, 1));
  const uint32_t height = static_cast<uint32_t>(std::max(record.textureHeight, 1));
  const uint32_t imageWidth = std::max(target.allocatedWidth, 1u);
  const uint32_t imageHeight = std::max(target.allocatedHeight, 1u);
  DrawPushConstants& push = record.push;
  if ((push.flags & draw_flags::TexelCoordinates) != 0) {
    // Texel coordinates are divided by the image size. Normalised ones span the texture, so a 256
    // wide texture in a 1024 wide image scales by 0.25.
    push.textureScaleU = 1.0f / static_cast<float>(imageWidth);
    push.textureScaleV = 1.0f / static_cast<float>(imageHeight);
  } else {
    push.textureScaleU = static_cast<float>(width) / static_cast<float>(imageWidth);
    push.textureScaleV = static_cast<float>(height) / static_cast<float>(imageHeight);
  }
  const bool linear = (record.samplerIndex & sampler_bits::Linear) != 0;
  const GSClampFields clamp = decodeClamp(record.clamp);
  // wrapOverImage can set these flags but does not clear them, so leftovers must go first.
  push.flags &= ~(draw_flags::FilteredRegionRepeatU | draw_flags::FilteredRegionRepeatV);
  const Axis u = wrapOverImage({clamp.wms, clamp.minU, clamp.maxU}, width, imageWidth, linear,
                               draw_flags::FilteredRegionRepeatU, sampler_bits::RepeatU, record);
  const Axis v = wrapOverImage({clamp.wmt, clamp.minV, clamp.maxV}, height, imageHeight, linear,
                               draw_flags::FilteredRegionRepeatV, sampler_bits::RepeatV, record);
  push.regionU = u.high << 16 | u.low;
  push.regionV = v.high << 16 | v.low;
  // From the low end: two bits each for the U and V modes, twelve each for width and height, four
  // for the vertical scale. The 4095 cap keeps a size from spilling into its neighbour.
  push.textureWord = u.mode | v.mode << 2 | std::min(imageWidth, kMaxWordSize) << 4 |
                     std::min(imageHeight, kMaxWordSize) << 16 | (scaleY & 0xF) << 28;
  push.flags = (push.flags & ~kScaleNibbleMask) |
               (scaleX & 0xF) << draw_flags::HorizontalScaleShift;
}

void sampleReplacementImage(DrawRecord& record, uint32_t imageWidth, uint32_t imageHeight) {
  const uint32_t width = static_cast<uint32_t>(std::max(record.textureWidth, 1));
  const uint32_t height = static_cast<uint32_t>(std::max(record.textureHeight, 1));
  if (imageWidth <= width && imageHeight <= height) return;
  // Whole-number ratio held to what a nibble can carry: 1024 over 256 gives 4, and an image
  // smaller on one axis gives 1 there, not 0.
  const auto ratio = [](uint32_t image, uint32_t texture) { return std::clamp(image / texture, 1u, 15u); };
  DrawPushConstants& push = record.push;
  push.flags = (push.flags & ~kScaleNibbleMask) | ratio(imageWidth, width) << draw_flags::HorizontalScaleShift;
  push.textureWord = (push.textureWord & ~kScaleNibbleMask) | ratio(imageHeight, height) << 28;
}
