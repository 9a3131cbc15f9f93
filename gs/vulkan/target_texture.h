#pragma once
// Images larger than the texture they stand for: a render target's colour
// image sampled in place of a texture, with texture coordinates scaled to the
// image and wrap modes that would run over the larger image turned into
// region wraps over the texture's own size; and a texture-pack image.

#include <cstdint>

#include "gs/vulkan/draw_record.h"
#include "gs/vulkan/render_target.h"

// Fills the record's texture scale, wraps, texture word and scale nibble
// for sampling the target; the record carries its texture size, CLAMP,
// FST flag and sampler index.
void sampleTargetTexture(DrawRecord& record, const RenderTarget& target, uint32_t scaleX, uint32_t scaleY);

// The scale nibbles of a pack image larger than the record's texture: its
// size ratio, so that the shader's half-texel steps are the image's.
void sampleReplacementImage(DrawRecord& record, uint32_t imageWidth, uint32_t imageHeight);
