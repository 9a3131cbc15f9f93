/*
 * Checks the decisions behind picking a Vulkan device and its quality limits on hand-made
 * capability records, so no GPU takes part. The choice tests pass candidate lists to
 * choosePhysicalDevice and expect the winner's index, or -1 when none will do. The remaining tests
 * turn reported limits into an anisotropy level and a sample count; for the latter,
 * supportedSampleMaskOf builds a mask, usableSampleMask may narrow it and effectiveSampleCount
 * fits a request to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gs/vulkan/device_choice.h"
#include "gs/vulkan/quality_settings.h"

namespace {

constexpr VkSampleCountFlags kUpTo8 =
    VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_2_BIT | VK_SAMPLE_COUNT_4_BIT | VK_SAMPLE_COUNT_8_BIT;

// The last member is the queue family; 0 makes the device usable, and a test that wants it
// unusable sets -1.
PhysicalDeviceCandidate device(VkPhysicalDeviceType type, bool dualSrcBlend = true, bool anisotropy = true) {
  return {type, dualSrcBlend, anisotropy, 0};
}

TEST(VulkanDeviceChoice, DualSourceBlendingOutweighsTheDeviceType) {
  // The losing device comes first and has the stronger type, so neither list order nor type can
  // explain the result.
  const std::vector<PhysicalDeviceCandidate> candidates = {device(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false),
                                                           device(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU)};
  EXPECT_EQ(choosePhysicalDevice(candidates), 1);
}

TEST(VulkanDeviceChoice, TheFirstOfEqualDevicesWins) {
  const std::vector<PhysicalDeviceCandidate> candidates = {device(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU),
                                                           device(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)};
  EXPECT_EQ(choosePhysicalDevice(candidates), 0);
}

TEST(VulkanDeviceChoice, NoUsableDeviceGivesNone) {
  PhysicalDeviceCandidate noQueue = device(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
  noQueue.queueFamily = -1;
  // The second candidate has a queue but lacks dual-source blending, which shows that the feature
  // is required and not merely preferred.
  const std::vector<PhysicalDeviceCandidate> candidates = {noQueue, device(VK_PHYSICAL_DEVICE_TYPE_CPU, false)};
  EXPECT_EQ(choosePhysicalDevice(candidates), -1);
  EXPECT_EQ(choosePhysicalDevice({}), -1);
  // Anisotropy decides between devices of one type; a CPU device still counts.
  const std::vector<PhysicalDeviceCandidate> cpus = {device(VK_PHYSICAL_DEVICE_TYPE_CPU, true, false),
                                                     device(VK_PHYSICAL_DEVICE_TYPE_CPU)};
  EXPECT_EQ(choosePhysicalDevice(cpus), 1);
}

TEST(VulkanDeviceChoice, CpuDevicesCanBeLeftOutOfTheChoice) {
  const std::vector<PhysicalDeviceCandidate> software = {device(VK_PHYSICAL_DEVICE_TYPE_CPU)};
  EXPECT_EQ(choosePhysicalDevice(software, false), -1);
  EXPECT_EQ(choosePhysicalDevice(software, true), 0);
  // Any other type still counts, even one that scores no higher than a CPU device.
  const std::vector<PhysicalDeviceCandidate> mixed = {device(VK_PHYSICAL_DEVICE_TYPE_CPU),
                                                      device(VK_PHYSICAL_DEVICE_TYPE_OTHER, true, false)};
  EXPECT_EQ(choosePhysicalDevice(mixed, false), 1);
  // Once CPU devices are allowed, the earlier CPU entry wins, since the other device does not
  // score higher.
  EXPECT_EQ(choosePhysicalDevice(mixed, true), 0);
  const std::vector<PhysicalDeviceCandidate> withGpu = {device(VK_PHYSICAL_DEVICE_TYPE_CPU),
                                                        device(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU)};
  EXPECT_EQ(choosePhysicalDevice(withGpu, false), 1);
}

TEST(VulkanDeviceChoice, AnisotropyLevelIsTheLargestPowerOfTwoWithinTheLimit) {
  struct Row {
    bool feature;
    float limit;
    bool supported;
    uint32_t level;
  };
  // Limits round down, 12 to 8 and 2.5 to 2. A limit of 1 counts as no support, and so must NaN,
  // for which every ordered comparison is false.
  const Row rows[] = {{true, 12.0f, true, 8}, {true, 16.0f, true, 16},  {true, 2.5f, true, 2},
                      {true, 1.0f, false, 1}, {false, 16.0f, false, 1}, {true, std::nanf(""), false, 1}};
  for (const Row& row : rows) {
    const AnisotropyLimit limit = anisotropyLimitOf(row.feature, row.limit);
    EXPECT_EQ(limit.supported, row.supported) << row.limit;
    EXPECT_EQ(limit.maxLevel, row.level) << row.limit;
  }
}

TEST(VulkanDeviceChoice, SampleCountsAreThoseColourAndDepthBothAllow) {
  // Vulkan's sample bits equal their counts, so 15 & 5 leaves 1 and 4.
  const uint32_t depthOnlyTo4 =
      supportedSampleMaskOf(kUpTo8, VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT, kUpTo8, kUpTo8);
  EXPECT_EQ(depthOnlyTo4, 1u | 4u);
  EXPECT_EQ(effectiveSampleCount(4, depthOnlyTo4), 4u);
  // With either flag false only single sampling is left, so a request for 4 falls to 1.
  const uint32_t noResolve = usableSampleMask(supportedSampleMaskOf(kUpTo8, kUpTo8, kUpTo8, kUpTo8), false, true);
  EXPECT_EQ(effectiveSampleCount(4, noResolve), 1u);
  EXPECT_EQ(usableSampleMask(1u | 2u | 4u, true, false), 1u);
  EXPECT_EQ(supportedSampleMaskOf(kUpTo8, kUpTo8, VK_SAMPLE_COUNT_1_BIT, kUpTo8), 1u);
}

}  // namespace
