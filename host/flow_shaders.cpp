/*
 * Holds the GLSL sources that estimate motion between two pictures on the GPU. A picture is
 * reduced to levels of luma and slopes, two such levels are matched into motion vectors, and the
 * forward and backward vectors are filtered into one field with a confidence. A separate pass
 * measures how much two levels differ. The shaders share one texel layout, luma in red and its x
 * and y slopes in green and blue, and keep motion as a fraction of the picture, so vectors pass
 * between levels without rescaling.
 */
#include "host/presenter_shaders.h"

namespace ps2_present {

// Makes one pyramid level. Luma is the mean of four taps a quarter of an output texel off centre;
// the slopes are half the difference of taps one output texel to either side, so 0.2 on the left
// and 0.6 on the right give 0.2 in green. With u_isColorInput set the input is weighted from
// colour to luma; otherwise its red channel is read as it is. Slopes can be negative, so the
// target must store signed values.
const char* const kPyrDownFragmentShader = R"(#version 330 core
in vec2 vUv;
out vec4 outColor;
uniform sampler2D u_tex;
uniform vec2 u_invDstSize;
uniform int u_isColorInput;

float tapLuma(vec2 uv) {
  vec4 c = texture(u_tex, clamp(uv, 0.0, 1.0));
  return u_isColorInput != 0 ? dot(c.rgb, vec3(0.299, 0.587, 0.114)) : c.r;
}

void main() {
  vec2 d = u_invDstSize;
  float luma = 0.25 * (tapLuma(vUv + vec2(-d.x, -d.y) * 0.25) + tapLuma(vUv + vec2(d.x, -d.y) * 0.25) +
                       tapLuma(vUv + vec2(-d.x, d.y) * 0.25) + tapLuma(vUv + vec2(d.x, d.y) * 0.25));
  float dLdx = 0.5 * (tapLuma(vUv + vec2(d.x, 0.0)) - tapLuma(vUv - vec2(d.x, 0.0)));
  float dLdy = 0.5 * (tapLuma(vUv + vec2(0.0, d.y)) - tapLuma(vUv - vec2(0.0, d.y)));
  outColor = vec4(luma, dLdx, dLdy, 1.0);
}
)";

// Finds, for a source texel, the offset whose 3x3 patch in the destination differs least. srcPatch
// must be filled before patchCost runs. Zero motion starts with a discount so weak matches do not
// move it: with subpixel on, a zero cost of 0.10 is beaten only below 0.09. Five coarse vectors
// are tried next, then rings that halve, such as 8, 4, 2, 1 for four passes. The subpixel step
// fits a parabola: costs 0.03, 0.01, 0.02 from left to right move the result 0.17 texel right. If
// zero won, the fit takes the undiscounted zeroCost.
const char* const kFlowCoarseToFineFragmentShader = R"(#version 330 core
in vec2 vUv;
out vec4 outColor;
uniform sampler2D u_srcPyr;
uniform sampler2D u_dstPyr;
uniform sampler2D u_coarseMv;
uniform vec2 u_invLevelSize;
uniform vec2 u_maxMvUv;
uniform int u_hasCoarse;
uniform int u_searchPasses;
uniform int u_doSubpixel;

vec3 srcPatch[9];

vec2 clampMv(vec2 m) { return clamp(m, -u_maxMvUv, u_maxMvUv); }

float patchCost(vec2 m) {
  vec2 s = u_invLevelSize;
  float sum = 0.0;
  int i = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      vec3 d = texture(u_dstPyr, clamp(vUv + m + vec2(dx, dy) * s, 0.0, 1.0)).rgb - srcPatch[i];
      sum += abs(d.r) + 0.5 * (abs(d.g) + abs(d.b));
      ++i;
    }
  }
  return sum / 9.0;
}

