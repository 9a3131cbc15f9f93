/*
 * Draws the game's frame texture into the window through a composite shader that can blend it with
 * the previous frame along estimated motion. A caller first builds the whole shader with
 * initialize, may copy a frame into the history before it is overwritten, then draws; draw checks
 * whether history and motion fit the frame, works out the uniforms and picks a shader for them.
 * State lives in Impl, where validity flags rather than texture names say whether history and
 * motion may be used. Raw GL calls share the context with raylib's batched drawing, so batches are
 * flushed around direct changes to texture state.
 */
#include "host/frame_presenter.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "host/composite_steps.h"
#include "host/frame_presenter_impl.h"
#include "host/gl_state_snapshot.h"
#include "host/presenter_shaders.h"
#include "rl/rlgl.h"

namespace ps2_present {

namespace {

constexpr int32_t kFilterNearest = 2;

// A view by value for raylib calls: no GL object is created and no ownership is taken, so the
// result must not be unloaded. The sizes are trusted as given and must be those of the texture.
Texture2D rlTexture(uint32_t id, int32_t width, int32_t height) {
  return Texture2D{id, width, height, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
}

void drawPlain(uint32_t texture, int32_t width, int32_t height, Rectangle source, Rectangle dest) {
  DrawTexturePro(rlTexture(texture, width, height), source, dest, Vector2{0.0f, 0.0f}, 0.0f, WHITE);
}

// GL's log length counts the terminating zero and is 0 when there is no log, so at least one byte
// is kept for the driver to write to. Returning through c_str() cuts the string at the first zero,
// which drops the padding.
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
  // The log belongs to the shader object, so it has to be read before the delete below.
  std::fprintf(stderr, "[frame-interp] GLSL compile error (%s): %s\n", name, shaderLog(shader).c_str());
  glDeleteShader(shader);
  return 0;
}

}  // namespace

uint32_t buildPassProgram(const char* fragmentSource, const char* name) {
  const GLuint vertex = compileShader(GL_VERTEX_SHADER, kFullScreenVertexShader, name);
  if (vertex == 0) return 0;
  const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, fragmentSource, name);
  // The vertex stage is already built here and has no program to own it yet, so it is freed by
  // hand.
  if (fragment == 0) {
    glDeleteShader(vertex);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // A linked program keeps its own executable, so the stages can go whether or not the link
  // worked. Detaching first lets the deletes take effect at once, where an attached shader would
  // merely be marked for deletion.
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

void deleteRenderTarget(GlRenderTarget& target) {
  if (target.framebuffer != 0) glDeleteFramebuffers(1, &target.framebuffer);
  if (target.texture != 0) glDeleteTextures(1, &target.texture);
  // Zeroed names and sizes make a second call do nothing and make size comparisons against the
  // target fail.
  target = GlRenderTarget{};
}

// The old target is freed before the new size is even checked, so a caller must drop its validity
// flag first, as captureHistory does. Width and height are stored last: a non-zero size means the
// framebuffer was found complete. The calls leave texture unit 0 active and change the texture and
// framebuffer bindings, which the caller has to restore.
bool createRenderTarget(GlRenderTarget& target, int32_t width, int32_t height, const RenderTargetFormat& format) {
  deleteRenderTarget(target);
  if (width <= 0 || height <= 0) return false;
  glActiveTexture(GL_TEXTURE0);
  glGenTextures(1, &target.texture);
  glBindTexture(GL_TEXTURE_2D, target.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, format.internalFormat, width, height, 0, format.format, format.type, nullptr);
  // GL's default minifying filter expects mipmaps, and a texture without them would then be
  // incomplete and not sample properly, so the filter is set in both cases.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, format.mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (format.mipmaps) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, format.maxLevel);
    glGenerateMipmap(GL_TEXTURE_2D);
  }
  glGenFramebuffers(1, &target.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    deleteRenderTarget(target);
    return false;
  }
  target.width = width;
  target.height = height;
  return true;
}

// epoxy resolves every entry point; a 3.3 context has them all.
bool FrameInterpPresenter::Impl::loadGlTable() {
  // The probe asks the current context, so the first call needs one; the answer is then kept, a
  // negative one too.
  if (glProbed != 0) return glAvailable != 0;
  glProbed = 1;
  // epoxy reports ten times the major version plus the minor: 3.2 gives 32 and is refused, 4.1
  // gives 41 and passes.
  glAvailable = epoxy_gl_version() >= 33 ? 1 : 0;
  return glAvailable != 0;
}

bool FrameInterpPresenter::Impl::ensureVertexArray() {
  // A core profile context refuses to draw without a bound vertex array, even when no attributes
  // are read, so one empty array serves the full-screen passes.
  if (vertexArray == 0) glGenVertexArrays(1, &vertexArray);
  return vertexArray != 0;
}

// Built on first use. A failed build leaves the name at 0, so the next call tries again and prints
// the log again.
bool FrameInterpPresenter::Impl::ensureCopyProgram() {
  if (copy.program == 0) {
    copy.program = buildPassProgram(kCopyFragmentShader, "copy");
    if (copy.program == 0) return false;
    copy.tex = glGetUniformLocation(copy.program, "u_tex");
  }
  return true;
}

// No vertex buffer is set up: the vertex stage has to make the three positions itself. Program,
// framebuffer, viewport and textures must already be bound by the caller.
void FrameInterpPresenter::Impl::drawFullScreenTriangle() const {
  glBindVertexArray(vertexArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

void FrameInterpPresenter::Impl::deletePrograms() {
  for (uint32_t program : {copy.program, pyrDown.program, coarseToFine.program, flowFilter.program, sceneCut.program})
    if (program != 0) glDeleteProgram(program);
  // The structs are reset whole so that the uniform locations go with the program; a location
  // means nothing in a program built later.
  copy = CopyProgram{};
  pyrDown = PyrDownProgram{};
  coarseToFine = CoarseToFineProgram{};
  flowFilter = FlowFilterProgram{};
  sceneCut = SceneCutProgram{};
  if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
  vertexArray = 0;
}

namespace {

using Impl = FrameInterpPresenter::Impl;

// Steps a built shader leaves out take their uniforms with them: those stay -1.
CompositeLocations compositeLocations(uint32_t program) {
  const auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
  CompositeLocations l;
  l.texPrev = at("u_texPrev");
  l.mvTex = at("u_mvTex");
  l.sceneCutTex = at("u_sceneCutTex");
  l.texSize = at("u_texSize");
  l.dstSize = at("u_dstSize");
  l.interpAlpha = at("u_interpAlpha");
  l.flowValid = at("u_flowValid");
  l.hasGuide = at("u_hasGuide");
  l.filterMode = at("u_filterMode");
  l.casStrength = at("u_casStrength");
  l.postFx = at("u_postFx");
  l.gamma = at("u_gamma");
  l.dither = at("u_dither");
  return l;
}

// A location of -1 is ignored, so this one list of calls serves the whole shader and the reduced
// ones alike.
void setCompositeValues(const CompositeProgram& program, const CompositeUniforms& u) {
  const CompositeLocations& l = program.locations;
  const Shader& s = program.shader;
  SetShaderValue(s, l.texSize, u.texSize, SHADER_UNIFORM_VEC2);
  SetShaderValue(s, l.dstSize, u.dstSize, SHADER_UNIFORM_VEC2);
  SetShaderValue(s, l.interpAlpha, &u.interpAlpha, SHADER_UNIFORM_FLOAT);
  SetShaderValue(s, l.flowValid, &u.flowValid, SHADER_UNIFORM_INT);
  SetShaderValue(s, l.hasGuide, &u.hasGuide, SHADER_UNIFORM_INT);
  SetShaderValue(s, l.filterMode, &u.filterMode, SHADER_UNIFORM_INT);
  SetShaderValue(s, l.casStrength, &u.casStrength, SHADER_UNIFORM_FLOAT);
  SetShaderValue(s, l.postFx, &u.postFx, SHADER_UNIFORM_INT);
  SetShaderValue(s, l.gamma, &u.gamma, SHADER_UNIFORM_FLOAT);
  SetShaderValue(s, l.dither, &u.dither, SHADER_UNIFORM_INT);
}

// raylib notes these textures for the current batch, binds them to the units after 0 when the
// batch is drawn, and forgets them after that. They must therefore be set after BeginShaderMode
// and before the quad, with no flush in between.
void bindFlowSamplers(const Impl& impl, const CompositeProgram& program, uint32_t previous, int32_t width,
                      int32_t height) {
  const CompositeLocations& l = program.locations;
  SetShaderValueTexture(program.shader, l.texPrev, rlTexture(previous, width, height));
  SetShaderValueTexture(program.shader, l.mvTex,
                        rlTexture(impl.filteredFlow.texture, impl.filteredFlow.width, impl.filteredFlow.height));
  SetShaderValueTexture(program.shader, l.sceneCutTex,
                        rlTexture(impl.sceneCutTarget.texture, impl.sceneCutTarget.width, impl.sceneCutTarget.height));
}

// A program keeps its uniform values between draws, so the samplers would still name the units of
// an earlier draw with motion. Unit 0 holds the frame being drawn, which gives them a valid
// texture.
void clearFlowSamplers(const CompositeProgram& program) {
  const int32_t unitZero = 0;
  for (int32_t location : {program.locations.texPrev, program.locations.mvTex, program.locations.sceneCutTex})
    SetShaderValue(program.shader, location, &unitZero, SHADER_UNIFORM_INT);
}

// A shader raylib could not build comes back as its default one.
CompositeProgram buildComposite(const CompositeSteps& steps) {
  CompositeProgram program;
  const Shader shader = LoadShaderFromMemory(nullptr, compositeFragmentShader(steps).c_str());
  if (shader.id == 0 || shader.id == rlGetShaderIdDefault()) return program;
  program.shader = shader;
  program.locations = compositeLocations(shader.id);
  return program;
}

// A texture passed in wins, and its size is not checked here. The history stands in when it is
// valid and has exactly the frame's size; otherwise the result is 0, which rules out motion in
// flowUsable.
uint32_t previousFor(const Impl& impl, uint32_t previous, int32_t width, int32_t height) {
  if (previous != 0) return previous;
  const bool sameSize = impl.history.width == width && impl.history.height == height;
  return impl.historyValid != 0 && sameSize ? impl.history.texture : 0;
}

// All conditions must hold before the motion textures are sampled. A factor of 0.5 qualifies,
// while 1.0 asks for the current frame alone and needs no warping. Motion estimated for another
// frame size is refused, since it would not describe this picture.
bool flowUsable(const Impl& impl, const PresentParams& params, float factor, uint32_t previous, int32_t width,
                int32_t height) {
  return params.interpEnabled != 0 && factor > 0.001f && factor < 0.999f && previous != 0 && impl.flowValid != 0 &&
         impl.flowTexturesExist() && width == impl.flowSourceWidth && height == impl.flowSourceHeight;
}

GLuint boundTextureOnUnitZero() {
  glActiveTexture(GL_TEXTURE0);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  return static_cast<GLuint>(bound);
}

void rebindUnitZero(GLuint texture) {
  glActiveTexture(GL_TEXTURE0);
  // The noted texture may have been deleted in the meantime, and binding a dead name is an error
  // in a core profile, so unit 0 is left empty in that case.
  glBindTexture(GL_TEXTURE_2D, texture != 0 && glIsTexture(texture) ? texture : 0);
}

// Covers the three units the flow samplers take, and ends with unit 0 active, where raylib binds
// its own textures.
void unbindFlowUnits() {
  for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE2, GL_TEXTURE3}) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace

// Each set of steps is built at most once: a new key makes the first draw with it pay for the
// compile, and a failed build stays in the map with shader id 0, so later draws go straight to the
// whole shader. The reference survives later insertions, since unordered_map does not move its
// elements, but not unloadBuiltComposites or shutdown.
const CompositeProgram& FrameInterpPresenter::Impl::compositeFor(const CompositeUniforms& uniforms) {
  if (wholeCompositeOnly != 0) return composite;
  const CompositeSteps steps = compositeStepsFor(uniforms);
  auto [entry, added] = builtComposites.try_emplace(steps.key());
  if (added) entry->second = buildComposite(steps);
  return entry->second.shader.id != 0 ? entry->second : composite;
}

// Needs the context, as the shaders are really deleted. References from compositeFor are dead
// afterwards.
void FrameInterpPresenter::Impl::unloadBuiltComposites() {
  for (auto& entry : builtComposites)
    if (entry.second.shader.id != 0) UnloadShader(entry.second.shader);
  builtComposites.clear();
}

void FrameInterpPresenter::useWholeCompositeShader(bool whole) {
  if (impl_) impl_->wholeCompositeOnly = whole ? 1 : 0;
}

float presentBlendFactor(float interpAlpha) {
  // The finite test has to come first: std::clamp would pass a NaN through, and would turn minus
  // infinity into 0 instead of 1.
  return std::isfinite(interpAlpha) ? std::clamp(interpAlpha, 0.0f, 1.0f) : 1.0f;
}

CompositeUniforms compositeUniforms(const Rectangle& source, const Rectangle& dest, const PresentParams& params,
                                    bool flowUsed, bool guideUsed) {
  CompositeUniforms u;
  // raylib takes a negative source size as a flip, so the size is made positive: a height of -448
  // becomes 448. The floor of 1 keeps an empty rectangle from yielding a zero size.
  u.texSize[0] = std::max(std::fabs(source.width), 1.0f);
  u.texSize[1] = std::max(std::fabs(source.height), 1.0f);
  u.dstSize[0] = std::max(std::fabs(dest.width), 1.0f);
  u.dstSize[1] = std::max(std::fabs(dest.height), 1.0f);
  // Without usable motion the factor is forced to 1, whatever the caller asked for, so the shader
  // shows the current frame.
  u.interpAlpha = flowUsed ? presentBlendFactor(params.interpAlpha) : 1.0f;
  u.flowValid = flowUsed ? 1 : 0;
  u.hasGuide = flowUsed && guideUsed ? 1 : 0;
  u.filterMode = params.filterMode;
  // Sharpness maps linearly to 0..0.5: 40 gives 0.2, and 150 is first clamped to 100 and gives
  // 0.5. Nearest filtering turns sharpening off.
  u.casStrength =
      params.filterMode == kFilterNearest ? 0.0f : static_cast<float>(std::clamp(params.sharpness, 0, 100)) * 0.005f;
  u.postFx = params.postFx;
  u.gamma = std::isfinite(params.gamma) ? std::clamp(params.gamma, 0.8f, 1.3f) : 1.0f;
  u.dither = params.dither != 0 ? 1 : 0;
  return u;
}

FrameInterpPresenter::FrameInterpPresenter() : impl_(std::make_unique<Impl>()) {}

// Runs shutdown again harmlessly if it was called before. To delete the GL objects it must run
// while the window is still open.
FrameInterpPresenter::~FrameInterpPresenter() { shutdown(); }

// May be called repeatedly, and again after shutdown. The result of loadGlTable is not tested
// because the composite pass goes through raylib; captureHistory makes its own check.
bool FrameInterpPresenter::initialize() {
  if (!impl_) impl_ = std::make_unique<Impl>();
  Impl& impl = *impl_;
  if (impl.compositeReady != 0) return true;
  if (!IsWindowReady()) return false;
  impl.loadGlTable();
  Shader shader = LoadShaderFromMemory(nullptr, compositeFragmentShader(kWholeComposite).c_str());
  const bool usable = shader.id != 0 && shader.id != rlGetShaderIdDefault();
  // Both size uniforms must be present for the shader to be accepted. Otherwise compositeReady
  // stays 0 and draw falls back to a plain textured quad.
  const int32_t texSize = usable ? GetShaderLocation(shader, "u_texSize") : -1;
  const int32_t dstSize = usable ? GetShaderLocation(shader, "u_dstSize") : -1;
  if (!usable || texSize < 0 || dstSize < 0) {
    UnloadShader(shader);
    return false;
  }
  impl.composite.shader = shader;
  impl.composite.locations = compositeLocations(shader.id);
  impl.compositeReady = 1;
  return true;
}

bool FrameInterpPresenter::captureHistory(uint32_t texture, int32_t width, int32_t height) {
  if (!impl_ || texture == 0 || width <= 0 || height <= 0 || !IsWindowReady() || !impl_->loadGlTable()) return false;
  Impl& impl = *impl_;
  // Declared before the first GL change, and so destroyed last, after the sampler override further
  // down.
  GlStateSnapshot snapshot;
  if (!impl.ensureVertexArray() || !impl.ensureCopyProgram()) return false;
  if (impl.history.texture == 0 || impl.history.width != width || impl.history.height != height) {
    // Cleared before the target is replaced, because createRenderTarget frees the old texture at
    // once. If creation fails, the history stays marked invalid.
    impl.historyValid = 0;
    if (!createRenderTarget(impl.history, width, height, RenderTargetFormat{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}))
      return false;
  }
  TextureSamplerOverride linear(texture, true);
  glBindFramebuffer(GL_FRAMEBUFFER, impl.history.framebuffer);
  glViewport(0, 0, width, height);
  glUseProgram(impl.copy.program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(impl.copy.tex, 0);
  impl.drawFullScreenTriangle();
  // Set once the copy has been issued, so a failure on the way never leaves a new, unfilled
  // texture marked as valid.
  impl.historyValid = 1;
  return true;
}

// False does not always mean an empty window: with bad sizes or no current texture nothing is
// drawn, but without a ready composite shader the plain picture still is.
bool FrameInterpPresenter::draw(uint32_t current, int32_t width, int32_t height, uint32_t previous, Rectangle source,
                                Rectangle dest, const PresentParams& params) {
  if (current == 0 || width <= 0 || height <= 0) return false;
  if (!impl_ || impl_->compositeReady == 0) {
    drawPlain(current, width, height, source, dest);
    return false;
  }
  Impl& impl = *impl_;
  const uint32_t previousTexture = previousFor(impl, previous, width, height);
  const float factor = presentBlendFactor(params.interpAlpha);
  const bool flow = flowUsable(impl, params, factor, previousTexture, width, height);
  const CompositeUniforms uniforms = compositeUniforms(source, dest, params, flow, impl.guideUsed != 0);
  // Nearest picks texel centres in the shader, so the warped taps may still filter.
  const bool nearestWithFlow = flow && params.filterMode == kFilterNearest && impl.glAvailable != 0;
  GLuint unitZero = 0;
  std::optional<TextureSamplerOverride> currentLinear;
  std::optional<TextureSamplerOverride> previousLinear;
  if (nearestWithFlow) {
    // Quads raylib has queued so far are issued first, so they are not sampled with the filtering
    // set below.
    rlDrawRenderBatchActive();
    unitZero = boundTextureOnUnitZero();
    currentLinear.emplace(current, true);
    // When both names are the same texture, the override above already covers it.
    if (previousTexture != current) previousLinear.emplace(previousTexture, true);
    // Puts back what raylib had bound on unit 0, in case setting the overrides changed it.
    rebindUnitZero(unitZero);
  }
  const CompositeProgram& program = impl.compositeFor(uniforms);
  BeginShaderMode(program.shader);
  setCompositeValues(program, uniforms);
  if (flow) {
    bindFlowSamplers(impl, program, previousTexture, width, height);
  } else {
    clearFlowSamplers(program);
  }
  drawPlain(current, width, height, source, dest);
  EndShaderMode();
  if (nearestWithFlow) {
    // GL reads the sampling state when the quad is issued, not when it is queued, so the batch
    // must be out before the overrides end. They are then undone in reverse order.
    rlDrawRenderBatchActive();
    previousLinear.reset();
    currentLinear.reset();
    rebindUnitZero(unitZero);
  }
  if (flow) {
    // The same holds for the bindings: a quad still queued would find the motion units empty.
    rlDrawRenderBatchActive();
    unbindFlowUnits();
  }
  return true;
}

// Stays false until the GL version has been probed, which initialize does.
bool FrameInterpPresenter::isFlowAvailable() const {
  return impl_ && impl_->glAvailable != 0 && impl_->flowProgramsFailed == 0;
}

bool FrameInterpPresenter::isFlowValid() const { return impl_ && impl_->flowValid != 0 && impl_->flowTexturesExist(); }

bool FrameInterpPresenter::isGuideActive() const { return isFlowValid() && impl_->guideUsed != 0; }

bool FrameInterpPresenter::hasHistory(int32_t width, int32_t height) const {
  return impl_ && impl_->historyValid != 0 && impl_->history.texture != 0 && impl_->history.width == width &&
         impl_->history.height == height;
}

// The name stays owned by the presenter: capturing a frame of another size, or releasing the
// resources, deletes it.
uint32_t FrameInterpPresenter::historyTexture() const {
  return impl_ && impl_->historyValid != 0 ? impl_->history.texture : 0;
}

// Clears flags alone; the motion textures stay allocated and can be filled again.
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

// Composite shaders are kept, so draw still works afterwards and shows the current frame without
// motion. The copy program, vertex array and history come back with the next captureHistory.
void FrameInterpPresenter::releaseGpuResources() {
  if (!impl_) return;
  Impl& impl = *impl_;
  if (IsWindowReady() && impl.loadGlTable()) {
    GlStateSnapshot snapshot;
    impl.deleteFlowTargets();
    deleteRenderTarget(impl.history);
    impl.deletePrograms();
  }
  // The flags are cleared even when nothing could be deleted, so no later call takes the old
  // contents as valid.
  impl.flowTargetsReady = 0;
  impl.historyValid = 0;
  invalidateFlow();
}

void FrameInterpPresenter::shutdown() {
  if (!impl_) return;
  Impl& impl = *impl_;
  if (IsWindowReady()) {
    // Must run while the window is open, since these calls delete real GL objects.
    releaseGpuResources();
    impl.unloadBuiltComposites();
    if (impl.composite.shader.id != 0) UnloadShader(impl.composite.shader);
  } else {
    // The context is gone with the window: its names are forgotten, not deleted.
    impl.history = GlRenderTarget{};
    for (auto& pyramid : impl.pyramids)
      for (GlRenderTarget& level : pyramid) level = GlRenderTarget{};
    for (GlRenderTarget& target : impl.coarseMotion) target = GlRenderTarget{};
    impl.forwardMotion = impl.backwardMotion = impl.filteredFlow = impl.sceneCutTarget = GlRenderTarget{};
    impl.copy = CopyProgram{};
    impl.pyrDown = PyrDownProgram{};
    impl.coarseToFine = CoarseToFineProgram{};
    impl.flowFilter = FlowFilterProgram{};
    impl.sceneCut = SceneCutProgram{};
    impl.vertexArray = 0;
    impl.flowTargetsReady = 0;
    impl.historyValid = 0;
    invalidateFlow();
  }
  // Empties the handles on both paths, so a second shutdown unloads nothing twice. Impl itself
  // stays, and with compositeReady at 0 a draw is plain until initialize succeeds again.
  impl.composite = CompositeProgram{};
  impl.builtComposites.clear();
  impl.compositeReady = 0;
}

}  // namespace ps2_present
