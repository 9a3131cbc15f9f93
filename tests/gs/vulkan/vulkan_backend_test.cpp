/*
 * Exercises a GS raster backend that draws with Vulkan and can fall back on a CPU backend, from
 * device start-up and settings through frame slots, image pool and saved state to failures. The
 * tests build a backend through the fixture and then look inside its Impl. Those that record or
 * submit through Impl hold its mutex, while public calls are made outside that lock. Faults are
 * staged by swapping single device table entries within a scope. Environment variables and hidden
 * drivers must be set before the backend is built. The last test feeds one GIF stream to two
 * backends and compares their memory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "gs/gs_local_memory.h"
#include "gs/vulkan/pipeline_cache_file.h"
#include "tests/gs/gif_packet_builder.h"
#include "tests/gs/vulkan/vulkan_backend_fixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Counts hits, not lines, so two on one line count twice. The search resumes one character after
// each hit, so overlapping hits count too: "aa" is found twice in "aaa".
size_t countLines(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST_F(VulkanBackendTest, StartsOnTheSoftwareDevice) {
  testing::internal::CaptureStderr();
  auto backend = makeBackend();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(backend->isVulkanReady());
  const GSVulkanBackend::Impl& impl = *backend->impl();
  EXPECT_THAT(backend->deviceName(), HasSubstr("llvmpipe"));
  EXPECT_EQ(impl.settings.supportedSampleMask, 1u | 4u);
  EXPECT_EQ(backend->supportedMsaaSampleMask(), 1u | 4u);
  EXPECT_EQ(backend->maxMsaaSamples(), 4u);
  EXPECT_EQ(backend->msaaSamples(), 4u);
  EXPECT_EQ(backend->maxAnisotropy(), 16u);
  EXPECT_EQ(backend->anisotropy(), 16u);
  EXPECT_EQ(backend->scaleY(), 2u);
  EXPECT_EQ(impl.device.instanceApiVersion, VK_API_VERSION_1_1);
  // The device exports memory but not semaphores, so neither is enabled.
  EXPECT_TRUE(impl.device.enabledExtensions.empty());
  EXPECT_EQ(impl.device.interopCapable, 0);
  EXPECT_EQ(log, "") << "the window's host says what the hand-off lacks, when there is a window";
  EXPECT_EQ(backend->missingInteropExtensions(), "VK_KHR_external_semaphore_fd");
  EXPECT_EQ(backend->refusedSoftwareDevice(), "");

  // Each bit of the mask is a supported sample count, here one or four. Two is not among them, so
  // the request falls to the next lower count, 1, and is not raised to 4.
  backend->setMsaaSamples(2);
  EXPECT_EQ(backend->msaaSamples(), 1u);
}

TEST_F(VulkanBackendTest, NoGlInteropAsksForVulkan10AndNoExtension) {
  struct Row {
    const char* value;
    uint32_t apiVersion;
    bool missingNamed;
  };
  // The switch is on for "1" and also for "yes", but not for "0". While it is on, the instance
  // asks for version 1.0 and the semaphore extension is not reported as missing.
  const Row rows[] = {{"1", VK_API_VERSION_1_0, false},
                      {"yes", VK_API_VERSION_1_0, false},
                      {"0", VK_API_VERSION_1_1, true},
                      {"", VK_API_VERSION_1_1, true}};
  for (const Row& row : rows) {
    environment.set("VORLANE_VK_NO_GL_INTEROP", row.value);
    auto backend = makeBackend();
    ASSERT_TRUE(backend->isVulkanReady()) << row.value;
    EXPECT_EQ(backend->impl()->device.instanceApiVersion, row.apiVersion) << row.value;
    EXPECT_TRUE(backend->impl()->device.enabledExtensions.empty()) << row.value;
    EXPECT_EQ(backend->missingInteropExtensions().find("VK_KHR_external_semaphore_fd") != std::string::npos,
              row.missingNamed)
        << row.value;
  }
}

TEST_F(VulkanBackendTest, AHardwareOnlyBackendRefusesTheSoftwareDeviceAndNamesIt) {
  testing::internal::CaptureStderr();
  // With hardwareOnly the device is found and then turned down. Its name goes to
  // refusedSoftwareDevice, while deviceName gives the same answer as with no driver at all, so
  // only the former tells the two cases apart.
  GSVulkanBackend backend(0, 0, VulkanDeviceTypes::hardwareOnly);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(backend.isVulkanReady()) << "llvmpipe is this machine's only device";
  EXPECT_THAT(backend.refusedSoftwareDevice(), HasSubstr("llvmpipe"));
  EXPECT_EQ(backend.deviceName(), "Unavailable");
  EXPECT_EQ(backend.missingInteropExtensions(), "");
}

TEST_F(VulkanBackendTest, SettingsFromEnvironmentAndSetters) {
  // Unsuitable values are handled differently here and in the setters below. From the environment,
  // a scale of 8 and a sample count of 3 give 2 and 4, the values the start-up test sees without
  // setting these variables, whereas setScale(8) stops at 4 and setMsaaSamples(3) drops to 1.
  environment.set("VORLANE_GS_SCALE", "8");
  environment.set("VORLANE_GS_MSAA", "3");
  environment.set("VORLANE_VK_ANISO", "12");
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  EXPECT_EQ(backend->scaleY(), 2u);
  EXPECT_EQ(backend->msaaSamples(), 4u);
  EXPECT_EQ(backend->anisotropy(), 8u);

  backend->setScale(8);
  EXPECT_EQ(backend->scaleY(), 4u);
  EXPECT_EQ(backend->scaleX(), 4u);
  backend->setMsaaSamples(3);
  EXPECT_EQ(backend->msaaSamples(), 1u);
  backend->setAnisotropy(64);
  EXPECT_EQ(backend->anisotropy(), 16u);

  // The horizontal scale is a whole number that depends on the vertical scale and the aspect
  // ratio. At vertical scale 2, a ratio of 1.7777778 gives 3, while 1.35 still gives the same 2 as
  // the default ratio.
  backend->setScale(2);
  backend->setAspectRatio(1.7777778f);
  EXPECT_EQ(backend->scaleX(), 3u);
  backend->setAspectRatio(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(backend->impl()->settings.aspectRatio, kDefaultAspectRatio);
  EXPECT_EQ(backend->scaleX(), 2u);
  backend->setAspectRatio(1.35f);
  EXPECT_EQ(backend->scaleX(), 2u);
}

TEST_F(VulkanBackendTest, BeginTwiceKeepsOneRecordingAndSubmitMovesOn) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  GSVulkanBackend::Impl& impl = *backend->impl();
  // The lock is declared after the backend, so it is released before the backend and the mutex
  // inside it are destroyed. Keep that order wherever a test holds the lock to its end.
  std::lock_guard lock(impl.mutex);
  const uint32_t frame = impl.currentFrame;
  ASSERT_TRUE(impl.beginFrameCommands());
  const uint64_t serial = impl.currentSlot().serial;
  ASSERT_TRUE(impl.beginFrameCommands());
  // An unchanged serial shows that the second call joined the open recording instead of starting
  // another.
  EXPECT_EQ(impl.currentSlot().serial, serial);
  EXPECT_EQ(impl.currentSlot().recording, 1);

  impl.submitFrame(false);
  EXPECT_EQ(impl.currentFrame, (frame + 1) % kFrameSlotCount);
  EXPECT_EQ(impl.frames[frame].submitted, 1);
  // Nothing recording: the frame stays, but the wait still drains every slot.
  impl.submitFrame(true);
  EXPECT_EQ(impl.currentFrame, (frame + 1) % kFrameSlotCount);
  EXPECT_EQ(impl.frames[frame].submitted, 0);
}

PFN_vkDestroyImage realDestroyImage = nullptr;
uint32_t destroyedImages = 0;
void VKAPI_PTR countingDestroyImage(VkDevice device, VkImage image, const VkAllocationCallbacks* allocator) {
  ++destroyedImages;
  realDestroyImage(device, image, allocator);
}

TEST_F(VulkanBackendTest, ThePoolKeeps512RecycledImagesAndDestroysTheRest) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  GSVulkanBackend::Impl& impl = *backend->impl();
  std::lock_guard lock(impl.mutex);
  for (uint32_t i = 0; i < kMaxPooledImages + 1; ++i) {
    VulkanImage image;
    ASSERT_TRUE(impl.createImage(4, 4, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                                 image, 1, 1));
    impl.currentSlot().imagesToRecycle.push_back(image);
  }
  realDestroyImage = impl.device.vk.vkDestroyImage;
  destroyedImages = 0;
  ScopedDeviceEntry counting(impl.device.vk.vkDestroyImage, &countingDestroyImage);
  // Waiting for the slot is what empties its recycle list. The images are alike and share one pool
  // key; kMaxPooledImages of them are kept and the one left over is destroyed.
  impl.waitFrameSlot(impl.currentFrame, true);
  EXPECT_EQ(impl.imagePool.count, kMaxPooledImages);
  EXPECT_EQ(impl.imagePool.byKey.size(), 1u);
  EXPECT_EQ(destroyedImages, 1u);
  EXPECT_TRUE(impl.currentSlot().imagesToRecycle.empty());
}

TEST_F(VulkanBackendTest, CreateImageKeepsMipLevelsOnlyForSingleSampledImages) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  GSVulkanBackend::Impl& impl = *backend->impl();
  std::lock_guard lock(impl.mutex);
  VulkanImage multisampled;
  // The last two arguments are the sample count and the mip levels. Vulkan allows a multisampled
  // image one level only, so the 5 asked for here becomes 1.
  ASSERT_TRUE(impl.createImage(16, 16, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                               VK_IMAGE_ASPECT_COLOR_BIT, multisampled, 4, 5));
  EXPECT_EQ(multisampled.mipLevels, 1u);
  EXPECT_EQ(multisampled.samples, 4u);
  VulkanImage mipmapped;
  // Sampled and written only: the mip chain needs blits from the image itself.
  ASSERT_TRUE(impl.createImage(16, 16, VK_FORMAT_R8G8B8A8_UNORM,
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                               mipmapped, 1, 5));
  EXPECT_EQ(mipmapped.mipLevels, 5u);
  EXPECT_EQ(mipmapped.layout, VK_IMAGE_LAYOUT_UNDEFINED);
  std::vector<uint32_t> pixels(16 * 16, 0xFF00FF00u);
  EXPECT_TRUE(impl.stagingUpload(mipmapped, pixels.data(), 16, 16, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  EXPECT_EQ(mipmapped.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // The submit waits, because Vulkan forbids destroying an image that pending commands still use.
  impl.submitFrame(true);
  impl.destroyImage(multisampled);
  impl.destroyImage(mipmapped);
}

TEST_F(VulkanBackendTest, AttachingTheSameMemoryTwiceDoesNothing) {
  auto backend = makeBackend();
  std::vector<uint8_t> vram(kGSLocalMemoryBytes);
  const GSCpuBackend& cpu = backend->impl()->cpu;
  backend->attachVram(vram.data(), kGSLocalMemoryBytes);
  const uint64_t attached = cpu.cacheGeneration();
  backend->attachVram(vram.data(), kGSLocalMemoryBytes);
  EXPECT_EQ(cpu.cacheGeneration(), attached);
  // Null is not filtered like a repeated attach of the same memory: both calls count, hence the
  // rise of 2.
  backend->attachVram(nullptr, 0);
  backend->attachVram(nullptr, 0);
  EXPECT_EQ(cpu.cacheGeneration(), attached + 2);
  EXPECT_THROW(backend->attachVram(vram.data(), 1024), std::invalid_argument);
}

TEST_F(VulkanBackendTest, ATruncatedStateRecordChangesNothing) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  std::vector<uint8_t> vram(kGSLocalMemoryBytes);
  backend->attachVram(vram.data(), kGSLocalMemoryBytes);
  std::vector<uint8_t> record;
  backend->saveState(record);
  ASSERT_FALSE(record.empty());
  GSVulkanBackend::Impl& impl = *backend->impl();
  {
    std::lock_guard lock(impl.mutex);
    // This image is planted in the pool as a marker. A successful load empties the pool, so a
    // count still at 1 after the failed load shows that nothing was dropped for a bad record. Map
    // and count are changed together because the pool keeps its size separately.
    VulkanImage pooled;
    ASSERT_TRUE(impl.createImage(8, 8, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                                 pooled, 1, 1));
    impl.imagePool.byKey[imagePoolKey(pooled)].push_back(pooled);
    impl.imagePool.count = 1;
  }
  uint64_t offset = 0;
  EXPECT_FALSE(backend->loadState(record.data(), record.size() - 1, offset));
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(impl.imagePool.count, 1u);
  EXPECT_TRUE(backend->loadState(record.data(), record.size(), offset));
  EXPECT_EQ(offset, record.size());
  EXPECT_EQ(impl.imagePool.count, 0u);
}

TEST_F(VulkanBackendTest, ResetCachesDiscardsTheRecordingFrameUnsubmitted) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  GSVulkanBackend::Impl& impl = *backend->impl();
  uint32_t frame = 0;
  uint64_t submissions = 0;
  {
    std::lock_guard lock(impl.mutex);
    ASSERT_TRUE(impl.beginFrameCommands());
    frame = impl.currentFrame;
    submissions = impl.submissionCount;
  }
  backend->resetCaches();
  // Slot index and submission count both stay put, which shows that the open recording was dropped
  // and not sent to the queue.
  EXPECT_EQ(impl.currentFrame, frame);
  EXPECT_EQ(impl.submissionCount, submissions);
  for (const FrameSlot& slot : impl.frames) {
    EXPECT_EQ(slot.recording, 0);
    EXPECT_EQ(slot.submitted, 0);
  }
  std::lock_guard lock(impl.mutex);
  EXPECT_TRUE(impl.beginFrameCommands());
  impl.submitFrame(true);
}

VkResult VKAPI_PTR submitOutOfMemory(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) {
  return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}
VkResult VKAPI_PTR submitDeviceLost(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) { return VK_ERROR_DEVICE_LOST; }
VkResult VKAPI_PTR waitDeviceLost(VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) {
  return VK_ERROR_DEVICE_LOST;
}

TEST_F(VulkanBackendTest, AFailedSubmitLeavesNoFenceToWaitFor) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  GSVulkanBackend::Impl& impl = *backend->impl();
  std::lock_guard lock(impl.mutex);
  const uint32_t frame = impl.currentFrame;
  testing::internal::CaptureStderr();
  {
    // Asking for a wait is the point here. The fence of a failed submit never signals, so the slot
    // must not stay marked as submitted, or a wait for it would not end.
    ScopedDeviceEntry failing(impl.device.vk.vkQueueSubmit, &submitOutOfMemory);
    ASSERT_TRUE(impl.beginFrameCommands());
    impl.submitFrame(true);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[vk-err] vkQueueSubmit failed: -2\n");
  EXPECT_EQ(impl.frames[frame].submitted, 0);
  EXPECT_TRUE(impl.isReady());
  ASSERT_TRUE(impl.beginFrameCommands());
  impl.submitFrame(true);
}

TEST_F(VulkanBackendTest, ALostDeviceLeavesTheCpuBackendDrawing) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  std::vector<uint8_t> vram(kGSLocalMemoryBytes);
  backend->attachVram(vram.data(), kGSLocalMemoryBytes);
  GSVulkanBackend::Impl& impl = *backend->impl();
  testing::internal::CaptureStderr();
  {
    std::lock_guard lock(impl.mutex);
    ScopedDeviceEntry lostSubmit(impl.device.vk.vkQueueSubmit, &submitDeviceLost);
    ScopedDeviceEntry lostWait(impl.device.vk.vkWaitForFences, &waitDeviceLost);
    ASSERT_TRUE(impl.beginFrameCommands());
    impl.submitFrame(true);
    // A second frame after the loss checks that the error is logged once and not again for each
    // frame. Beginning it still succeeds.
    ASSERT_TRUE(impl.beginFrameCommands());
    impl.submitFrame(true);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(countLines(log, "[vk-err]"), 1u) << log;
  EXPECT_THAT(log, HasSubstr("vkQueueSubmit failed: -4"));
  EXPECT_FALSE(backend->isVulkanReady());

  GSContext context;
  context.frame.fbw = 1;
  context.scissor = {0, 7, 0, 7};
  EXPECT_TRUE(backend->fillFrame(context, 0x80402010u));
  EXPECT_EQ(backend->readPixel(0, 0, 1, 3, 3), 0x80402010u);
}

TEST_F(VulkanBackendTest, APipelineCacheIsWrittenOnceAndUsedByTheNextRun) {
  makeBackend().reset();
  ASSERT_TRUE(std::filesystem::exists(cacheFile()));
  const uintmax_t fileBytes = std::filesystem::file_size(cacheFile());
  ASSERT_GT(fileBytes, sizeof(PipelineCacheHeader));
  struct stat first {};
  ASSERT_EQ(::stat(cacheFile().c_str(), &first), 0);

  auto second = makeBackend();
  ASSERT_TRUE(second->isVulkanReady());
  // The file is a header followed by the cache data, so the loaded size is the file size less the
  // header.
  EXPECT_EQ(second->impl()->loadedCacheSize, fileBytes - sizeof(PipelineCacheHeader));
  // Only the 4-sample depth copy is built at start-up, from the stored cache.
  EXPECT_EQ(second->impl()->pipelinesCreated, 1u);
  // Saving is asked for twice, here and at teardown, and neither may write. The inode is compared
  // because a new file renamed over the old one would have another inode even with identical
  // bytes.
  second->savePipelineCache();
  second.reset();
  // Nothing was compiled on top of the stored cache, so the file was not replaced.
  struct stat after {};
  ASSERT_EQ(::stat(cacheFile().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, first.st_ino);
}

TEST_F(VulkanBackendTest, TheCacheSwitchStopsReadingAndWriting) {
  struct Row {
    const char* value;
    bool written;
  };
  const Row rows[] = {{"1", false}, {"0", true}};
  for (const Row& row : rows) {
    // The folder is cleared for each row, or a file written earlier would answer for this one.
    std::filesystem::remove_all(folder / "vorlane-recomp");
    environment.set("VORLANE_VK_NO_PIPELINE_CACHE", row.value);
    auto backend = makeBackend();
    ASSERT_TRUE(backend->isVulkanReady());
    EXPECT_EQ(backend->impl()->pipelineCachePath.empty(), !row.written) << row.value;
    EXPECT_NE(backend->impl()->pipelineCache, VkPipelineCache{VK_NULL_HANDLE}) << row.value;
    backend.reset();
    EXPECT_EQ(std::filesystem::exists(cacheFile()), row.written) << row.value;
  }
}

TEST_F(VulkanBackendTest, AMovedFromHandleAnswersNeutrally) {
  hideVulkanDrivers();
  GSVulkanBackend original(0, 0);
  GSVulkanBackend moved(std::move(original));
  // A moved-from backend has no Impl, so each call below has to notice that and give a neutral
  // answer instead of reading through null.
  EXPECT_EQ(original.impl(), nullptr);
  EXPECT_FALSE(original.isVulkanReady());
  EXPECT_EQ(original.deviceName(), "Unavailable");
  const uint32_t ones[] = {original.scaleY(),         original.scaleX(),     original.msaaSamples(),
                           original.maxMsaaSamples(), original.anisotropy(), original.maxAnisotropy()};
  for (uint32_t value : ones) EXPECT_EQ(value, 1u);
  original.setScale(3);
  original.resetCaches();
  original.savePipelineCache();
  uint64_t offset = 0;
  const uint8_t record[4] = {};
  EXPECT_FALSE(original.loadState(record, sizeof(record), offset));
  // The single byte is a marker: saveState leaves the vector as it was, whereas snapshotVram
  // empties it.
  std::vector<uint8_t> state = {1};
  original.saveState(state);
  EXPECT_EQ(state.size(), 1u);
  original.snapshotVram(state);
  EXPECT_TRUE(state.empty());
  EXPECT_EQ(original.readPixel(0, 0, 1, 0, 0), 0u);
  EXPECT_FALSE(original.fillFrame(GSContext{}, 0));
  EXPECT_EQ(original.transferStatus().direction, 3u);
  EXPECT_TRUE(original.readDisplay(GSDisplayState{}).pixels.empty());
}

// Transfers, CLUT loads, sprites, triangles and a frame fill, as the guest sends them.
std::vector<std::vector<uint8_t>> recordedGifStream() {
  std::vector<std::vector<uint8_t>> packets;
  GifPacketBuilder upload;
  // Descriptor 14 means that each loop carries one register address with its data, so nloop must
  // equal the number of ad calls that follow. The four writes describe a transfer of 16 by 16
  // one-byte pixels to block 200 * 32, and the last one starts it.
  upload.tag({.nloop = 4, .nreg = 1, .registers = {14}})
      .ad(0x50, (uint64_t{200 * 32} << 32) | (uint64_t{1} << 48) | (uint64_t{0x13} << 56))
      .ad(0x51, 0)
      .ad(0x52, uint64_t{16} | (uint64_t{16} << 32))
      .ad(0x53, 0);
  // Image data is counted in units of 16 bytes, so 256 bytes make 16 loops. Each word holds eight
  // rising bytes: i = 8 gives 0x0F0E0D0C0B0A0908, and the texture uses every index from 0 to 255
  // once.
  upload.tag({.nloop = 16, .eop = true, .flg = 2});
  for (uint32_t i = 0; i < 256; i += 8) upload.word(0x0706050403020100ull + 0x0808080808080808ull * (i / 8));
  packets.push_back(upload.bytes());

  GifPacketBuilder clut;
  clut.tag({.nloop = 4, .nreg = 1, .registers = {14}})
      .ad(0x50, (uint64_t{300 * 32} << 32) | (uint64_t{1} << 48))
      .ad(0x51, 0)
      .ad(0x52, uint64_t{16} | (uint64_t{16} << 32))
      .ad(0x53, 0);
  // The colour table has 16 by 16 entries of four bytes, which is 1024 bytes or 64 loops. Each
  // word carries two entries.
  clut.tag({.nloop = 64, .eop = true, .flg = 2});
  for (uint32_t i = 0; i < 256; i += 2) {
    clut.word((uint64_t{0x80000000u | (i * 0x010305u)} << 32) | (0x80000000u | ((i + 1) * 0x010305u)));
  }
  packets.push_back(clut.bytes());

  GifPacketBuilder draw;
  // The write to 0x06 names both earlier uploads, the texture at 200 * 32 and the colour table at
  // 300 * 32, and requests the table's load, so this packet must come last. UV counts sixteenths
  // of a texel: 256 spans 16 texels across a sprite 16 pixels wide.
  draw.tag({.nloop = 24, .nreg = 1, .registers = {14}})
      .ad(0x4C, frameReg(0, 1, 0))
      .ad(0x4E, zbufReg(100, 0, false))
      .ad(0x47, zTest(2))
      .ad(0x40, scissorReg(0, 63, 0, 63))
      .ad(0x18, 0)
      .ad(0x00, primWord(6))
      .ad(0x01, rgbaq(0x20, 0x40, 0x60, 0x80))
      .ad(0x05, xyz2(px(2), px(2), 10))
      .ad(0x05, xyz2(px(30), px(20), 10))
      .ad(0x3F, 0)
      .ad(0x06, tex0Reg(200 * 32, 1, 0x13, 4, 4, 1, 1) | (uint64_t{300 * 32} << 37) | (uint64_t{1} << 61))
      .ad(0x14, 0)
      .ad(0x08, 0)
      .ad(0x00, primWord(6, kTme | kFst))
      .ad(0x03, uvReg(0, 0))
      .ad(0x05, xyz2(px(8), px(24), 20))
      .ad(0x03, uvReg(256, 256))
      .ad(0x05, xyz2(px(24), px(40), 20))
      .ad(0x00, primWord(3, 1 | kAbe))
      .ad(0x42, alphaReg(0, 1, 0, 1, 0))
      .ad(0x01, rgbaq(0xFF, 0, 0, 0x40))
      .ad(0x05, xyz2(px(0), px(40), 30))
      .ad(0x01, rgbaq(0, 0xFF, 0, 0x80))
      .ad(0x05, xyz2(px(60), px(44), 30));
  // The triangle's third vertex arrives under a second tag, so the two vertices already queued
  // must survive the change of tag.
  draw.tag({.nloop = 2, .eop = true, .nreg = 1, .registers = {14}})
      .ad(0x01, rgbaq(0, 0, 0xFF, 0xC0))
      .ad(0x05, xyz2(px(20), px(63), 30));
  packets.push_back(draw.bytes());
  return packets;
}

std::vector<uint8_t> drawThrough(std::unique_ptr<GSRasterBackend> backend) {
  std::vector<uint8_t> vram(kGSLocalMemoryBytes, 0);
  GSPrivilegedRegs privileged{};
  GS gs;
  gs.initialize(vram.data(), kGSLocalMemoryBytes, &privileged);
  gs.setBackend(backend);
  for (const std::vector<uint8_t>& packet : recordedGifStream()) {
    gs.processGifPacket(packet.data(), static_cast<uint32_t>(packet.size()));
  }
  gs.fillContextFrame(0, 0x11223344u);
  std::vector<uint8_t> memory;
  gs.backend()->snapshotVram(memory);
  return memory;
}

TEST_F(VulkanBackendTest, WithoutADriverTheCpuBackendDrawsEveryByteTheSame) {
  hideVulkanDrivers();
  auto vulkan = makeBackend();
  EXPECT_FALSE(vulkan->isVulkanReady());
  EXPECT_EQ(vulkan->deviceName(), "Unavailable");
  const std::vector<uint8_t> expected = drawThrough(std::make_unique<GSCpuBackend>());
  ASSERT_EQ(expected.size(), kGSLocalMemoryBytes);
  // Two blank memories would also be equal, so the reference must hold at least one byte that is
  // not zero.
  ASSERT_NE(std::count(expected.begin(), expected.end(), 0), static_cast<std::ptrdiff_t>(expected.size()));
  const std::vector<uint8_t> drawn = drawThrough(std::move(vulkan));
  EXPECT_TRUE(drawn == expected);
}

}  // namespace