void main() {
  vec2 s = u_invLevelSize;
  int i = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      srcPatch[i] = texture(u_srcPyr, clamp(vUv + vec2(dx, dy) * s, 0.0, 1.0)).rgb;
      ++i;
    }
  }
  float zeroBias = u_doSubpixel != 0 ? 0.90 : 0.98;
  float zeroCost = patchCost(vec2(0.0));
  vec2 best = vec2(0.0);
  float bestCost = zeroCost * zeroBias;
  bool lockedZero = true;
  if (u_hasCoarse != 0) {
    vec2 taps[5] = vec2[5](vUv, vUv - vec2(2.0 * s.x, 0.0), vUv + vec2(2.0 * s.x, 0.0), vUv - vec2(0.0, 2.0 * s.y),
                           vUv + vec2(0.0, 2.0 * s.y));
    for (int k = 0; k < 5; ++k) {
      vec2 m = clampMv(texture(u_coarseMv, clamp(taps[k], 0.0, 1.0)).rg);
      float c = patchCost(m);
      if (c < bestCost) {
        best = m;
        bestCost = c;
        lockedZero = false;
      }
    }
  }
  int radius = u_searchPasses >= 4 ? 8 : (u_searchPasses == 3 ? 4 : (u_searchPasses == 2 ? 2 : 1));
  for (int pass = 0; pass < 4; ++pass) {
    if (pass >= u_searchPasses) break;
    float r = float(radius);
    float hr = max(1.0, floor(r / 2.0 + 0.5));
    vec2 offsets[8] = vec2[8](vec2(-r, 0.0), vec2(r, 0.0), vec2(0.0, -r), vec2(0.0, r), vec2(-hr, -hr), vec2(hr, -hr),
                              vec2(-hr, hr), vec2(hr, hr));
    vec2 centre = best;
    for (int k = 0; k < 8; ++k) {
      vec2 m = clampMv(centre + offsets[k] * s);
      float c = patchCost(m);
      if (c < bestCost) {
        best = m;
        bestCost = c;
        lockedZero = false;
      }
    }
    radius = max(1, radius / 2);
  }
  if (u_doSubpixel != 0 && (!lockedZero || zeroCost > 0.015)) {
    float c0 = lockedZero ? zeroCost : bestCost;
    float cL = patchCost(clampMv(best - vec2(s.x, 0.0)));
    float cR = patchCost(clampMv(best + vec2(s.x, 0.0)));
    float cU = patchCost(clampMv(best - vec2(0.0, s.y)));
    float cD = patchCost(clampMv(best + vec2(0.0, s.y)));
    float denomX = cL - 2.0 * c0 + cR;
    float denomY = cU - 2.0 * c0 + cD;
    float subX = (cL >= c0 && cR >= c0 && denomX > 0.00001) ? clamp(0.5 * (cL - cR) / denomX, -0.5, 0.5) : 0.0;
    float subY = (cU >= c0 && cD >= c0 && denomY > 0.00001) ? clamp(0.5 * (cU - cD) / denomY, -0.5, 0.5) : 0.0;
    best = clampMv(best + vec2(subX, subY) * s);
  }
  outColor = vec4(best, 0.0, 1.0);
}
)";

// Smooths both fields, then merges them. jointFilter averages neighbours of similar luma and
// guide, and leans to the median where the two differ by over a pixel. Forward and backward
// vectors should cancel: for a 10 pixel motion, a 2 pixel mismatch gives exp(-4 / 5.5), about
// 0.48. The merge subtracts the backward vector because it points the other way, and the added
// 0.0001 keeps the divisor above zero. Output is motion, confidence, lock. With a guide the
// still-picture lock is at most 0.5, so just the hwHud test passes 0.75 and zeroes the motion.
const char* const kFlowFilterFragmentShader = R"(#version 330 core
in vec2 vUv;
out vec4 outColor;
uniform sampler2D u_mvFwd;
uniform sampler2D u_mvBwd;
uniform sampler2D u_pyrPrev;
uniform sampler2D u_pyrCurr;
uniform sampler2D u_guidePrev;
uniform sampler2D u_guideCurr;
uniform vec2 u_flowSize;
uniform int u_hasGuide;

float median9(float v[9]) {
  for (int i = 0; i < 9; ++i) {
    for (int j = i + 1; j < 9; ++j) {
      float lo = min(v[i], v[j]);
      v[j] = max(v[i], v[j]);
      v[i] = lo;
    }
  }
  return v[4];
}

vec2 jointFilter(sampler2D motion, sampler2D lumaTex, sampler2D guide) {
  vec2 inv = 1.0 / max(u_flowSize, vec2(1.0));
  float centreLuma = texture(lumaTex, vUv).r;
  vec3 centreGuide = u_hasGuide != 0 ? texture(guide, vUv).rgb : vec3(0.0);
  vec2 sum = vec2(0.0);
  float weightSum = 0.0;
  float compatible = 0.0;
  float xs[9];
  float ys[9];
  vec2 centre = vec2(0.0);
  int i = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      vec2 uv = clamp(vUv + vec2(dx, dy) * inv, 0.0, 1.0);
      vec2 m = texture(motion, uv).rg;
      float dL = texture(lumaTex, uv).r - centreLuma;
      float spatial = (dx == 0 && dy == 0) ? 2.0 : ((dx == 0 || dy == 0) ? 1.0 : 0.7);
      float weight = spatial * exp(-dL * dL / 0.008);
      if (u_hasGuide != 0) {
        vec3 g = texture(guide, uv).rgb - centreGuide;
        float depthW = exp(-g.r * g.r / 0.0018) * exp(-(g.b * g.b + g.g * g.g) / 0.05);
        weight *= depthW;
        if (depthW >= 0.35) compatible += 1.0;
      }
      sum += m * weight;
      weightSum += weight;
      if (dx == 0 && dy == 0) centre = m;
      xs[i] = m.x;
      ys[i] = m.y;
      ++i;
    }
  }
  vec2 bilateral = weightSum > 0.00001 ? sum / weightSum : centre;
  vec2 median = vec2(median9(xs), median9(ys));
  float devPx = length((bilateral - median) * u_flowSize);
  float blend = smoothstep(1.0, 2.5, devPx);
  if (u_hasGuide != 0) blend *= smoothstep(5.5, 8.0, compatible);
  return mix(bilateral, median, blend);
}

