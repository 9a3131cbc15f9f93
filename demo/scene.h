/* The torus's orientation as the VU1 program reads it: the screen matrix and
   the lights turned into the object's own space. */
#ifndef DEMO_SCENE_H
#define DEMO_SCENE_H

#include "guest_kit.h"

/* Angles in phase units: 65536 make one turn. */
enum { kPhaseTurn = 65536 };

typedef struct {
    float lanes[4];
} Vector4 __attribute__((aligned(16)));

/* Quadwords 0 to 10 of VU1 data memory. */
typedef struct {
    Vector4 screen[4];           /* columns: object position to screen x*w, y*w, z, w */
    Vector4 lightDirections[3];  /* columns: lane k holds light k's x, y or z */
    Vector4 lightColours[3];
    Vector4 ambient;             /* the vertex alpha in w */
} VuConstants;

enum { kVuConstantQuadwords = sizeof(VuConstants) / 16 };

static inline void set_vector(Vector4 *vector, float x, float y, float z, float w)
{
    vector->lanes[0] = x;
    vector->lanes[1] = y;
    vector->lanes[2] = z;
    vector->lanes[3] = w;
}

float sine_of_phase(u32 phase);
float cosine_of_phase(u32 phase);

/* The torus turned by yaw about the vertical after a tilt by pitch about the
   horizontal, in front of the camera. */
void scene_constants(u32 yaw, u32 pitch, VuConstants *constants);

#endif
