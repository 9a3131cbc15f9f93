// Both read circuits merged on the GPU at the upscaled resolution: the
// background colour, circuit 2's rectangle copied over it, and circuit 1
// drawn on top weighted by ALP or by its own alpha, into one display image
// that only grows.

#include <algorithm>

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

using Impl = GSVulkanBackend::Impl;

constexpr uint32_t kMinimumDisplaySize = 64;
// Vertex bytes that must be free in the ring before the composition starts; composeDisplayOnGpu
// submits the frame first when they are not.
constexpr VkDeviceSize kQuadReserve = 2 * 256;
constexpr uint32_t kDescriptorReserve = 4;
constexpr uint32_t kTransientSetLimit = 0x3FFF;
// Or-ed into the quad's alphaBlendWord when MMOD is set, so the weight comes from fixedFactor
// instead of the texture's alpha.
constexpr uint32_t kFixedFactorSelector = 2u << 24;

SourceRect sourceRectOf(const GSDisplayCircuit& circuit, const VulkanImage& image, uint32_t scaleX, uint32_t scaleY) {
  return circuitSourceRect(circuit.dbx, circuit.dby, circuit.width, circuit.height, image.width, image.height, scaleX,
                           scaleY);
}

// The result is source * a + destination * (1 - a), where a is the alpha of the fragment shader's
// second output, so the weight can differ from the colour's own alpha. Mask 0x7 writes red, green
// and blue only; the alpha already in the display image stays. Depth always passes, so the depth
// image's contents do not matter.
PipelineKey circuitBlendPipeline() {
  PipelineState state;
  state.colorWriteMask = 0x7;
  state.blendEnable = 1;
  state.sourceFactor = VK_BLEND_FACTOR_SRC1_ALPHA;
  state.destinationFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
  state.blendOp = VK_BLEND_OP_ADD;
  state.depthCompare = VK_COMPARE_OP_ALWAYS;
  return pipelineKeyOf(state);
}

// Accepts null, so callers can test a circuit 2 target that was not found.
bool usable(const RenderTarget* target) { return target != nullptr && target->initialized != 0 && target->valid(); }

}  // namespace

// Destroys at once, so no pending GPU work may still use these objects. The framebuffer goes first
// because it refers to the views of both images, and its null handle makes ensureDisplayImage
// build everything again.
void GSVulkanBackend::Impl::destroyDisplayImages() {
  if (displayFramebuffer != VK_NULL_HANDLE) device.vk.vkDestroyFramebuffer(device.device, displayFramebuffer, nullptr);
  displayFramebuffer = VK_NULL_HANDLE;
  destroyImage(displayColor);
  destroyImage(displayDepth);
}

// Grows each side on its own and never shrinks: a 640 by 448 image asked for 512 by 512 becomes
// 640 by 512. Callers must therefore use only the width and height they asked for, not the image's
// size. Frame commands must be open, since replaced objects are handed to the current slot.
bool GSVulkanBackend::Impl::ensureDisplayImage(uint32_t width, uint32_t height) {
  if (displayFramebuffer != VK_NULL_HANDLE && displayColor.width >= width && displayColor.height >= height) return true;
  const uint32_t w = std::max({width, displayColor.width, kMinimumDisplaySize});
  const uint32_t h = std::max({height, displayColor.height, kMinimumDisplaySize});
  FrameSlot& slot = currentSlot();
  // Commands already recorded or submitted may still use the old objects, so they go to the slot's
  // lists instead of being destroyed here. The members are then reset, so the failure path below
  // cannot destroy them a second time.
  if (displayFramebuffer != VK_NULL_HANDLE) slot.framebuffersToDestroy.push_back(displayFramebuffer);
  if (displayColor.image != VK_NULL_HANDLE) slot.imagesToDestroy.push_back(displayColor);
  if (displayDepth.image != VK_NULL_HANDLE) slot.imagesToDestroy.push_back(displayDepth);
  displayFramebuffer = VK_NULL_HANDLE;
  displayColor = VulkanImage{};
  displayDepth = VulkanImage{};
  bool made = createImage(w, h, VK_FORMAT_R8G8B8A8_UNORM,
                          VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                          VK_IMAGE_ASPECT_COLOR_BIT, displayColor, 1, 1) &&
              createImage(w, h, VK_FORMAT_D32_SFLOAT,
                          VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                          VK_IMAGE_ASPECT_DEPTH_BIT, displayDepth, 1, 1);
  if (made) {
    const VkImageView views[2] = {displayColor.view, displayDepth.view};
    displayFramebuffer = createFramebuffer(loadRenderPass[0], views, w, h);
    made = displayFramebuffer != VK_NULL_HANDLE;
  }
  // Clears up a partial success, such as a colour image made without its depth image. None of the
  // new objects has been recorded yet, so destroying them directly is allowed.
  if (!made) destroyDisplayImages();
  return made;
}

// Records no GPU work, so the exporter can size its slots from the result before composing. second
// may be null only when SLBG is set. Circuits of 1280 by 896 and 1280 by 448 give 1280 by 896, the
// larger of each side.
bool GSVulkanBackend::Impl::composedDisplaySize(const RenderTarget& first, const RenderTarget* second,
                                                const DisplayPlan& plan, uint32_t& width, uint32_t& height) const {
  if (!usable(&first) || (!plan.slbg && !usable(second))) return false;
  const SourceRect rect1 = sourceRectOf(plan.circuits[0], first.colorImage, settings.scaleX, settings.scaleY);
  const SourceRect rect2 = plan.slbg ? SourceRect{}
                                     : sourceRectOf(plan.circuits[1], second->colorImage, settings.scaleX,
                                                    settings.scaleY);
  width = plan.slbg ? rect1.w : std::max(rect1.w, rect2.w);
  height = plan.slbg ? rect1.h : std::max(rect1.h, rect2.h);
  // Multiplied in 64 bits so a large size cannot wrap below the limit. The bound is the readback
  // buffer, into which readComposedDisplay copies the whole picture.
  const uint64_t bytes = uint64_t{width} * height * 4;
  return bytes != 0 && bytes <= kReadbackBufferBytes;
}

