/*
 * Tests the GS event history: which events are recorded, in what order, and what state an entry
 * carries. Most tests unpause capture, write registers or send a GIF packet, then inspect the
 * vector that copyHistory returns, oldest entry first. The fixture-based tests use a recording
 * backend; the standalone ones build their own GS where a real transfer or a known picture is
 * needed. Capture starts paused, so setHistoryPaused(false) has to come before the events under
 * test. The last two tests also check the debug state snapshot.
 */
#include <memory>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "tests/gs/gs_test_fixture.h"

namespace {

// Address of TEXA, a register whose writes are recorded and which draws nothing, so one write
// makes exactly one entry.
constexpr uint8_t kTexa = 0x3B;

// A backend whose display always shows a small picture.
class PictureBackend : public RecordingBackend {
 public:
  GSDisplayImage readDisplay(const GSDisplayState&) override {
    GSDisplayImage image;
    image.pixels.assign(2 * 3 * 4, 0xFF);
    image.width = 2;
    image.height = 3;
    image.displayFbp = 5;
    image.sourceFbp = 7;
    image.preferred = 1;
    return image;
  }
};

class GSHistoryTest : public GSFixture {
 protected:
  GSHistoryTest() {
    vram.assign(kGSLocalMemoryBytes, 0);
    // The GS gets raw pointers to both members and reads the tick through privileged later on, so
    // these members must stay in place while gs is in use.
    gs.initialize(vram.data(), static_cast<uint32_t>(vram.size()), &privileged);
    backend->clear();
  }

  std::vector<GSHistoryKind> kinds() const {
    std::vector<GSHistoryKind> out;
    for (const GSHistoryEntry& entry : gs.copyHistory()) {
      out.push_back(entry.kind);
    }
    return out;
  }

  std::vector<uint8_t> vram;
  GSPrivilegedRegs privileged{};
};

TEST_F(GSHistoryTest, NothingIsRecordedWhilePaused) {
  EXPECT_TRUE(gs.isHistoryPaused()) << "capture starts paused";
  write(kTexa, 1);
  EXPECT_TRUE(gs.copyHistory().empty());

  gs.setHistoryPaused(false);
  write(kTexa, 2);
  write(0x01, 0);  // RGBAQ is not a recorded register
  gs.setHistoryPaused(true);
  write(kTexa, 3);
  GifPacketBuilder packet;
  // Register 14 is A+D, which carries a register address with its data. While paused, neither the
  // GIF tag nor the TEXA write inside the packet is recorded.
  packet.tag({.nloop = 1, .nreg = 1, .registers = {14}}).ad(kTexa, 4);
  send(packet);

  const std::vector<GSHistoryEntry> entries = gs.copyHistory();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, GSHistoryKind::RegisterWrite);
  EXPECT_EQ(entries[0].registerId, kTexa);
  EXPECT_EQ(entries[0].registerValue, 2u);
  // Sequence 1 shows that events dropped during a pause use up no numbers.
  EXPECT_EQ(entries[0].sequence, 1u);
}

TEST_F(GSHistoryTest, TheRingKeepsTheLast512EntriesOldestFirst) {
  gs.setHistoryPaused(false);
  for (uint64_t i = 1; i <= 600; ++i) {
    write(kTexa, i);
  }
  const std::vector<GSHistoryEntry> entries = gs.copyHistory();
  ASSERT_EQ(entries.size(), 512u);
  for (size_t i = 0; i < entries.size(); ++i) {
    // 600 writes into 512 slots drop the first 88, so index 0 holds write 89 and index 511 holds
    // write 600.
    ASSERT_EQ(entries[i].sequence, 89 + i);
    ASSERT_EQ(entries[i].registerValue, 89 + i);
  }

  // Clearing restarts the sequence at 1. A reset empties the history as well, and neither one
  // pauses capture.
  gs.clearHistory();
  EXPECT_TRUE(gs.copyHistory().empty());
  EXPECT_FALSE(gs.isHistoryPaused()) << "clearing keeps capture running";
  write(kTexa, 1);
  EXPECT_EQ(gs.copyHistory().at(0).sequence, 1u);

  gs.reset();
  EXPECT_TRUE(gs.copyHistory().empty());
  EXPECT_FALSE(gs.isHistoryPaused());
}

TEST_F(GSHistoryTest, FrameIndexAdvancesWhenTheVsyncCountChanges) {
  gs.setHistoryPaused(false);
  struct Push {
    uint64_t tick;
    bool clearFirst;
    uint32_t frame;
  };
  // The frame index counts changes of the tick, not the distance between ticks: 6 to 9 adds one.
  // After a clear the first entry sets a new baseline, so tick 12 is frame 0 again.
  const Push pushes[] = {{5, false, 0}, {5, false, 0}, {6, false, 1}, {9, false, 2},
                         {9, false, 2}, {12, true, 0}, {13, false, 1}};
  for (const Push& push : pushes) {
    if (push.clearFirst) {
      gs.clearHistory();
    }
    privileged.tick = push.tick;
    write(kTexa, push.tick);
    const GSHistoryEntry entry = gs.copyHistory().back();
    EXPECT_EQ(entry.tick, push.tick);
    EXPECT_EQ(entry.frame, push.frame) << "tick " << push.tick;
  }
}

