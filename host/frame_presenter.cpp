#include "host/frame_presenter.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/gl_state_snapshot.h"
#include "host/presenter_shaders.h"
#include "rl/rlgl.h"

namespace ps2_present {

namespace {

constexpr int32_t kFilterNearest = 2;

struct GlRenderTarget {
  uint32_t framebuffer = 0;
  uint32_t texture = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct CompositeLocations {
  int32_t texPrev = -1;
  int32_t mvTex = -1;
  int32_t sceneCutTex = -1;
  int32_t texSize = -1;
  int32_t dstSize = -1;
  int32_t interpAlpha = -1;
  int32_t flowValid = -1;
  int32_t hasGuide = -1;
  int32_t filterMode = -1;
  int32_t casStrength = -1;
  int32_t postFx = -1;
  int32_t gamma = -1;
  int32_t dither = -1;
};

struct CopyProgram {
  uint32_t program = 0;
  int32_t tex = -1;
};

Texture2D rlTexture(uint32_t id, int32_t width, int32_t height) {
  return Texture2D{id, width, height, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
}

void drawPlain(uint32_t texture, int32_t width, int32_t height, Rectangle source, Rectangle dest) {
  DrawTexturePro(rlTexture(texture, width, height), source, dest, Vector2{0.0f, 0.0f}, 0.0f, WHITE);
}

std::string shaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
  return log.c_str();
}

std::string programLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
  return log.c_str();
}

GLuint compileShader(GLenum stage, const char* source, const char* name) {
  const GLuint shader = glCreateShader(stage);
  if (shader == 0) return 0;
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != 0) return shader;
  std::fprintf(stderr, "[frame-interp] GLSL compile error (%s): %s\n", name, shaderLog(shader).c_str());
  glDeleteShader(shader);
  return 0;
}

// The program of one full-screen pass of our own.
uint32_t buildPassProgram(const char* fragmentSource, const char* name) {
  const GLuint vertex = compileShader(GL_VERTEX_SHADER, kFullScreenVertexShader, name);
  if (vertex == 0) return 0;
  const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, fragmentSource, name);
  if (fragment == 0) {
    glDeleteShader(vertex);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDetachShader(program, vertex);
  glDetachShader(program, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != 0) return program;
  std::fprintf(stderr, "[frame-interp] GLSL link error (%s): %s\n", name, programLog(program).c_str());
  glDeleteProgram(program);
  return 0;
}

}  // namespace

struct FrameInterpPresenter::Impl {
  uint8_t glProbed = 0;
  uint8_t glAvailable = 0;
  Shader composite{};
  CompositeLocations locations;
  uint8_t compositeReady = 0;
  uint32_t vertexArray = 0;
  CopyProgram copy;
  GlRenderTarget history;
  uint8_t historyValid = 0;
  uint8_t flowValid = 0;
  uint8_t guideUsed = 0;

  // epoxy resolves every entry point; a 3.3 context has them all.
  bool loadGlTable() {
    if (glProbed != 0) return glAvailable != 0;
    glProbed = 1;
    glAvailable = epoxy_gl_version() >= 33 ? 1 : 0;
    return glAvailable != 0;
  }

  bool ensureVertexArray() {
    if (vertexArray == 0) glGenVertexArrays(1, &vertexArray);
    return vertexArray != 0;
  }

  bool ensureCopyProgram() {
    if (copy.program == 0) {
      copy.program = buildPassProgram(kCopyFragmentShader, "copy");
      if (copy.program == 0) return false;
      copy.tex = glGetUniformLocation(copy.program, "u_tex");
    }
    return true;
  }

