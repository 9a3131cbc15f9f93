// Device start-up: every step either succeeds or the whole start-up is torn
// down again and the backend keeps drawing on the CPU. Nothing is printed on
// failure; the creator reports the fallback.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "common/env_flags.h"
#include "gs/vulkan/device_choice.h"
#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// One 48 MiB buffer serves all frame slots. createFrameSlots places slot i at i *
// kVertexRingBytes, so this must not be less than kFrameSlotCount * kVertexRingBytes.
constexpr VkDeviceSize kVertexBufferBytes = 0x3000000;
// The 144 MiB buffer holds three slices of 48 MiB, and the small pair keeps the same ratio with 48
// MiB for three slices of 16 MiB. createSharedBuffers gives each frame slot one slice, so either
// buffer must hold kFrameSlotCount slices.
constexpr VkDeviceSize kStagingBufferBytes = 0x9000000;
constexpr VkDeviceSize kStagingSliceBytes = 0x3000000;
constexpr VkDeviceSize kSmallStagingBufferBytes = 0x3000000;
constexpr VkDeviceSize kSmallStagingSliceBytes = 0x1000000;
// Vulkan guarantees at least 128 bytes of push constants, so 64 needs no check against the device
// limits.
constexpr uint32_t kDrawPushConstantBytes = 64;
// A set made from the draw layout takes two combined image samplers, so 32768 of them fill 16384
// such sets. That leaves 256 of the 16640 sets, as many as there are sampled-image descriptors.
constexpr uint32_t kTransientDescriptorSets = 16640;
constexpr uint32_t kTransientImageSamplers = 32768;
constexpr uint32_t kTransientSampledImages = 256;
// 8193 sets with two combined image samplers each need exactly 16386 descriptors, so these two
// numbers have to change together.
constexpr uint32_t kPersistentDescriptorSets = 8193;
constexpr uint32_t kPersistentImageSamplers = 16386;
// The position is the index k of the render pass arrays: 0, 1 and 2 stand for 1, 2 and 4 samples.
// createRenderPasses relies on the single-sample entry being at 0.
constexpr VkSampleCountFlagBits kSampleCounts[kSampleCountIndices] = {VK_SAMPLE_COUNT_1_BIT, VK_SAMPLE_COUNT_2_BIT,
                                                                      VK_SAMPLE_COUNT_4_BIT};

// The fold over && makes the answer false as soon as one pointer is null.
template <typename... Functions>
bool allPresent(Functions... functions) {
  return ((functions != nullptr) && ...);
}

// Comparing with wanted, not with zero, rejects a partial match: flags 0x1 against wanted 0x3
// leave 0x1, which gives false.
bool hasAll(VkFlags flags, VkFlags wanted) { return (flags & wanted) == wanted; }

// The loader stays loaded for the life of the process.
bool loadVulkanLoader() {
  // The function-local static runs volkInitialize once, even when several threads arrive together.
  // A failure is remembered too: later calls return false without another attempt.
  static const bool loaded = volkInitialize() == VK_SUCCESS;
  return loaded;
}

// volk keeps instance-level entry points in process-wide pointers.
std::mutex& instanceLoadMutex() {
  static std::mutex mutex;
  return mutex;
}

// 1.1 is needed for the hand-off to OpenGL; without it 1.0 is enough.
uint32_t chooseApiVersion() {
  if (envFlag("VORLANE_VK_NO_GL_INTEROP")) return VK_API_VERSION_1_0;
  uint32_t version = 0;
  // A 1.0 loader does not have this function, so the pointer can be null. The reported version is
  // only a threshold: a loader that offers 1.3 still leads to a request for 1.1.
  if (vkEnumerateInstanceVersion != nullptr && vkEnumerateInstanceVersion(&version) == VK_SUCCESS &&
      version >= VK_API_VERSION_1_1) {
    return VK_API_VERSION_1_1;
  }
  return VK_API_VERSION_1_0;
}

