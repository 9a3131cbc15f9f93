/*
 * Shares Vulkan-rendered frames with OpenGL by importing their memory and semaphores through file
 * descriptors, so that no copy is needed. initGlInterop probes once; importInteropFrame then
 * builds a texture, optional guide texture and two semaphores for each slot, all kept in
 * GlInteropState. For each use of a slot, waitInteropSemaphore belongs before the GL work that
 * samples it and signalInteropSemaphore after it, while the fences let the CPU wait for that work.
 * A failed import releases everything and makes the state unusable from then on. The calls need a
 * current GL context.
 */
#include "host/gl_interop.h"

#include <cstring>
#include <ostream>
#include <string>

#include "common/env_flags.h"
#include "gs/vulkan/gs_vulkan_backend.h"

namespace {

constexpr const char* kMemoryObjectExtension = "GL_EXT_memory_object_fd";
constexpr const char* kSemaphoreExtension = "GL_EXT_semaphore_fd";
// Half a second, the longest that one fence wait can hold the caller.
constexpr GLuint64 kFenceTimeoutNs = 500000000;

// Extensions are listed by index, as core profiles require. If the count query fails, count stays
// 0 and the extension is taken as absent.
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
  // A gap in this table makes the probe fail, which lets the import and semaphore code call these
  // pointers without testing them.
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
  // Both extensions are checked before reporting, so one message names everything that is absent,
  // separated by commas.
  for (const char* extension : {kMemoryObjectExtension, kSemaphoreExtension}) {
    if (hasExtension(entryPoints, extension)) continue;
    missing += missing.empty() ? extension : std::string(", ") + extension;
  }
  if (!missing.empty()) {
    if (report != nullptr)
      *report << "[gs] OpenGL lacks " << missing << "; Vulkan frames reach the window through a copy\n";
    return false;
  }
  // The table is stored only after the extension checks.
  state.gl = entryPoints.functions;
  return isComplete(state.gl);
}

bool slotInRange(uint32_t slot) { return slot < kInteropSlots; }

// The caller checks the slot. The handle is cleared even without deleteSync, so it cannot be
// waited on again.
void deleteFence(GlInteropState& state, uint32_t slot) {
  if (state.gl.deleteSync != nullptr) state.gl.deleteSync(state.fence[slot]);
  state.fence[slot] = nullptr;
}

// One non-zero name in one slot is enough, so a half-finished import also counts as something to
// finish and delete.
bool holdsAnyImport(const GlInteropState& state) {
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
    if (state.texture[slot] != 0 || state.memoryObject[slot] != 0 || state.guideTexture[slot] != 0 ||
        state.guideMemoryObject[slot] != 0 || state.vulkanDoneSemaphore[slot] != 0 ||
        state.glDoneSemaphore[slot] != 0)
      return true;
  }
  return false;
}

// Zeroing the name makes a second release harmless; the two helpers below follow the same rule.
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
  // slotTexture repeats the id of the texture just deleted, so it is cleared too and cannot be
  // drawn by mistake.
  state.slotTexture[slot] = Texture2D{};
}

// Waits and signals name the slot's texture and, when imported, its guide.
struct SlotBarrier {
  // The layouts serve as source layouts in a wait and destination layouts in a signal, so both
  // sides must agree that the images are in the shader-read layout at each handover.
  GLuint textures[2] = {};
  GLenum layouts[2] = {GL_LAYOUT_SHADER_READ_ONLY_EXT, GL_LAYOUT_SHADER_READ_ONLY_EXT};
  GLuint count = 0;
};

SlotBarrier slotBarrier(const GlInteropState& state, uint32_t slot) {
  SlotBarrier barrier;
  barrier.textures[barrier.count++] = state.texture[slot];
  // count is 1 for a plain frame and 2 with guides. guideValid is set only after all slots are
  // imported, so a partial guide import is not named here.
  if (state.guideValid != 0 && state.guideTexture[slot] != 0)
    barrier.textures[barrier.count++] = state.guideTexture[slot];
  return barrier;
}

// Requires complete imports in all slots, not just this one; otherwise waiting and signalling do
// nothing.
bool mayOrderSlot(const GlInteropState& state, uint32_t slot) {
  return slotInRange(slot) && hasGlInteropImports(state);
}

// One incomplete slot rejects the whole frame. A descriptor of 0 stands for none here, which is
// also how importDescriptor marks one that OpenGL has taken.
bool frameIsImportable(const GSInteropFrame& frame) {
  if (frame.valid == 0 || frame.width == 0 || frame.height == 0) return false;
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
    if (frame.memHandle[slot] == 0 || frame.allocSize[slot] == 0 || frame.vkDoneSem[slot] == 0 ||
        frame.glDoneSem[slot] == 0)
      return false;
  }
  return true;
}

