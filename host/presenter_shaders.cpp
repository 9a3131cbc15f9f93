/*
 * Holds GLSL sources for the final composite and for a plain full-screen copy. The composite body
 * has no #version line, so one must be put before it, followed by any COMPOSITE_ defines. Its main
 * sets safeTex, safeDst and scaleXY first because the helpers read them, then samples,
 * interpolates, sharpens and grades, with dither last so that no later effect reshapes the noise.
 * Sharpening reuses the warp positions and weight from interpolation. At u_interpAlpha 0.25 the
 * previous frame is sampled at uv - 0.25 * mv, the current one at uv + 0.75 * mv, and they mix 75
 * to 25.
 */
#include "host/presenter_shaders.h"

namespace ps2_present {

// Each step's test is a macro: left undefined it is tested per pixel, as the
// whole shader does; defined true or false, the compiler drops the test and
// whatever the step no longer reaches.
const char* const kCompositeShaderBody = R"(
#ifndef COMPOSITE_NEAREST
#define COMPOSITE_NEAREST (u_filterMode == 2)
#endif
#ifndef COMPOSITE_DOWN_SCALING
#define COMPOSITE_DOWN_SCALING (scaleXY.x < 0.99 || scaleXY.y < 0.99)
#endif
#ifndef COMPOSITE_SHARP_UPSCALING
#define COMPOSITE_SHARP_UPSCALING (u_filterMode == 0 && (scaleXY.x > 1.001 || scaleXY.y > 1.001))
#endif
#ifndef COMPOSITE_INTERPOLATION
#define COMPOSITE_INTERPOLATION (u_flowValid != 0 && u_interpAlpha > 0.001 && u_interpAlpha < 0.999)
#endif
#ifndef COMPOSITE_GUIDE
#define COMPOSITE_GUIDE (u_hasGuide != 0)
#endif
#ifndef COMPOSITE_SHARPENING
#define COMPOSITE_SHARPENING (u_casStrength > 0.001 && u_filterMode != 2)
#endif
#ifndef COMPOSITE_VIBRANT
#define COMPOSITE_VIBRANT (u_postFx == 2)
#endif
#ifndef COMPOSITE_GAMMA
#define COMPOSITE_GAMMA (abs(u_gamma - 1.0) > 0.001)
#endif
#ifndef COMPOSITE_CRT
#define COMPOSITE_CRT (u_postFx == 1)
#endif
#ifndef COMPOSITE_DITHER
#define COMPOSITE_DITHER (u_dither != 0)
#endif
in vec2 fragTexCoord;
in vec4 fragColor;
out vec4 finalColor;
uniform sampler2D texture0;
uniform sampler2D u_texPrev;
uniform sampler2D u_mvTex;
uniform sampler2D u_sceneCutTex;
uniform vec4 colDiffuse;
uniform vec2 u_texSize;
uniform vec2 u_dstSize;
uniform float u_interpAlpha;
uniform int u_flowValid;
uniform int u_hasGuide;
uniform int u_filterMode;
uniform float u_casStrength;
uniform int u_postFx;
uniform float u_gamma;
uniform int u_dither;

vec2 safeTex;
vec2 safeDst;
vec2 scaleXY;

bool downScaling() { return COMPOSITE_DOWN_SCALING; }

vec3 rotatedGrid(sampler2D tex, vec2 uv) {
  vec2 axes = vec2(scaleXY.x < 0.99 ? 1.0 : 0.0, scaleXY.y < 0.99 ? 1.0 : 0.0);
  vec2 o1 = vec2(0.125, 0.375) / safeDst * axes;
  vec2 o2 = vec2(0.375, -0.125) / safeDst * axes;
  vec3 sum = texture(tex, clamp(uv + o1, 0.0, 1.0)).rgb;
  sum += texture(tex, clamp(uv - o1, 0.0, 1.0)).rgb;
  sum += texture(tex, clamp(uv + o2, 0.0, 1.0)).rgb;
  sum += texture(tex, clamp(uv - o2, 0.0, 1.0)).rgb;
  return sum * 0.25;
}

vec3 motionTap(sampler2D tex, vec2 uv) {
  uv = clamp(uv, 0.0, 1.0);
  return downScaling() ? rotatedGrid(tex, uv) : texture(tex, uv).rgb;
}

vec3 sampleSource(vec2 uv, out vec2 resolved) {
  uv = clamp(uv, 0.0, 1.0);
  resolved = uv;
  if (COMPOSITE_NEAREST) {
    resolved = clamp((floor(uv * safeTex) + 0.5) / safeTex, 0.0, 1.0);
    return texture(texture0, resolved).rgb;
  }
  if (downScaling()) return rotatedGrid(texture0, uv);
  if (COMPOSITE_SHARP_UPSCALING) {
    vec2 texel = uv * safeTex;
    vec2 base = floor(texel - 0.5);
    vec2 f = fract(texel - 0.5);
    vec2 fw = clamp(1.0 / max(scaleXY, vec2(1.0)), 0.001, 1.0);
    vec2 g = clamp((f - 0.5) / fw + 0.5, 0.0, 1.0);
    vec2 sharp = (base + g + 0.5) / safeTex;
    resolved = clamp(vec2(scaleXY.x > 1.001 ? sharp.x : uv.x, scaleXY.y > 1.001 ? sharp.y : uv.y), 0.0, 1.0);
    return texture(texture0, resolved).rgb;
  }
  return texture(texture0, uv).rgb;
}

float edgeFade(float c) { return smoothstep(-0.005, 0.002, c); }

void main() {
  safeTex = max(u_texSize, vec2(1.0));
  safeDst = max(u_dstSize, vec2(1.0));
  scaleXY = safeDst / safeTex;
  vec2 uv = fragTexCoord;
  vec2 resolved;
  vec3 base = sampleSource(uv, resolved);

  float t = u_interpAlpha;
  float w = 0.0;
  bool applied = false;
  vec2 warpPrev = uv;
  vec2 warpCurr = uv;
  if (COMPOSITE_INTERPOLATION) {
    float sceneMad = textureLod(u_sceneCutTex, vec2(0.5), 4.0).r;
    vec4 flow = texture(u_mvTex, uv);
    float hudWeight = 1.0 - smoothstep(0.25, 0.75, flow.a);
    if (sceneMad <= 0.18 && hudWeight > 0.001) {
      vec2 mv = flow.rg;
      float conf = flow.b;
      vec2 rawPrev = uv - t * mv;
      vec2 rawCurr = uv + (1.0 - t) * mv;
      warpPrev = clamp(rawPrev, 0.0, 1.0);
      warpCurr = clamp(rawCurr, 0.0, 1.0);
      vec3 cPrev = motionTap(u_texPrev, warpPrev);
      vec3 cCurr = motionTap(texture0, warpCurr);
      vec3 cBlend = mix(cPrev, cCurr, t);
      float diff = length(cPrev - cCurr);
      float confWeight = smoothstep(0.10, 0.30, conf);
      float diffLo = mix(0.24, 0.42, conf);
      float diffHi = mix(0.42, 0.72, conf);
      float diffWeight = 1.0 - smoothstep(diffLo, diffHi, diff);
      float inBounds = edgeFade(rawPrev.x) * edgeFade(1.0 - rawPrev.x) * edgeFade(rawPrev.y) *
                       edgeFade(1.0 - rawPrev.y) * edgeFade(rawCurr.x) * edgeFade(1.0 - rawCurr.x) *
                       edgeFade(rawCurr.y) * edgeFade(1.0 - rawCurr.y);
      w = confWeight * diffWeight * inBounds * hudWeight;
      if (COMPOSITE_GUIDE) {
        float warpHud = max(texture(u_mvTex, warpPrev).a, texture(u_mvTex, warpCurr).a);
        w *= 1.0 - smoothstep(0.65, 0.90, warpHud);
      }
      base = mix(base, cBlend, w);
      applied = w > 0.01;
    }
  }

  vec3 colour = base;
  if (COMPOSITE_SHARPENING) {
    vec2 stepUv = max(1.0 / safeTex, 1.0 / safeDst);
    vec2 offsets[4] = vec2[4](vec2(0.0, -stepUv.y), vec2(0.0, stepUv.y), vec2(stepUv.x, 0.0), vec2(-stepUv.x, 0.0));
    vec3 n[4];
    for (int i = 0; i < 4; ++i) {
      n[i] = texture(texture0, clamp(resolved + offsets[i], 0.0, 1.0)).rgb;
      if (applied) {
        vec3 warped = mix(texture(u_texPrev, clamp(warpPrev + offsets[i], 0.0, 1.0)).rgb,
                          texture(texture0, clamp(warpCurr + offsets[i], 0.0, 1.0)).rgb, t);
        n[i] = mix(n[i], warped, w);
      }
    }
    vec3 mn = min(base, min(min(n[0], n[1]), min(n[2], n[3])));
    vec3 mx = max(base, max(max(n[0], n[1]), max(n[2], n[3])));
    vec3 avg = (n[0] + n[1] + n[2] + n[3]) * 0.25;
    vec3 range = mx - mn;
    float contrast = max(range.r, max(range.g, range.b));
    float k = u_casStrength * (1.0 - smoothstep(0.35, 0.85, contrast));
    colour = clamp(base + (base - avg) * k, mn, mx);
  }

  if (COMPOSITE_VIBRANT) {
    vec3 tv = mix(colour, pow(max(colour, vec3(0.0)), vec3(1.08)), 0.65);
    float lum = dot(tv, vec3(0.2126, 0.7152, 0.0722));
    float boost = mix(1.18, 1.05, smoothstep(0.65, 1.0, lum));
    colour = clamp(mix(vec3(lum), tv, boost), 0.0, 1.0);
  }

  if (COMPOSITE_GAMMA) colour = pow(max(colour, vec3(0.0)), vec3(1.0 / max(u_gamma, 0.1)));

  if (COMPOSITE_CRT) {
    float pitch = max(2.0, floor(safeDst.y / 360.0));
    float phase = fract(floor(gl_FragCoord.y) / pitch);
    float luma = dot(colour, vec3(0.299, 0.587, 0.114));
    float depth = mix(0.16, 0.06, clamp(luma, 0.0, 1.0));
    float mask = 1.0 - depth * (0.5 - 0.5 * cos(phase * 6.2831853));
    float column = mod(floor(gl_FragCoord.x), 3.0);
    vec3 grille = column < 0.5 ? vec3(1.03, 0.985, 0.985)
                : column < 1.5 ? vec3(0.985, 1.03, 0.985) : vec3(0.985, 0.985, 1.03);
    colour = clamp(colour * mask * 1.05 * grille, 0.0, 1.0);
  }

  if (COMPOSITE_DITHER) {
    float noise = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715)))) - 0.5;
    colour = clamp(colour + noise / 255.0, 0.0, 1.0);
  }

  finalColor = vec4(clamp(colour, 0.0, 1.0), 1.0) * colDiffuse * fragColor;
  finalColor.a = 1.0;
}
)";

