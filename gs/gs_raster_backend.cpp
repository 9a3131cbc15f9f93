/*
 * Draws a triangle list by copying each three vertices into one reused primitive and passing it to
 * the virtual drawPrimitive.
 */
#include "gs/gs_raster_backend.h"

void GSRasterBackend::drawTriangleList(const GSDrawState& state, const GSVertex* vertices, uint32_t triangleCount) {
  if (vertices == nullptr || triangleCount == 0) {
    return;
  }
  GSPrimitive primitive;
  primitive.vertexCount = 3;
  primitive.drawState = state;
  // The 64-bit counters keep i * 3 + corner from wrapping at large counts.
  for (uint64_t i = 0; i < triangleCount; ++i) {
    for (uint64_t corner = 0; corner < 3; ++corner) {
      primitive.vertices[corner] = vertices[i * 3 + corner];
    }
    drawPrimitive(primitive);
  }
}
