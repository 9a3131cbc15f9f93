// The hand-off of the displayed picture to OpenGL on the software device,
// which exports memory but not semaphores.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/gs/vulkan/vulkan_backend_fixture.h"

namespace {

bool isResetFrame(const GSInteropFrame& frame) {
  GSInteropFrame reset;
  return std::memcmp(&frame, &reset, sizeof(frame)) == 0;
}

TEST_F(VulkanBackendTest, WithoutExportableSemaphoresTheHandOffIsOffAndTheExportAnswersFalse) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  EXPECT_FALSE(backend->isGlInteropActive());
  GSInteropFrame frame;
  frame.valid = 1;
  frame.slot = 7;
  EXPECT_FALSE(backend->exportDisplayFrame(GSDisplayState{}, frame));
  EXPECT_TRUE(isResetFrame(frame));
  EXPECT_EQ(frame.dedicatedAllocation, 1);

  backend->markInteropSlotConsumed(0);
  EXPECT_EQ(backend->impl()->interop.importsReleased, 1) << "no slot exists to wait on";
  backend->setGlInteropEnabled(true);
  backend->destroyInteropImages();

  GSVulkanBackend moved(std::move(*backend));
  EXPECT_FALSE(backend->isGlInteropActive());
  EXPECT_FALSE(backend->exportDisplayFrame(GSDisplayState{}, frame));
  backend->markInteropSlotConsumed(0);
  backend->markInteropImportsReleased();
  backend->setGlInteropEnabled(false);
  backend->destroyInteropImages();
}

}  // namespace
