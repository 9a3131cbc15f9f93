/* The torus as VU1 batches, built once: one triangle strip per segment of
   the ring, each batch laid out as the VU1 program reads it. */
#ifndef DEMO_TORUS_H
#define DEMO_TORUS_H

#include "guest_kit.h"
#include "scene.h"

enum {
    kTorusSegments = 24,
    kTubeSegments = 12,
    kStripVertices = 2 * (kTubeSegments + 1),
    kTorusTriangles = kTorusSegments * kTubeSegments * 2
};

typedef struct {
    Vector4 position;  /* w = 1 */
    Vector4 normal;    /* w = 0 */
    Vector4 texture;   /* s, t, 1, 0 */
} TorusVertex;

typedef struct {
    u32 vertexCount[4];
    u64 gifTag[2];
    TorusVertex vertices[kStripVertices];
} TorusBatch;

enum { kTorusBatchQuadwords = sizeof(TorusBatch) / 16 };

extern TorusBatch torus_batches[kTorusSegments];

void torus_build(void);

#endif
