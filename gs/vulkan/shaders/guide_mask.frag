#version 450
// Marks the pixels a pass really draws, for the frame-interpolation guide.
#include "draw_push_constants.glsl"

layout(set = 0, binding = 0) uniform sampler2D drawTexture;

#include "draw_fragment_alpha.glsl"

layout(location = 0) out vec4 outColor;

void main() {
  const float alpha = texturedColor().a;
  if (!alphaTestPasses(alpha)) discard;
  if (blendEnabled() && alpha < 4.0 / 255.0) discard;
  outColor = vec4(0.0, 1.0, 0.0, 1.0);
}
