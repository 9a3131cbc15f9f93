// Buffers, images, layout changes and uploads shared by every part of the
// GPU renderer. A failed creation leaves nothing allocated.

#include <algorithm>
#include <cstring>

#include "gs/vulkan/image_layouts.h"
#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

// Adding 15 and clearing the low four bits gives the next multiple of 16: 20 becomes 32, and 32
// stays 32.
VkDeviceSize roundUpTo16(VkDeviceSize bytes) { return (bytes + 15) & ~VkDeviceSize{15}; }

// Both access masks follow from the layouts alone, so a caller states only where the image comes
// from and where it goes. The barrier covers `levels` mip levels starting at `baseLevel`, in the
// one array layer that createImage makes.
VkImageMemoryBarrier layoutBarrier(const VulkanImage& image, VkImageLayout from, VkImageLayout to, uint32_t baseLevel,
                                   uint32_t levels, VkImageAspectFlags aspect) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = accessMaskForLayout(from);
  barrier.dstAccessMask = accessMaskForLayout(to);
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image.image;
  barrier.subresourceRange = {aspect, baseLevel, levels, 0, 1};
  return barrier;
}

// The stage masks come from the same two layouts as the access masks, which keeps stages and
// accesses paired. The barrier is only recorded here and takes effect when the command buffer
// runs.
void recordBarrier(const VolkDeviceTable& vk, VkCommandBuffer commands, const VkImageMemoryBarrier& barrier) {
  vk.vkCmdPipelineBarrier(commands, stageMaskForLayout(barrier.oldLayout), stageMaskForLayout(barrier.newLayout), 0, 0,
                          nullptr, 0, nullptr, 1, &barrier);
}

// The floor of 1 keeps non-square mip chains valid: 8x2 goes to 4x1, then 2x1, then 1x1, and never
// to a zero extent.
uint32_t halved(uint32_t size) { return std::max(size / 2, 1u); }

}  // namespace

// Bit i of `typeMask` says whether memory type i is allowed. Returns the first index that fits, or
// -1 if no allowed type has the required flags.
int32_t GSVulkanBackend::Impl::findMemoryType(uint32_t typeMask, VkMemoryPropertyFlags required,
                                              VkMemoryPropertyFlags preferred) const {
  const VkPhysicalDeviceMemoryProperties& memory = device.memoryProperties;
  // The first pass insists on the preferred flags too and the second drops them, so a preference
  // can change the choice but never cause a failure.
  for (const VkMemoryPropertyFlags wanted : {required | preferred, required}) {
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
      if ((typeMask & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
        return static_cast<int32_t>(i);
      }
    }
  }
  return -1;
}

// On success the caller owns `out`. When no memory type fits, `out` is left untouched, so callers
// clear it beforehand; their cleanup frees whatever handle is not null.
bool GSVulkanBackend::Impl::allocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                                           VkMemoryPropertyFlags preferred, VkDeviceMemory& out) {
  const int32_t type = findMemoryType(requirements.memoryTypeBits, required, preferred);
  if (type < 0) return false;
  VkMemoryAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocation.allocationSize = requirements.size;
  allocation.memoryTypeIndex = static_cast<uint32_t>(type);
  if (device.vk.vkAllocateMemory(device.device, &allocation, nullptr, &out) == VK_SUCCESS) return true;
  out = VK_NULL_HANDLE;
  return false;
}

// `out` is overwritten without being freed, so it must not hold a live buffer. With `mapped` set,
// `required` must include host-visible memory, and the mapping stays open until it is unmapped or
// the memory is freed.
bool GSVulkanBackend::Impl::createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags required,
                                         VulkanBuffer& out, bool mapped, VkMemoryPropertyFlags preferred) {
  out = VulkanBuffer{};
  const VolkDeviceTable& vk = device.vk;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vk.vkCreateBuffer(device.device, &info, nullptr, &out.buffer) != VK_SUCCESS) {
    out.buffer = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements requirements;
  vk.vkGetBufferMemoryRequirements(device.device, out.buffer, &requirements);
  // Each later step runs only if the ones before it worked, so a failure at any point reaches the
  // single cleanup below.
  bool ready = allocateMemory(requirements, required, preferred, out.memory);
  ready = ready && vk.vkBindBufferMemory(device.device, out.buffer, out.memory, 0) == VK_SUCCESS;
  ready = ready && (!mapped || vk.vkMapMemory(device.device, out.memory, 0, size, 0, &out.mapped) == VK_SUCCESS);
  if (!ready) {
    destroyBuffer(out);
    return false;
  }
  out.size = size;
  return true;
}

