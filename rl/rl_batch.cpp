// The render batcher: every 2D draw is queued as vertices and drawn at the next
// flush with the current shader, blend mode and transform, the way rlgl does it.
#include <epoxy/gl.h>

#include <array>
#include <cstring>
#include <vector>

#include "rl/rl_internal.h"
#include "rl/rlgl.h"

namespace {

// Collects 2D geometry in one global batch and sends it to OpenGL when rlDrawRenderBatchActive
// runs. Immediate-mode calls append vertices, while a parallel list of draw calls splits them into
// runs sharing a primitive mode and texture. batchInit has to succeed first, with a GL context
// current, because it creates the shader, texture and vertex array used by each flush. Shader and
// blend changes flush before they take effect; the matrix, viewport, scissor and culling functions
// do not, so their callers must flush when queued geometry should keep the old state.
struct Vertex {
    float x, y, z;
    float u, v;
    unsigned char r, g, b, a;
};

// The start of the run is not stored: drawQueued finds it by adding up the counts before it. That
// works only while the counts of all calls add up to the number of queued vertices.
struct DrawCall {
    GLenum mode;
    unsigned int texture;
    int vertexCount;
};

using Matrix4 = std::array<float, 16>;

constexpr Matrix4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Attribute slots fixed for every program, as rlgl binds them before linking.
constexpr GLuint positionAttribute = 0;
constexpr GLuint texcoordAttribute = 1;
constexpr GLuint colorAttribute = 3;

// batchInit and batchShutdown assign a fresh value of this struct, so the initialisers here are
// also the state after a reset.
struct BatchState {
    bool ready = false;
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    std::vector<Vertex> vertices;
    std::vector<DrawCall> calls;
    // Corners wait here until the fourth arrives; only then do they enter the vertex list.
    std::array<Vertex, 4> pendingQuad{};
    int pendingQuadCount = 0;
    int immediateMode = RL_QUADS;
    // The texture coordinate and colour are copied into each following vertex and stay in force
    // across rlBegin, rlEnd and flushes.
    float texcoord[2] = {0, 0};
    unsigned char color[4] = {255, 255, 255, 255};
    unsigned int defaultTexture = 0;
    unsigned int defaultShader = 0;
    int defaultLocs[rl_detail::maxShaderLocations] = {};
    unsigned int currentShader = 0;
    // Not owned: it points at defaultLocs or at the array given to batchSetShader, which must stay
    // alive while that shader is current.
    int* currentLocs = nullptr;
    Matrix4 projection = identity;
    Matrix4 modelView = identity;
    int blendMode = BLEND_ALPHA;
    int blendSource = GL_SRC_ALPHA;
    int blendDestination = GL_ONE_MINUS_SRC_ALPHA;
    int blendEquation = GL_FUNC_ADD;
    // Records that the custom factors changed, so that selecting BLEND_CUSTOM again while it is
    // already active still reapplies them.
    bool customBlendModified = false;
    // Entry 0 stands for texture unit 1, since unit 0 belongs to the draw calls' own textures. A
    // zero entry is free.
    std::array<unsigned int, rl_detail::maxExtraTextureUnits> extraTextures{};
};

BatchState batch;

// Matrices are column-major, with element (row, column) at column * 4 + row. The product applies b
// to a point first and a second.
Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 result{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            result[column * 4 + row] = sum;
        }
    }
    return result;
}

// Screen coordinates with the origin at the top left, y growing downwards.
Matrix4 screenProjection(int width, int height) {
    // For an 800 by 600 screen, x = 400 maps to 400 * 2 / 800 - 1 = 0 and y = 600 maps to -2 + 1 =
    // -1, the bottom edge. The negative y scale does the flip.
    Matrix4 m = identity;
    m[0] = 2.0f / static_cast<float>(width);
    m[5] = -2.0f / static_cast<float>(height);
    m[12] = -1.0f;
    m[13] = 1.0f;
    return m;
}

GLenum glModeFor(int mode) { return mode == RL_LINES ? GL_LINES : GL_TRIANGLES; }

// Creates the first call on demand, so callers can rely on one existing after a flush. That call
// starts with the default texture, so a texture selected before the flush has to be selected
// again. The reference is valid only until another call is added.
DrawCall& currentCall() {
    if (batch.calls.empty()) batch.calls.push_back({glModeFor(batch.immediateMode), batch.defaultTexture, 0});
    return batch.calls.back();
}