TEST_F(GSHistoryTest, EntriesCarryTheActiveContextAndPrim) {
  gs.setHistoryPaused(false);
  write(0x4D, 0x00000000'0A000012ull | (uint64_t{4} << 16));  // FRAME_2: FBP 0x12, FBW 4, PSM 0x0A
  write(0x43, 0x1234);                                        // ALPHA_2
  // The PRIM write is recorded after it takes effect: its own entry already reports context 2's
  // FRAME and ALPHA, which were written before that context became active.
  write(0x00, primWord(6, 1u << 6));                          // sprite, CTXT 1
  const GSHistoryEntry entry = gs.copyHistory().back();
  EXPECT_EQ(entry.registerId, 0x00);
  EXPECT_EQ(entry.prim.type, 6);
  EXPECT_EQ(entry.prim.ctxt, 1);
  EXPECT_EQ(entry.frameRegister.fbp, 0x12u);
  EXPECT_EQ(entry.frameRegister.fbw, 4u);
  EXPECT_EQ(entry.frameRegister.psm, 0x0A);
  EXPECT_EQ(entry.alpha, 0x1234u);
  EXPECT_EQ(entry.transferDirection, 3u) << "the recording backend reports no transfer";
}

TEST_F(GSHistoryTest, SpriteDrawCoversItsTwoVertices) {
  gs.setHistoryPaused(false);
  write(0x00, primWord(6));
  write(0x01, 0x40000000);
  // XYZ2 coordinates have four fraction bits, hence the factor 16. The corners are top right and
  // bottom left, so the bounds must be taken per axis and not as first and second vertex. Alpha is
  // the top byte of RGBAQ.
  write(0x05, xyz2(300 * 16, 20 * 16, 9));
  write(0x01, 0x90000000);
  write(0x05, xyz2(10 * 16, 200 * 16, 4));
  const GSHistoryEntry draw = gs.copyHistory().back();
  ASSERT_EQ(draw.kind, GSHistoryKind::Draw);
  EXPECT_EQ(draw.vertexCount, 2u);
  EXPECT_EQ(draw.minX, 10.0f);
  EXPECT_EQ(draw.maxX, 300.0f);
  EXPECT_EQ(draw.minY, 20.0f);
  EXPECT_EQ(draw.maxY, 200.0f);
  EXPECT_EQ(draw.minZ, 4.0);
  EXPECT_EQ(draw.maxZ, 9.0);
  EXPECT_EQ(draw.minA, 0x40);
  EXPECT_EQ(draw.maxA, 0x90);
}

TEST_F(GSHistoryTest, GifTagsAndRunningCaptureSendTrianglesOneAtATime) {
  gs.setHistoryPaused(false);
  GifPacketBuilder packet;
  packet.tag({.nloop = 0, .flg = 1, .nreg = 0});
  // Primitive 3 is a triangle list and registers 1 and 5 are RGBAQ and XYZ2. Six loops make two
  // triangles; neither vertex register is recorded, so only the PRIM write and two draws follow
  // the tag.
  packet.tag({.nloop = 6, .pre = true, .prim = 3, .nreg = 2, .registers = {1, 5}});
  for (uint64_t n = 1; n <= 6; ++n) {
    packet.quadword(0x10 * n, n << 32);  // A = n
    // X is n in 12.4 fixed point. The second triangle uses vertices 4 to 6, which gives its X and
    // alpha bounds.
    packet.quadword(n * 16, 0);
  }
  send(packet);

  const std::vector<GSHistoryEntry> entries = gs.copyHistory();
  const std::vector<GSHistoryKind> expected = {GSHistoryKind::GifTag, GSHistoryKind::GifTag,
                                               GSHistoryKind::RegisterWrite, GSHistoryKind::Draw, GSHistoryKind::Draw};
  ASSERT_EQ(kinds(), expected);
  EXPECT_EQ(entries[0].packetSize, packet.size());
  EXPECT_EQ(entries[0].flg, 1);
  EXPECT_EQ(entries[0].nreg, 16) << "NREG 0 means 16";
  EXPECT_EQ(entries[1].nloop, 6u);
  EXPECT_EQ(entries[1].nreg, 2);
  EXPECT_EQ(entries[2].registerId, 0x00) << "the PRE write follows its tag";
  EXPECT_EQ(entries[4].vertexCount, 3u);
  EXPECT_EQ(entries[4].minX, 4.0f);
  EXPECT_EQ(entries[4].maxX, 6.0f);
  EXPECT_EQ(entries[4].minA, 4);
  EXPECT_EQ(entries[4].maxA, 6);
  // While capture runs, triangles reach the backend as single primitives instead of a batched
  // list, so that each gets its own history entry.
  EXPECT_TRUE(backend->triangleLists.empty());
  EXPECT_EQ(backend->primitives.size(), 2u);
}

TEST(GSHistoryTransfer, TrxdirRecordsTheTransferAndThenTheRegister) {
  std::vector<uint8_t> vram(kGSLocalMemoryBytes, 0);
  GSPrivilegedRegs privileged{};
  GS gs;
  gs.initialize(vram.data(), static_cast<uint32_t>(vram.size()), &privileged);
  gs.setHistoryPaused(false);
  gs.writeRegisterLocked(0x50, uint64_t{1} << 48);                  // BITBLTBUF: DBW 1
  gs.writeRegisterLocked(0x52, uint64_t{8} | (uint64_t{2} << 32));  // TRXREG 8 x 2
  gs.writeRegisterLocked(0x53, 0);
  const std::vector<GSHistoryEntry> entries = gs.copyHistory();
  // Three register writes give four entries: starting the transfer adds its own entry ahead of the
  // TRXDIR write. The total is counted in pixels, 8 x 2 = 16.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2].kind, GSHistoryKind::Transfer);
  EXPECT_EQ(entries[2].transferDirection, 0u);
  EXPECT_EQ(entries[2].transferTotal, 16u);
  EXPECT_EQ(entries[2].transfer.rrw, 8);
  EXPECT_EQ(entries[3].kind, GSHistoryKind::RegisterWrite);
  EXPECT_EQ(entries[3].registerId, 0x53);
}

TEST(GSHistoryPresent, PresentationRecordsItsFrameAndTheDebugStateShowsIt) {
  std::vector<uint8_t> vram(kGSLocalMemoryBytes, 0);
  GSPrivilegedRegs privileged{};
  GS gs;
  std::unique_ptr<GSRasterBackend> picture = std::make_unique<PictureBackend>();
  // The backend is installed before initialize, and the first presentation happens while capture
  // is paused, so it leaves no entry.
  gs.setBackend(picture);
  gs.initialize(vram.data(), static_cast<uint32_t>(vram.size()), &privileged);
  gs.updatePresentation();
  EXPECT_TRUE(gs.copyHistory().empty());

  gs.setHistoryPaused(false);
  gs.writeRegisterLocked(0x3B, (uint64_t{0x40} << 32) | 0x8020);  // TEXA: TA0 0x20, AEM 1, TA1 0x40
  gs.updatePresentation();
  const GSHistoryEntry present = gs.copyHistory().back();
  ASSERT_EQ(present.kind, GSHistoryKind::Present);
  EXPECT_EQ(present.displayFbp, 5u);
  EXPECT_EQ(present.sourceFbp, 7u);
  EXPECT_EQ(present.width, 2u);
  EXPECT_EQ(present.height, 3u);
  EXPECT_EQ(present.preferred, 1);

  const GSDebugState state = gs.captureDebugState();
  EXPECT_EQ(state.presentedWidth, 2u);
  EXPECT_EQ(state.presentedHeight, 3u);
  EXPECT_EQ(state.presentedDisplayFbp, 5u);
  EXPECT_EQ(state.presentedSourceFbp, 7u);
  EXPECT_EQ(state.hasFrame, 1);
  EXPECT_EQ(state.texa.ta0, 0x20);
  EXPECT_EQ(state.texa.aem, 1);
  EXPECT_EQ(state.texa.ta1, 0x40);
  // No FRAME register was written here, so width 10 is the value the context has after initialize.
  // Direction 3 means that no transfer is active.
  EXPECT_EQ(state.contexts[0].frame.fbw, 10u);
  EXPECT_EQ(state.transferDirection, 3u);
}

TEST(GSHistoryDebugState, ShowsTheTransferInProgress) {
  std::vector<uint8_t> vram(kGSLocalMemoryBytes, 0);
  GS gs;
  // A null privileged register block is accepted here.
  gs.initialize(vram.data(), static_cast<uint32_t>(vram.size()), nullptr);
  gs.writeRegisterLocked(0x50, uint64_t{1} << 16);                  // BITBLTBUF: SBW 1
  gs.writeRegisterLocked(0x52, uint64_t{4} | (uint64_t{1} << 32));  // TRXREG 4 x 1
  gs.writeRegisterLocked(0x53, 1);
  const GSDebugState state = gs.captureDebugState();
  EXPECT_EQ(state.transfer.trxdir, 1u);
  EXPECT_EQ(state.transfer.sbw, 1);
  EXPECT_EQ(state.transferDirection, 1u);
  EXPECT_EQ(state.transferTotal, 4u);
  // Four pixels of 4 bytes wait to be read by the host. Nothing has been presented, so hasFrame
  // stays 0.
  EXPECT_EQ(state.localToHostPending, 16u);
  EXPECT_EQ(state.hasFrame, 0);
}

}  // namespace
