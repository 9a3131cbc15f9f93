/*
 * Two scope guards that let a drawing pass change OpenGL state and leave it as it was found. One
 * records framebuffers, viewport, program, vertex array, texture bindings, colour mask and four
 * switches; the other records the sampling parameters of a single texture. Both query in the
 * constructor and write back in the destructor, so the same context must be current at both ends.
 * A sampler override leaves its texture bound on unit 0, which an enclosing snapshot undoes when
 * it ends.
 */
#include "host/gl_state_snapshot.h"

#include <epoxy/gl.h>

#include "rl/rlgl.h"

namespace ps2_present {

namespace {

// When glGetIntegerv raises an error it leaves value untouched, so the fallback is returned.
int32_t queryInteger(GLenum name, int32_t fallback) {
  GLint value = fallback;
  glGetIntegerv(name, &value);
  return value;
}

void setEnabled(GLenum capability, bool on) {
  if (on) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
}

// The object may have been deleted since it was recorded. Binding such a name is an error in a
// core profile and creates an empty object in a compatibility profile, so 0 is bound instead.
GLuint stillTexture(int32_t name) { return name != 0 && glIsTexture(static_cast<GLuint>(name)) ? name : 0; }
GLuint stillFramebuffer(int32_t name) {
  return name != 0 && glIsFramebuffer(static_cast<GLuint>(name)) ? name : 0;
}

// A program deleted while in use stays a program object with its delete flag set, so glIsProgram
// alone would still accept it.
GLuint stillProgram(int32_t name) {
  if (name == 0 || !glIsProgram(static_cast<GLuint>(name))) return 0;
  GLint deleting = 0;
  glGetProgramiv(static_cast<GLuint>(name), GL_DELETE_STATUS, &deleting);
  return deleting != 0 ? 0 : static_cast<GLuint>(name);
}

}  // namespace

GlStateSnapshot::GlStateSnapshot() {
  // Vertices raylib has queued must be drawn under the state they were queued for, so this comes
  // before any change.
  rlDrawRenderBatchActive();
  drawFramebuffer_ = queryInteger(GL_DRAW_FRAMEBUFFER_BINDING, 0);
  readFramebuffer_ = queryInteger(GL_READ_FRAMEBUFFER_BINDING, 0);
  glGetIntegerv(GL_VIEWPORT, viewport_);
  program_ = queryInteger(GL_CURRENT_PROGRAM, 0);
  vertexArray_ = queryInteger(GL_VERTEX_ARRAY_BINDING, 0);
  activeUnit_ = queryInteger(GL_ACTIVE_TEXTURE, GL_TEXTURE0);
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  for (int i = 0; i < 4; ++i) colorMask_[i] = mask[i];
  blend_ = glIsEnabled(GL_BLEND);
  depthTest_ = glIsEnabled(GL_DEPTH_TEST);
  scissorTest_ = glIsEnabled(GL_SCISSOR_TEST);
  cullFace_ = glIsEnabled(GL_CULL_FACE);
  // The binding query answers for the active unit, so the loop has to move it; activeUnit_ was
  // read beforehand for that reason.
  for (int unit = 0; unit < kSavedUnits; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    unitTextures_[unit] = queryInteger(GL_TEXTURE_BINDING_2D, 0);
  }
  glActiveTexture(static_cast<GLenum>(activeUnit_));
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

GlStateSnapshot::~GlStateSnapshot() {
  for (int unit = 0; unit < kSavedUnits; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, stillTexture(unitTextures_[unit]));
  }
  // Restored only after the loop, which leaves the last saved unit active.
  glActiveTexture(static_cast<GLenum>(activeUnit_));
  glBindVertexArray(vertexArray_ != 0 && glIsVertexArray(static_cast<GLuint>(vertexArray_)) ? vertexArray_ : 0);
  glUseProgram(stillProgram(program_));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, stillFramebuffer(drawFramebuffer_));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, stillFramebuffer(readFramebuffer_));
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  glColorMask(colorMask_[0] != 0, colorMask_[1] != 0, colorMask_[2] != 0, colorMask_[3] != 0);
  setEnabled(GL_BLEND, blend_);
  setEnabled(GL_DEPTH_TEST, depthTest_);
  setEnabled(GL_SCISSOR_TEST, scissorTest_);
  setEnabled(GL_CULL_FACE, cullFace_);
}

TextureSamplerOverride::TextureSamplerOverride(uint32_t texture, bool linear)
    : texture_(texture), minFilter_(GL_LINEAR), magFilter_(GL_LINEAR), wrapS_(GL_CLAMP_TO_EDGE),
      wrapT_(GL_CLAMP_TO_EDGE) {
  // For texture 0, active_ stays false and the destructor changes nothing.
  if (texture == 0) return;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter_);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter_);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS_);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT_);
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  active_ = true;
}

TextureSamplerOverride::~TextureSamplerOverride() {
  if (!active_) return;
  // The pass may have bound something else on unit 0, and the parameters go to whichever texture
  // is bound there.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT_);
}

}  // namespace ps2_present
