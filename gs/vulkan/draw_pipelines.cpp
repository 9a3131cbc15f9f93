// Shader modules, the draw pipelines built per PipelineKey, the MSAA
// depth-copy pipelines, the guide pipelines, the samplers and the default
// descriptor set.

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// Builds the shader modules, pipelines, samplers and default descriptor set that Impl holds. Draw
// pipelines are made on demand: getPipeline looks a key up in the pipelines map and creates one on
// a miss, using the modules loaded by createDrawShaderModules. The guide and depth-copy pipelines
// share a layout and a full-screen vertex module, created by whichever path needs them first. A
// null handle stands for "not available", so failed creations reset their slot and later code
// tests it. Samplers must exist before allocateDefaultDescriptorSet runs, and
// destroyPipelineObjects releases whatever was created.
constexpr uint32_t kDepthCopyPushBytes = 32;
// Index k stands for 1 << k samples, so index 2 means 4. Vulkan's flag values equal the counts,
// which lets the same entries be tested against and cleared from supportedSampleMask.
constexpr VkSampleCountFlagBits kSamplesByIndex[kSampleCountIndices] = {VK_SAMPLE_COUNT_1_BIT, VK_SAMPLE_COUNT_2_BIT,
                                                                        VK_SAMPLE_COUNT_4_BIT};

VkPipelineShaderStageCreateInfo stage(VkShaderStageFlagBits kind, VkShaderModule module) {
  VkPipelineShaderStageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage = kind;
  info.module = module;
  info.pName = "main";
  return info;
}

// The fixed parts every pipeline of this renderer shares.
struct PipelineParts {
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  VkPipelineViewportStateCreateInfo viewport{};
  VkPipelineRasterizationStateCreateInfo rasterization{};
  VkPipelineMultisampleStateCreateInfo multisample{};
  VkPipelineDepthStencilStateCreateInfo depth{};
  VkPipelineColorBlendStateCreateInfo blend{};
  // dynamic.pDynamicStates points at this array in the same object. A copy of PipelineParts would
  // still point into its source, so each one is built in place and used there.
  VkDynamicState dynamicStates[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{};

  // Fields not set here stay zero, which leaves depth testing and writing off and gives no blend
  // attachment. Callers change depth and blend afterwards, before they call info().
  PipelineParts(VkPrimitiveTopology topology, VkSampleCountFlagBits samples) {
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    assembly.topology = topology;
    // Only the counts are given, because viewport and scissor are dynamic. Command buffers must
    // set both before drawing with these pipelines.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    // Triangles of either winding are drawn, so vertex order need not be normalised and frontFace
    // rejects nothing.
    rasterization.cullMode = VK_CULL_MODE_NONE;
    rasterization.frontFace = VK_FRONT_FACE_CLOCKWISE;
    // Zero would not be a valid width for a static line width, and anything other than 1.0 needs
    // the wideLines device feature.
    rasterization.lineWidth = 1.0f;
    multisample.rasterizationSamples = samples;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamicStates;
  }

  // The result holds pointers into this object and to the caller's stages and vertex input. All of
  // them must stay alive until vkCreateGraphicsPipelines returns. The stages argument must be an
  // array of two, and the subpass stays 0.
  VkGraphicsPipelineCreateInfo info(const VkPipelineShaderStageCreateInfo* stages,
                                    const VkPipelineVertexInputStateCreateInfo* vertexInput, VkPipelineLayout layout,
                                    VkRenderPass renderPass) const {
    VkGraphicsPipelineCreateInfo pipeline{};
    pipeline.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    pipeline.stageCount = 2;
    pipeline.pStages = stages;
    pipeline.pVertexInputState = vertexInput;
    pipeline.pInputAssemblyState = &assembly;
    pipeline.pViewportState = &viewport;
    pipeline.pRasterizationState = &rasterization;
    pipeline.pMultisampleState = &multisample;
    pipeline.pDepthStencilState = &depth;
    pipeline.pColorBlendState = &blend;
    pipeline.pDynamicState = &dynamic;
    pipeline.layout = layout;
    pipeline.renderPass = renderPass;
    return pipeline;
  }
};

// The vertex input of gsDrawVert: DrawVertex records.
struct DrawVertexInput {
  VkVertexInputBindingDescription binding{0, sizeof(DrawVertex), VK_VERTEX_INPUT_RATE_VERTEX};
  // Locations 0 to 4 must match the inputs of the vertex shader. Two entries span several fields:
  // location 0 reads x and y, and location 3 reads s, t and q as one vec3. Those fields must
  // therefore stay adjacent and in that order in DrawVertex. With its 32-byte layout the offsets
  // are 0, 8, 12, 16 and 28.
  VkVertexInputAttributeDescription attributes[5] = {
      {0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(DrawVertex, x)},
      {1, 0, VK_FORMAT_R32_SFLOAT, offsetof(DrawVertex, z)},
      {2, 0, VK_FORMAT_R32_UINT, offsetof(DrawVertex, color)},
      {3, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(DrawVertex, s)},
      {4, 0, VK_FORMAT_R32_SFLOAT, offsetof(DrawVertex, fog)},
  };
  VkPipelineVertexInputStateCreateInfo state{};

