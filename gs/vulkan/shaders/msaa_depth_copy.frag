#version 450
#extension GL_EXT_samplerless_texture_functions : require
#include "depth_fetch.glsl"

layout(set = 0, binding = 0) uniform texture2DMS sourceDepth;

void main() {
  gl_FragDepth = texelFetch(sourceDepth, sourceTexel(), 0).r;
}
