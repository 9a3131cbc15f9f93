#version 450
#extension GL_EXT_samplerless_texture_functions : require
#include "depth_fetch.glsl"

layout(set = 0, binding = 0) uniform texture2DMS sourceDepth;

// A float depth image keeps a written depth beyond 1, the format's largest
// depth, unclamped: the copy holds it there as every draw does.
void main() {
  gl_FragDepth = clamp(texelFetch(sourceDepth, sourceTexel(), 0).r, 0.0, 1.0);
}
