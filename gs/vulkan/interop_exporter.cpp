/*
 * Creates Vulkan images and semaphores that another API can share through OPAQUE_FD file
 * descriptors, and hands out further descriptors of them on request. createImage and
 * createSemaphore build the object with the export handle type declared, then call exportImage or
 * exportSemaphore for the descriptor stored beside it. Later calls to those two give a new
 * descriptor, which the receiver must close or pass to an import. The exporter keeps only a
 * reference to the backend, so the backend has to outlive it.
 */
#include "gs/vulkan/interop_exporter.h"

#include <unistd.h>

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

class FdInteropExporter final : public InteropExporter {
 public:
  explicit FdInteropExporter(GSVulkanBackend::Impl& impl) : impl_(impl) {}

  bool createImage(uint32_t width, uint32_t height, ExportedImage& out) override {
    out = ExportedImage{};
    const VulkanDevice& d = impl_.device;
    VkExternalMemoryImageCreateInfo external{};
    external.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO;
    // The handle type is declared on the image, on its allocation and again in exportImage; the
    // three must agree, or the memory cannot be exported as asked.
    external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.pNext = &external;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VulkanImage& image = out.image;
    image.width = width;
    image.height = height;
    if (d.vk.vkCreateImage(d.device, &info, nullptr, &image.image) != VK_SUCCESS) {
      image = VulkanImage{};
      return false;
    }
    VkMemoryRequirements requirements;
    d.vk.vkGetImageMemoryRequirements(d.device, image.image, &requirements);
    const int32_t type = impl_.findMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0);
    VkMemoryDedicatedAllocateInfo dedicated{};
    dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
    dedicated.image = image.image;
    VkExportMemoryAllocateInfo exported{};
    exported.sType = VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO;
    exported.pNext = &dedicated;
    exported.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.pNext = &exported;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = static_cast<uint32_t>(type);
    // A negative type means no memory type suits. The cast above has then produced a useless
    // index, but the && chain stops before anything reads it.
    const bool made = type >= 0 &&
                      d.vk.vkAllocateMemory(d.device, &allocation, nullptr, &image.memory) == VK_SUCCESS &&
                      d.vk.vkBindImageMemory(d.device, image.image, image.memory, 0) == VK_SUCCESS;
    out.allocSize = requirements.size;
    // exportImage reads the memory handle from out, so it can run only after allocation and
    // binding. A failed export counts as failed creation: the image is destroyed and out emptied,
    // so the caller gets a complete image or none.
    out.descriptor = made ? exportImage(out) : kNoDescriptor;
    if (out.descriptor == kNoDescriptor) {
      impl_.destroyImage(image);
      out = ExportedImage{};
      return false;
    }
    return true;
  }

  bool createSemaphore(ExportedSemaphore& out) override {
    out = ExportedSemaphore{};
    const VulkanDevice& d = impl_.device;
    VkExportSemaphoreCreateInfo exported{};
    exported.sType = VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO;
    exported.handleTypes = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
    // No semaphore type is chained in, so Vulkan makes a binary semaphore: each signal is used up
    // by one wait.
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    info.pNext = &exported;
    if (d.vk.vkCreateSemaphore(d.device, &info, nullptr, &out.semaphore) != VK_SUCCESS) {
      out.semaphore = VK_NULL_HANDLE;
      return false;
    }
    out.descriptor = exportSemaphore(out);
    if (out.descriptor == kNoDescriptor) {
      d.vk.vkDestroySemaphore(d.device, out.semaphore, nullptr);
      out = ExportedSemaphore{};
      return false;
    }
    return true;
  }

  int exportImage(const ExportedImage& image) override {
    VkMemoryGetFdInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR;
    info.memory = image.image.memory;
    info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    int descriptor = kNoDescriptor;
    const VulkanDevice& d = impl_.device;
    // A null entry point counts as an ordinary export failure, so createImage fails too on a
    // device without it.
    if (d.getMemoryFd == nullptr || d.getMemoryFd(d.device, &info, &descriptor) != VK_SUCCESS) return kNoDescriptor;
    return descriptor;
  }

  int exportSemaphore(const ExportedSemaphore& semaphore) override {
    VkSemaphoreGetFdInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_GET_FD_INFO_KHR;
    info.semaphore = semaphore.semaphore;
    info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
    int descriptor = kNoDescriptor;
    const VulkanDevice& d = impl_.device;
    if (d.getSemaphoreFd == nullptr || d.getSemaphoreFd(d.device, &info, &descriptor) != VK_SUCCESS) {
      return kNoDescriptor;
    }
    return descriptor;
  }

  void closeDescriptor(int descriptor) override {
    // kNoDescriptor is -1, so an entry that never got a descriptor can be passed here unchecked.
    if (descriptor >= 0) ::close(descriptor);
  }

 private:
  GSVulkanBackend::Impl& impl_;
};

}  // namespace

std::unique_ptr<InteropExporter> makeFdInteropExporter(GSVulkanBackend::Impl& impl) {
  return std::make_unique<FdInteropExporter>(impl);
}