float guideAgreement(vec3 a, vec3 b) {
  vec3 d = a - b;
  return exp(-d.r * d.r / 0.008) * exp(-(d.b * d.b + d.g * d.g) / 0.12);
}

void main() {
  vec2 F = u_flowSize;
  vec2 mvF = jointFilter(u_mvFwd, u_pyrPrev, u_guidePrev);
  vec2 mvB = jointFilter(u_mvBwd, u_pyrCurr, u_guideCurr);
  vec2 fwdUv = clamp(vUv + mvF, 0.0, 1.0);
  vec2 bwdUv = clamp(vUv + mvB, 0.0, 1.0);
  vec2 bAtFwd = texture(u_mvBwd, fwdUv).rg;
  vec2 fAtBwd = texture(u_mvFwd, bwdUv).rg;
  vec2 eF = (mvF + bAtFwd) * F;
  vec2 eB = (mvB + fAtBwd) * F;
  vec2 pxF = mvF * F;
  vec2 pxB = mvB * F;
  float sigmaF = 4.0 + 0.015 * dot(pxF, pxF);
  float sigmaB = 4.0 + 0.015 * dot(pxB, pxB);
  float confF = exp(-dot(eF, eF) / sigmaF);
  float confB = exp(-dot(eB, eB) / sigmaB);
  vec3 gPrev = vec3(0.0);
  vec3 gCurr = vec3(0.0);
  if (u_hasGuide != 0) {
    gPrev = texture(u_guidePrev, vUv).rgb;
    gCurr = texture(u_guideCurr, vUv).rgb;
    confF *= guideAgreement(gPrev, texture(u_guideCurr, fwdUv).rgb);
    confB *= guideAgreement(gCurr, texture(u_guidePrev, bwdUv).rgb);
  }
  float conf = (confF + confB) * 0.5;
  float wF = confF + 0.0001;
  float wB = confB + 0.0001;
  vec2 motion = (mvF * wF - mvB * wB) / (wF + wB);
  vec3 pPrev = texture(u_pyrPrev, vUv).rgb;
  vec3 pCurr = texture(u_pyrCurr, vUv).rgb;
  float lumaStep = abs(pPrev.r - pCurr.r);
  float temporalStatic = (lumaStep <= 0.012 && length(pPrev.gb - pCurr.gb) <= 0.025) ? 1.0 : 0.0;
  float structure = max(length(pPrev.gb), length(pCurr.gb)) >= 0.018 ? 1.0 : 0.0;
  float still = length(motion * F) <= 1.5 ? 1.0 : 0.0;
  float lock = temporalStatic * max(structure, still);
  if (u_hasGuide != 0) {
    float hwHud = (gCurr.g >= 0.5 && gPrev.g >= 0.5 && lumaStep <= 0.04) ? 1.0 : 0.0;
    float has3d = max(gPrev.b, gCurr.b) >= 0.5 ? 1.0 : 0.0;
    lock = max(hwHud, (1.0 - has3d) * lock * 0.5);
  }
  if (lock > 0.75 || (u_hasGuide == 0 && lock > 0.5)) {
    motion = vec2(0.0);
    conf = 1.0;
  }
  outColor = vec4(motion, conf, lock);
}
)";

// Gives the mean absolute luma difference around a point, from four taps 1/64 of the picture away
// on the diagonals; differences of 0.1, 0.3, 0.2 and 0.2 give 0.2. The offset is a fixed share of
// the picture, not a texel count, so the spacing holds at any level size. Slopes are left out, and
// the result lands in red.
const char* const kSceneCutFragmentShader = R"(#version 330 core
in vec2 vUv;
out vec4 outColor;
uniform sampler2D u_pyrPrev;
uniform sampler2D u_pyrCurr;

float lumaDifference(vec2 offset) {
  vec2 uv = clamp(vUv + offset, 0.0, 1.0);
  return abs(texture(u_pyrPrev, uv).r - texture(u_pyrCurr, uv).r);
}

void main() {
  float d = lumaDifference(vec2(-1.0, -1.0) / 64.0) + lumaDifference(vec2(1.0, -1.0) / 64.0) +
            lumaDifference(vec2(-1.0, 1.0) / 64.0) + lumaDifference(vec2(1.0, 1.0) / 64.0);
  outColor = vec4(d * 0.25, 0.0, 0.0, 1.0);
}
)";

}  // namespace ps2_present
