/*
 * Checks what the Vulkan backend builds before and during drawing: samplers from packed keys,
 * shader modules, the multisampled depth copy, and graphics pipelines cached by key. The sampler
 * key test needs no device, as it passes made-up capabilities to samplerCreateInfoFor; the others
 * start a backend and look into its Impl. The pipeline tests hold impl.mutex while they call
 * getPipeline and read its map. One of them swaps a device entry point to force a failure, then
 * expects the same key to succeed.
 */
#include <gtest/gtest.h>

#include "gs/vulkan/pipeline_cache_file.h"
#include "gs/vulkan/sampler_setup.h"
#include "tests/gs/vulkan/vulkan_backend_fixture.h"

namespace {

TEST(SamplerSetupTest, LevelBitsNeedAnisotropyAndLinearFiltering) {
  // The second member says whether anisotropy is supported, the third limits the LOD bias and the
  // fourth the anisotropy, as the calls with changed values below show.
  const SamplerCapabilities device{true, true, 15.0f, 16.0f};
  // In these keys 0x60 holds the level bits, 0x08 is the anisotropic bit and 0x04 selects linear
  // filtering; 0x6C has all of them. A combination that makes no sense yields no create info
  // rather than a corrected one.
  EXPECT_FALSE(samplerCreateInfoFor(0x64, device).has_value()) << "level bits without the anisotropic bit";
  EXPECT_FALSE(samplerCreateInfoFor(0x68, device).has_value()) << "anisotropic but nearest";
  const std::optional<VkSamplerCreateInfo> anisotropic = samplerCreateInfoFor(0x6C, device);
  ASSERT_TRUE(anisotropic.has_value());
  EXPECT_EQ(anisotropic->anisotropyEnable, VK_TRUE);
  EXPECT_EQ(anisotropic->maxAnisotropy, 16.0f);
  EXPECT_EQ(samplerCreateInfoFor(0x6C, {true, true, 15.0f, 8.0f})->maxAnisotropy, 8.0f);
  EXPECT_FALSE(samplerCreateInfoFor(0x6C, {true, false, 15.0f, 1.0f}).has_value());

  // 0x17 is 0x10 for mipmaps, 0x04 for linear and 0x03 for repeat on both axes. A maxLod of 1000
  // leaves the levels unclamped.
  const VkSamplerCreateInfo mipmapped = *samplerCreateInfoFor(0x17, device);
  EXPECT_EQ(mipmapped.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
  EXPECT_EQ(mipmapped.mipLodBias, -0.25f);
  EXPECT_EQ(mipmapped.maxLod, 1000.0f);
  EXPECT_EQ(mipmapped.addressModeU, VK_SAMPLER_ADDRESS_MODE_REPEAT);
  EXPECT_EQ(mipmapped.addressModeV, VK_SAMPLER_ADDRESS_MODE_REPEAT);
  // With a device limit of 0 the bias of -0.25 is held at 0.
  EXPECT_EQ(samplerCreateInfoFor(0x17, {true, true, 0.0f, 16.0f})->mipLodBias, 0.0f);
  // Bit 0x02 alone repeats U and leaves V clamped, which tells the two wrap bits apart. A maxLod
  // of 0 keeps sampling on the base level.
  const VkSamplerCreateInfo plain = *samplerCreateInfoFor(0x02, device);
  EXPECT_EQ(plain.magFilter, VK_FILTER_NEAREST);
  EXPECT_EQ(plain.addressModeU, VK_SAMPLER_ADDRESS_MODE_REPEAT);
  EXPECT_EQ(plain.addressModeV, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
  EXPECT_EQ(plain.maxLod, 0.0f);
  EXPECT_EQ(plain.anisotropyEnable, VK_FALSE);
}

TEST_F(VulkanBackendTest, EveryShippedModuleLoadsAndCountsInTheShaderHash) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  GSVulkanBackend::Impl& impl = *backend->impl();
  ASSERT_EQ(shippedShaderModules().size(), kShaderModuleCount);
  for (uint32_t i = 0; i < kShaderModuleCount; ++i) {
    const std::span<const uint32_t> code = shaderModuleCode(static_cast<ShaderModuleId>(i));
    // A SPIR-V header is five words, so a module needs more than that to contain any instruction.
    ASSERT_GT(code.size(), 5u);
    EXPECT_EQ(code[0], 0x07230203u) << "SPIR-V magic, module " << i;
    EXPECT_EQ(code[1], 0x00010000u) << "SPIR-V 1.0, module " << i;
    VkShaderModule module = VK_NULL_HANDLE;
    ASSERT_TRUE(impl.createShaderModule(static_cast<ShaderModuleId>(i), module)) << "module " << i;
    // Destroyed in each round, since a module must not outlive the device it was created on.
    impl.device.vk.vkDestroyShaderModule(impl.device.device, module, nullptr);
  }
  EXPECT_NE(shaderSetHash(shippedShaderModules()), shaderSetHash({}));
}

TEST_F(VulkanBackendTest, StartUpBuildsSamplersAndTheFourSampleDepthCopy) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  const GSVulkanBackend::Impl& impl = *backend->impl();
  // The index is the base-2 logarithm of the sample count: 0, 1 and 2 stand for 1, 2 and 4
  // samples. A single-sampled target has no such pipeline.
  EXPECT_EQ(impl.msaaDepthCopyPipeline[0], VkPipeline{VK_NULL_HANDLE});
  EXPECT_EQ(impl.msaaDepthCopyPipeline[1], VkPipeline{VK_NULL_HANDLE}) << "lavapipe offers no 2 samples";
  EXPECT_NE(impl.msaaDepthCopyPipeline[2], VkPipeline{VK_NULL_HANDLE});
  EXPECT_EQ(impl.settings.maxMsaaSamples, 4u);
  // The table is indexed by sampler key, and a key that samplerCreateInfoFor rejects leaves its
  // slot null.
  EXPECT_EQ(impl.samplers[0x64], VkSampler{VK_NULL_HANDLE});
  EXPECT_NE(impl.samplers[0x6C], VkSampler{VK_NULL_HANDLE});
  EXPECT_NE(impl.samplers[0], VkSampler{VK_NULL_HANDLE});
  EXPECT_NE(impl.defaultDescriptorSet, VkDescriptorSet{VK_NULL_HANDLE});
  backend->resetCaches();
  EXPECT_NE(impl.defaultDescriptorSet, VkDescriptorSet{VK_NULL_HANDLE}) << "a pool reset allocates it again";
}

// Eight different states are each requested twice, and eight pipelines must result. A state added
// here needs a key of its own, or both counts at the end fail.
TEST_F(VulkanBackendTest, DrawPipelinesBuildOnceForASpreadOfKeys) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  GSVulkanBackend::Impl& impl = *backend->impl();
  std::vector<PipelineState> states;
  PipelineState blended;
  blended.blendEnable = 1;
  // SRC1 factors take the fragment shader's second colour output, so these two states cover
  // dual-source blending.
  blended.sourceFactor = VK_BLEND_FACTOR_SRC1_ALPHA;
  blended.destinationFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
  states.push_back(blended);
  blended.sourceFactor = VK_BLEND_FACTOR_SRC1_COLOR;
  blended.destinationFactor = VK_BLEND_FACTOR_SRC1_ALPHA;
  blended.blendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
  states.push_back(blended);
  PipelineState lines;
  lines.lines = 1;
  // Red, green and blue are written, alpha is not.
  lines.colorWriteMask = 0x7;
  states.push_back(lines);
  for (const uint8_t compare : {VK_COMPARE_OP_NEVER, VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_GREATER_OR_EQUAL,
                                VK_COMPARE_OP_GREATER}) {
    PipelineState depth;
    depth.depthTest = 1;
    depth.depthWrite = 1;
    depth.depthCompare = compare;
    depth.sampleIndex = 2;
    states.push_back(depth);
  }
  PipelineState missingSampleCount;
  missingSampleCount.sampleIndex = 1;  // no 2-sample render pass: drawn single-sampled
  states.push_back(missingSampleCount);