// Guides are all or nothing: if one slot lacks its guide, the frame is imported without them.
bool frameHasGuides(const GSInteropFrame& frame) {
  if (frame.guideValid == 0 || frame.guideWidth == 0 || frame.guideHeight == 0) return false;
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
    if (frame.guideHandle[slot] == 0 || frame.guideSize[slot] == 0) return false;
  }
  return true;
}

uint64_t frameGeneration(const GSInteropFrame& frame) {
  return frame.generation != 0 ? frame.generation : frame.currentGeneration;
}

// OpenGL owns a descriptor only after an import call that raised no error,
// so only then is it cleared from the frame. The errors of the calls before
// it are read first, so that they are not taken for the import's.
template <typename Import>
bool importDescriptor(const GlInteropFunctions& gl, uint64_t& descriptor, Import&& import) {
  // An error left by the previous image's texture or storage calls surfaces here and makes clean
  // false, so that failure still fails the slot.
  const bool clean = gl.getError() == GL_NO_ERROR;
  import(static_cast<GLint>(descriptor));
  if (gl.getError() != GL_NO_ERROR) return false;
  // Cleared even when clean is false, because the import itself worked and the descriptor now
  // belongs to OpenGL.
  descriptor = 0;
  return clean;
}

// What one shared image becomes: a memory object and a texture on it.
struct ImageImport {
  // Refers to the frame's own field, so clearing it after the import is visible to the frame's
  // owner.
  uint64_t& descriptor;
  uint64_t size;
  uint32_t width;
  uint32_t height;
  bool dedicated;
  GLint filter;
};

// Carries on after a failed import. The names it creates go straight into the state, where
// releaseGlInteropImports finds and deletes them.
bool importImage(const GlInteropFunctions& gl, const ImageImport& image, uint32_t& memoryObject, uint32_t& texture) {
  gl.createMemoryObjects(1, &memoryObject);
  // Must be set before the import, after which the memory object's parameters can no longer
  // change. It has to match how Vulkan allocated the memory.
  if (image.dedicated) {
    const GLint on = GL_TRUE;
    gl.memoryObjectParameteriv(memoryObject, GL_DEDICATED_MEMORY_OBJECT_EXT, &on);
  }
  const bool imported = importDescriptor(gl, image.descriptor, [&](GLint fd) {
    gl.importMemoryFd(memoryObject, image.size, GL_HANDLE_TYPE_OPAQUE_FD_EXT, fd);
  });
  if (gl.activeTexture != nullptr) gl.activeTexture(GL_TEXTURE0);
  gl.genTextures(1, &texture);
  gl.bindTexture(GL_TEXTURE_2D, texture);
  // Tiling has to be chosen before the storage is attached, since the storage is immutable
  // afterwards.
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_TILING_EXT, GL_OPTIMAL_TILING_EXT);
  gl.texStorageMem2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(image.width),
                     static_cast<GLsizei>(image.height), memoryObject, 0);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, image.filter);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, image.filter);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Leaves no 2D texture bound on this unit, so a caller that depends on an earlier binding must
  // bind again.
  gl.bindTexture(GL_TEXTURE_2D, 0);
  return imported && memoryObject != 0 && texture != 0;
}

bool importSemaphore(const GlInteropFunctions& gl, uint64_t& descriptor, uint32_t& semaphore) {
  gl.genSemaphores(1, &semaphore);
  const bool imported = importDescriptor(gl, descriptor, [&](GLint fd) {
    gl.importSemaphoreFd(semaphore, GL_HANDLE_TYPE_OPAQUE_FD_EXT, fd);
  });
  return imported && semaphore != 0;
}

// Fills one slot. Each later import is called before its result is combined with imported, so all
// of them run even after a failure; short-circuiting would skip them.
bool importSlot(GlInteropState& state, GSInteropFrame& frame, uint32_t slot, bool guides, GLint filter) {
  const GlInteropFunctions& gl = state.gl;
  const bool dedicated = frame.dedicatedAllocation != 0;
  bool imported = importImage(
      gl, ImageImport{frame.memHandle[slot], frame.allocSize[slot], frame.width, frame.height, dedicated, filter},
      state.memoryObject[slot], state.texture[slot]);
  if (guides) {
    // Guides are sampled with nearest filtering whatever the display filter is, so neighbouring
    // guide values are not blended.
    const ImageImport guide{frame.guideHandle[slot], frame.guideSize[slot], frame.guideWidth, frame.guideHeight,
                            dedicated, GL_NEAREST};
    imported = importImage(gl, guide, state.guideMemoryObject[slot], state.guideTexture[slot]) && imported;
  }
  imported = importSemaphore(gl, frame.vkDoneSem[slot], state.vulkanDoneSemaphore[slot]) && imported;
  imported = importSemaphore(gl, frame.glDoneSem[slot], state.glDoneSemaphore[slot]) && imported;
  if (gl.getError() != GL_NO_ERROR || !imported) return false;
  // Filled only when the whole slot succeeded: a raylib view of the imported texture with one mip
  // level, which owns nothing itself.
  state.slotTexture[slot] = Texture2D{state.texture[slot], static_cast<int>(frame.width),
                                      static_cast<int>(frame.height), 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  return true;
}

}  // namespace

