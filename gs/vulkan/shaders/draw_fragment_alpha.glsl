// Texturing, texture function and alpha test of a draw pass, shared by the
// draw and guide-mask fragment shaders. Needs draw_push_constants.glsl and a
// sampler2D named drawTexture.

layout(location = 0) centroid in vec4 vertexColor;
layout(location = 1) centroid in vec3 vertexStq;
layout(location = 2) centroid in float vertexFog;

// One texture coordinate through the wrap mode: 2 region clamp, 3 region repeat.
float wrapCoordinate(float coordinate, uint mode, float size, uint region, float halfTexel, bool limitRepeat) {
  const float minimum = float(region & 0xFFFFu);
  const float maximum = float(region >> 16);
  const float extent = max(size, 1.0);
  if (mode == 2u) {
    const float low = (minimum + halfTexel) / extent;
    return clamp(coordinate, low, max((maximum + 1.0 - halfTexel) / extent, low));
  }
  if (mode == 3u) {
    const float whole = floor(coordinate * extent);
    const float fraction = clamp(coordinate * extent - whole, 0.0, 0.99999);
    const int wrapped = (int(whole) & int(region & 0xFFFFu)) | int(region >> 16);
    float wrappedCoordinate = (float(wrapped) + fraction) / extent;
    if (limitRepeat) wrappedCoordinate = min(wrappedCoordinate, (minimum + 1.0 - halfTexel) / extent);
    return wrappedCoordinate;
  }
  return coordinate;
}

vec4 sampleDrawTexture() {
  vec2 uv = vertexStq.xy;
  if (!hasFlag(kTexelCoordinates)) {
    const float q = abs(vertexStq.z) <= 1e-20 ? 1.0 : vertexStq.z;
    uv /= q;
  }
  uv *= draw.textureScale;
  const float width = float((draw.textureWord >> 4) & 0xFFFu);
  const float height = float((draw.textureWord >> 16) & 0xFFFu);
  const uint wordScale = max(draw.textureWord >> 28, 1u);
  const uint flagScale = draw.flags >> 28;
  const float scaleX = float(flagScale != 0u ? flagScale : wordScale);
  const float scaleY = float(wordScale);
  uv.x = wrapCoordinate(uv.x, draw.textureWord & 3u, width, draw.regionU, 0.5 / scaleX,
                        hasFlag(kFilteredRegionRepeatU));
  uv.y = wrapCoordinate(uv.y, (draw.textureWord >> 2) & 3u, height, draw.regionV, 0.5 / scaleY,
                        hasFlag(kFilteredRegionRepeatV));
  return texture(drawTexture, uv);
}

// The vertex colour through the texture function, as the GS combines them.
vec4 texturedColor() {
  vec4 color = vertexColor;
  if (!hasFlag(kTextured)) return color;
  const vec4 texel = sampleDrawTexture();
  float textureAlpha = texel.a;
  if (hasFlag(kAlphaFromTexa)) {
    const bool black = all(lessThan(texel.rgb, vec3(0.0019608)));
    textureAlpha = hasFlag(kAem) && black ? 0.0 : float((draw.flags >> 16) & 0xFFu) / 255.0;
  }
  const float k = 255.0 / 128.0;
  const uint tfx = (draw.flags >> 3) & 3u;
  float alpha = color.a;
  if (tfx == 0u) {
    color.rgb = min(color.rgb * texel.rgb * k, vec3(1.0));
    alpha = min(color.a * textureAlpha * k, 1.0);
  } else if (tfx == 1u) {
    color.rgb = texel.rgb;
    alpha = textureAlpha;
  } else {
    color.rgb = min(color.rgb * texel.rgb * k + color.a, vec3(1.0));
    alpha = tfx == 2u ? min(color.a + textureAlpha, 1.0) : textureAlpha;
  }
  if (hasFlag(kTextureAlpha)) color.a = alpha;
  return color;
}

bool alphaTestPasses(float alpha) {
  if (!hasFlag(kAlphaTest)) return true;
  const float value = floor(alpha * 255.0 + 0.5);
  const float reference = float((draw.alphaBlendWord >> 8) & 0xFFu);
  switch (draw.alphaBlendWord & 7u) {
    case 0u: return false;
    case 1u: return true;
    case 2u: return value < reference;
    case 3u: return value <= reference;
    case 4u: return abs(value - reference) < 0.5;
    case 5u: return value >= reference;
    case 6u: return value > reference;
    default: return abs(value - reference) >= 0.5;
  }
}
