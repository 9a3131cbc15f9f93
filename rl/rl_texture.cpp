// GPU textures from images: nearest sampling and repeat wrapping by default, as
// raylib creates them; gray formats are swizzled so they sample as gray colour.
#include <epoxy/gl.h>

#include "rl/rl_internal.h"
#include "rl/rlgl.h"

namespace {

// Creates, refills, configures and deletes 2D textures in the current OpenGL context, and does
// nothing to them unless the window is ready. LoadTextureFromImage picks the OpenGL format through
// glFormatFor, uploads the pixels and sets every sampling parameter; UpdateTexture later derives
// the same format from the one recorded in the texture. Each operation binds the texture and
// leaves binding 0 behind, so an earlier binding is not restored.
struct GlFormat {
    GLint internalFormat;
    GLenum format;
};

// Callers first turn away formats for which bytesPerPixel gives 0, so the default case is reached
// only by the others.
GlFormat glFormatFor(int format) {
    switch (format) {
        case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE: return {GL_R8, GL_RED};
        case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA: return {GL_RG8, GL_RG};
        case PIXELFORMAT_UNCOMPRESSED_R8G8B8: return {GL_RGB8, GL_RGB};
        default: return {GL_RGBA8, GL_RGBA};
    }
}

// Acts on the texture currently bound, so it has to run between binding and unbinding. For gray
// with alpha, the second channel, stored as green, is read as alpha; plain gray reads as opaque.
void applyGraySwizzle(int format) {
    if (format == PIXELFORMAT_UNCOMPRESSED_GRAYSCALE) {
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (format == PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA) {
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
}

// A texture with id 0 is ignored, so callers can configure the result of a failed load without
// testing it.
void setParameter(const Texture2D& texture, GLenum parameter, GLint value) {
    if (texture.id == 0 || !IsWindowReady()) return;
    glBindTexture(GL_TEXTURE_2D, texture.id);
    glTexParameteri(GL_TEXTURE_2D, parameter, value);
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

extern "C" {

// Failure gives a zeroed texture with id 0. The pixels are copied by OpenGL, so the caller keeps
// ownership of image.data.
Texture2D LoadTextureFromImage(Image image) {
    Texture2D texture{};
    if (!IsWindowReady() || image.width <= 0 || image.height <= 0 || rl_detail::bytesPerPixel(image.format) == 0) {
        TraceLog(LOG_WARNING, "IMAGE: Data is not valid to load texture");
        return texture;
    }
    const GlFormat gl = glFormatFor(image.format);
    // Rows are tightly packed. An RGB row 5 pixels wide takes 15 bytes, and the default alignment
    // of 4 would read 16 and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &texture.id);
    glBindTexture(GL_TEXTURE_2D, texture.id);
    glTexImage2D(GL_TEXTURE_2D, 0, gl.internalFormat, image.width, image.height, 0, gl.format, GL_UNSIGNED_BYTE, image.data);
    applyGraySwizzle(image.format);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // OpenGL's default minifying filter expects mipmaps; with a single level the texture would be
    // incomplete and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    texture.width = image.width;
    texture.height = image.height;
    texture.mipmaps = 1;
    texture.format = image.format;
    TraceLog(LOG_INFO, "TEXTURE: [ID %u] Texture loaded successfully (%ix%i)", texture.id, texture.width, texture.height);
    return texture;
}

// Overwrites the whole texture in its existing storage, so pixels has to hold width * height
// pixels in the texture's own format.
void UpdateTexture(Texture2D texture, const void* pixels) {
    if (texture.id == 0 || pixels == nullptr || rl_detail::bytesPerPixel(texture.format) == 0 || !IsWindowReady()) return;
    const GlFormat gl = glFormatFor(texture.format);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture.id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture.width, texture.height, gl.format, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The texture is passed by value, so the caller's copy keeps its id, which must not be used again.
void UnloadTexture(Texture2D texture) {
    if (texture.id == 0 || !IsWindowReady()) return;
    glDeleteTextures(1, &texture.id);
}

// Looks only at the fields and does not ask OpenGL, so a copy of an unloaded texture still passes.
bool IsTextureValid(Texture2D texture) {
    return texture.id > 0 && texture.width > 0 && texture.height > 0 && texture.format > 0 && texture.mipmaps > 0;
}

void SetTextureFilter(Texture2D texture, int filter) {
    switch (filter) {
        case TEXTURE_FILTER_POINT:
            setParameter(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            setParameter(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            break;
        case TEXTURE_FILTER_BILINEAR:
        case TEXTURE_FILTER_TRILINEAR:
            // Without mipmaps trilinear sampling is bilinear, as in raylib.
            setParameter(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            setParameter(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            break;
        default:
            TraceLog(LOG_WARNING, "TEXTURE: Filter %i is not supported", filter);
            break;
    }
}

void SetTextureWrap(Texture2D texture, int wrap) {
    GLint mode = GL_REPEAT;
    switch (wrap) {
        case TEXTURE_WRAP_REPEAT: mode = GL_REPEAT; break;
        case TEXTURE_WRAP_CLAMP: mode = GL_CLAMP_TO_EDGE; break;
        case TEXTURE_WRAP_MIRROR_REPEAT: mode = GL_MIRRORED_REPEAT; break;
        case TEXTURE_WRAP_MIRROR_CLAMP: mode = GL_MIRROR_CLAMP_EXT; break;
        // Returns before any parameter is touched, so an unknown mode leaves the wrapping as it
        // was.
        default: TraceLog(LOG_WARNING, "TEXTURE: Wrap mode %i is not supported", wrap); return;
    }
    setParameter(texture, GL_TEXTURE_WRAP_S, mode);
    setParameter(texture, GL_TEXTURE_WRAP_T, mode);
}

}  // extern "C"