// Leaves the merged picture in the top left width by height pixels of displayColor, with its
// commands recorded but not yet submitted. The caller adds its own copy to the same frame and
// submits.
bool GSVulkanBackend::Impl::composeDisplayOnGpu(RenderTarget& first, RenderTarget* second, const DisplayPlan& plan,
                                                uint32_t& width, uint32_t& height) {
  if (!composedDisplaySize(first, second, plan, width, height)) return false;
  const SourceRect rect1 = sourceRectOf(plan.circuits[0], first.colorImage, settings.scaleX, settings.scaleY);
  const SourceRect rect2 = plan.slbg ? SourceRect{}
                                     : sourceRectOf(plan.circuits[1], second->colorImage, settings.scaleX,
                                                    settings.scaleY);
  // Commands are opened first because ensureDisplayImage puts replaced images on the current
  // slot's lists.
  if (!beginFrameCommands() || !ensureDisplayImage(width, height)) return false;
  resolveTargetColor(first);
  if (second != nullptr) resolveTargetColor(*second);
  // Room is made before the clear, so that the clear, the copy and the quad are recorded together
  // after any submit.
  if (currentSlot().vertexUsed + kQuadReserve > kVertexRingBytes ||
      currentSlot().descriptorPoolUses[0] + kDescriptorReserve > kTransientSetLimit) {
    submitFrame(false);
    if (!beginFrameCommands()) return false;
  }
  const VolkDeviceTable& vk = device.vk;
  // Fetched only after the possible submit above, which can change the slot and with it the
  // command buffer.
  const VkCommandBuffer commands = currentSlot().commandBuffer;
  transitionImage(displayColor, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  // The lowest byte is red: a bgcolor of 0x0000FF gives (1, 0, 0).
  const VkClearColorValue background{{static_cast<float>(plan.bgcolor & 0xFF) / 255.0f,
                                      static_cast<float>((plan.bgcolor >> 8) & 0xFF) / 255.0f,
                                      static_cast<float>((plan.bgcolor >> 16) & 0xFF) / 255.0f, 1.0f}};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vk.vkCmdClearColorImage(commands, displayColor.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &background, 1, &range);
  // Circuit 2 is copied without blending and lands at the origin, because dstOffset stays zero.
  // Where it is smaller than the picture, the background remains.
  if (!plan.slbg && rect2.w != 0 && rect2.h != 0) {
    // The copy lands on the cleared background.
    barrierImage(displayColor, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    transitionImage(second->colorImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.srcOffset = {static_cast<int32_t>(rect2.x0), static_cast<int32_t>(rect2.y0), 0};
    copy.dstSubresource = copy.srcSubresource;
    copy.extent = {rect2.w, rect2.h, 1};
    vk.vkCmdCopyImage(commands, second->colorImage.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, displayColor.image,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  }
  if (rect1.w != 0 && rect1.h != 0 && !drawCircuitOne(first, rect1.x0, rect1.y0, rect1.w, rect1.h, plan, width,
                                                        height)) {
    return false;
  }
  return true;
}

// Draws the given rectangle of the target at the origin of the display image, unscaled. width and
// height are the whole output area, w and h the part circuit 1 covers.
bool GSVulkanBackend::Impl::drawCircuitOne(RenderTarget& first, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
                                           const DisplayPlan& plan, uint32_t width, uint32_t height) {
  TexturedQuad quad;
  quad.renderPass = loadRenderPass[0];
  quad.framebuffer = displayFramebuffer;
  quad.width = width;
  quad.height = height;
  quad.pipeline = getPipeline(circuitBlendPipeline());
  quad.set = drawDescriptorSet(first.colorImage.view, 0, whiteTexture.view);
  // Tested before the layout changes and the draw, so a failure adds nothing more to the command
  // buffer.
  if (quad.pipeline == VK_NULL_HANDLE || quad.set == VK_NULL_HANDLE) return false;
  const float imageWidth = static_cast<float>(first.colorImage.width);
  const float imageHeight = static_cast<float>(first.colorImage.height);
  quad.right = static_cast<float>(w);
  quad.bottom = static_cast<float>(h);
  // Texture coordinates are fractions of the full target: x0 = 320 in an image 1280 wide gives s0
  // = 0.25.
  quad.s0 = static_cast<float>(x0) / imageWidth;
  quad.t0 = static_cast<float>(y0) / imageHeight;
  quad.s1 = static_cast<float>(x0 + w) / imageWidth;
  quad.t1 = static_cast<float>(y0 + h) / imageHeight;
  // Filled in either way, but used only with the selector in the next word. An ALP of 128 gives
  // 128 / 255, about 0.502.
  quad.push.fixedFactor = static_cast<float>(plan.alp) / 255.0f;
  quad.push.alphaBlendWord = kAlphaTestAlways | (plan.mmod ? kFixedFactorSelector : 0);
  transitionImage(first.colorImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  transitionImage(displayColor, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  transitionImage(displayDepth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
  drawTexturedQuad(quad);
  return true;
}
