// The slots that read and write GS memory directly while the GPU holds newer
// data: what each one writes back first, drops or marks stale, and that
// reads see what the CPU backend would have drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "gs/gs.h"
#include "gs/gs_local_memory.h"
#include "tests/gs/gs_scene_builder.h"
#include "tests/gs/vulkan/draw_path_fixture.h"
#include "tests/gs/vulkan/vulkan_call_counter.h"

namespace {

constexpr uint32_t kGreen = 0x8000C000u;

class MemoryCoherenceTest : public DrawPathTest {
 protected:
  // A 64 x 32 sprite, one whole PSMCT32 page, left on the GPU.
  RenderTarget& drawPage(GSVulkanBackend::Impl& impl) {
    backend->drawPrimitive(sprite(drawState(), 0, 0, 64, 32, kGreen));
    backend->flush();
    RenderTarget* target = impl.findRenderTarget(0, 1, gs_psm::CT32);
    EXPECT_NE(target, nullptr);
    EXPECT_TRUE(target->dirty());
    return *target;
  }

  // Uploads to the destination base and offset that GSTransferRegs defaults to, in a buffer 64
  // pixels wide; trxdir 0 is the direction into GS memory. The caller sizes the bytes to fit the
  // rectangle and format: 64 x 32 in PSMCT32 takes 8192 bytes, 64 x 8 in PSMT8 takes 512.
  void transfer(uint32_t psm, uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes) {
    GSTransferRegs regs;
    regs.dbw = 1;
    regs.dpsm = static_cast<uint8_t>(psm);
    regs.rrw = static_cast<uint16_t>(width);
    regs.rrh = static_cast<uint16_t>(height);
    regs.trxdir = 0;
    backend->beginTransfer(regs);
    backend->writeTransfer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
};

// The upload covers the same 64 x 32 pixels the target drew, so no GPU byte is still needed and
// the target can be dropped without a download. A smaller upload would leave pixels that exist on
// the GPU alone.
TEST_F(MemoryCoherenceTest, ATransferOverATargetsWholeRangeDropsItsGpuData) {
  GSVulkanBackend::Impl& impl = start();
  RenderTarget& target = drawPage(impl);
  std::vector<uint8_t> bytes(64 * 32 * 4, 0x11);
  {
    VulkanCallCounter counter(impl.device.vk);
    transfer(gs_psm::CT32, 64, 32, bytes);
    EXPECT_EQ(counter.downloads, 0u);
  }
  EXPECT_FALSE(target.dirty());
  EXPECT_EQ(impl.tracking.anyGpuDirty, 0);
  // The image itself still shows green, so it has to be flagged as older than memory; a later draw
  // would otherwise build on the outdated picture.
  EXPECT_EQ(target.cpuInvalidated, 1);
  EXPECT_EQ(pixel(10, 10), 0x11111111u);
}

TEST_F(MemoryCoherenceTest, AWrittenPixelInsideGpuDataIsKeptAsPartialBytes) {
  GSVulkanBackend::Impl& impl = start();
  RenderTarget& target = drawPage(impl);
  {
    VulkanCallCounter counter(impl.device.vk);
    backend->writePixel(gs_psm::CT32, 0, 1, 3, 3, 0x12345678u);
    EXPECT_EQ(counter.downloads, 0u);
  }
  ASSERT_EQ(target.partialColumns.size(), 1u);
  // One PSMCT32 pixel is 4 bytes, so 4 bits are set in the 64-bit mask of its column. The other 60
  // bytes still belong to the GPU, which is why the target stays dirty.
  EXPECT_EQ(__builtin_popcountll(target.partialColumns.begin()->second), 4);
  EXPECT_TRUE(target.dirty());
  EXPECT_EQ(pixel(3, 3), 0x12345678u);
  // A PSMCT32 column is 8 x 2 pixels, so (2, 3) and (4, 2) share one with the written (3, 3). They
  // turn out wrong if the write claims the whole column for the CPU, or if a later write-back
  // ignores the byte mask.
  EXPECT_EQ(pixel(2, 3), kGreen);
  EXPECT_EQ(pixel(4, 2), kGreen);
}

// A PSMT4 pixel is half a byte, which a mask with one bit per byte can't record. The target
// therefore goes to memory first, and the nibble is then changed there on top of the drawn data.
TEST_F(MemoryCoherenceTest, APsmt4PixelInsideGpuDataWritesTheTargetBackFirst) {
  GSVulkanBackend::Impl& impl = start();
  RenderTarget& target = drawPage(impl);
  {
    VulkanCallCounter counter(impl.device.vk);
    backend->writePixel(gs_psm::T4, 0, 1, 5, 5, 0xA);
    EXPECT_GT(counter.downloads, 0u);
  }
  EXPECT_FALSE(target.dirty());
  EXPECT_EQ(backend->readPixel(gs_psm::T4, 0, 1, 5, 5), 0xAu);
  // Far from the written nibble, so this still reads green only if the write-back took place
  // before the target stopped being dirty.
  EXPECT_EQ(pixel(40, 20), kGreen);
}

TEST_F(MemoryCoherenceTest, OnlyAColourUploadMakesAnInitializedTargetStale) {
  struct Row {
    uint32_t psm;
    uint32_t bytesPerRow;
    bool stale;
  };
  for (const Row& row : {Row{gs_psm::T8, 64, false}, Row{gs_psm::CT32, 256, true}}) {
    SCOPED_TRACE(row.psm);
    GSVulkanBackend::Impl& impl = start();
    RenderTarget& target = drawPage(impl);
    // Brings memory level with the image, so the upload meets a clean target and the flag checked
    // below depends on the upload's format alone, not on unsaved GPU data.
    backend->synchronize(GSSyncReason::StateSave);
    ASSERT_FALSE(target.dirty());
    transfer(row.psm, 64, 8, std::vector<uint8_t>(row.bytesPerRow * 8, 0x5A));
    EXPECT_EQ(target.cpuInvalidated != 0, row.stale);
    EXPECT_EQ(target.valid(), !row.stale);
  }
}

TEST_F(MemoryCoherenceTest, OnlyASaveStateOrASwitchWritesGpuDataBack) {
  for (const GSSyncReason reason : {GSSyncReason::Finish, GSSyncReason::Presentation, GSSyncReason::StateSave}) {
    SCOPED_TRACE(static_cast<int>(reason));
    GSVulkanBackend::Impl& impl = start();
    backend->drawPrimitive(sprite(drawState(), 0, 0, 64, 32, kGreen));
    backend->synchronize(reason);
    // Each of the three reasons submits the pending draws; they differ only in whether the result
    // is then copied to GS memory.
    EXPECT_TRUE(impl.batch.records.empty());
    RenderTarget* target = impl.findRenderTarget(0, 1, gs_psm::CT32);
    ASSERT_NE(target, nullptr);
    const bool written = reason == GSSyncReason::StateSave;
    EXPECT_EQ(target->dirty(), !written);
    // Looks at the raw memory array. A read through the backend would return the GPU's pixels for
    // all three reasons and hide the difference.
    EXPECT_EQ(gsReadPixel(vram.data(), gs_psm::CT32, 0, 1, 8, 8) == kGreen, written);
  }
}

TEST_F(MemoryCoherenceTest, ATex0WithoutALoadLeavesTheClutAlone) {
  GSVulkanBackend::Impl& impl = start();
  // Puts a 16-entry palette at page 300 (32 blocks to a page), with a different value in each
  // entry.
  for (uint32_t x = 0; x < 16; ++x) gsWritePixel(vram.data(), gs_psm::CT32, 32 * 300, 1, x, 0, 0xFF000000u | x);
  const GSTexClut texclut;
  struct Row {
    uint8_t psm;
    uint8_t cld;
    bool loads;
  };
  // A load needs both an indexed format and a nonzero CLD: PSMT8 fails on CLD 0, PSMCT32 has no
  // palette even with CLD 1, and PSMT4 with CLD 1 passes. The counters are read again for each
  // row, so one row's load can't count for the next.
  for (const Row& row : {Row{gs_psm::T8, 0, false}, Row{gs_psm::CT32, 1, false}, Row{gs_psm::T4, 1, true}}) {
    const uint64_t version = impl.cpu.clut().version;
    const uint64_t generation = impl.tracking.memoryGeneration;
    backend->loadClut({.psm = row.psm, .cbp = 32 * 300, .cpsm = gs_psm::CT32, .cld = row.cld}, texclut);
    const bool changed = impl.cpu.clut().version != version;
    EXPECT_EQ(changed, row.loads) << int{row.psm} << " cld " << int{row.cld};
    EXPECT_EQ(impl.tracking.memoryGeneration != generation, row.loads);
  }
}

// The same draws on both backends, then every read slot compared.
TEST_F(MemoryCoherenceTest, ReadsAfterGpuDrawsSeeWhatTheCpuBackendDrew) {
  start();
  GSCpuBackend cpu;
  std::vector<uint8_t> cpuVram(kGSLocalMemoryBytes);
  cpu.attachVram(cpuVram.data(), kGSLocalMemoryBytes);
  for (GSRasterBackend* target : {static_cast<GSRasterBackend*>(backend.get()), static_cast<GSRasterBackend*>(&cpu)}) {
    // With 64 x 32 pages the first sprite fills two pages, and the second, rows 20 to 49, crosses
    // the boundary at row 32. Of the two pixels read below, (15, 25) lies in both sprites and (40,
    // 5) in the first alone.
    target->drawPrimitive(sprite(drawState(), 0, 0, 64, 64, 0x40102030u));
    target->drawPrimitive(sprite(drawState(), 10, 20, 30, 50, 0x80F0E0D0u));
    target->flush();
  }
  EXPECT_EQ(backend->readPixel(gs_psm::CT32, 0, 1, 15, 25), cpu.readPixel(gs_psm::CT32, 0, 1, 15, 25));
  EXPECT_EQ(backend->readPixel(gs_psm::CT32, 0, 1, 40, 5), cpu.readPixel(gs_psm::CT32, 0, 1, 40, 5));

  // Reads x 8 to 39 and y 16 to 47, so the block takes in edges of the inner sprite as well as the
  // page boundary at row 32.
  GSTransferRegs readBack;
  readBack.sbw = 1;
  readBack.rrw = 32;
  readBack.rrh = 32;
  readBack.ssax = 8;
  readBack.ssay = 16;
  readBack.trxdir = 1;
  std::vector<uint8_t> gpuBytes(32 * 32 * 4);
  std::vector<uint8_t> cpuBytes(32 * 32 * 4);
  backend->beginTransfer(readBack);
  cpu.beginTransfer(readBack);
  EXPECT_EQ(backend->readTransfer(gpuBytes.data(), static_cast<uint32_t>(gpuBytes.size())), gpuBytes.size());
  cpu.readTransfer(cpuBytes.data(), static_cast<uint32_t>(cpuBytes.size()));
  EXPECT_EQ(gpuBytes, cpuBytes);

  std::vector<uint8_t> gpuSnapshot;
  std::vector<uint8_t> cpuSnapshot;
  backend->snapshotVram(gpuSnapshot);
  cpu.snapshotVram(cpuSnapshot);
  EXPECT_TRUE(gpuSnapshot == cpuSnapshot);
}

// The GS's state record carries the embedded CPU backend's CLUT, and GS
// memory holds the GPU's drawing by the time the state is taken.
TEST_F(VulkanBackendTest, AStateSavedAfterGpuDrawsHoldsThemAndLoadsIntoAnotherGpuRenderer) {
  // The GS is given pointers to vram and privileged. Members are destroyed in reverse order, so gs
  // has to stay declared after both for them to outlive it.
  struct Machine {
    Machine() {
      gs.initialize(vram.data(), kGSLocalMemoryBytes, &privileged);
      std::unique_ptr<GSRasterBackend> vulkan = std::make_unique<GSVulkanBackend>(1, 1);
      gs.setBackend(vulkan);
    }
    std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes);
    GSPrivilegedRegs privileged{};
    GS gs;
    GSVulkanBackend::Impl& impl() { return *dynamic_cast<GSVulkanBackend*>(gs.backend())->impl(); }
  };
  Machine saved;
  for (uint32_t x = 0; x < 16; ++x) gsWritePixel(saved.vram.data(), gs_psm::CT32, 300 * 32, 1, x, 0, 0x80000000u | x);
  gs_scene::SceneBuilder scene;
  // A PSMT4 TEX0 with a CLUT load, so the saved record has palette entries to carry over and the
  // comparison below isn't between two untouched CLUTs.
  scene.ad(0x06, tex0Reg(0, 1, gs_psm::T4, 4, 4, 1, 0) | tex0Clut(300 * 32, gs_psm::CT32, 0, 0, 1));
  scene.sprite(0, 0, 64, 32, 0x8000C000u);
  gs_scene::sendPacket(saved.gs, scene.finish());
  std::vector<uint8_t> state;
  saved.gs.saveState(state);
  EXPECT_EQ(gsReadPixel(saved.vram.data(), gs_psm::CT32, 0, 1, 10, 10), kGreen);

  Machine loaded;
  uint64_t cursor = 0;
  ASSERT_TRUE(loaded.gs.loadState(state.data(), state.size(), cursor));
  // Loading must consume exactly what saving wrote, since the cursor is where a following record
  // would start.
  EXPECT_EQ(cursor, state.size());
  EXPECT_EQ(std::memcmp(loaded.impl().cpu.clut().entries, saved.impl().cpu.clut().entries,
                        sizeof(GSClutBuffer::entries)),
            0);
  uint64_t shortCursor = 0;
  EXPECT_FALSE(loaded.gs.loadState(state.data(), state.size() - 1, shortCursor));
}

}  // namespace