  DrawVertexInput() {
    state.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    state.vertexBindingDescriptionCount = 1;
    state.pVertexBindingDescriptions = &binding;
    state.vertexAttributeDescriptionCount = 5;
    state.pVertexAttributeDescriptions = attributes;
  }
  // Copying is forbidden because state points at binding and attributes inside this very object; a
  // copy would refer to the original's arrays.
  DrawVertexInput(const DrawVertexInput&) = delete;
  DrawVertexInput& operator=(const DrawVertexInput&) = delete;
};

// Returns the slot itself, not a copy of the handle, so callers can both fill it and reset it to
// null.
VkShaderModule& moduleOf(Impl& impl, ShaderModuleId id) { return impl.shaderModules[static_cast<uint32_t>(id)]; }

// Creates the set layout and then the pipeline layout, once. The pipeline layout handle marks
// completion, so later calls return at once. If only the second step failed, a retry keeps the set
// layout that already exists instead of leaking it.
bool createDepthSampleLayouts(Impl& impl) {
  if (impl.depthSampleLayout != VK_NULL_HANDLE) return true;
  const VulkanDevice& d = impl.device;
  VkDescriptorSetLayoutBinding binding{};
  binding.binding = 0;
  // The layout has an image but no sampler, so shaders using it read single texels by coordinate,
  // without filtering.
  binding.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  binding.descriptorCount = 1;
  binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo setLayout{};
  setLayout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  setLayout.bindingCount = 1;
  setLayout.pBindings = &binding;
  if (impl.depthSampleSetLayout == VK_NULL_HANDLE &&
      d.vk.vkCreateDescriptorSetLayout(d.device, &setLayout, nullptr, &impl.depthSampleSetLayout) != VK_SUCCESS) {
    // A failed call must leave null behind, since the test above takes any other value as a
    // finished layout.
    impl.depthSampleSetLayout = VK_NULL_HANDLE;
    return false;
  }
  // Pushes made through this layout must name the fragment stage and stay within these 32 bytes.
  // The guide pipelines built on depthSampleLayout are bound by the same range.
  const VkPushConstantRange pushConstants{VK_SHADER_STAGE_FRAGMENT_BIT, 0, kDepthCopyPushBytes};
  VkPipelineLayoutCreateInfo layout{};
  layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout.setLayoutCount = 1;
  layout.pSetLayouts = &impl.depthSampleSetLayout;
  layout.pushConstantRangeCount = 1;
  layout.pPushConstantRanges = &pushConstants;
  if (d.vk.vkCreatePipelineLayout(d.device, &layout, nullptr, &impl.depthSampleLayout) != VK_SUCCESS) {
    impl.depthSampleLayout = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

VkRenderPass createGuideRenderPass(const VulkanDevice& d) {
  VkAttachmentDescription attachment{};
  attachment.format = VK_FORMAT_R8G8B8A8_UNORM;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  // Loading rather than clearing keeps what an earlier pass left. The guide pipelines write
  // separate channels of one image, so a clear would wipe the channels the other had filled.
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Initial and final layouts are equal, so the pass does no transition of its own. The image must
  // already be in the colour attachment layout when the pass begins, and it is left there.
  attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  const VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &color;
  VkRenderPassCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  info.attachmentCount = 1;
  info.pAttachments = &attachment;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  VkRenderPass renderPass = VK_NULL_HANDLE;
  if (d.vk.vkCreateRenderPass(d.device, &info, nullptr, &renderPass) != VK_SUCCESS) return VK_NULL_HANDLE;
  return renderPass;
}

// A guide pipeline: one sample, no depth test, no blending, writing only the channels given.
VkPipeline createGuidePipeline(Impl& impl, ShaderModuleId vertex, ShaderModuleId fragment,
                               const VkPipelineVertexInputStateCreateInfo& vertexInput, VkPipelineLayout layout,
                               VkColorComponentFlags channels) {
  const VkShaderModule vertexModule = moduleOf(impl, vertex);
  const VkShaderModule fragmentModule = moduleOf(impl, fragment);
  // A module that failed to load or an absent layout ends here as a null pipeline, so
  // ensureGuidePipelines can ignore individual load failures.
  if (vertexModule == VK_NULL_HANDLE || fragmentModule == VK_NULL_HANDLE || layout == VK_NULL_HANDLE) {
    return VK_NULL_HANDLE;
  }
  const VkPipelineShaderStageCreateInfo stages[2] = {stage(VK_SHADER_STAGE_VERTEX_BIT, vertexModule),
                                                     stage(VK_SHADER_STAGE_FRAGMENT_BIT, fragmentModule)};
  PipelineParts parts(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_SAMPLE_COUNT_1_BIT);
  VkPipelineColorBlendAttachmentState attachment{};
  // blendEnable stays zero, so the shader's output is stored as it is in the chosen channels and
  // the others keep their contents.
  attachment.colorWriteMask = channels;
  parts.blend.attachmentCount = 1;
  parts.blend.pAttachments = &attachment;
  const VkGraphicsPipelineCreateInfo info = parts.info(stages, &vertexInput, layout, impl.guideRenderPass);
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VulkanDevice& d = impl.device;
  if (d.vk.vkCreateGraphicsPipelines(d.device, impl.pipelineCache, 1, &info, nullptr, &pipeline) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  ++impl.pipelinesCreated;
  return pipeline;
}

// Takes the handle by reference and clears it, so a second call does nothing and the "create if
// null" tests work again.
void destroyPipeline(const VulkanDevice& d, VkPipeline& pipeline) {
  if (pipeline != VK_NULL_HANDLE) d.vk.vkDestroyPipeline(d.device, pipeline, nullptr);
  pipeline = VK_NULL_HANDLE;
}

// The index picks both the sample count and the render pass, which must agree. Nothing is checked
// here: the caller must have the layout, both shader modules and depthLoadRenderPass[sampleIndex]
// ready. The vertex input is empty because the vertex shader runs without a vertex buffer.
VkPipeline createMsaaDepthCopyPipeline(Impl& impl, uint32_t sampleIndex) {
  const VkPipelineShaderStageCreateInfo stages[2] = {
      stage(VK_SHADER_STAGE_VERTEX_BIT, impl.shaderModules[static_cast<uint32_t>(ShaderModuleId::FullscreenVert)]),
      stage(VK_SHADER_STAGE_FRAGMENT_BIT,
            impl.shaderModules[static_cast<uint32_t>(ShaderModuleId::MsaaDepthCopyFrag)])};
  VkPipelineVertexInputStateCreateInfo vertexInput{};
  vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  PipelineParts parts(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, kSamplesByIndex[sampleIndex]);
  // Vulkan writes depth only while the depth test is enabled, so the test is on and set to ALWAYS.
  // Each covered sample is then overwritten whatever depth was there before.
  parts.depth.depthTestEnable = VK_TRUE;
  parts.depth.depthWriteEnable = VK_TRUE;
  parts.depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  const VkGraphicsPipelineCreateInfo info =
      parts.info(stages, &vertexInput, impl.depthSampleLayout, impl.depthLoadRenderPass[sampleIndex]);
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VulkanDevice& d = impl.device;
  if (d.vk.vkCreateGraphicsPipelines(d.device, impl.pipelineCache, 1, &info, nullptr, &pipeline) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return pipeline;
}

}  // namespace

// Leaves out null on failure, so a slot in shaderModules is either usable or null. It overwrites
// the slot without destroying an older module; callers that may run twice must test it first.
bool GSVulkanBackend::Impl::createShaderModule(ShaderModuleId id, VkShaderModule& out) const {
  const std::span<const uint32_t> code = shaderModuleCode(id);
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan wants the size in bytes although pCode points to 32-bit words, hence size_bytes() and
  // not size().
  info.codeSize = code.size_bytes();
  info.pCode = code.data();
  if (device.vk.vkCreateShaderModule(device.device, &info, nullptr, &out) == VK_SUCCESS) return true;
  out = VK_NULL_HANDLE;
  return false;
}

// getPipeline uses these two modules without testing them, so this must have succeeded before the
// first draw. On failure, a module already loaded stays in its slot until destroyPipelineObjects.
bool GSVulkanBackend::Impl::createDrawShaderModules() {
  for (const ShaderModuleId id : {ShaderModuleId::GsDrawVert, ShaderModuleId::GsDrawFrag}) {
    if (!createShaderModule(id, shaderModules[static_cast<uint32_t>(id)])) return false;
  }
  return true;
}

// Without these pipelines a multisampled depth buffer cannot be copied, so
// every piece that is missing takes MSAA away instead of failing start-up.
void GSVulkanBackend::Impl::createMsaaDepthCopyPipelines() {
  if (settings.maxMsaaSamples <= 1) return;
  // The chain stops at the first failure. Whatever was created by then stays in its slot, where
  // ensureGuidePipelines can still use it and destroyPipelineObjects releases it.
  if (!createDepthSampleLayouts(*this) ||
      !createShaderModule(ShaderModuleId::FullscreenVert,
                          shaderModules[static_cast<uint32_t>(ShaderModuleId::FullscreenVert)]) ||
      !createShaderModule(ShaderModuleId::MsaaDepthCopyFrag,
                          shaderModules[static_cast<uint32_t>(ShaderModuleId::MsaaDepthCopyFrag)])) {
    settings.supportedSampleMask = VK_SAMPLE_COUNT_1_BIT;
  } else {
    for (uint32_t k = 1; k < kSampleCountIndices; ++k) {
      if ((settings.supportedSampleMask & kSamplesByIndex[k]) == 0 || depthLoadRenderPass[k] == VK_NULL_HANDLE) {
        continue;
      }
      msaaDepthCopyPipeline[k] = createMsaaDepthCopyPipeline(*this, k);
      if (msaaDepthCopyPipeline[k] == VK_NULL_HANDLE) {
        // Only the count that failed is withdrawn. With mask 7 (1x, 2x and 4x), a failure at k = 2
        // clears bit 4 and leaves 3, so 2x remains usable.
        settings.supportedSampleMask &= ~static_cast<uint32_t>(kSamplesByIndex[k]);
      } else {
        ++pipelinesCreated;
      }
    }
  }
  // Runs after the mask has its final value, on the failure path too. The early return above can
  // skip it because the mask was not changed there.
  refreshSampleCounts(settings);
}

// May be called repeatedly: each object is created only while its handle is null, so pieces that
// failed are tried again. The result reports the mask pipeline alone. The depth guide pipelines
// can be null even when this returns true, so their users must test them. GsDrawVert and
// drawPipelineLayout must exist beforehand, as neither is created here.
bool GSVulkanBackend::Impl::ensureGuidePipelines() {
  if (guideRenderPass == VK_NULL_HANDLE) guideRenderPass = createGuideRenderPass(device);
  if (guideRenderPass == VK_NULL_HANDLE) return false;
  std::vector<ShaderModuleId> modules = {ShaderModuleId::FullscreenVert, ShaderModuleId::DepthGuideFrag,
                                         ShaderModuleId::GuideMaskFrag};
  if (settings.maxMsaaSamples > 1) modules.push_back(ShaderModuleId::DepthGuideMsaaFrag);
  for (const ShaderModuleId id : modules) {
    // The null test avoids leaking modules loaded earlier, such as FullscreenVert from the MSAA
    // depth copy. The result is ignored because createGuidePipeline rejects a null module.
    if (moduleOf(*this, id) == VK_NULL_HANDLE) createShaderModule(id, moduleOf(*this, id));
  }
  // Green is left out because the mask pipeline below writes it; either pass can run without
  // disturbing the other's channels.
  const VkColorComponentFlags depthChannels =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineVertexInputStateCreateInfo noVertices{};
  noVertices.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  if (createDepthSampleLayouts(*this)) {
    if (depthGuidePipeline == VK_NULL_HANDLE) {
      depthGuidePipeline = createGuidePipeline(*this, ShaderModuleId::FullscreenVert, ShaderModuleId::DepthGuideFrag,
                                               noVertices, depthSampleLayout, depthChannels);
    }
    if (depthGuideMsaaPipeline == VK_NULL_HANDLE && settings.maxMsaaSamples > 1) {
      depthGuideMsaaPipeline =
          createGuidePipeline(*this, ShaderModuleId::FullscreenVert, ShaderModuleId::DepthGuideMsaaFrag, noVertices,
                              depthSampleLayout, depthChannels);
    }
  }
  if (guideMaskPipeline == VK_NULL_HANDLE) {
    // Using the draw's vertex format, vertex shader and layout lets the mask pass take the same
    // vertices and push constants as the draw it belongs to.
    const DrawVertexInput vertexInput;
    guideMaskPipeline = createGuidePipeline(*this, ShaderModuleId::GsDrawVert, ShaderModuleId::GuideMaskFrag,
                                            vertexInput.state, drawPipelineLayout, VK_COLOR_COMPONENT_G_BIT);
  }
  return guideMaskPipeline != VK_NULL_HANDLE;
}

// The layouts stay: the depth copy shares them, and sets made with them may still be bound.
void GSVulkanBackend::Impl::destroyGuidePipelines() {
  const VulkanDevice& d = device;
  // Vulkan requires that submitted work using these pipelines has finished before they are
  // destroyed.
  destroyPipeline(d, depthGuidePipeline);
  destroyPipeline(d, depthGuideMsaaPipeline);
  destroyPipeline(d, guideMaskPipeline);
  // FullscreenVert and GsDrawVert are not in this list, since the depth-copy and draw pipelines
  // are built from them as well.
  for (const ShaderModuleId id :
       {ShaderModuleId::DepthGuideFrag, ShaderModuleId::DepthGuideMsaaFrag, ShaderModuleId::GuideMaskFrag}) {
    VkShaderModule& module = moduleOf(*this, id);
    if (module != VK_NULL_HANDLE) d.vk.vkDestroyShaderModule(d.device, module, nullptr);
    module = VK_NULL_HANDLE;
  }
  if (guideRenderPass != VK_NULL_HANDLE) d.vk.vkDestroyRenderPass(d.device, guideRenderPass, nullptr);
  guideRenderPass = VK_NULL_HANDLE;
}

// The slot number is the sampler index that samplerFor looks up. On failure the samplers made so
// far stay in their slots for destroyPipelineObjects.
bool GSVulkanBackend::Impl::createSamplers() {
  const SamplerCapabilities capabilities{device.mipmapGenerationSupported != 0, device.anisotropySupported != 0,
                                         device.properties.limits.maxSamplerLodBias,
                                         device.properties.limits.maxSamplerAnisotropy};
  for (uint32_t index = 0; index < kSamplerCount; ++index) {
    const std::optional<VkSamplerCreateInfo> info = samplerCreateInfoFor(index, capabilities);
    // A combination without create info leaves its slot null, which is not an error: samplerFor
    // falls back to another slot.
    if (!info) continue;
    if (device.vk.vkCreateSampler(device.device, &*info, nullptr, &samplers[index]) != VK_SUCCESS) {
      samplers[index] = VK_NULL_HANDLE;
      return false;
    }
  }
  return true;
}

// Returns the cached pipeline or builds and stores one. A null result means creation failed, and
// callers must be ready for it.
VkPipeline GSVulkanBackend::Impl::getPipeline(PipelineKey key) {
  if (const auto found = pipelines.find(key); found != pipelines.end()) return found->second;
  const PipelineState state = pipelineStateOf(key);
  uint32_t sampleIndex = state.sampleIndex;
  // An index outside the table or without a render pass falls back to single sampling. This also
  // guards the kSamplesByIndex read below, and one index for both choices keeps the pipeline's
  // sample count equal to that of its render pass. The result is still cached under the original
  // key.
  if (sampleIndex >= kSampleCountIndices || loadRenderPass[sampleIndex] == VK_NULL_HANDLE) sampleIndex = 0;
  const VkPipelineShaderStageCreateInfo stages[2] = {
      stage(VK_SHADER_STAGE_VERTEX_BIT, shaderModules[static_cast<uint32_t>(ShaderModuleId::GsDrawVert)]),
      stage(VK_SHADER_STAGE_FRAGMENT_BIT, shaderModules[static_cast<uint32_t>(ShaderModuleId::GsDrawFrag)])};
  const DrawVertexInput vertexInput;
  PipelineParts parts(state.lines != 0 ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
                      kSamplesByIndex[sampleIndex]);
  parts.depth.depthTestEnable = state.depthTest != 0 ? VK_TRUE : VK_FALSE;
  parts.depth.depthWriteEnable = state.depthWrite != 0 ? VK_TRUE : VK_FALSE;
  // The mask keeps the value within Vulkan's eight compare operations, 0 (NEVER) to 7 (ALWAYS); 6,
  // for example, is GREATER_OR_EQUAL.
  parts.depth.depthCompareOp = static_cast<VkCompareOp>(state.depthCompare & 7);
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.blendEnable = state.blendEnable != 0 ? VK_TRUE : VK_FALSE;
  // The factors and the operation are cast without translation, so PipelineState must already hold
  // Vulkan's own enum values.
  attachment.srcColorBlendFactor = static_cast<VkBlendFactor>(state.sourceFactor);
  attachment.dstColorBlendFactor = static_cast<VkBlendFactor>(state.destinationFactor);
  attachment.colorBlendOp = static_cast<VkBlendOp>(state.blendOp);
  // Alpha is never blended: the result is source * 1 + destination * 0. A source alpha of 0.5 over
  // 0.8 stores 0.5, even while the colour channels blend.
  attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
  attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  attachment.colorWriteMask = state.colorWriteMask;
  parts.blend.attachmentCount = 1;
  parts.blend.pAttachments = &attachment;
  const VkGraphicsPipelineCreateInfo info =
      parts.info(stages, &vertexInput.state, drawPipelineLayout, loadRenderPass[sampleIndex]);
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result =
      device.vk.vkCreateGraphicsPipelines(device.device, pipelineCache, 1, &info, nullptr, &pipeline);
  if (result != VK_SUCCESS) {
    std::fprintf(stderr, "[vk-err] vkCreateGraphicsPipelines failed: %d key=0x%" PRIx64 "\n",
                 static_cast<int>(result), key);
    // The failure is not cached, so the next request for this key tries again and may log again.
    return VK_NULL_HANDLE;
  }
  ++pipelinesCreated;
  pipelines.emplace(key, pipeline);
  return pipeline;
}

// Returns null when the pool cannot supply a set, for instance because it is exhausted. The set
// belongs to the pool and becomes invalid when that pool is reset or destroyed.
VkDescriptorSet GSVulkanBackend::Impl::allocateDescriptorSet(VkDescriptorPool pool, VkDescriptorSetLayout layout) {
  VkDescriptorSetAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  allocation.descriptorPool = pool;
  allocation.descriptorSetCount = 1;
  allocation.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (device.vk.vkAllocateDescriptorSets(device.device, &allocation, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
  return set;
}

// images[0] goes to binding 0 and images[1] to binding 1. Nothing is written when the allocation
// fails, and the null set is returned.
VkDescriptorSet GSVulkanBackend::Impl::allocateDrawSet(VkDescriptorPool pool,
                                                       const VkDescriptorImageInfo (&images)[2]) {
  const VkDescriptorSet set = allocateDescriptorSet(pool, drawSetLayout);
  if (set != VK_NULL_HANDLE) writeDrawSet(set, images);
  return set;
}

// Vulkan reads the image infos during the update call, so the array may be a temporary, as in
// allocateDefaultDescriptorSet. The views and samplers it names must outlive the use of the set.
void GSVulkanBackend::Impl::writeDrawSet(VkDescriptorSet set, const VkDescriptorImageInfo (&images)[2]) {
  VkWriteDescriptorSet writes[2] = {};
  for (uint32_t binding = 0; binding < 2; ++binding) {
    writes[binding].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[binding].dstSet = set;
    writes[binding].dstBinding = binding;
    writes[binding].descriptorCount = 1;
    writes[binding].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[binding].pImageInfo = &images[binding];
  }
  device.vk.vkUpdateDescriptorSets(device.device, 2, writes, 0, nullptr);
}

// With bit 0x80 clear, the full index is tried first and an empty slot falls back to the low five
// bits. With it set, only the low five bits count, so 0x85 gives slot 5. Masking by kSamplerCount
// - 1 works as a wrap only while that count is a power of two. The result is null if the fallback
// slot is empty too.
VkSampler GSVulkanBackend::Impl::samplerFor(uint8_t samplerIndex) const {
  const VkSampler sampler = (samplerIndex & 0x80) == 0 ? samplers[samplerIndex & (kSamplerCount - 1)] : VK_NULL_HANDLE;
  return sampler != VK_NULL_HANDLE ? sampler : samplers[samplerIndex & 0x1F];
}

void GSVulkanBackend::Impl::allocateDefaultDescriptorSet() {
  // Cleared first, so a missing prerequisite or a failed allocation leaves null and not a stale
  // set.
  defaultDescriptorSet = VK_NULL_HANDLE;
  if (persistentDescriptorPool == VK_NULL_HANDLE || drawSetLayout == VK_NULL_HANDLE ||
      whiteTexture.view == VK_NULL_HANDLE || samplers[0] == VK_NULL_HANDLE) {
    return;
  }
  const VkDescriptorImageInfo white{samplers[0], whiteTexture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  // Both bindings get the white texture, so the set is complete for shaders that read either one.
  defaultDescriptorSet = allocateDrawSet(persistentDescriptorPool, {white, white});
}

// The device must have finished all work that uses these objects. Handles are cleared as they go,
// so creation can start afresh and a second call finds nothing to destroy.
void GSVulkanBackend::Impl::destroyPipelineObjects() {
  const VulkanDevice& d = device;
  // Clears the guide modules' slots, so the loop over shaderModules below does not destroy them
  // twice.
  destroyGuidePipelines();
  // No null test is needed, because getPipeline stores only pipelines that were created.
  for (auto& [key, pipeline] : pipelines) d.vk.vkDestroyPipeline(d.device, pipeline, nullptr);
  pipelines.clear();
  for (VkPipeline& pipeline : msaaDepthCopyPipeline) destroyPipeline(d, pipeline);
  for (VkSampler& sampler : samplers) {
    if (sampler != VK_NULL_HANDLE) d.vk.vkDestroySampler(d.device, sampler, nullptr);
    sampler = VK_NULL_HANDLE;
  }
  for (VkShaderModule& module : shaderModules) {
    if (module != VK_NULL_HANDLE) d.vk.vkDestroyShaderModule(d.device, module, nullptr);
    module = VK_NULL_HANDLE;
  }
  if (depthSampleLayout != VK_NULL_HANDLE) d.vk.vkDestroyPipelineLayout(d.device, depthSampleLayout, nullptr);
  if (depthSampleSetLayout != VK_NULL_HANDLE) {
    d.vk.vkDestroyDescriptorSetLayout(d.device, depthSampleSetLayout, nullptr);
  }
  depthSampleLayout = VK_NULL_HANDLE;
  depthSampleSetLayout = VK_NULL_HANDLE;
  // Only the handle is forgotten; the set's memory belongs to persistentDescriptorPool, which is
  // not touched here.
  defaultDescriptorSet = VK_NULL_HANDLE;
}
