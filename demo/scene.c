/* Turns the torus and projects it: the matrix maps an object position to
   (x * w, y * w, z, w) with w the distance from the camera, so that the VU's
   divide by w leaves GS coordinates and a depth that grows towards the camera. */
#include "scene.h"

#include "gs_layout.h"

enum {
    kQuarterTurn = kPhaseTurn / 4,
    kHalfTurn = kPhaseTurn / 2,
    kLightCount = 3
};

static const float kPi = 3.14159265f;
static const float kCameraDistance = 5.0f;
static const float kFocalX = 480.0f;
/* 640 x 448 fill a 4:3 screen: a pixel is taller than wide. */
static const float kFocalY = 480.0f * 0.9333f;
/* Depth K / w with w at least 3.5 stays below 4096, 65536 in 12.4 fixed point. */
static const float kDepthScale = 4095.0f * 3.5f;

/* Towards each light in camera space (y up, z away from the camera): a warm
   key light from the upper left, a cool fill from the right, a rim from below. */
static const float kLightDirections[kLightCount][3] = {
    {-0.5300f, 0.6360f, -0.5610f},
    {0.7550f, -0.1510f, -0.6380f},
    {0.0000f, -0.8000f, 0.6000f},
};
static const Vector4 kLightColours[kLightCount] = {
    {{100.0f, 92.0f, 72.0f, 0.0f}},
    {{28.0f, 36.0f, 64.0f, 0.0f}},
    {{32.0f, 32.0f, 32.0f, 0.0f}},
};
static const Vector4 kAmbient = {{40.0f, 40.0f, 44.0f, 128.0f}};

/* sin over [-pi/2, pi/2] as its Taylor series to x^9, good to 4e-6. */
static float sine_of_quarter(float x)
{
    float x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6 + x2 * (1.0f / 120 + x2 * (-1.0f / 5040 + x2 * (1.0f / 362880)))));
}

float sine_of_phase(u32 phase)
{
    s32 signedPhase = (s32)(phase % kPhaseTurn);
    if (signedPhase >= kHalfTurn) {
        signedPhase -= kPhaseTurn;
    }
    /* sin(x) = sin(pi - x) folds the outer quarters in. */
    if (signedPhase > kQuarterTurn) {
        signedPhase = kHalfTurn - signedPhase;
    } else if (signedPhase < -kQuarterTurn) {
        signedPhase = -kHalfTurn - signedPhase;
    }
    return sine_of_quarter((float)signedPhase * (kPi / kHalfTurn));
}

float cosine_of_phase(u32 phase)
{
    return sine_of_phase(phase + kQuarterTurn);
}

/* rotation[row][column] = yaw about y times pitch about x. */
static void rotation_of(u32 yaw, u32 pitch, float rotation[3][3])
{
    float cy = cosine_of_phase(yaw), sy = sine_of_phase(yaw);
    float cp = cosine_of_phase(pitch), sp = sine_of_phase(pitch);
    rotation[0][0] = cy;
    rotation[0][1] = sy * sp;
    rotation[0][2] = sy * cp;
    rotation[1][0] = 0.0f;
    rotation[1][1] = cp;
    rotation[1][2] = -sp;
    rotation[2][0] = -sy;
    rotation[2][1] = cy * sp;
    rotation[2][2] = cy * cp;
}

static void screen_matrix(const float rotation[3][3], VuConstants *constants)
{
    for (u32 axis = 0; axis < 3; ++axis) {
        float depth = rotation[2][axis];
        set_vector(&constants->screen[axis], kFocalX * rotation[0][axis] + (float)kGsCentre * depth,
                   -kFocalY * rotation[1][axis] + (float)kGsCentre * depth, 0.0f, depth);
    }
    set_vector(&constants->screen[3], (float)kGsCentre * kCameraDistance, (float)kGsCentre * kCameraDistance, kDepthScale,
               kCameraDistance);
}

/* The inverse of a rotation is its transpose: object-space light = R^T light. */
static void object_lights(const float rotation[3][3], VuConstants *constants)
{
    for (u32 axis = 0; axis < 3; ++axis) {
        Vector4 *column = &constants->lightDirections[axis];
        for (u32 light = 0; light < kLightCount; ++light) {
            const float *direction = kLightDirections[light];
            column->lanes[light] = rotation[0][axis] * direction[0] + rotation[1][axis] * direction[1] +
                                   rotation[2][axis] * direction[2];
        }
        column->lanes[3] = 0.0f;
    }
}

void scene_constants(u32 yaw, u32 pitch, VuConstants *constants)
{
    float rotation[3][3];
    rotation_of(yaw, pitch, rotation);
    screen_matrix(rotation, constants);
    object_lights(rotation, constants);
    for (u32 light = 0; light < kLightCount; ++light) {
        constants->lightColours[light] = kLightColours[light];
    }
    constants->ambient = kAmbient;
}
