#include "host/gl_interop.h"

#include <cstring>
#include <ostream>
#include <string>

#include "common/env_flags.h"

namespace {

constexpr const char* kMemoryObjectExtension = "GL_EXT_memory_object_fd";
constexpr const char* kSemaphoreExtension = "GL_EXT_semaphore_fd";
constexpr GLuint64 kFenceTimeoutNs = 500000000;

bool hasExtension(const GlInteropEntryPoints& entryPoints, const char* wanted) {
  GLint count = 0;
  entryPoints.getIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint index = 0; index < count; ++index) {
    const GLubyte* name = entryPoints.getStringi(GL_EXTENSIONS, static_cast<GLuint>(index));
    if (name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), wanted) == 0) return true;
  }
  return false;
}

// Without glActiveTexture the import binds on whatever unit is active.
bool isComplete(const GlInteropFunctions& gl) {
  return gl.getError != nullptr && gl.genTextures != nullptr && gl.deleteTextures != nullptr &&
         gl.bindTexture != nullptr && gl.texParameteri != nullptr && gl.flush != nullptr && gl.finish != nullptr &&
         gl.fenceSync != nullptr && gl.clientWaitSync != nullptr && gl.deleteSync != nullptr &&
         gl.createMemoryObjects != nullptr && gl.deleteMemoryObjects != nullptr &&
         gl.memoryObjectParameteriv != nullptr && gl.importMemoryFd != nullptr && gl.texStorageMem2D != nullptr &&
         gl.genSemaphores != nullptr && gl.deleteSemaphores != nullptr && gl.importSemaphoreFd != nullptr &&
         gl.waitSemaphore != nullptr && gl.signalSemaphore != nullptr;
}

bool probe(GlInteropState& state, const GlInteropEntryPoints& entryPoints, std::ostream* report) {
  if (envFlag("VORLANE_VK_NO_GL_INTEROP")) return false;
  if (entryPoints.getIntegerv == nullptr || entryPoints.getStringi == nullptr) return false;
  std::string missing;
  for (const char* extension : {kMemoryObjectExtension, kSemaphoreExtension}) {
    if (hasExtension(entryPoints, extension)) continue;
    missing += missing.empty() ? extension : std::string(", ") + extension;
  }
  if (!missing.empty()) {
    if (report != nullptr)
      *report << "[gs] OpenGL lacks " << missing << "; Vulkan frames reach the window through a copy\n";
    return false;
  }
  state.gl = entryPoints.functions;
  return isComplete(state.gl);
}

bool slotInRange(uint32_t slot) { return slot < kInteropSlots; }

void deleteFence(GlInteropState& state, uint32_t slot) {
  if (state.gl.deleteSync != nullptr) state.gl.deleteSync(state.fence[slot]);
  state.fence[slot] = nullptr;
}

bool holdsAnyImport(const GlInteropState& state) {
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
    if (state.texture[slot] != 0 || state.memoryObject[slot] != 0 || state.guideTexture[slot] != 0 ||
        state.guideMemoryObject[slot] != 0 || state.vulkanDoneSemaphore[slot] != 0 ||
        state.glDoneSemaphore[slot] != 0)
      return true;
  }
  return false;
}

void deleteTexture(const GlInteropFunctions& gl, uint32_t& texture) {
  if (texture != 0 && gl.deleteTextures != nullptr) gl.deleteTextures(1, &texture);
  texture = 0;
}

void deleteMemoryObject(const GlInteropFunctions& gl, uint32_t& memoryObject) {
  if (memoryObject != 0 && gl.deleteMemoryObjects != nullptr) gl.deleteMemoryObjects(1, &memoryObject);
  memoryObject = 0;
}

void deleteSemaphore(const GlInteropFunctions& gl, uint32_t& semaphore) {
  if (semaphore != 0 && gl.deleteSemaphores != nullptr) gl.deleteSemaphores(1, &semaphore);
  semaphore = 0;
}

void deleteSlotImports(GlInteropState& state, uint32_t slot) {
  const GlInteropFunctions& gl = state.gl;
  deleteTexture(gl, state.texture[slot]);
  deleteMemoryObject(gl, state.memoryObject[slot]);
  deleteTexture(gl, state.guideTexture[slot]);
  deleteMemoryObject(gl, state.guideMemoryObject[slot]);
  deleteSemaphore(gl, state.vulkanDoneSemaphore[slot]);
  deleteSemaphore(gl, state.glDoneSemaphore[slot]);
  state.slotTexture[slot] = Texture2D{};
}

// Waits and signals name the slot's texture and, when imported, its guide.
struct SlotBarrier {
  GLuint textures[2] = {};
  GLenum layouts[2] = {GL_LAYOUT_SHADER_READ_ONLY_EXT, GL_LAYOUT_SHADER_READ_ONLY_EXT};
  GLuint count = 0;
};