  void drawFullScreenTriangle() const {
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

  void lookUpCompositeLocations() {
    CompositeLocations& l = locations;
    l.texPrev = GetShaderLocation(composite, "u_texPrev");
    l.mvTex = GetShaderLocation(composite, "u_mvTex");
    l.sceneCutTex = GetShaderLocation(composite, "u_sceneCutTex");
    l.interpAlpha = GetShaderLocation(composite, "u_interpAlpha");
    l.flowValid = GetShaderLocation(composite, "u_flowValid");
    l.hasGuide = GetShaderLocation(composite, "u_hasGuide");
    l.filterMode = GetShaderLocation(composite, "u_filterMode");
    l.casStrength = GetShaderLocation(composite, "u_casStrength");
    l.postFx = GetShaderLocation(composite, "u_postFx");
    l.gamma = GetShaderLocation(composite, "u_gamma");
    l.dither = GetShaderLocation(composite, "u_dither");
  }

  void setCompositeValues(const CompositeUniforms& u) const {
    const CompositeLocations& l = locations;
    SetShaderValue(composite, l.texSize, u.texSize, SHADER_UNIFORM_VEC2);
    SetShaderValue(composite, l.dstSize, u.dstSize, SHADER_UNIFORM_VEC2);
    SetShaderValue(composite, l.interpAlpha, &u.interpAlpha, SHADER_UNIFORM_FLOAT);
    SetShaderValue(composite, l.flowValid, &u.flowValid, SHADER_UNIFORM_INT);
    SetShaderValue(composite, l.hasGuide, &u.hasGuide, SHADER_UNIFORM_INT);
    SetShaderValue(composite, l.filterMode, &u.filterMode, SHADER_UNIFORM_INT);
    SetShaderValue(composite, l.casStrength, &u.casStrength, SHADER_UNIFORM_FLOAT);
    SetShaderValue(composite, l.postFx, &u.postFx, SHADER_UNIFORM_INT);
    SetShaderValue(composite, l.gamma, &u.gamma, SHADER_UNIFORM_FLOAT);
    SetShaderValue(composite, l.dither, &u.dither, SHADER_UNIFORM_INT);
  }

  void clearSamplers() const {
    const int32_t unitZero = 0;
    for (int32_t location : {locations.texPrev, locations.mvTex, locations.sceneCutTex})
      SetShaderValue(composite, location, &unitZero, SHADER_UNIFORM_INT);
  }

  void deleteTarget(GlRenderTarget& target) {
    if (target.framebuffer != 0) glDeleteFramebuffers(1, &target.framebuffer);
    if (target.texture != 0) glDeleteTextures(1, &target.texture);
    target = GlRenderTarget{};
  }

  bool createTarget(GlRenderTarget& target, int32_t width, int32_t height) {
    deleteTarget(target);
    if (width <= 0 || height <= 0) return false;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &target.texture);
    glBindTexture(GL_TEXTURE_2D, target.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &target.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      deleteTarget(target);
      return false;
    }
    target.width = width;
    target.height = height;
    return true;
  }

  void deleteGpuResources() {
    deleteTarget(history);
    historyValid = 0;
    if (copy.program != 0) glDeleteProgram(copy.program);
    copy = CopyProgram{};
    if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
    vertexArray = 0;
  }

  void forgetGpuResources() {
    history = GlRenderTarget{};
    copy = CopyProgram{};
    vertexArray = 0;
  }
};

float presentBlendFactor(float interpAlpha) {
  return std::isfinite(interpAlpha) ? std::clamp(interpAlpha, 0.0f, 1.0f) : 1.0f;
}

CompositeUniforms compositeUniforms(const Rectangle& source, const Rectangle& dest, const PresentParams& params,
                                    bool flowUsed, bool guideUsed) {
  CompositeUniforms u;
  u.texSize[0] = std::max(std::fabs(source.width), 1.0f);
  u.texSize[1] = std::max(std::fabs(source.height), 1.0f);
  u.dstSize[0] = std::max(std::fabs(dest.width), 1.0f);
  u.dstSize[1] = std::max(std::fabs(dest.height), 1.0f);
  u.interpAlpha = flowUsed ? presentBlendFactor(params.interpAlpha) : 1.0f;
  u.flowValid = flowUsed ? 1 : 0;
  u.hasGuide = flowUsed && guideUsed ? 1 : 0;
  u.filterMode = params.filterMode;
  u.casStrength =
      params.filterMode == kFilterNearest ? 0.0f : static_cast<float>(std::clamp(params.sharpness, 0, 100)) * 0.005f;
  u.postFx = params.postFx;
  u.gamma = std::isfinite(params.gamma) ? std::clamp(params.gamma, 0.8f, 1.3f) : 1.0f;
  u.dither = params.dither != 0 ? 1 : 0;
  return u;
}

FrameInterpPresenter::FrameInterpPresenter() : impl_(std::make_unique<Impl>()) {}