// The vertex and the count of the last call must grow together, or later runs would start at the
// wrong vertex.
void pushVertex(const Vertex& vertex) {
    batch.vertices.push_back(vertex);
    ++currentCall().vertexCount;
}

void createDefaultTexture() {
    // rlSetTexture swaps id 0 for this single white pixel, so plain shapes can go through the same
    // textured path as images.
    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &batch.defaultTexture);
    glBindTexture(GL_TEXTURE_2D, batch.defaultTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void createVertexArray() {
    glGenVertexArrays(1, &batch.vertexArray);
    glGenBuffers(1, &batch.vertexBuffer);
    glBindVertexArray(batch.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, batch.vertexBuffer);
    // A vertex is five floats and four colour bytes, 24 bytes in all, with position at offset 0,
    // texture coordinates at 12 and colour at 20. Changing Vertex means checking these attribute
    // descriptions too.
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glEnableVertexAttribArray(positionAttribute);
    glVertexAttribPointer(positionAttribute, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(texcoordAttribute);
    glVertexAttribPointer(texcoordAttribute, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(colorAttribute);
    // GL_TRUE normalises the bytes, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(colorAttribute, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, r)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Changes only the GL state; batchSetBlendMode does the flushing and remembers the mode. An
// unknown mode leaves the previous GL blending in place.
void applyBlendMode(int mode) {
    switch (mode) {
        case BLEND_ALPHA:
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glBlendEquation(GL_FUNC_ADD);
            break;
        case BLEND_ADDITIVE:
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            glBlendEquation(GL_FUNC_ADD);
            break;
        case BLEND_MULTIPLIED:
            glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
            glBlendEquation(GL_FUNC_ADD);
            break;
        case BLEND_ADD_COLORS:
            glBlendFunc(GL_ONE, GL_ONE);
            glBlendEquation(GL_FUNC_ADD);
            break;
        case BLEND_SUBTRACT_COLORS:
            glBlendFunc(GL_ONE, GL_ONE);
            glBlendEquation(GL_FUNC_SUBTRACT);
            break;
        case BLEND_ALPHA_PREMULTIPLY:
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glBlendEquation(GL_FUNC_ADD);
            break;
        case BLEND_CUSTOM:
            glBlendFunc(static_cast<GLenum>(batch.blendSource), static_cast<GLenum>(batch.blendDestination));
            glBlendEquation(static_cast<GLenum>(batch.blendEquation));
            break;
        default:
            TraceLog(LOG_WARNING, "RLGL: Blend mode %d is not supported", mode);
            break;
    }
}

void drawQueued() {
    glBindVertexArray(batch.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, batch.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.vertices.size() * sizeof(Vertex)),
                 batch.vertices.data(), GL_STREAM_DRAW);
    glUseProgram(batch.currentShader);
    const int* locs = batch.currentLocs;
    // The matrices are read at flush time, so one combined matrix applies to everything in the
    // queue. Model-view comes first, then projection.
    const Matrix4 mvp = multiply(batch.projection, batch.modelView);
    // A negative location means the program has no such uniform, so it is skipped.
    if (locs[SHADER_LOC_MATRIX_MVP] >= 0) glUniformMatrix4fv(locs[SHADER_LOC_MATRIX_MVP], 1, GL_FALSE, mvp.data());
    if (locs[SHADER_LOC_COLOR_DIFFUSE] >= 0) glUniform4f(locs[SHADER_LOC_COLOR_DIFFUSE], 1, 1, 1, 1);
    if (locs[SHADER_LOC_MAP_DIFFUSE] >= 0) glUniform1i(locs[SHADER_LOC_MAP_DIFFUSE], 0);
    for (size_t unit = 0; unit < batch.extraTextures.size(); ++unit) {
        if (batch.extraTextures[unit] == 0) continue;
        glActiveTexture(GL_TEXTURE1 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, batch.extraTextures[unit]);
    }
    // Unit 0 must be active again before the loop, because the diffuse sampler is set to 0 and the
    // calls bind their textures to the active unit.
    glActiveTexture(GL_TEXTURE0);
    GLint first = 0;
    for (const DrawCall& call : batch.calls) {
        // Empty calls are normal, for instance the one left when batchQuad switches back to the
        // default texture. Runs of 6, 0 and 4 vertices are drawn from 0 and 6.
        if (call.vertexCount == 0) continue;
        glBindTexture(GL_TEXTURE_2D, call.texture);
        glDrawArrays(call.mode, first, call.vertexCount);
        first += call.vertexCount;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
}

}  // namespace

namespace rl_detail {

bool batchInit(int framebufferWidth, int framebufferHeight) {
    batch = BatchState{};
    batch.defaultShader = buildProgram(defaultVertexShader, defaultFragmentShader);
    // On failure ready stays false, and the flush, scissor, culling and shutdown functions then
    // leave GL alone.
    if (batch.defaultShader == 0) return false;
    fillStandardLocations(batch.defaultShader, batch.defaultLocs);
    batch.currentShader = batch.defaultShader;
    batch.currentLocs = batch.defaultLocs;
    createDefaultTexture();
    createVertexArray();
    glEnable(GL_BLEND);
    applyBlendMode(BLEND_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    // Rows are tightly packed in both directions. With the GL default of 4, an RGB row 5 pixels
    // wide would be taken as 16 bytes instead of 15.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    batchSetViewport(framebufferWidth, framebufferHeight, framebufferWidth, framebufferHeight);
    batch.ready = true;
    return true;
}

void batchShutdown() {
    if (!batch.ready) return;
    glDeleteBuffers(1, &batch.vertexBuffer);
    glDeleteVertexArrays(1, &batch.vertexArray);
    glDeleteTextures(1, &batch.defaultTexture);
    glDeleteProgram(batch.defaultShader);
    batch = BatchState{};
}

// The viewport is in framebuffer pixels but the projection in screen units, so an 800 by 600
// screen on a 1600 by 1200 framebuffer is drawn at double scale. Sizes of zero or less count as 1,
// which avoids a division by zero.
void batchSetViewport(int framebufferWidth, int framebufferHeight, int screenWidth, int screenHeight) {
    glViewport(0, 0, framebufferWidth, framebufferHeight);
    batch.projection = screenProjection(screenWidth > 0 ? screenWidth : 1, screenHeight > 0 ? screenHeight : 1);
}

void batchSetModelView(const float columnMajor[16]) {
    std::memcpy(batch.modelView.data(), columnMajor, sizeof(float) * 16);
}

void batchResetModelView() { batch.modelView = identity; }

void batchSetShader(unsigned int id, int* locs) {
    // For an id that is already current the locs argument is ignored and the earlier pointer
    // stays.
    if (batch.currentShader == id) return;
    rlDrawRenderBatchActive();
    batch.currentShader = id;
    batch.currentLocs = locs;
}

int* batchDefaultShaderLocs() { return batch.defaultLocs; }

unsigned int batchDefaultTexture() { return batch.defaultTexture; }

void batchSetBlendMode(int mode) {
    const bool customChanged = mode == BLEND_CUSTOM && batch.customBlendModified;
    if (!batch.ready || (batch.blendMode == mode && !customChanged)) return;
    // Queued geometry must be drawn while the old blending is still set in GL, so the flush comes
    // before the change.
    rlDrawRenderBatchActive();
    applyBlendMode(mode);
    batch.blendMode = mode;
    batch.customBlendModified = false;
}

// Returns the unit number to store in a sampler uniform, 1 for the first texture, or -1 when the
// table is full. Slots fill from the front, so reaching a free one proves the texture is not bound
// yet, and repeating an id reuses its unit. Each flush empties the table, so textures must be
// bound again for the next batch.
int batchBindExtraTexture(unsigned int textureId) {
    for (size_t unit = 0; unit < batch.extraTextures.size(); ++unit) {
        if (batch.extraTextures[unit] == 0 || batch.extraTextures[unit] == textureId) {
            batch.extraTextures[unit] = textureId;
            return static_cast<int>(unit) + 1;
        }
    }
    TraceLog(LOG_WARNING, "RLGL: Too many extra textures bound in one batch");
    return -1;
}

// Back faces are culled, so corners must run counter-clockwise as seen on screen: top left, bottom
// left, bottom right, top right. The reverse order draws nothing while culling is on.
void batchQuad(const Vector2 corners[4], const Vector2 texcoords[4], Color color, unsigned int texture) {
    rlSetTexture(texture);
    rlBegin(RL_QUADS);
    rlColor4ub(color.r, color.g, color.b, color.a);
    for (int corner = 0; corner < 4; ++corner) {
        rlTexCoord2f(texcoords[corner].x, texcoords[corner].y);
        rlVertex2f(corners[corner].x, corners[corner].y);
    }
    rlEnd();
    // Returns to the default texture so that shapes drawn next do not sample this one.
    rlSetTexture(0);
}

}  // namespace rl_detail

extern "C" {

void rlDrawRenderBatchActive(void) {
    // The queue is emptied even when nothing can be drawn, so it does not grow while the batch is
    // not ready. An unfinished quad is dropped with it.
    if (batch.ready && !batch.vertices.empty()) drawQueued();
    batch.vertices.clear();
    batch.calls.clear();
    batch.pendingQuadCount = 0;
    batch.extraTextures.fill(0);
}

void rlSetBlendFactors(int glSrcFactor, int glDstFactor, int glEquation) {
    if (batch.blendSource == glSrcFactor && batch.blendDestination == glDstFactor &&
        batch.blendEquation == glEquation) {
        return;
    }
    batch.blendSource = glSrcFactor;
    batch.blendDestination = glDstFactor;
    batch.blendEquation = glEquation;
    // The factors are only stored here; they reach GL when batchSetBlendMode next selects
    // BLEND_CUSTOM.
    batch.customBlendModified = true;
}

unsigned int rlGetShaderIdDefault(void) { return batch.defaultShader; }

void rlBegin(int mode) {
    batch.immediateMode = mode;
    batch.pendingQuadCount = 0;
    DrawCall& call = currentCall();
    // Modes are compared after translation, so quads following triangles stay in the same call,
    // because both are drawn as GL_TRIANGLES.
    if (call.mode == glModeFor(mode)) return;
    if (call.vertexCount == 0) {
        call.mode = glModeFor(mode);
    } else {
        // The texture is copied into the new entry before the vector grows; afterwards the call
        // reference may dangle and is not used again.
        batch.calls.push_back({glModeFor(mode), call.texture, 0});
    }
}

void rlEnd(void) { batch.pendingQuadCount = 0; }

void rlVertex2f(float x, float y) {
    const Vertex vertex{x, y, 0.0f, batch.texcoord[0], batch.texcoord[1],
                        batch.color[0], batch.color[1], batch.color[2], batch.color[3]};
    if (batch.immediateMode != RL_QUADS) {
        pushVertex(vertex);
        return;
    }
    // Quads go to the GPU as two triangles: (0, 1, 2) and (0, 2, 3).
    batch.pendingQuad[static_cast<size_t>(batch.pendingQuadCount++)] = vertex;
    if (batch.pendingQuadCount < 4) return;
    // Two corners are repeated, so each quad adds six vertices, and corner order decides the
    // winding of both triangles.
    for (int index : {0, 1, 2, 0, 2, 3}) pushVertex(batch.pendingQuad[static_cast<size_t>(index)]);
    batch.pendingQuadCount = 0;
}

void rlTexCoord2f(float x, float y) {
    batch.texcoord[0] = x;
    batch.texcoord[1] = y;
}

void rlColor4ub(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    batch.color[0] = r;
    batch.color[1] = g;
    batch.color[2] = b;
    batch.color[3] = a;
}

void rlSetTexture(unsigned int id) {
    const unsigned int texture = id == 0 ? batch.defaultTexture : id;
    DrawCall& call = currentCall();
    if (call.texture == texture) return;
    // A call without vertices is retargeted in place, which keeps repeated texture switches from
    // piling up empty calls.
    if (call.vertexCount == 0) {
        call.texture = texture;
    } else {
        batch.calls.push_back({call.mode, texture, 0});
    }
}

void rlEnableScissorTest(void) {
    if (batch.ready) glEnable(GL_SCISSOR_TEST);
}

void rlDisableScissorTest(void) {
    if (batch.ready) glDisable(GL_SCISSOR_TEST);
}

// The box goes straight to glScissor, which counts framebuffer pixels from the bottom left, unlike
// drawing coordinates, which start at the top left.
void rlScissor(int x, int y, int width, int height) {
    if (batch.ready) glScissor(x, y, width, height);
}

void rlEnableBackfaceCulling(void) {
    if (batch.ready) glEnable(GL_CULL_FACE);
}

void rlDisableBackfaceCulling(void) {
    if (batch.ready) glDisable(GL_CULL_FACE);
}

}  // extern "C"