SlotBarrier slotBarrier(const GlInteropState& state, uint32_t slot) {
  SlotBarrier barrier;
  barrier.textures[barrier.count++] = state.texture[slot];
  if (state.guideValid != 0 && state.guideTexture[slot] != 0)
    barrier.textures[barrier.count++] = state.guideTexture[slot];
  return barrier;
}

bool mayOrderSlot(const GlInteropState& state, uint32_t slot) {
  return slotInRange(slot) && hasGlInteropImports(state);
}

}  // namespace

GlInteropEntryPoints epoxyGlInteropEntryPoints() {
  GlInteropEntryPoints entryPoints;
  entryPoints.getIntegerv = epoxy_glGetIntegerv;
  entryPoints.getStringi = epoxy_glGetStringi;
  GlInteropFunctions& gl = entryPoints.functions;
  gl.getError = epoxy_glGetError;
  gl.genTextures = epoxy_glGenTextures;
  gl.deleteTextures = epoxy_glDeleteTextures;
  gl.activeTexture = epoxy_glActiveTexture;
  gl.bindTexture = epoxy_glBindTexture;
  gl.texParameteri = epoxy_glTexParameteri;
  gl.flush = epoxy_glFlush;
  gl.finish = epoxy_glFinish;
  gl.fenceSync = epoxy_glFenceSync;
  gl.clientWaitSync = epoxy_glClientWaitSync;
  gl.deleteSync = epoxy_glDeleteSync;
  gl.createMemoryObjects = epoxy_glCreateMemoryObjectsEXT;
  gl.deleteMemoryObjects = epoxy_glDeleteMemoryObjectsEXT;
  gl.memoryObjectParameteriv = epoxy_glMemoryObjectParameterivEXT;
  gl.importMemoryFd = epoxy_glImportMemoryFdEXT;
  gl.texStorageMem2D = epoxy_glTexStorageMem2DEXT;
  gl.genSemaphores = epoxy_glGenSemaphoresEXT;
  gl.deleteSemaphores = epoxy_glDeleteSemaphoresEXT;
  gl.importSemaphoreFd = epoxy_glImportSemaphoreFdEXT;
  gl.waitSemaphore = epoxy_glWaitSemaphoreEXT;
  gl.signalSemaphore = epoxy_glSignalSemaphoreEXT;
  return entryPoints;
}

bool initGlInterop(GlInteropState& state, const GlInteropEntryPoints& entryPoints, std::ostream* report) {
  if (state.probed == 0) {
    state.probed = 1;
    state.available = probe(state, entryPoints, report) ? 1 : 0;
  }
  return isGlInteropUsable(state);
}

bool isGlInteropUsable(const GlInteropState& state) { return state.available != 0 && state.importFailed == 0; }

bool hasGlInteropImports(const GlInteropState& state) {
  if (!isGlInteropUsable(state)) return false;
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
    if (state.texture[slot] == 0 || state.vulkanDoneSemaphore[slot] == 0 || state.glDoneSemaphore[slot] == 0)
      return false;
  }
  return true;
}

void releaseGlInteropImports(GlInteropState& state) {
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) waitInteropFence(state, slot);
  if (holdsAnyImport(state) && state.gl.finish != nullptr) state.gl.finish();
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) deleteSlotImports(state, slot);
  state.importedGeneration = 0;
  state.width = 0;
  state.height = 0;
  state.guideWidth = 0;
  state.guideHeight = 0;
  state.guideValid = 0;
  state.currentSlot = 0;
  state.previousSlot = 0;
  state.previousUsable = 0;
  state.haveFrame = 0;
  state.lastTick = -1;
}

void waitInteropSemaphore(GlInteropState& state, uint32_t slot) {
  if (!mayOrderSlot(state, slot)) return;
  const SlotBarrier barrier = slotBarrier(state, slot);
  state.gl.waitSemaphore(state.vulkanDoneSemaphore[slot], 0, nullptr, barrier.count, barrier.textures,
                         barrier.layouts);
}

void signalInteropSemaphore(GlInteropState& state, uint32_t slot) {
  if (!mayOrderSlot(state, slot)) return;
  const SlotBarrier barrier = slotBarrier(state, slot);
  state.gl.signalSemaphore(state.glDoneSemaphore[slot], 0, nullptr, barrier.count, barrier.textures,
                           barrier.layouts);
  state.gl.flush();
}

void insertInteropFence(GlInteropState& state, uint32_t slot) {
  if (!slotInRange(slot) || state.gl.fenceSync == nullptr) return;
  if (state.fence[slot] != nullptr) deleteFence(state, slot);
  state.fence[slot] = state.gl.fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void waitInteropFence(GlInteropState& state, uint32_t slot) {
  if (!slotInRange(slot) || state.fence[slot] == nullptr) return;
  if (state.gl.clientWaitSync != nullptr)
    state.gl.clientWaitSync(state.fence[slot], GL_SYNC_FLUSH_COMMANDS_BIT, kFenceTimeoutNs);
  deleteFence(state, slot);
}
