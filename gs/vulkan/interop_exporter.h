#pragma once
// What the hand-off to OpenGL needs of external memory and semaphores:
// images and semaphores another API can import, and fresh descriptors of
// them to hand out, since an import takes ownership of its descriptor. The
// renderer's own exporter gives OPAQUE_FD descriptors through the device's
// fd extensions; the images and semaphores are destroyed like any other.

#include <cstdint>
#include <memory>

#include "gs/vulkan/gs_vulkan_backend.h"
#include "gs/vulkan/interop_slots.h"

class InteropExporter {
 public:
  virtual ~InteropExporter() = default;
  // A 2D RGBA8 image of one level for transfers into and sampling, in a
  // dedicated allocation of its own, with a descriptor the slot keeps.
  virtual bool createImage(uint32_t width, uint32_t height, ExportedImage& out) = 0;
  // A binary semaphore with a descriptor the slot keeps.
  virtual bool createSemaphore(ExportedSemaphore& out) = 0;
  // A new descriptor the caller owns; kNoDescriptor on failure.
  virtual int exportImage(const ExportedImage& image) = 0;
  virtual int exportSemaphore(const ExportedSemaphore& semaphore) = 0;
  virtual void closeDescriptor(int descriptor) = 0;
};

std::unique_ptr<InteropExporter> makeFdInteropExporter(GSVulkanBackend::Impl& impl);