  std::lock_guard lock(impl.mutex);
  // The counter is compared as a difference, the map by its full size, so start-up must leave no
  // entry in the map.
  const uint64_t before = impl.pipelinesCreated;
  for (const PipelineState& state : states) {
    const PipelineKey key = pipelineKeyOf(state);
    const VkPipeline pipeline = impl.getPipeline(key);
    EXPECT_NE(pipeline, VkPipeline{VK_NULL_HANDLE}) << std::hex << key;
    EXPECT_EQ(impl.getPipeline(key), pipeline);
  }
  EXPECT_EQ(impl.pipelinesCreated - before, states.size());
  EXPECT_EQ(impl.pipelines.size(), states.size());
}

// Has the signature of vkCreateGraphicsPipelines, so it can stand in the device's function table;
// it fails without touching the output handle.
VkResult VKAPI_PTR pipelinesOutOfMemory(VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo*,
                                        const VkAllocationCallbacks*, VkPipeline*) {
  return VK_ERROR_OUT_OF_HOST_MEMORY;
}

TEST_F(VulkanBackendTest, AFailedPipelineIsReportedAndTriedAgain) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  GSVulkanBackend::Impl& impl = *backend->impl();
  std::lock_guard lock(impl.mutex);
  const PipelineKey key = pipelineKeyOf(PipelineState{});
  testing::internal::CaptureStderr();
  {
    // Replaced for this block only, so the last getPipeline reaches the real function.
    ScopedDeviceEntry failing(impl.device.vk.vkCreateGraphicsPipelines, &pipelinesOutOfMemory);
    EXPECT_EQ(impl.getPipeline(key), VkPipeline{VK_NULL_HANDLE});
  }
  // The whole captured text is compared, so any other line on stderr fails the test too. -1 is
  // VK_ERROR_OUT_OF_HOST_MEMORY, and the key is that of a default PipelineState, so new defaults
  // or another key layout change this string.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[vk-err] vkCreateGraphicsPipelines failed: -1 key=0x700000010f\n");
  // A failed pipeline must not be stored, or the null handle would be returned for this key from
  // then on.
  EXPECT_TRUE(impl.pipelines.empty());
  EXPECT_NE(impl.getPipeline(key), VkPipeline{VK_NULL_HANDLE});
}

}  // namespace