// Copes with a half-built buffer, and the reset at the end makes a second call harmless.
// Destruction is immediate, so the GPU must be done with the buffer. Freeing the memory also ends
// any mapping.
void GSVulkanBackend::Impl::destroyBuffer(VulkanBuffer& buffer) {
  if (buffer.buffer != VK_NULL_HANDLE) device.vk.vkDestroyBuffer(device.device, buffer.buffer, nullptr);
  if (buffer.memory != VK_NULL_HANDLE) device.vk.vkFreeMemory(device.device, buffer.memory, nullptr);
  buffer = VulkanBuffer{};
}

bool GSVulkanBackend::Impl::createImage(uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage,
                                        VkImageAspectFlags aspect, VulkanImage& out, uint32_t samples,
                                        uint32_t mipLevels) {
  // Vulkan allows multisampled images only one mip level, so 4 samples with 5 requested levels
  // gives 1. A request for 0 levels also becomes 1.
  const uint32_t levels = samples == 1 && mipLevels > 1 ? mipLevels : 1;
  out = VulkanImage{};
  out.width = width;
  out.height = height;
  out.mipLevels = levels;
  out.samples = samples;
  // Mip levels are made by blitting from the image itself.
  if (levels > 1) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  const VolkDeviceTable& vk = device.vk;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = levels;
  info.arrayLayers = 1;
  // Vulkan's sample count flags have the value of the count itself, so the cast works for powers
  // of two such as 1, 4 or 8.
  info.samples = static_cast<VkSampleCountFlagBits>(samples);
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vk.vkCreateImage(device.device, &info, nullptr, &out.image) != VK_SUCCESS) {
    out.image = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements requirements;
  vk.vkGetImageMemoryRequirements(device.device, out.image, &requirements);
  bool ready = allocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, out.memory);
  ready = ready && vk.vkBindImageMemory(device.device, out.image, out.memory, 0) == VK_SUCCESS;
  // An image only copied to and from (the scratch image) may have no view.
  constexpr VkImageUsageFlags kViewUsage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  // The view spans the whole mip chain. The transfer bit added above for mipmapped images does not
  // by itself call for a view.
  if (ready && (usage & kViewUsage) != 0) {
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = out.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {aspect, 0, levels, 0, 1};
    ready = vk.vkCreateImageView(device.device, &view, nullptr, &out.view) == VK_SUCCESS;
  }
  if (!ready) {
    destroyImage(out);
    return false;
  }
  return true;
}

// The view goes before the image it refers to, and the memory goes last because the image is bound
// to it. As with buffers, null handles are skipped and the GPU must have finished with the image.
void GSVulkanBackend::Impl::destroyImage(VulkanImage& image) {
  const VolkDeviceTable& vk = device.vk;
  if (image.view != VK_NULL_HANDLE) vk.vkDestroyImageView(device.device, image.view, nullptr);
  if (image.image != VK_NULL_HANDLE) vk.vkDestroyImage(device.device, image.image, nullptr);
  if (image.memory != VK_NULL_HANDLE) vk.vkFreeMemory(device.device, image.memory, nullptr);
  image = VulkanImage{};
}

// Needs a command buffer that is being recorded. `image.layout` changes at record time, so it
// describes the image as of the last recorded command, and barriers must be recorded in the order
// they will run. One layout stands for all mip levels.
void GSVulkanBackend::Impl::transitionImage(VulkanImage& image, VkImageLayout newLayout, VkImageAspectFlags aspect) {
  const VkImageLayout oldLayout = static_cast<VkImageLayout>(image.layout);
  if (oldLayout == newLayout) return;
  recordBarrier(device.vk, currentSlot().commandBuffer,
                layoutBarrier(image, oldLayout, newLayout, 0, std::max(image.mipLevels, 1u), aspect));
  image.layout = newLayout;
}

// Unlike transitionImage, this records a barrier even when the layout stays the same, for callers
// that need earlier and later uses of the image ordered within one layout.
void GSVulkanBackend::Impl::barrierImage(VulkanImage& image, VkImageLayout newLayout, VkImageAspectFlags aspect) {
  recordBarrier(device.vk, currentSlot().commandBuffer,
                layoutBarrier(image, static_cast<VkImageLayout>(image.layout), newLayout, 0,
                              std::max(image.mipLevels, 1u), aspect));
  image.layout = newLayout;
}