// libepoxy's pointers start out as resolvers and are non-null whatever the driver offers. With
// this table it is the extension check in probe, not isComplete, that tells whether the calls
// exist.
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

// The first call settles the answer. Later calls ignore entryPoints and report, so the message
// about absent extensions appears at most once per state.
bool initGlInterop(GlInteropState& state, const GlInteropEntryPoints& entryPoints, std::ostream* report) {
  if (state.probed == 0) {
    state.probed = 1;
    state.available = probe(state, entryPoints, report) ? 1 : 0;
  }
  return isGlInteropUsable(state);
}

// releaseGlInteropImports leaves importFailed alone, so releasing does not make a failed state
// usable again.
bool isGlInteropUsable(const GlInteropState& state) { return state.available != 0 && state.importFailed == 0; }

// Guides are not required: a frame without them is still complete.
bool hasGlInteropImports(const GlInteropState& state) {
  if (!isGlInteropUsable(state)) return false;
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
    if (state.texture[slot] == 0 || state.vulkanDoneSemaphore[slot] == 0 || state.glDoneSemaphore[slot] == 0)
      return false;
  }
  return true;
}

bool importInteropFrame(GlInteropState& state, GSInteropFrame& frame, HostDisplayFilterMode filter) {
  // A rejected frame leaves the present imports in place, because this test comes before the
  // release.
  if (!isGlInteropUsable(state) || !frameIsImportable(frame)) return false;
  const bool guides = frameHasGuides(frame);
  // The old names must go first; the import would overwrite them in the state and they could no
  // longer be deleted.
  releaseGlInteropImports(state);
  // OpenGL can hold several error flags and each read clears one. A leftover flag would make the
  // first importDescriptor report a failure.
  while (state.gl.getError() != GL_NO_ERROR) {
  }
  const GLint textureFilter = filter == kFilterNearest ? GL_NEAREST : GL_LINEAR;
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
    if (importSlot(state, frame, slot, guides, textureFilter)) continue;
    state.importFailed = 1;
    // Also removes the slots that succeeded: if slot 1 fails, slot 0 goes with it.
    releaseGlInteropImports(state);
    return false;
  }
  // Recorded only once all slots are in, so the generation and sizes never describe a partial
  // import.
  state.importedGeneration = frameGeneration(frame);
  state.width = frame.width;
  state.height = frame.height;
  if (guides) {
    state.guideWidth = frame.guideWidth;
    state.guideHeight = frame.guideHeight;
    state.guideValid = 1;
  }
  return true;
}

// Applies a changed display filter without a new import. Guide textures are not touched and stay
// on nearest.
void filterInteropSlots(GlInteropState& state, HostDisplayFilterMode filter) {
  if (!hasGlInteropImports(state)) return;
  const GlInteropFunctions& gl = state.gl;
  const GLint textureFilter = filter == kFilterNearest ? GL_NEAREST : GL_LINEAR;
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
    gl.bindTexture(GL_TEXTURE_2D, state.texture[slot]);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, textureFilter);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, textureFilter);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  gl.bindTexture(GL_TEXTURE_2D, 0);
}

// Waits, deletes, then resets the frame bookkeeping. The probe result and function table stay, so
// a new frame can be imported without probing again.
void releaseGlInteropImports(GlInteropState& state) {
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) waitInteropFence(state, slot);
  // The fences alone are not enough, since a slot may have none and a wait may time out; finish
  // makes the GPU done with the textures before they are deleted.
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

// Queues a GPU-side wait for Vulkan to finish the slot; the CPU does not block. GL commands that
// sample the texture must be issued after it.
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
  // Without the flush the signal could sit in OpenGL's command queue while Vulkan waits for it.
  state.gl.flush();
}

// Marks the end of the GL work issued so far for the slot. Each slot has one fence, so an older
// one is dropped without waiting and the new one covers its commands too.
void insertInteropFence(GlInteropState& state, uint32_t slot) {
  if (!slotInRange(slot) || state.gl.fenceSync == nullptr) return;
  if (state.fence[slot] != nullptr) deleteFence(state, slot);
  state.fence[slot] = state.gl.fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void waitInteropFence(GlInteropState& state, uint32_t slot) {
  if (!slotInRange(slot) || state.fence[slot] == nullptr) return;
  // The flush bit submits the fence if it is still queued; otherwise the wait could run its full
  // time for a fence the GPU has not received.
  if (state.gl.clientWaitSync != nullptr)
    state.gl.clientWaitSync(state.fence[slot], GL_SYNC_FLUSH_COMMANDS_BIT, kFenceTimeoutNs);
  // Deleted whether it signalled or the time ran out, so a second call for the same slot returns
  // at once.
  deleteFence(state, slot);
}