FrameInterpPresenter::~FrameInterpPresenter() { shutdown(); }

bool FrameInterpPresenter::initialize() {
  if (!impl_) impl_ = std::make_unique<Impl>();
  Impl& impl = *impl_;
  if (impl.compositeReady != 0) return true;
  if (!IsWindowReady()) return false;
  impl.loadGlTable();
  Shader shader = LoadShaderFromMemory(nullptr, kCompositeFragmentShader);
  const bool usable = shader.id != 0 && shader.id != rlGetShaderIdDefault();
  const int32_t texSize = usable ? GetShaderLocation(shader, "u_texSize") : -1;
  const int32_t dstSize = usable ? GetShaderLocation(shader, "u_dstSize") : -1;
  if (!usable || texSize < 0 || dstSize < 0) {
    UnloadShader(shader);
    return false;
  }
  impl.composite = shader;
  impl.locations = CompositeLocations{};
  impl.locations.texSize = texSize;
  impl.locations.dstSize = dstSize;
  impl.lookUpCompositeLocations();
  impl.compositeReady = 1;
  return true;
}

bool FrameInterpPresenter::captureHistory(uint32_t texture, int32_t width, int32_t height) {
  if (!impl_ || texture == 0 || width <= 0 || height <= 0 || !IsWindowReady() || !impl_->loadGlTable()) return false;
  Impl& impl = *impl_;
  GlStateSnapshot snapshot;
  if (!impl.ensureVertexArray() || !impl.ensureCopyProgram()) return false;
  if (impl.history.texture == 0 || impl.history.width != width || impl.history.height != height) {
    impl.historyValid = 0;
    if (!impl.createTarget(impl.history, width, height)) return false;
  }
  TextureSamplerOverride linear(texture, true);
  glBindFramebuffer(GL_FRAMEBUFFER, impl.history.framebuffer);
  glViewport(0, 0, width, height);
  glUseProgram(impl.copy.program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(impl.copy.tex, 0);
  impl.drawFullScreenTriangle();
  impl.historyValid = 1;
  return true;
}

bool FrameInterpPresenter::draw(uint32_t current, int32_t width, int32_t height, uint32_t previous, Rectangle source,
                                Rectangle dest, const PresentParams& params) {
  if (current == 0 || width <= 0 || height <= 0) return false;
  if (!impl_ || impl_->compositeReady == 0) {
    drawPlain(current, width, height, source, dest);
    return false;
  }
  Impl& impl = *impl_;
  (void)previous;
  const CompositeUniforms uniforms = compositeUniforms(source, dest, params, false, false);
  BeginShaderMode(impl.composite);
  impl.setCompositeValues(uniforms);
  impl.clearSamplers();
  drawPlain(current, width, height, source, dest);
  EndShaderMode();
  return true;
}

bool FrameInterpPresenter::hasHistory(int32_t width, int32_t height) const {
  return impl_ && impl_->historyValid != 0 && impl_->history.texture != 0 && impl_->history.width == width &&
         impl_->history.height == height;
}

uint32_t FrameInterpPresenter::historyTexture() const {
  return impl_ && impl_->historyValid != 0 ? impl_->history.texture : 0;
}

void FrameInterpPresenter::invalidateFlow() {
  if (!impl_) return;
  impl_->flowValid = 0;
  impl_->guideUsed = 0;
}

void FrameInterpPresenter::invalidateHistory() {
  if (!impl_) return;
  impl_->historyValid = 0;
  invalidateFlow();
}

void FrameInterpPresenter::releaseGpuResources() {
  if (!impl_) return;
  Impl& impl = *impl_;
  if (IsWindowReady() && impl.loadGlTable()) {
    GlStateSnapshot snapshot;
    impl.deleteGpuResources();
  }
  impl.historyValid = 0;
  invalidateFlow();
}

void FrameInterpPresenter::shutdown() {
  if (!impl_) return;
  Impl& impl = *impl_;
  if (IsWindowReady()) {
    releaseGpuResources();
    if (impl.composite.id != 0) UnloadShader(impl.composite);
  } else {
    impl.forgetGpuResources();
    impl.historyValid = 0;
    invalidateFlow();
  }
  impl.composite = Shader{};
  impl.compositeReady = 0;
}

}  // namespace ps2_present
