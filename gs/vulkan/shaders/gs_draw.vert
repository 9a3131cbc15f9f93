#version 450
#include "draw_push_constants.glsl"

layout(location = 0) in vec2 position;
layout(location = 1) in float depth;
layout(location = 2) in uint color;
layout(location = 3) in vec3 stq;
layout(location = 4) in float fog;

layout(location = 0) out vec4 vertexColor;
layout(location = 1) out vec3 vertexStq;
layout(location = 2) out float vertexFog;

void main() {
  gl_Position = vec4(position * draw.positionScale * 2.0 - 1.0, depth, 1.0);
  vertexColor = unpackUnorm4x8(color);
  vertexStq = stq;
  vertexFog = fog;
}