// Builds one oversized triangle from gl_VertexID alone, so no vertex attributes are needed, but
// the draw must cover exactly vertices 0 to 2 or the array is indexed out of range. The corners
// reach 3 so that the triangle contains the whole clip square; the parts outside are clipped, and
// there is no diagonal seam as with two triangles. Corner (3, -1) gets vUv (2, 0), which
// interpolates to 1 at the right edge of the screen, so visible pixels see 0 to 1. The #version
// directive has to stay ahead of all other code in the string.
const char* const kFullScreenVertexShader = R"(#version 330 core
out vec2 vUv;
void main() {
  vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  vec2 position = corners[gl_VertexID];
  vUv = position * 0.5 + 0.5;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

// Takes vUv from the vertex shader above, so name and type must match in both for the program to
// link. Coordinates are normalised, so a target of another size is scaled with the filter set on
// the texture; at equal size each pixel centre falls on a texel centre, for example (0.5 / 640)
// for the first of 640 columns. Alpha is forced to 1, so whatever the source holds there does not
// reach the target.
const char* const kCopyFragmentShader = R"(#version 330 core
in vec2 vUv;
out vec4 outColor;
uniform sampler2D u_tex;
void main() { outColor = vec4(texture(u_tex, vUv).rgb, 1.0); }
)";

}  // namespace ps2_present
