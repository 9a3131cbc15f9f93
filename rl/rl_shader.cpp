// Shader programs with raylib's default vertex stage and location table, so
// fragment shaders written for raylib run unchanged.
#include <epoxy/gl.h>

#include <cstdlib>
#include <string>

#include "rl/rl_internal.h"
#include "rl/rlgl.h"

namespace rl_detail {

// Compiles and links GLSL programs, finds their standard locations and sets their uniforms.
// Loading compiles each given stage, fills gaps with the default sources below, links, and then
// builds a location table for the new program. The default program and its table are shared, so
// load and unload treat them apart from custom ones, whose program and table belong to the Shader.
// The exported functions check for a window before they touch GL, since GL calls need its context.
const char* const defaultVertexShader =
    "#version 330\n"
    "in vec3 vertexPosition;\n"
    "in vec2 vertexTexCoord;\n"
    "in vec4 vertexColor;\n"
    "out vec2 fragTexCoord;\n"
    "out vec4 fragColor;\n"
    "uniform mat4 mvp;\n"
    "void main()\n"
    "{\n"
    "    fragTexCoord = vertexTexCoord;\n"
    "    fragColor = vertexColor;\n"
    "    gl_Position = mvp*vec4(vertexPosition, 1.0);\n"
    "}\n";

// The input names must match the outputs of the default vertex stage, because either default may
// be linked with a custom partner.
const char* const defaultFragmentShader =
    "#version 330\n"
    "in vec2 fragTexCoord;\n"
    "in vec4 fragColor;\n"
    "out vec4 finalColor;\n"
    "uniform sampler2D texture0;\n"
    "uniform vec4 colDiffuse;\n"
    "void main()\n"
    "{\n"
    "    vec4 texelColor = texture(texture0, fragTexCoord);\n"
    "    finalColor = texelColor*colDiffuse*fragColor;\n"
    "}\n";

namespace {

// Shaders and programs have separate GL query functions, so the caller has to say which kind of
// object it passes.
std::string infoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    // The reported length counts the terminating null, so 1 means an empty log just as 0 does.
    if (length <= 1) return {};
    std::string text(static_cast<size_t>(length), '\0');
    if (isProgram) {
        glGetProgramInfoLog(object, length, nullptr, text.data());
    } else {
        glGetShaderInfoLog(object, length, nullptr, text.data());
    }
    // Cuts the string at the first null, which GL wrote into the buffer; otherwise the terminator
    // would count as part of the text.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

// Returns a shader object that the caller must delete, or 0 after logging the reason.
GLuint compileStage(const char* code, GLenum stage) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &code, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        // The log is read before glDeleteShader, because it goes away with the shader object.
        TraceLog(LOG_WARNING, "SHADER: [ID %u] Failed to compile %s shader: %s", shader,
                 stage == GL_VERTEX_SHADER ? "vertex" : "fragment", infoLog(shader, false).c_str());
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Leaves both shader objects to the caller and returns 0 if linking fails.
GLuint linkProgram(GLuint vertexShader, GLuint fragmentShader) {
    GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    // Attribute slots take effect at link time, so these calls must come before glLinkProgram.
    // Fixed slots let one vertex layout serve every program linked here; a name the shader does
    // not use is harmless.
    glBindAttribLocation(program, 0, "vertexPosition");
    glBindAttribLocation(program, 1, "vertexTexCoord");
    glBindAttribLocation(program, 2, "vertexNormal");
    glBindAttribLocation(program, 3, "vertexColor");
    glLinkProgram(program);
    // Once linked, the program no longer needs the stages. Detaching them lets the caller's
    // glDeleteShader free them at once instead of when the program dies.
    glDetachShader(program, vertexShader);
    glDetachShader(program, fragmentShader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        TraceLog(LOG_WARNING, "SHADER: [ID %u] Failed to link shader program: %s", program,
                 infoLog(program, true).c_str());
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// A failed or missing stage falls back to the default one; both default means the default program.
unsigned int loadProgramCode(const char* vertexCode, const char* fragmentCode) {
    GLuint vertexShader = vertexCode ? compileStage(vertexCode, GL_VERTEX_SHADER) : 0;
    GLuint fragmentShader = fragmentCode ? compileStage(fragmentCode, GL_FRAGMENT_SHADER) : 0;
    // Tested before the gaps are filled, so two missing stages reuse the existing default program
    // rather than link a duplicate of it.
    if (vertexShader == 0 && fragmentShader == 0) return rlGetShaderIdDefault();
    // With only a fragment source given, vertexShader is 0 at this point and the default vertex
    // stage takes its place.
    if (vertexShader == 0) vertexShader = compileStage(defaultVertexShader, GL_VERTEX_SHADER);
    if (fragmentShader == 0) fragmentShader = compileStage(defaultFragmentShader, GL_FRAGMENT_SHADER);
    const GLuint program = linkProgram(vertexShader, fragmentShader);
    // Deleting is right on both outcomes, as linkProgram has already detached the stages.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    if (program == 0) {
        TraceLog(LOG_WARNING, "SHADER: Failed to load custom shader code, using default shader");
        return rlGetShaderIdDefault();
    }
    return program;
}

// Writes to whichever program is current, so the caller has to bind the right one first. The value
// must point to as many elements as the type needs, for example three floats for
// SHADER_UNIFORM_VEC3.
void setUniform(int location, const void* value, int uniformType) {
    const auto* floats = static_cast<const float*>(value);
    const auto* ints = static_cast<const int*>(value);
    const auto* uints = static_cast<const unsigned int*>(value);
    switch (uniformType) {
        case SHADER_UNIFORM_FLOAT: glUniform1fv(location, 1, floats); break;
        case SHADER_UNIFORM_VEC2: glUniform2fv(location, 1, floats); break;
        case SHADER_UNIFORM_VEC3: glUniform3fv(location, 1, floats); break;
        case SHADER_UNIFORM_VEC4: glUniform4fv(location, 1, floats); break;
        case SHADER_UNIFORM_INT: glUniform1iv(location, 1, ints); break;
        case SHADER_UNIFORM_IVEC2: glUniform2iv(location, 1, ints); break;
        case SHADER_UNIFORM_IVEC3: glUniform3iv(location, 1, ints); break;
        case SHADER_UNIFORM_IVEC4: glUniform4iv(location, 1, ints); break;
        case SHADER_UNIFORM_UINT: glUniform1uiv(location, 1, uints); break;
        case SHADER_UNIFORM_UIVEC2: glUniform2uiv(location, 1, uints); break;
        case SHADER_UNIFORM_UIVEC3: glUniform3uiv(location, 1, uints); break;
        case SHADER_UNIFORM_UIVEC4: glUniform4uiv(location, 1, uints); break;
        // A sampler uniform holds a texture unit number, not a texture id, hence the integer call.
        case SHADER_UNIFORM_SAMPLER2D: glUniform1iv(location, 1, ints); break;
        default: TraceLog(LOG_WARNING, "SHADER: Failed to set uniform value, data type not recognized");
    }
}

}  // namespace

// Unlike loadProgramCode it has no fallback: if either stage or the link fails, the result is 0.
// Both sources must be non-null.
unsigned int buildProgram(const char* vertexCode, const char* fragmentCode) {
    const GLuint vertexShader = compileStage(vertexCode, GL_VERTEX_SHADER);
    const GLuint fragmentShader = compileStage(fragmentCode, GL_FRAGMENT_SHADER);
    GLuint program = 0;
    if (vertexShader != 0 && fragmentShader != 0) program = linkProgram(vertexShader, fragmentShader);
    // GL ignores a delete of 0, so a stage that failed to compile needs no test.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    return program;
}

// The array must have room for maxShaderLocations entries.
void fillStandardLocations(unsigned int program, int* locs) {
    // -1 is also what GL returns for a name it cannot find, so slots not looked up below and names
    // not found read the same.
    for (int i = 0; i < maxShaderLocations; ++i) locs[i] = -1;
    locs[SHADER_LOC_VERTEX_POSITION] = glGetAttribLocation(program, "vertexPosition");
    locs[SHADER_LOC_VERTEX_TEXCOORD01] = glGetAttribLocation(program, "vertexTexCoord");
    locs[SHADER_LOC_VERTEX_COLOR] = glGetAttribLocation(program, "vertexColor");
    locs[SHADER_LOC_MATRIX_MVP] = glGetUniformLocation(program, "mvp");
    locs[SHADER_LOC_MATRIX_VIEW] = glGetUniformLocation(program, "matView");
    locs[SHADER_LOC_MATRIX_PROJECTION] = glGetUniformLocation(program, "matProjection");
    locs[SHADER_LOC_MATRIX_MODEL] = glGetUniformLocation(program, "matModel");
    locs[SHADER_LOC_COLOR_DIFFUSE] = glGetUniformLocation(program, "colDiffuse");
    locs[SHADER_LOC_MAP_DIFFUSE] = glGetUniformLocation(program, "texture0");
    locs[SHADER_LOC_MAP_METALNESS] = glGetUniformLocation(program, "texture1");
    locs[SHADER_LOC_MAP_NORMAL] = glGetUniformLocation(program, "texture2");
}

}  // namespace rl_detail

extern "C" {

Shader LoadShaderFromMemory(const char* vsCode, const char* fsCode) {
    Shader shader{};
    if (!IsWindowReady()) {
        TraceLog(LOG_WARNING, "SHADER: Cannot load a shader without a window");
        return shader;
    }
    shader.id = rl_detail::loadProgramCode(vsCode, fsCode);
    // loadProgramCode returns the default id when it falls back. That shader borrows the shared
    // table, which must not be freed.
    if (shader.id == rlGetShaderIdDefault()) {
        shader.locs = rl_detail::batchDefaultShaderLocs();
    } else if (shader.id > 0) {
        // This table is owned by the returned Shader and released by UnloadShader.
        shader.locs = static_cast<int*>(std::calloc(rl_detail::maxShaderLocations, sizeof(int)));
        rl_detail::fillStandardLocations(shader.id, shader.locs);
        TraceLog(LOG_INFO, "SHADER: [ID %u] Program shader loaded successfully", shader.id);
    }
    return shader;
}

int GetShaderLocation(Shader shader, const char* uniformName) {
    if (shader.id == 0 || uniformName == nullptr || !IsWindowReady()) return -1;
    const int location = glGetUniformLocation(shader.id, uniformName);
    if (location == -1) TraceLog(LOG_WARNING, "SHADER: [ID %u] Failed to find shader uniform: %s", shader.id, uniformName);
    return location;
}

void SetShaderValue(Shader shader, int locIndex, const void* value, int uniformType) {
    if (locIndex < 0 || value == nullptr || shader.id == 0 || !IsWindowReady()) return;
    // glUniform calls act on the current program, so it is bound first, and it stays bound on
    // return.
    glUseProgram(shader.id);
    rl_detail::setUniform(locIndex, value, uniformType);
}

void SetShaderValueTexture(Shader shader, int locIndex, Texture2D texture) {
    if (locIndex < 0 || shader.id == 0 || !IsWindowReady()) return;
    glUseProgram(shader.id);
    const int unit = rl_detail::batchBindExtraTexture(texture.id);
    // The sampler is written only when a unit above 0 came back; otherwise it keeps its old value.
    if (unit > 0) glUniform1i(locIndex, unit);
}

void UnloadShader(Shader shader) {
    // The default program and its table are shared by other shaders, so they are left alone here.
    if (shader.id == 0 || shader.id == rlGetShaderIdDefault() || !IsWindowReady()) return;
    glDeleteProgram(shader.id);
    // The Shader came by value, so the caller's copy still holds the old id and pointer and must
    // not be used again.
    std::free(shader.locs);
}

void BeginShaderMode(Shader shader) {
    // A shader that never loaded draws with the default one instead of with no program.
    if (shader.id == 0 || shader.locs == nullptr) {
        EndShaderMode();
        return;
    }
    rl_detail::batchSetShader(shader.id, shader.locs);
}

void EndShaderMode(void) {
    if (IsWindowReady()) rl_detail::batchSetShader(rlGetShaderIdDefault(), rl_detail::batchDefaultShaderLocs());
}

}  // extern "C"
