#pragma once
// The OpenGL side of the Vulkan frame hand-off: the renderer's two shared
// output images, their guides and semaphores imported as OpenGL objects, and
// the waits, signals and fences that order OpenGL's reads of a slot against
// Vulkan's writes. Main thread only, with the window's context current.

#include <epoxy/gl.h>

#include <cstdint>
#include <iosfwd>

#include "host/setting_values.h"
#include "rl/raylib.h"

struct GSInteropFrame;

// The entry points the hand-off calls; glActiveTexture may be missing.
struct GlInteropFunctions {
  PFNGLGETERRORPROC getError = nullptr;
  PFNGLGENTEXTURESPROC genTextures = nullptr;
  PFNGLDELETETEXTURESPROC deleteTextures = nullptr;
  PFNGLACTIVETEXTUREPROC activeTexture = nullptr;
  PFNGLBINDTEXTUREPROC bindTexture = nullptr;
  PFNGLTEXPARAMETERIPROC texParameteri = nullptr;
  PFNGLFLUSHPROC flush = nullptr;
  PFNGLFINISHPROC finish = nullptr;
  PFNGLFENCESYNCPROC fenceSync = nullptr;
  PFNGLCLIENTWAITSYNCPROC clientWaitSync = nullptr;
  PFNGLDELETESYNCPROC deleteSync = nullptr;
  PFNGLCREATEMEMORYOBJECTSEXTPROC createMemoryObjects = nullptr;
  PFNGLDELETEMEMORYOBJECTSEXTPROC deleteMemoryObjects = nullptr;
  PFNGLMEMORYOBJECTPARAMETERIVEXTPROC memoryObjectParameteriv = nullptr;
  PFNGLIMPORTMEMORYFDEXTPROC importMemoryFd = nullptr;
  PFNGLTEXSTORAGEMEM2DEXTPROC texStorageMem2D = nullptr;
  PFNGLGENSEMAPHORESEXTPROC genSemaphores = nullptr;
  PFNGLDELETESEMAPHORESEXTPROC deleteSemaphores = nullptr;
  PFNGLIMPORTSEMAPHOREFDEXTPROC importSemaphoreFd = nullptr;
  PFNGLWAITSEMAPHOREEXTPROC waitSemaphore = nullptr;
  PFNGLSIGNALSEMAPHOREEXTPROC signalSemaphore = nullptr;
};

// Where the table comes from: the two calls that list the context's
// extensions, and the entry points to load once both extensions are there.
struct GlInteropEntryPoints {
  PFNGLGETINTEGERVPROC getIntegerv = nullptr;
  PFNGLGETSTRINGIPROC getStringi = nullptr;
  GlInteropFunctions functions;
};

// The current context's entry points as epoxy resolves them.
GlInteropEntryPoints epoxyGlInteropEntryPoints();

inline constexpr uint32_t kInteropSlots = 2;

struct GlInteropState {
  GlInteropFunctions gl;
  uint8_t probed = 0;
  uint8_t available = 0;     // extensions and entry points present
  uint8_t importFailed = 0;  // the hand-off is off for the rest of the run
  uint8_t haveFrame = 0;
  uint8_t forceExport = 0;  // export even when the guest tick did not change
  int64_t lastTick = -1;    // vertical-blank count of the last exported frame
  uint64_t importedGeneration = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // The last frame's slots, for host frames that show it again.
  uint32_t currentSlot = 0;
  uint32_t previousSlot = 0;
  uint8_t previousUsable = 0;
  uint32_t texture[kInteropSlots] = {};
  uint32_t memoryObject[kInteropSlots] = {};
  uint32_t guideTexture[kInteropSlots] = {};
  uint32_t guideMemoryObject[kInteropSlots] = {};
  uint32_t guideWidth = 0;
  uint32_t guideHeight = 0;
  uint8_t guideValid = 0;
  uint32_t vulkanDoneSemaphore[kInteropSlots] = {};
  uint32_t glDoneSemaphore[kInteropSlots] = {};
  GLsync fence[kInteropSlots] = {};
  Texture2D slotTexture[kInteropSlots] = {};
};

// Probes once (VORLANE_VK_NO_GL_INTEROP switches the hand-off off) and loads
// the table; later calls answer isGlInteropUsable. With report, a missing
// extension is named there in one line.
bool initGlInterop(GlInteropState& state, const GlInteropEntryPoints& entryPoints, std::ostream* report);
bool isGlInteropUsable(const GlInteropState& state);
// Usable, with both slots' textures and semaphores imported.
bool hasGlInteropImports(const GlInteropState& state);
// Imports both slots' images (with the guides when the frame has them) and
// semaphores. OpenGL owns each descriptor it imported: those are cleared
// from the frame, the rest stay the caller's. A failure releases everything
// and ends the hand-off for the run.
bool importInteropFrame(GlInteropState& state, GSInteropFrame& frame, HostDisplayFilterMode filter);
// The display filter on both imported slot textures (nearest for Nearest,
// linear otherwise, clamped at the edges); nothing without imports.
void filterInteropSlots(GlInteropState& state, HostDisplayFilterMode filter);
// Waits for the fences, finishes OpenGL when anything is imported, deletes
// every import and forgets the held frame.
void releaseGlInteropImports(GlInteropState& state);
// Before sampling a slot written by Vulkan.
void waitInteropSemaphore(GlInteropState& state, uint32_t slot);
// After the last read of a slot Vulkan will write again; flushes.
void signalInteropSemaphore(GlInteropState& state, uint32_t slot);
// Guards a read that Vulkan was not told about.
void insertInteropFence(GlInteropState& state, uint32_t slot);
// At most 500 ms; the fence is deleted whatever the wait answered.
void waitInteropFence(GlInteropState& state, uint32_t slot);