bool createInstance(VulkanDevice& d) {
  // Settled before the instance is created, because a 1.0 implementation may refuse a request for
  // a newer version. The value is kept in the device for chooseInteropExtensions, which needs to
  // know what the instance was created with.
  d.instanceApiVersion = chooseApiVersion();
  VkApplicationInfo application{};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.pApplicationName = "Halvorsund";
  application.applicationVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
  application.pEngineName = "HalvorsundGS";
  application.engineVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
  application.apiVersion = d.instanceApiVersion;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &application;
  if (vkCreateInstance(&info, nullptr, &d.instance) != VK_SUCCESS || d.instance == VK_NULL_HANDLE) {
    // The null handle tells the rest of the code that there is no instance to destroy; startVulkan
    // returns after this failure without calling shutdownVulkan.
    d.instance = VK_NULL_HANDLE;
    return false;
  }
  std::lock_guard lock(instanceLoadMutex());
  // Only the instance-level pointers are global. Device-level functions go into the table d.vk in
  // createDevice, so one device's pointers do not replace another's. The lock keeps two start-ups
  // from writing the global pointers at the same time.
  volkLoadInstanceOnly(d.instance);
  return true;
}

// Both flags must be in one family because createDevice makes a single queue that takes draws and
// copies alike. A family that offers graphics without reporting the transfer bit is passed over.
// The -1 returned when nothing fits makes physicalDeviceScore give 0.
int32_t graphicsTransferFamily(VkPhysicalDevice physicalDevice) {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
  for (uint32_t i = 0; i < count; ++i) {
    if (hasAll(families[i].queueFlags, VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Describes each device as a candidate, lets choosePhysicalDevice pick an index and copies that
// device's data into impl. devices, features and candidates are parallel arrays, so an entry left
// out of one would make the index point at the wrong device in the others.
bool pickPhysicalDevice(Impl& impl, VkPhysicalDeviceFeatures& chosenFeatures) {
  VulkanDevice& d = impl.device;
  // volk leaves a pointer null when the function cannot be loaded. This one test also covers later
  // steps, such as readFormatCapabilities and createDevice, which call some of these functions
  // without testing them again.
  if (!allPresent(vkEnumeratePhysicalDevices, vkGetPhysicalDeviceProperties, vkGetPhysicalDeviceFeatures,
                  vkGetPhysicalDeviceQueueFamilyProperties, vkGetPhysicalDeviceMemoryProperties,
                  vkGetPhysicalDeviceFormatProperties, vkCreateDevice, vkGetDeviceProcAddr)) {
    return false;
  }
  uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(d.instance, &count, nullptr) != VK_SUCCESS || count == 0) return false;
  std::vector<VkPhysicalDevice> devices(count);
  // The number of devices can change between the two calls. VK_INCOMPLETE is a positive code, so
  // testing for < 0 accepts it and keeps the devices that did fit. If there are fewer now, the
  // resize below drops the unfilled null handles at the end.
  if (vkEnumeratePhysicalDevices(d.instance, &count, devices.data()) < 0 || count == 0) return false;
  devices.resize(count);
  std::vector<PhysicalDeviceCandidate> candidates;
  std::vector<VkPhysicalDeviceFeatures> features(count);
  for (uint32_t i = 0; i < count; ++i) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(devices[i], &properties);
    vkGetPhysicalDeviceFeatures(devices[i], &features[i]);
    candidates.push_back({properties.deviceType, features[i].dualSrcBlend == VK_TRUE,
                          features[i].samplerAnisotropy == VK_TRUE, graphicsTransferFamily(devices[i])});
  }
  const int32_t chosen = choosePhysicalDevice(candidates, impl.acceptedDevices == VulkanDeviceTypes::any);
  if (chosen < 0) {
    // Chooses again with CPU devices accepted, only to learn why the first choice failed. An index
    // here means that a software device was the best one left, and its name is kept. If no device
    // has dual-source blending and a suitable family, this also gives -1 and no name is stored.
    if (const int32_t refused = choosePhysicalDevice(candidates); refused >= 0) {
      VkPhysicalDeviceProperties properties;
      vkGetPhysicalDeviceProperties(devices[static_cast<size_t>(refused)], &properties);
      impl.refusedSoftwareDevice = properties.deviceName;
    }
    return false;
  }
  d.physicalDevice = devices[static_cast<size_t>(chosen)];
  d.queueFamily = static_cast<uint32_t>(candidates[static_cast<size_t>(chosen)].queueFamily);
  chosenFeatures = features[static_cast<size_t>(chosen)];
  // The limits inside d.properties are read by readAnisotropy, readFormatCapabilities and the
  // scale computation in startVulkan, so they must be filled before those run.
  vkGetPhysicalDeviceProperties(d.physicalDevice, &d.properties);
  vkGetPhysicalDeviceMemoryProperties(d.physicalDevice, &d.memoryProperties);
  impl.deviceName = d.properties.deviceName;
  return true;
}

// Has to run before createDevice, which enables the sampler feature according to
// anisotropySupported. The level in use is the smaller of the request and the limit: a request of
// 16 on a device limited to 8 gives 8, while requestedAnisotropy keeps the 16.
void readAnisotropy(Impl& impl, const VkPhysicalDeviceFeatures& features) {
  const AnisotropyLimit limit =
      anisotropyLimitOf(features.samplerAnisotropy == VK_TRUE, impl.device.properties.limits.maxSamplerAnisotropy);
  impl.device.anisotropySupported = limit.supported ? 1 : 0;
  impl.settings.maxAnisotropy = limit.maxLevel;
  impl.settings.anisotropy = std::min(limit.maxLevel, impl.settings.requestedAnisotropy);
}

void readFormatCapabilities(Impl& impl) {
  VulkanDevice& d = impl.device;
  VkFormatProperties depth;
  VkFormatProperties color;
  vkGetPhysicalDeviceFormatProperties(d.physicalDevice, VK_FORMAT_D32_SFLOAT, &depth);
  vkGetPhysicalDeviceFormatProperties(d.physicalDevice, VK_FORMAT_R8G8B8A8_UNORM, &color);
  // Blitting depth to depth uses the format as source and destination, so one of the two bits
  // alone is not enough.
  d.depthBlitSupported =
      hasAll(depth.optimalTilingFeatures, VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT);
  // Building mip levels with blits reads one level and writes the next. The third bit is what
  // Vulkan requires of the source format when such a blit filters linearly.
  d.mipmapGenerationSupported =
      hasAll(color.optimalTilingFeatures, VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                              VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT);
  d.depthSampleable = hasAll(depth.optimalTilingFeatures, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT);
  // Single-sample is the answer for both early returns below, so the mask is valid whichever way
  // the function ends.
  impl.settings.supportedSampleMask = VK_SAMPLE_COUNT_1_BIT;
  if (!d.depthSampleable || vkGetPhysicalDeviceImageFormatProperties == nullptr) return;
  VkImageFormatProperties colorImage{};
  VkImageFormatProperties depthImage{};
  // The sample counts returned hold only for this combination of format, type, tiling and usage.
  // An image created with a further usage flag is not covered by them, so the flags here have to
  // follow those of the real render targets.
  const VkResult colorResult = vkGetPhysicalDeviceImageFormatProperties(
      d.physicalDevice, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0,
      &colorImage);
  const VkResult depthResult = vkGetPhysicalDeviceImageFormatProperties(
      d.physicalDevice, VK_FORMAT_D32_SFLOAT, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
      VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 0, &depthImage);
  // Assigned before the return below because it depends on the depth query alone. If only the
  // colour query fails, depth stays sampleable while the mask stays at one sample.
  d.depthSampleable = depthResult == VK_SUCCESS && (depthImage.sampleCounts & VK_SAMPLE_COUNT_1_BIT) != 0;
  if (colorResult != VK_SUCCESS || depthResult != VK_SUCCESS) return;
  const VkPhysicalDeviceLimits& limits = d.properties.limits;
  impl.settings.supportedSampleMask =
      supportedSampleMaskOf(colorImage.sampleCounts, depthImage.sampleCounts, limits.framebufferColorSampleCounts,
                            limits.framebufferDepthSampleCounts);
}

bool hasDeviceExtension(const std::vector<VkExtensionProperties>& extensions, const char* name) {
  for (const VkExtensionProperties& extension : extensions) {
    if (std::strcmp(extension.extensionName, name) == 0) return true;
  }
  return false;
}

// The export extensions of the hand-off, enabled only as a pair; returns the
// names the device lacks when the hand-off was wanted.
std::vector<const char*> chooseInteropExtensions(VulkanDevice& d) {
  // The instance and the device each have a version, and the lower one decides what can be used.
  // The two file-descriptor extensions build on external memory and semaphores, which are core
  // from 1.1, so no further extension has to be listed. The empty result here looks like that of a
  // device with both extensions; d.enabledExtensions tells the two apart.
  if (envFlag("VORLANE_VK_NO_GL_INTEROP") || d.instanceApiVersion < VK_API_VERSION_1_1 ||
      d.properties.apiVersion < VK_API_VERSION_1_1 || vkEnumerateDeviceExtensionProperties == nullptr) {
    return {};
  }
  uint32_t count = 0;
  std::vector<VkExtensionProperties> extensions;
  if (vkEnumerateDeviceExtensionProperties(d.physicalDevice, nullptr, &count, nullptr) == VK_SUCCESS) {
    extensions.resize(count);
    // A failed second query sets count to 0, so the resize empties the list and both names are
    // reported as missing. VK_INCOMPLETE passes, as in pickPhysicalDevice.
    if (vkEnumerateDeviceExtensionProperties(d.physicalDevice, nullptr, &count, extensions.data()) < 0) count = 0;
    extensions.resize(count);
  }
  std::vector<const char*> missing;
  for (const char* name : {VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME, VK_KHR_EXTERNAL_SEMAPHORE_FD_EXTENSION_NAME}) {
    if (!hasDeviceExtension(extensions, name)) missing.push_back(name);
  }
  if (missing.empty()) {
    // createDevice passes these pointers on, so they must be set before it runs. The names are
    // string literals and stay valid for as long as the vector is kept.
    d.enabledExtensions = {VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME, VK_KHR_EXTERNAL_SEMAPHORE_FD_EXTENSION_NAME};
  }
  return missing;
}

bool createDevice(VulkanDevice& d) {
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = d.queueFamily;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkPhysicalDeviceFeatures features{};
  // Needs no test, as a device without dual-source blending scores 0 and is never chosen. A
  // feature left at false here may not be used by any sampler or pipeline later, so new needs must
  // be added to this structure and checked against the device first.
  features.dualSrcBlend = VK_TRUE;
  features.samplerAnisotropy = d.anisotropySupported ? VK_TRUE : VK_FALSE;
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<uint32_t>(d.enabledExtensions.size());
  info.ppEnabledExtensionNames = d.enabledExtensions.data();
  info.pEnabledFeatures = &features;
  if (vkCreateDevice(d.physicalDevice, &info, nullptr, &d.device) != VK_SUCCESS || d.device == VK_NULL_HANDLE) {
    // After a failed call the handle's content cannot be relied on. shutdownVulkan uses null to
    // decide whether there are device objects to destroy.
    d.device = VK_NULL_HANDLE;
    return false;
  }
  volkLoadDeviceTable(&d.vk, d.device);
  // The list is either empty or holds both extensions, so this one test covers both functions. If
  // one cannot be loaded, the device is kept and only interopCapable stays unset.
  if (!d.enabledExtensions.empty()) {
    d.getMemoryFd = reinterpret_cast<PFN_vkGetMemoryFdKHR>(vkGetDeviceProcAddr(d.device, "vkGetMemoryFdKHR"));
    d.getSemaphoreFd = reinterpret_cast<PFN_vkGetSemaphoreFdKHR>(vkGetDeviceProcAddr(d.device, "vkGetSemaphoreFdKHR"));
    d.interopCapable = allPresent(d.getMemoryFd, d.getSemaphoreFd, d.vk.vkCreateSemaphore, d.vk.vkDestroySemaphore);
  }
  return true;
}

// One missing function here ends the start-up. vkCmdResolveImage, vkCmdClearAttachments and the
// pipeline cache functions are not in the list, since startVulkan tests those itself and goes on
// without them. A function that drawing comes to depend on belongs here.
bool hasDrawPathEntryPoints(const VolkDeviceTable& vk) {
  return allPresent(
      vk.vkGetDeviceQueue, vk.vkDeviceWaitIdle, vk.vkDestroyDevice, vk.vkCreateCommandPool, vk.vkDestroyCommandPool,
      vk.vkAllocateCommandBuffers, vk.vkResetCommandBuffer, vk.vkBeginCommandBuffer, vk.vkEndCommandBuffer,
      vk.vkQueueSubmit, vk.vkCreateFence, vk.vkDestroyFence, vk.vkWaitForFences, vk.vkResetFences,
      vk.vkCreateRenderPass, vk.vkDestroyRenderPass, vk.vkCreateDescriptorSetLayout, vk.vkDestroyDescriptorSetLayout,
      vk.vkCreatePipelineLayout, vk.vkDestroyPipelineLayout, vk.vkCreateDescriptorPool, vk.vkDestroyDescriptorPool,
      vk.vkResetDescriptorPool, vk.vkAllocateDescriptorSets, vk.vkUpdateDescriptorSets, vk.vkCreateShaderModule,
      vk.vkDestroyShaderModule, vk.vkCreateGraphicsPipelines, vk.vkDestroyPipeline, vk.vkCreateSampler,
      vk.vkDestroySampler, vk.vkCreateFramebuffer, vk.vkDestroyFramebuffer, vk.vkCreateBuffer, vk.vkDestroyBuffer,
      vk.vkGetBufferMemoryRequirements, vk.vkCreateImage, vk.vkDestroyImage, vk.vkGetImageMemoryRequirements,
      vk.vkCreateImageView, vk.vkDestroyImageView, vk.vkAllocateMemory, vk.vkFreeMemory, vk.vkBindBufferMemory,
      vk.vkBindImageMemory, vk.vkMapMemory, vk.vkCmdBeginRenderPass, vk.vkCmdEndRenderPass, vk.vkCmdBindPipeline,
      vk.vkCmdBindDescriptorSets, vk.vkCmdBindVertexBuffers, vk.vkCmdPushConstants, vk.vkCmdSetViewport,
      vk.vkCmdSetScissor, vk.vkCmdDraw, vk.vkCmdPipelineBarrier, vk.vkCmdCopyBufferToImage, vk.vkCmdCopyImage,
      vk.vkCmdCopyImageToBuffer, vk.vkCmdBlitImage, vk.vkCmdClearColorImage, vk.vkCmdClearDepthStencilImage);
}

// The table is checked first because vkGetDeviceQueue itself comes from it. Queue index 0 is the
// only valid one, as createDevice asks for a single queue.
bool getQueue(VulkanDevice& d) {
  if (!hasDrawPathEntryPoints(d.vk)) return false;
  d.vk.vkGetDeviceQueue(d.device, d.queueFamily, 0, &d.queue);
  return d.queue != VK_NULL_HANDLE;
}

// Each handle is stored in impl as soon as it exists, so after a return half-way through
// shutdownVulkan finds whatever was made. Only the command buffers pass through a local array, and
// they belong to the pool.
bool createFrameSlots(Impl& impl) {
  VulkanDevice& d = impl.device;
  VkCommandPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Allows one slot's command buffer to be reset by itself. Without this flag only the whole pool
  // could be reset, which is not allowed while another slot's buffer is still executing.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = d.queueFamily;
  if (d.vk.vkCreateCommandPool(d.device, &pool, nullptr, &impl.commandPool) != VK_SUCCESS) return false;
  VkCommandBufferAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocation.commandPool = impl.commandPool;
  allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocation.commandBufferCount = kFrameSlotCount;
  VkCommandBuffer buffers[kFrameSlotCount] = {};
  if (d.vk.vkAllocateCommandBuffers(d.device, &allocation, buffers) != VK_SUCCESS) return false;
  for (uint32_t i = 0; i < kFrameSlotCount; ++i) {
    FrameSlot& slot = impl.frames[i];
    slot.commandBuffer = buffers[i];
    slot.vertexBase = i * kVertexRingBytes;
    // With no flags the fence starts unsignalled, so a wait on it is satisfied only after a
    // submission that signals it.
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (d.vk.vkCreateFence(d.device, &fence, nullptr, &slot.fence) != VK_SUCCESS) return false;
  }
  return true;
}

VkAttachmentDescription attachment(VkFormat format, VkSampleCountFlagBits samples, bool clear, VkImageLayout layout) {
  VkAttachmentDescription description{};
  description.format = format;
  description.samples = samples;
  description.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  description.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  description.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // A cleared attachment may come from any layout, since its old contents are discarded. A loaded
  // one must already be in the given layout, because starting from UNDEFINED could lose the
  // contents. Both end in that layout, so a load pass can follow without a layout transition.
  description.initialLayout = clear ? VK_IMAGE_LAYOUT_UNDEFINED : layout;
  description.finalLayout = layout;
  return description;
}

// Colour and depth, or depth alone; a clearing pass clears only its first attachment.
VkRenderPass createRenderPass(const VulkanDevice& d, VkSampleCountFlagBits samples, bool withColor, bool clear) {
  // Passes that differ only in clear are compatible under Vulkan's rules, which ignore load
  // operations and initial and final layouts. A pipeline or framebuffer made for one can therefore
  // be used with the other.
  VkAttachmentDescription attachments[2];
  uint32_t count = 0;
  if (withColor) {
    attachments[count++] =
        attachment(VK_FORMAT_R8G8B8A8_UNORM, samples, clear, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  }
  // With colour present, depth is loaded even in a clearing pass, so the depth image must already
  // be in the attachment layout by then.
  attachments[count++] =
      attachment(VK_FORMAT_D32_SFLOAT, samples, clear && !withColor, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
  const VkAttachmentReference colorReference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  // Depth is the attachment added last: index 1 behind colour, index 0 when it stands alone.
  const VkAttachmentReference depthReference{count - 1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = withColor ? 1 : 0;
  subpass.pColorAttachments = withColor ? &colorReference : nullptr;
  subpass.pDepthStencilAttachment = &depthReference;
  VkRenderPassCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  info.attachmentCount = count;
  info.pAttachments = attachments;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  VkRenderPass pass = VK_NULL_HANDLE;
  if (d.vk.vkCreateRenderPass(d.device, &info, nullptr, &pass) != VK_SUCCESS) return VK_NULL_HANDLE;
  return pass;
}

// A sample count whose load passes cannot be made leaves the mask; only the
// single-sample pass is required.
bool createRenderPasses(Impl& impl) {
  const VulkanDevice& d = impl.device;
  for (uint32_t k = 0; k < kSampleCountIndices; ++k) {
    const VkSampleCountFlagBits samples = kSampleCounts[k];
    if ((impl.settings.supportedSampleMask & samples) == 0) continue;
    impl.loadRenderPass[k] = createRenderPass(d, samples, true, false);
    impl.clearRenderPass[k] = createRenderPass(d, samples, true, true);
    // The single-sample entry gets no depth-only passes, so both of those arrays stay unset at
    // index 0. A clearing pass that could not be made does not fail the start-up at any index; its
    // handle is then null.
    if (k == 0) {
      if (impl.loadRenderPass[0] == VK_NULL_HANDLE) return false;
      continue;
    }
    impl.depthLoadRenderPass[k] = createRenderPass(d, samples, false, false);
    impl.depthClearRenderPass[k] = createRenderPass(d, samples, false, true);
    if (impl.loadRenderPass[k] == VK_NULL_HANDLE || impl.depthLoadRenderPass[k] == VK_NULL_HANDLE) {
      // Only the bit is removed; passes that were made for this count stay in the arrays until
      // shutdownVulkan. A mask of 7 that fails at 4 samples becomes 3.
      impl.settings.supportedSampleMask &= ~static_cast<uint32_t>(samples);
    }
  }
  // startVulkan has refreshed the counts once already, but the loop above may have taken bits out
  // of the mask since.
  refreshSampleCounts(impl.settings);
  return true;
}

// Binding 0 is the texture, binding 1 the copy of the target a pass blends with.
bool createDrawLayouts(Impl& impl) {
  const VulkanDevice& d = impl.device;
  VkDescriptorSetLayoutBinding bindings[2] = {};
  for (uint32_t i = 0; i < 2; ++i) {
    bindings[i].binding = i;
    bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    bindings[i].descriptorCount = 1;
    bindings[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  }
  VkDescriptorSetLayoutCreateInfo setLayout{};
  setLayout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  setLayout.bindingCount = 2;
  setLayout.pBindings = bindings;
  if (d.vk.vkCreateDescriptorSetLayout(d.device, &setLayout, nullptr, &impl.drawSetLayout) != VK_SUCCESS) return false;
  // One range covers both stages, so a command that pushes constants into it has to name the
  // vertex and the fragment stage together.
  const VkPushConstantRange pushConstants{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                          kDrawPushConstantBytes};
  VkPipelineLayoutCreateInfo layout{};
  layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout.setLayoutCount = 1;
  // The pipeline layout refers to the set layout, which is why that one is created first.
  layout.pSetLayouts = &impl.drawSetLayout;
  layout.pushConstantRangeCount = 1;
  layout.pPushConstantRanges = &pushConstants;
  return d.vk.vkCreatePipelineLayout(d.device, &layout, nullptr, &impl.drawPipelineLayout) == VK_SUCCESS;
}

// The sizes are totals for the whole pool, not per set. Without the free-set flag, sets cannot be
// returned one by one, only by resetting or destroying the pool. The list belongs to the caller's
// expression and lives until this call returns.
VkDescriptorPool createDescriptorPool(const VulkanDevice& d, uint32_t sets,
                                      std::initializer_list<VkDescriptorPoolSize> sizes) {
  VkDescriptorPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  info.maxSets = sets;
  info.poolSizeCount = static_cast<uint32_t>(sizes.size());
  info.pPoolSizes = sizes.begin();
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (d.vk.vkCreateDescriptorPool(d.device, &info, nullptr, &pool) != VK_SUCCESS) return VK_NULL_HANDLE;
  return pool;
}

bool createDescriptorPools(Impl& impl) {
  // With a pool for each slot, a reset gives back all of that slot's sets at once and leaves the
  // sets of frames still running untouched.
  for (FrameSlot& slot : impl.frames) {
    slot.descriptorPool = createDescriptorPool(impl.device, kTransientDescriptorSets,
                                               {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kTransientImageSamplers},
                                                {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kTransientSampledImages}});
    if (slot.descriptorPool == VK_NULL_HANDLE) return false;
  }
  impl.persistentDescriptorPool = createDescriptorPool(
      impl.device, kPersistentDescriptorSets, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kPersistentImageSamplers}});
  return true;
}

bool createSharedBuffers(Impl& impl) {
  // Coherent memory makes CPU writes visible to the GPU without explicit flushes, and no flush
  // function is among the entry points that getQueue requires.
  const VkMemoryPropertyFlags hostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  if (!impl.createBuffer(kVertexBufferBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, hostVisible, impl.vertexBuffer, true)) {
    return false;
  }
  impl.stagingSliceSize = kStagingSliceBytes;
  if (!impl.createBuffer(kStagingBufferBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, hostVisible, impl.stagingBuffer,
                         true)) {
    // The slice size has to shrink together with the buffer: slices of 48 MiB would put the second
    // slot at the very end of the 48 MiB fallback.
    impl.stagingSliceSize = kSmallStagingSliceBytes;
    if (!impl.createBuffer(kSmallStagingBufferBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, hostVisible, impl.stagingBuffer,
                           true)) {
      return false;
    }
  }
  // Waits until the slice size is final. Slot 1 starts at 48 MiB in the large buffer and at 16 MiB
  // in the small one.
  for (uint32_t i = 0; i < kFrameSlotCount; ++i) impl.frames[i].stagingBase = i * impl.stagingSliceSize;
  return impl.createBuffer(kReadbackBufferBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, hostVisible, impl.readbackBuffer,
                           true, VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
}

// The texture every untextured or failed binding samples.
bool createWhiteTexture(Impl& impl) {
  // Uploads through the ordinary frame path, so the frame slots and the staging buffer must exist
  // by now. The order inside is fixed as well: the image first, then an open command buffer, then
  // the upload, then the submission.
  if (!impl.createImage(1, 1, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                        VK_IMAGE_ASPECT_COLOR_BIT, impl.whiteTexture, 1, 1)) {
    return false;
  }
  if (!impl.beginFrameCommands()) return false;
  // All four bytes are 0xFF, so the result is opaque white whatever the byte order.
  const uint32_t white = 0xFFFFFFFFu;
  if (!impl.stagingUpload(impl.whiteTexture, &white, 1, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)) return false;
  impl.submitFrame(true);
  impl.allocateDefaultDescriptorSet();
  return true;
}

std::string joinedNames(const std::vector<const char*>& names) {
  std::string joined;
  // Two names become "a and b"; the separator is left out before the first.
  for (const char* name : names) joined += (joined.empty() ? "" : " and ") + std::string(name);
  return joined;
}

}  // namespace

// Runs the steps in order of dependence: instance, physical device, its capabilities, logical
// device, then the objects made from it. Nothing is returned; success shows as vulkanReady being
// 1.
void GSVulkanBackend::Impl::startVulkan() {
  if (!loadVulkanLoader() || !createInstance(device)) return;
  VkPhysicalDeviceFeatures features{};
  // The result is kept rather than acted on at once, so that a failed choice shares one teardown
  // with a failed device or queue.
  const bool chosen = pickPhysicalDevice(*this, features);
  std::vector<const char*> missingInterop;
  if (chosen) {
    readAnisotropy(*this, features);
    readFormatCapabilities(*this);
    // Needs the device's largest image dimension, so it cannot be computed before a device is
    // chosen.
    settings.scaleX =
        computeScaleX(settings.scaleY, settings.aspectRatio, device.properties.limits.maxImageDimension2D);
    missingInterop = chooseInteropExtensions(device);
  }
  if (!chosen || !createDevice(device) || !getQueue(device)) {
    shutdownVulkan();
    return;
  }
  // Whether these two functions exist is known only once createDevice has filled the table. If
  // either is null, a mask of 7 becomes 1, and createRenderPasses then makes no multisampled
  // passes.
  settings.supportedSampleMask = usableSampleMask(settings.supportedSampleMask, device.vk.vkCmdResolveImage != nullptr,
                                                  device.vk.vkCmdClearAttachments != nullptr);
  refreshSampleCounts(settings);
  // The cache is optional. Both functions are tested because a cache that is created must also be
  // destroyed at shutdown.
  if (device.vk.vkCreatePipelineCache != nullptr && device.vk.vkDestroyPipelineCache != nullptr) loadPipelineCache();
  if (!createFrameSlots(*this) || !createRenderPasses(*this) || !createDrawLayouts(*this) ||
      !createDescriptorPools(*this) || !createDrawShaderModules()) {
    shutdownVulkan();
    return;
  }
  // Comes after the render passes and shader modules; its outcome is not examined, so start-up
  // goes on either way.
  createMsaaDepthCopyPipelines();
  if (!createSamplers() || !createSharedBuffers(*this) || !createWhiteTexture(*this)) {
    shutdownVulkan();
    return;
  }
  // Reached only when all required steps have succeeded, as each failure above returns first.
  vulkanReady.store(1);
  missingInteropExtensions = joinedNames(missingInterop);
}
