// The texel of a depth image under this fragment: p[0..1] source origin,
// p[2..3] source pixels per destination pixel, p[4..5] the source's last
// pixel, p[6..7] destination origin.
layout(push_constant) uniform DepthFetch {
  float p[8];
} fetch;

ivec2 sourceTexel() {
  const float x = clamp(floor((gl_FragCoord.x - fetch.p[6]) * fetch.p[2] + fetch.p[0]), 0.0, fetch.p[4]);
  const float y = clamp(floor((gl_FragCoord.y - fetch.p[7]) * fetch.p[3] + fetch.p[1]), 0.0, fetch.p[5]);
  return ivec2(x, y);
}

// Depth as a guide colour: near detail spread out, a blue bit where anything was drawn.
vec4 guideColor(float depth) {
  const float d = clamp(depth, 0.0, 1.0);
  const float red = clamp(0.65 * 64.0 * d / (1.0 + 63.0 * d) + 0.35 * d, 0.0, 1.0);
  return vec4(red, 0.0, d > 0.000001 ? 1.0 : 0.0, 1.0);
}
