#version 450
#include "draw_push_constants.glsl"

layout(set = 0, binding = 0) uniform sampler2D drawTexture;
layout(set = 0, binding = 1) uniform sampler2D destinationCopy;

#include "draw_fragment_alpha.glsl"

// Output 1 is the second source of dual-source blending: the factor C in
// the form each fixed-function blend mode reads it.
layout(location = 0, index = 0) out vec4 outColor;
layout(location = 0, index = 1) out vec4 outFactor;

ivec3 selectColor(uint selector, ivec3 source, ivec3 destination) {
  return selector == 0u ? source : selector == 1u ? destination : ivec3(0);
}

uvec4 applyFrameMask(uvec4 color, vec4 destination) {
  if (draw.frameMask == 0u) return color;
  const uvec4 keep = uvec4(draw.frameMask, draw.frameMask >> 8, draw.frameMask >> 16, draw.frameMask >> 24) & 0xFFu;
  return (color & ~keep) | (uvec4(round(destination * 255.0)) & keep);
}

void main() {
  vec4 color = texturedColor();
  if (!alphaTestPasses(color.a)) discard;
  if (hasFlag(kFog)) color.rgb = mix(draw.fogColor, color.rgb, vertexFog);

  const float alpha = color.a;
  const float factor = selectorC() >= 2u ? draw.fixedFactor : alpha * 255.0 / 128.0;
  const bool skip = hasFlag(kPabe) && alpha < 0.5;
  float writtenAlpha = alpha;
  if (hasFlag(kAlphaForced128)) {
    writtenAlpha = 128.0 / 255.0;
  } else if (hasFlag(kFba)) {
    writtenAlpha = float(uint(round(alpha * 255.0)) | 0x80u) / 255.0;
  }

  const uint mode = blendMode();
  if (mode == 7u) {
    // With the destination at hand the blend is the GS's own integer equation.
    const vec4 destination = textureLod(destinationCopy, gl_FragCoord.xy * draw.copyScale, 0.0);
    const ivec3 source8 = ivec3(round(color.rgb * 255.0));
    const ivec3 destination8 = ivec3(round(destination.rgb * 255.0));
    int factor8 = int(round(alpha * 255.0));
    if (selectorC() == 1u) {
      factor8 = hasFlag(kAlphaForced128) ? 128 : int(round(destination.a * 255.0));
    } else if (selectorC() >= 2u) {
      factor8 = int(round(draw.fixedFactor * 128.0));
    }
    ivec3 rgb8 = source8;
    if (blendEnabled() && !skip) {
      const uint word = draw.alphaBlendWord >> 16;
      const ivec3 a = selectColor(word & 3u, source8, destination8);
      const ivec3 b = selectColor((word >> 2) & 3u, source8, destination8);
      const ivec3 d = selectColor((word >> 4) & 3u, source8, destination8);
      rgb8 = clamp((((a - b) * factor8) >> 7) + d, 0, 255);
    }
    const uvec4 written = uvec4(uvec3(rgb8), uint(round(writtenAlpha * 255.0)));
    outColor = vec4(applyFrameMask(written, destination)) / 255.0;
    outFactor = vec4(0.0);
    return;
  }

  vec3 rgb = color.rgb;
  if (!skip && mode == 2u) rgb = min(rgb * factor, vec3(1.0));
  if (!skip && mode == 3u) rgb = min(rgb * (1.0 + factor), vec3(1.0));
  outColor = vec4(rgb, writtenAlpha);

  const float clamped = clamp(factor, 0.0, 1.0);
  float secondRgb = clamped;
  if (mode == 2u || mode == 3u || skip) {
    secondRgb = 1.0;
  } else if (mode == 4u || mode == 5u) {
    secondRgb = 0.0;
  }
  float secondAlpha = clamped;
  if (skip) {
    secondAlpha = mode == 0u ? 1.0 : 0.0;
  } else if (mode == 2u) {
    secondAlpha = 1.0;
  } else if (mode == 4u) {
    secondAlpha = clamp(1.0 - factor, 0.0, 1.0);
  }
  outFactor = vec4(vec3(secondRgb), secondAlpha);
}
