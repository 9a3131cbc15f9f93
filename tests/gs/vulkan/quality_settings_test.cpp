/*
 * Pins down how graphics quality settings are read from environment variables and how direct
 * requests are rounded or limited. Most cases are tables: the environment ones go through one
 * helper that sets a variable and calls the reader, the others call the function with the row's
 * numbers. The two routes differ on bad values, since the environment tends to fall back to a
 * default where a request is moved to the nearest allowed value below.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gs/vulkan/quality_settings.h"
#include "tests/platform/scoped_environment.h"

namespace {

struct EnvironmentRow {
  const char* value;  // null: unset
  uint32_t expected;
};

// read gets no arguments, so it has to look up the variable called name by itself. Each row starts
// from an unset variable.
template <typename Read>
void expectFromEnvironment(const char* name, std::initializer_list<EnvironmentRow> rows, Read read) {
  for (const EnvironmentRow& row : rows) {
    ScopedEnvironment environment{name};
    environment.unset(name);
    if (row.value != nullptr) environment.set(name, row.value);
    EXPECT_EQ(read(), row.expected) << name << "=" << (row.value ? row.value : "(unset)");
  }
}

TEST(VulkanQualitySettings, ScaleFromEnvironmentFallsBackToTwoAndRequestsClampToFour) {
  // A request of 0 means "use the environment". There "8" is out of range and gives the default 2,
  // while a direct request of 8 becomes 4.
  expectFromEnvironment("VORLANE_GS_SCALE",
                        {{nullptr, 2}, {"8", 2}, {"0", 2}, {"5", 2}, {"x", 2}, {"1", 1}, {"4", 4}, {" 3", 3}},
                        [] { return parseScaleSetting(0); });
  EXPECT_EQ(parseScaleSetting(8), 4u);
  EXPECT_EQ(parseScaleSetting(3), 3u);
  EXPECT_EQ(parseScaleSetting(1), 1u);
}

TEST(VulkanQualitySettings, MsaaFromEnvironmentFallsBackToFourAndRequestsRound) {
  expectFromEnvironment("VORLANE_GS_MSAA", {{nullptr, 4}, {"3", 4}, {"0", 4}, {"8", 4}, {"1", 1}, {"2", 2}},
                        [] { return parseMsaaSetting(0); });
  // Requests round down to 1, 2 or 4, so 3 gives 2, although "3" in the environment gives 4.
  const uint32_t requests[][2] = {{1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 4}};
  for (const auto& [request, expected] : requests) EXPECT_EQ(parseMsaaSetting(request), expected) << request;
}

TEST(VulkanQualitySettings, EffectiveSampleCountFitsTheDeviceMask) {
  struct Row {
    uint32_t request;
    uint32_t mask;
    uint32_t expected;
  };
  // Mask bits equal the sample counts. The result is the largest supported count not above the
  // request: 2 of mask 1 | 4 gives 1.
  const Row rows[] = {{3, 1 | 2 | 4, 2}, {2, 1 | 4, 1}, {1, 1 | 2 | 4, 1}, {4, 1 | 4, 4},
                      {4, 1 | 2, 2},     {4, 1, 1},     {2, 1 | 2, 2}};
  for (const Row& row : rows) {
    EXPECT_EQ(effectiveSampleCount(row.request, row.mask), row.expected) << row.request << " of mask " << row.mask;
  }
}

TEST(VulkanQualitySettings, AnisotropyFromEnvironmentAndRequests) {
  expectFromEnvironment(
      "VORLANE_VK_ANISO",
      {{nullptr, 16}, {"", 16}, {"Off", 1}, {"oFF", 1}, {"0", 1}, {"12", 8}, {"1", 1}, {"3", 2}, {"100", 16}, {"x", 1}},
      [] { return anisotropyFromEnvironment(); });
  const uint32_t requests[][2] = {{0, 1}, {1, 1}, {2, 2}, {7, 4}, {8, 8}, {15, 8}, {16, 16}, {64, 16}};
  for (const auto& [request, expected] : requests) EXPECT_EQ(roundAnisotropyRequest(request), expected) << request;
}

TEST(VulkanQualitySettings, MipmapsAreOffOnlyForZero) {
  expectFromEnvironment("VORLANE_VK_MIPMAPS", {{nullptr, 1}, {"", 1}, {"0", 0}, {"00", 1}, {"off", 1}, {"1", 1}},
                        [] { return mipmapsFromEnvironment() ? 1u : 0u; });
}

TEST(VulkanQualitySettings, AspectRatioOutsideOneToFourIsFourThirds) {
  const float inputs[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f, 4.5f};
  for (float aspect : inputs) EXPECT_EQ(sanitizeAspectRatio(aspect), kDefaultAspectRatio) << aspect;
  EXPECT_EQ(sanitizeAspectRatio(1.35f), 1.35f);
  EXPECT_EQ(sanitizeAspectRatio(1.7777778f), 1.7777778f);
}

TEST(VulkanQualitySettings, ScaleXWidensForWideDisplaysUpToTheImageLimit) {
  struct Row {
    uint32_t scaleY;
    float aspect;
    uint32_t limit;
    uint32_t expected;
  };
  // The exact value is scaleY * aspect / (4/3), rounded up: 1 at 16:9 is 1.33 and gives 2. A
  // slight excess is dropped, so 2.025 stays 2. The rows fit a limit of 1024 pixels a step (4096
  // allows 4), not applied below 1024, and a top of 8.
  const Row rows[] = {
      {2, 1.7777778f, 16384, 3}, {2, 1.35f, 16384, 2},
      {2, 1.3533334f, 16384, 2}, {4, 1.7777778f, 4096, 4},
      {1, 1.7777778f, 8192, 2},  {3, 2.3333333f, 16384, 6},
      {4, 1.3333334f, 2048, 2},  {2, 1.7777778f, 512, 3},
      {4, 4.0f, 65536, 8},       {2, std::numeric_limits<float>::quiet_NaN(), 8192, 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(computeScaleX(row.scaleY, row.aspect, row.limit), row.expected)
        << row.scaleY << " at " << row.aspect << " with limit " << row.limit;
  }
}

}  // namespace