// Expects tightly packed pixels of 4 bytes each for level 0 of a colour image and fills the
// remaining levels from it. The copy is only recorded, but `pixels` has been read by the time this
// returns. On failure `image.layout` is unchanged.
bool GSVulkanBackend::Impl::stagingUpload(VulkanImage& image, const uint32_t* pixels, uint32_t width, uint32_t height,
                                          VkImageLayout finalLayout) {
  // Widening `width` first makes the whole product 64-bit; 32768x32768 pixels would already
  // overflow 32 bits.
  const VkDeviceSize bytes = VkDeviceSize{width} * height * 4;
  if (bytes == 0 || pixels == nullptr) return false;
  const VolkDeviceTable& vk = device.vk;
  VkBuffer source = VK_NULL_HANDLE;
  VkDeviceSize sourceOffset = 0;
  // Data larger than a whole slice would not fit even an empty one, so it gets a buffer of its
  // own. Data of exactly the slice size still takes the shared path.
  if (bytes > stagingSliceSize) {
    VulkanBuffer oneOff;
    if (!createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, oneOff, true)) {
      return false;
    }
    std::memcpy(oneOff.mapped, pixels, bytes);
    if (vk.vkUnmapMemory != nullptr) vk.vkUnmapMemory(device.device, oneOff.memory);
    // Until the slot takes the buffer over, this function owns it and must free it on failure.
    if (!beginFrameCommands()) {
      destroyBuffer(oneOff);
      return false;
    }
    // The GPU reads this buffer only when the recorded copy runs, so it goes on the slot's list
    // instead of being destroyed here.
    currentSlot().buffersToDestroy.emplace_back(oneOff.buffer, oneOff.memory);
    source = oneOff.buffer;
  } else {
    if (!beginFrameCommands()) return false;
    // With a slice of 1024 bytes and 960 used, 100 more would reach 1060, so the frame is
    // submitted first; 64 more would fit exactly. The space is not checked again afterwards, so
    // the slot in use after the submit must start with an empty slice.
    if (currentSlot().stagingUsed + bytes > stagingSliceSize) {
      submitFrame(false);
      if (!beginFrameCommands()) return false;
    }
    // Taken only now because the submit above may have changed which slot is current.
    FrameSlot& slot = currentSlot();
    sourceOffset = slot.stagingBase + slot.stagingUsed;
    std::memcpy(static_cast<uint8_t*>(stagingBuffer.mapped) + sourceOffset, pixels, bytes);
    // Rounding keeps the next upload's offset a multiple of 16, and so of the 4-byte texel size
    // that the copy requires: 100 bytes advance it by 112.
    slot.stagingUsed += roundUpTo16(bytes);
    source = stagingBuffer.buffer;
  }
  const VkCommandBuffer commands = currentSlot().commandBuffer;
  const VkImageLayout oldLayout = static_cast<VkImageLayout>(image.layout);
  const uint32_t levels = std::max(image.mipLevels, 1u);
  // All levels move together, because the blits below write the smaller ones in this same layout.
  if (oldLayout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) {
    recordBarrier(
        vk, commands,
        layoutBarrier(image, oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, levels, VK_IMAGE_ASPECT_COLOR_BIT));
  }
  VkBufferImageCopy copy{};
  copy.bufferOffset = sourceOffset;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {width, height, 1};
  vk.vkCmdCopyBufferToImage(commands, source, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  uint32_t levelWidth = width;
  uint32_t levelHeight = height;
  // Each pass makes level + 1 from `level`, so 3 levels take two blits. The barrier before a blit
  // makes the previous write to its source level finish before it is read.
  for (uint32_t level = 0; level + 1 < levels; ++level) {
    recordBarrier(vk, commands,
                  layoutBarrier(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                level, 1, VK_IMAGE_ASPECT_COLOR_BIT));
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    blit.srcOffsets[1] = {static_cast<int32_t>(levelWidth), static_cast<int32_t>(levelHeight), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level + 1, 0, 1};
    blit.dstOffsets[1] = {static_cast<int32_t>(halved(levelWidth)), static_cast<int32_t>(halved(levelHeight)), 1};
    vk.vkCmdBlitImage(commands, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image.image,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    // No later blit reads this level, so it can take its final layout now.
    recordBarrier(
        vk, commands,
        layoutBarrier(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, finalLayout, level, 1, VK_IMAGE_ASPECT_COLOR_BIT));
    levelWidth = halved(levelWidth);
    levelHeight = halved(levelHeight);
  }
  // The last level is never a blit source and is still in the transfer destination layout. With 3
  // levels the loop has finished 0 and 1, leaving 2; with one level this handles level 0.
  if (levels > 1 || finalLayout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) {
    recordBarrier(vk, commands,
                  layoutBarrier(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, finalLayout, levels - 1, 1,
                                VK_IMAGE_ASPECT_COLOR_BIT));
  }
  // All levels now share one layout again, as the single `layout` field requires.
  image.layout = finalLayout;
  return true;
}

// The views must be in the render pass's attachment order and each at least `width` by `height`.
// The caller owns the result, which is a null handle on failure.
VkFramebuffer GSVulkanBackend::Impl::createFramebuffer(VkRenderPass renderPass, std::span<const VkImageView> views,
                                                       uint32_t width, uint32_t height) {
  VkFramebufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  info.renderPass = renderPass;
  info.attachmentCount = static_cast<uint32_t>(views.size());
  info.pAttachments = views.data();
  info.width = width;
  info.height = height;
  info.layers = 1;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  if (device.vk.vkCreateFramebuffer(device.device, &info, nullptr, &framebuffer) != VK_SUCCESS) return VK_NULL_HANDLE;
  return framebuffer;
}
