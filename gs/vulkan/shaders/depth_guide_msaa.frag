#version 450
#extension GL_EXT_samplerless_texture_functions : require
#include "depth_fetch.glsl"

layout(set = 0, binding = 0) uniform texture2DMS sourceDepth;
layout(location = 0) out vec4 outColor;

void main() {
  outColor = guideColor(texelFetch(sourceDepth, sourceTexel(), 0).r);
}
