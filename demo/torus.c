/* A ring of radius 1 around the vertical axis with a tube of radius 0.4,
   its texture the colour bars: the eight bars once around the ring, the bars
   and the grey ramp below them once around the tube. */
#include "torus.h"

#include "gif_packets.h"
#include "gs_layout.h"
#include "picture.h"

enum {
    kStripPrimitive = 4,
    kGouraud = 1 << 3,
    kTextured = 1 << 4,
    /* ST, RGBAQ and XYZ2 per vertex. */
    kVertexRegisters = 0x512,
    kVertexRegisterCount = 3
};

static const float kRingRadius = 1.0f;
static const float kTubeRadius = 0.4f;
/* The part of the texture the picture fills, to the centres of its last
   texels: bilinear filtering reads nothing beyond. */
static const float kPictureS = (kPictureWidth - 0.5f) / (1 << kBarsTextureWidthLog2);
static const float kPictureT = (kPictureHeight - 0.5f) / (1 << kBarsTextureHeightLog2);

TorusBatch torus_batches[kTorusSegments] __attribute__((aligned(16)));

static void torus_vertex(u32 segment, u32 tubeStep, TorusVertex *vertex)
{
    u32 around = segment * kPhaseTurn / kTorusSegments;
    u32 across = tubeStep * kPhaseTurn / kTubeSegments;
    float ringX = cosine_of_phase(around), ringZ = sine_of_phase(around);
    float tubeOut = cosine_of_phase(across), tubeUp = sine_of_phase(across);
    float reach = kRingRadius + kTubeRadius * tubeOut;
    set_vector(&vertex->position, reach * ringX, kTubeRadius * tubeUp, reach * ringZ, 1.0f);
    set_vector(&vertex->normal, tubeOut * ringX, tubeUp, tubeOut * ringZ, 0.0f);
    set_vector(&vertex->texture, kPictureS * segment / kTorusSegments, kPictureT * tubeStep / kTubeSegments, 1.0f,
               0.0f);
}

static u64 strip_tag(void)
{
    u64 primitive = kStripPrimitive | kGouraud | kTextured;
    return gif_tag(kStripVertices, kGifEndOfPacket, kGifPacked, kVertexRegisterCount) | (1ull << 46) |
           (primitive << 47);
}

void torus_build(void)
{
    for (u32 segment = 0; segment < kTorusSegments; ++segment) {
        TorusBatch *batch = &torus_batches[segment];
        batch->vertexCount[0] = kStripVertices;
        batch->gifTag[0] = strip_tag();
        batch->gifTag[1] = kVertexRegisters;
        for (u32 step = 0; step <= kTubeSegments; ++step) {
            torus_vertex(segment + 1, step, &batch->vertices[2 * step]);
            torus_vertex(segment, step, &batch->vertices[2 * step + 1]);
        }
    }
}
