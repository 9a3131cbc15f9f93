// What the files of rl/ share among themselves; nothing outside rl/ includes it.
#pragma once

#include "rl/raylib.h"

struct GLFWwindow;

namespace rl_detail {

constexpr int maxShaderLocations = 32;
constexpr int maxExtraTextureUnits = 4;

// Window (rl_window.cpp).
GLFWwindow* glfwWindowHandle();

// Batcher and GL state (rl_batch.cpp); valid while the window is open.
bool batchInit(int framebufferWidth, int framebufferHeight);
void batchShutdown();
void batchSetViewport(int framebufferWidth, int framebufferHeight, int screenWidth, int screenHeight);
void batchSetModelView(const float columnMajor[16]);
void batchResetModelView();
void batchSetShader(unsigned int id, int* locs);
void batchSetBlendMode(int mode);
unsigned int batchDefaultTexture();
int* batchDefaultShaderLocs();
int batchBindExtraTexture(unsigned int textureId);
void batchQuad(const Vector2 corners[4], const Vector2 texcoords[4], Color color, unsigned int texture);

// Shader programs (rl_shader.cpp).
unsigned int buildProgram(const char* vertexCode, const char* fragmentCode);
void fillStandardLocations(unsigned int program, int* locs);
extern const char* const defaultVertexShader;
extern const char* const defaultFragmentShader;

// Input (rl_input.cpp).
void inputAttach(GLFWwindow* window);
void inputDetach();
void inputPoll();
void inputSetMousePosition(int x, int y);
bool inputCloseRequested();

// Text (rl_text.cpp).
void fontLoad();
void fontUnload();

// Pixels per image row and per image for the 8-bit formats this library handles; 0 for others.
int bytesPerPixel(int format);

}  // namespace rl_detail
