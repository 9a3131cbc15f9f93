// The rlgl calls this program makes: the batch flush before direct OpenGL work,
// custom blend factors, the default shader's id, and the immediate-mode triangles,
// scissor and culling switches the debugger's renderer uses.
#pragma once

#define RL_LINES 0x0001
#define RL_TRIANGLES 0x0004
#define RL_QUADS 0x0007

#define RL_ZERO 0
#define RL_ONE 1
#define RL_SRC_COLOR 0x0300
#define RL_ONE_MINUS_SRC_COLOR 0x0301
#define RL_SRC_ALPHA 0x0302
#define RL_ONE_MINUS_SRC_ALPHA 0x0303
#define RL_DST_ALPHA 0x0304
#define RL_ONE_MINUS_DST_ALPHA 0x0305
#define RL_DST_COLOR 0x0306
#define RL_ONE_MINUS_DST_COLOR 0x0307
#define RL_SRC_ALPHA_SATURATE 0x0308
#define RL_CONSTANT_COLOR 0x8001
#define RL_ONE_MINUS_CONSTANT_COLOR 0x8002
#define RL_CONSTANT_ALPHA 0x8003
#define RL_ONE_MINUS_CONSTANT_ALPHA 0x8004

#define RL_FUNC_ADD 0x8006
#define RL_MIN 0x8007
#define RL_MAX 0x8008
#define RL_FUNC_SUBTRACT 0x800A
#define RL_FUNC_REVERSE_SUBTRACT 0x800B

#ifdef __cplusplus
extern "C" {
#endif

void rlDrawRenderBatchActive(void);
void rlSetBlendFactors(int glSrcFactor, int glDstFactor, int glEquation);
unsigned int rlGetShaderIdDefault(void);

void rlBegin(int mode);
void rlEnd(void);
void rlVertex2f(float x, float y);
void rlTexCoord2f(float x, float y);
void rlColor4ub(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
void rlSetTexture(unsigned int id);

void rlEnableScissorTest(void);
void rlDisableScissorTest(void);
void rlScissor(int x, int y, int width, int height);
void rlEnableBackfaceCulling(void);
void rlDisableBackfaceCulling(void);

#ifdef __cplusplus
}
#endif
