#version 450
#include "draw_push_constants.glsl"

layout(set = 0, binding = 0) uniform sampler2D drawTexture;
layout(set = 0, binding = 1) uniform sampler2D destinationCopy;

#include "draw_fragment_alpha.glsl"

// Output 1 is the second source of dual-source blending: the factor C in
// the form each fixed-function blend mode reads it.
layout(location = 0, index = 0) out vec4 outColor;
layout(location = 0, index = 1) out vec4 outFactor;

vec3 selectColor(uint selector, vec3 source, vec3 destination) {
  return selector == 0u ? source : selector == 1u ? destination : vec3(0.0);
}

vec4 applyFrameMask(vec4 color, vec4 destination) {
  if (draw.frameMask == 0u) return color;
  const uvec4 keep = uvec4(draw.frameMask, draw.frameMask >> 8, draw.frameMask >> 16, draw.frameMask >> 24) & 0xFFu;
  const uvec4 written = uvec4(round(color * 255.0)) & ~keep;
  const uvec4 kept = uvec4(round(destination * 255.0)) & keep;
  return vec4(written | kept) / 255.0;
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
    const vec4 destination = textureLod(destinationCopy, gl_FragCoord.xy * draw.copyScale, 0.0);
    const float destinationFactor =
        hasFlag(kAlphaForced128) ? 1.0 : destination.a * 255.0 / 128.0;
    const float blendFactor = selectorC() == 1u ? destinationFactor : factor;
    vec3 rgb = color.rgb;
    if (blendEnabled() && !skip) {
      const uint word = draw.alphaBlendWord >> 16;
      const vec3 a = selectColor(word & 3u, color.rgb, destination.rgb);
      const vec3 b = selectColor((word >> 2) & 3u, color.rgb, destination.rgb);
      const vec3 d = selectColor((word >> 4) & 3u, color.rgb, destination.rgb);
      rgb = clamp((a - b) * blendFactor + d, 0.0, 1.0);
    }
    outColor = applyFrameMask(vec4(rgb, writtenAlpha), destination);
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
