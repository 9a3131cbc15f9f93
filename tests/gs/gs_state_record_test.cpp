/*
 * Checks that a GS's registers and its backend's record survive a save and a load, and that a
 * refused load leaves the machine as it was. The usual path is to set up `source` and `target`
 * differently, load the bytes saved from one into the other, and compare the target's next save,
 * its registers or its later drawing. Some tests first patch fields of the payload to reach one
 * particular check of the loader. Local memory is not in the payload, which is only 596 + 1141
 * bytes even with a readback waiting.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "gs/gs_cpu_backend.h"
#include "gs/gs_state_generation.h"
#include "tests/gs/gif_packet_builder.h"
#include "tests/gs/recording_backend.h"

namespace {

// Byte offsets from the start of a payload. The backend part is the tail: a presence byte at 591,
// a 32-bit length at 592 and the record itself from 596. A field added earlier in the layout moves
// every offset behind it.
constexpr size_t kPrimTypeOffset = 227;
constexpr size_t kAemOffset = 245 + 59;
constexpr size_t kQueuedCountOffset = 561;
constexpr size_t kBackendPresentOffset = 591;
constexpr size_t kBackendLengthOffset = 592;
constexpr size_t kBackendRecordOffset = 596;

// Goes through memcpy because fields are packed without alignment: the queued count sits at the
// odd offset 561. The caller must leave four bytes from `offset` on.
uint32_t getU32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, &bytes[offset], 4);
  return value;
}
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }

// A GS on a CPU backend with its own local memory and privileged registers.
struct Machine {
  // Hands the GS raw pointers to `vram` and `privileged`. Both are declared before `gs`, so they
  // are built before it and destroyed after it; keep that order.
  Machine() { gs.initialize(vram.data(), static_cast<uint32_t>(vram.size()), &privileged); }

  std::vector<uint8_t> saved() {
    std::vector<uint8_t> out;
    gs.saveState(out);
    return out;
  }
  // Works only while the GS runs on a GSCpuBackend; with another backend the cast gives null and
  // the dereference is undefined.
  GSCpuBackend& cpu() { return *dynamic_cast<GSCpuBackend*>(gs.backend()); }
  void write(uint8_t id, uint64_t value) { gs.writeRegisterLocked(id, value); }

  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
  GSPrivilegedRegs privileged{};
  GS gs;
};

// gtest builds a new fixture for each test, so both machines start from reset. The state
// generation is read through a free function, not from a machine, so tests compare it with an
// earlier reading and not with a fixed number.
class GSStateRecordTest : public ::testing::Test {
 protected:
  // Every register of the record away from its reset value, a CLUT loaded, a
  // readback waiting and one vertex of a triangle queued.
  static void makeBusy(Machine& m, uint32_t seed) {
    // Must come before the TEX0 write, whose CLUT load reads this memory. The palette base is
    // block `seed`, at 256 bytes a block: seed 3 starts at byte 768, inside the fill, while seed
    // 40 starts at 10240, beyond it, and loads zeros. The two machines therefore hold different
    // CLUTs.
    std::memset(m.vram.data(), static_cast<int>(seed), 4096);
    const uint64_t s = seed;
    m.write(0x4C, 0x0000FF00'0A030000ull | (s & 0xFF));                                      // FRAME_1
    m.write(0x4D, 0x00FF0000'00050000ull | ((s + 1) & 0xFF));                                // FRAME_2
    m.write(0x4E, (uint64_t{1} << 32) | (uint64_t{1} << 24) | s);                            // ZBUF_1
    m.write(0x40, (uint64_t{400} << 48) | (uint64_t{s} << 32) | (uint64_t{500} << 16) | s);  // SCISSOR_1
    m.write(0x18, (uint64_t{0x8000} << 32) | (0x8000 + s));                                  // XYOFFSET_1
    m.write(0x06, (uint64_t{2} << 61) | (uint64_t{s} << 37) | (uint64_t{0x14} << 20) | (uint64_t{8} << 26) |
                      (uint64_t{1} << 14) | s);                   // TEX0_1, T8 with a CLUT load
    m.write(0x14, 0x21 + s);                                      // TEX1_1
    m.write(0x34, 0x1111 + s);                                    // MIPTBP1_1
    m.write(0x36, 0x2222 + s);                                    // MIPTBP2_1
    m.write(0x08, 0x33 + s);                                      // CLAMP_1
    m.write(0x42, 0x44 + s);                                      // ALPHA_1
    m.write(0x47, 0x55 + s);                                      // TEST_1
    m.write(0x4A, 1);                                             // FBA_1
    m.write(0x1B, 0x7F8);                                         // PRMODE
    m.write(0x1A, 0);                                             // PRMODECONT: attributes from PRMODE
    m.write(0x00, 3);                                             // PRIM: triangles
    m.write(0x01, 0x3F800000'11223344ull + s);                    // RGBAQ
    m.write(0x02, 0x40000000'3F000000ull);                        // ST
    m.write(0x03, (uint64_t{7} << 16) | 9);                       // UV
    m.write(0x0A, uint64_t{0x66} << 56);                          // FOG
    m.write(0x3D, 0x112233 + s);                                  // FOGCOL
    m.write(0x49, 1);                                             // PABE
    m.write(0x22, 2);                                             // SCANMSK
    m.write(0x44, 0x12345 + s);                                   // DIMX
    m.write(0x45, 1);                                             // DTHE
    m.write(0x46, 1);                                             // COLCLAMP
    m.write(0x3B, (uint64_t{0x70} << 32) | 0x8000 | (0x10 + s));  // TEXA
    m.write(0x1C, (uint64_t{5} << 12) | (uint64_t{3} << 6) | 2);  // TEXCLUT
    // One vertex of the three a triangle needs, so nothing is drawn and the queue is saved with a
    // count of 1. It has to follow the PRIM write, which starts a new queue.
    m.write(0x05, (uint64_t{77} << 32) | (16 * 16 + s));          // XYZ2: first vertex
    m.write(0x50, (uint64_t{1} << 16) | (uint64_t{s} << 32) | (uint64_t{1} << 48));  // BITBLTBUF
    m.write(0x51, (uint64_t{1} << 32) | 2);                                          // TRXPOS
    m.write(0x52, uint64_t{4} | (uint64_t{2} << 32));                                // TRXREG 4 x 2
    m.write(0x53, 1);                                                                // TRXDIR: local to host
    uint8_t firstBytes[3];
    // Takes 3 of the 32 bytes (4 x 2 pixels of 4 bytes), so the transfer is saved half way, with
    // 29 still pending.
    m.cpu().readTransfer(firstBytes, sizeof(firstBytes));
  }

  Machine source;
  Machine target;
};

// The target starts from another seed, so equal bytes at the end show that the load replaced its
// values.
TEST_F(GSStateRecordTest, SaveLoadSaveGivesTheSameBytes) {
  makeBusy(source, 3);
  makeBusy(target, 40);
  const std::vector<uint8_t> payload = source.saved();
  const uint32_t backendLength = getU32(payload, kBackendLengthOffset);
  EXPECT_EQ(std::memcmp(payload.data(), "GSFS", 4), 0);
  EXPECT_EQ(payload[kBackendPresentOffset], 1);
  EXPECT_EQ(std::memcmp(&payload[kBackendRecordOffset], "GCPU", 4), 0);
  ASSERT_EQ(payload.size(), kBackendRecordOffset + backendLength);
  // All 32 bytes of the readback are stored, including the 3 already read.
  EXPECT_EQ(backendLength, 1109u + 32u) << "the readback of 8 pixels";

  // Three bytes in front and one behind show that loading starts at the cursor and stops right
  // after its own record, as it would inside a larger save.
  std::vector<uint8_t> container = {1, 2, 3};
  container.insert(container.end(), payload.begin(), payload.end());
  container.push_back(9);
  const uint64_t generation = currentGSStateGeneration();
  uint64_t cursor = 3;
  ASSERT_TRUE(target.gs.loadState(container.data(), container.size(), cursor));
  EXPECT_EQ(cursor, container.size() - 1);
  EXPECT_GT(currentGSStateGeneration(), generation) << "the next draw rebuilds its draw state";
  EXPECT_EQ(target.saved(), payload);
  EXPECT_EQ(target.gs.registers().queuedVertexCount, 1);
  EXPECT_EQ(target.gs.registers().prmodecont, 0);
  EXPECT_EQ(target.cpu().transferStatus().pending, 29u);
}

TEST_F(GSStateRecordTest, LoadEmptiesThePresentedFrameAndLeavesTheHistoryAlone) {
  target.privileged.pmode = 1;
  // A display 640 wide and 16 lines high, both stored less one; with circuit 1 enabled in PMODE
  // this gives a frame to present, which the load then has to drop.
  target.privileged.display1 = (uint64_t{639} << 32) | (uint64_t{15} << 44);
  target.gs.updatePresentation();
  ASSERT_EQ(target.gs.captureDebugState().hasFrame, 1);
  target.gs.setHistoryPaused(false);
  // Leaves one history entry, made after unpausing, which must still be the only one after the
  // load.
  target.write(0x3B, 1);
  const std::vector<uint8_t> payload = source.saved();
  uint64_t cursor = 0;
  ASSERT_TRUE(target.gs.loadState(payload.data(), payload.size(), cursor));
  std::vector<uint8_t> pixels;
  uint32_t width = 1;
  uint32_t height = 1;
  EXPECT_FALSE(target.gs.copyPresentedFrame(pixels, width, height, nullptr, nullptr, nullptr));
  EXPECT_EQ(target.gs.captureDebugState().hasFrame, 0);
  EXPECT_FALSE(target.gs.isHistoryPaused());
  ASSERT_EQ(target.gs.copyHistory().size(), 1u);
}

TEST_F(GSStateRecordTest, AnyNonZeroBoolByteLoadsAsOne) {
  std::vector<uint8_t> payload = source.saved();
  ASSERT_EQ(payload[kAemOffset], 0);
  payload[kAemOffset] = 5;
  uint64_t cursor = 0;
  ASSERT_TRUE(target.gs.loadState(payload.data(), payload.size(), cursor));
  EXPECT_EQ(target.gs.registers().texa.aem, 1);
  EXPECT_EQ(target.saved()[kAemOffset], 1);
}

TEST_F(GSStateRecordTest, BadOrShortPayloadsAreRefusedAndChangeNothing) {
  makeBusy(source, 3);
  makeBusy(target, 40);
  const std::vector<uint8_t> good = source.saved();
  struct Case {
    const char* name;
    void (*corrupt)(std::vector<uint8_t>&);
  };
  // Each case damages its own copy of the good payload in one respect, so a refusal can be put
  // down to that check.
  const Case cases[] = {
      {"foreign magic", [](std::vector<uint8_t>& p) { p[1] = 'X'; }},
      {"version 2", [](std::vector<uint8_t>& p) { putU32(p, 4, 2); }},
      {"PRIM type 8", [](std::vector<uint8_t>& p) { p[kPrimTypeOffset] = 8; }},
      {"queued count 7", [](std::vector<uint8_t>& p) { putU32(p, kQueuedCountOffset, 7); }},
      {"negative queued count", [](std::vector<uint8_t>& p) { putU32(p, kQueuedCountOffset, 0xFFFFFFFF); }},
      {"backend record of a newer version", [](std::vector<uint8_t>& p) { putU32(p, kBackendRecordOffset + 4, 2); }},
      {"backend record shorter than its length",
       [](std::vector<uint8_t>& p) {
         // The extra byte keeps the longer length within the payload, so the outer bounds check
         // passes and the mismatch must be caught against the backend record itself. The next case
         // leaves the byte out and runs past the end instead.
         putU32(p, kBackendLengthOffset, getU32(p, kBackendLengthOffset) + 1);
         p.push_back(0);
       }},
      {"backend length past the end",
       [](std::vector<uint8_t>& p) { putU32(p, kBackendLengthOffset, getU32(p, kBackendLengthOffset) + 1); }},
  };

  const std::vector<uint8_t> before = target.saved();
  auto expectRefused = [&](const std::vector<uint8_t>& payload, uint64_t size, const std::string& name) {
    const uint64_t generation = currentGSStateGeneration();
    uint64_t cursor = 0;
    EXPECT_FALSE(target.gs.loadState(payload.data(), size, cursor)) << name;
    EXPECT_EQ(cursor, 0u) << name;
    EXPECT_EQ(currentGSStateGeneration(), generation) << name;
    // ASSERT_EQ returns from this lambda only, so the loops below go on with their next payload.
    ASSERT_EQ(target.saved(), before) << name;
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> payload = good;
    c.corrupt(payload);
    expectRefused(payload, payload.size(), c.name);
  }
  // Only the size shrinks; the buffer still holds the whole record. A loader that read beyond
  // `size` would find good data, succeed and fail the test.
  for (uint64_t size = 0; size < good.size(); ++size) {
    expectRefused(good, size, "cut at " + std::to_string(size));
  }
  uint64_t cursor = 0;
  EXPECT_FALSE(target.gs.loadState(nullptr, good.size(), cursor));
}

TEST_F(GSStateRecordTest, WithoutABackendRecordTheClutStaysAndTheCachesAreDropped) {
  makeBusy(source, 3);
  makeBusy(target, 40);
  const uint16_t targetClut = target.cpu().clut().entries[0];
  ASSERT_NE(targetClut, source.cpu().clut().entries[0]);
  // Empties the dirty pages first; otherwise pages marked by the setup could pass for ones marked
  // by the load.
  target.write(0x3F, 0);
  target.cpu().textureFlush();
  ASSERT_FALSE(target.cpu().dirtySets().rects.anyPage());

  std::vector<uint8_t> payload = source.saved();
  // Only the flag is cleared. The length and record stay in the payload, and the cursor must still
  // pass over them to the end.
  payload[kBackendPresentOffset] = 0;
  uint64_t cursor = 0;
  ASSERT_TRUE(target.gs.loadState(payload.data(), payload.size(), cursor));
  EXPECT_EQ(cursor, payload.size());
  EXPECT_EQ(target.cpu().clut().entries[0], targetClut);
  for (uint32_t page = 0; page < kGSPageCount; ++page) {
    ASSERT_TRUE(target.cpu().dirtySets().rects.page(page)) << page;
  }
  // The registers outside the backend record are still loaded: TA0 goes from 0x38 (0x10 + 40) to
  // 0x13 (0x10 + 3).
  EXPECT_EQ(target.gs.registers().texa.ta0, source.gs.registers().texa.ta0);
}

TEST_F(GSStateRecordTest, AReservedTypeQueueSavesAsItsSlotAndLoads) {
  source.write(0x00, 7);
  for (uint32_t i = 0; i < 8; ++i) {
    source.write(0x05, xyz2(i * 16, 0, 0));
  }
  const std::vector<uint8_t> payload = source.saved();
  uint64_t cursor = 0;
  ASSERT_TRUE(target.gs.loadState(payload.data(), payload.size(), cursor));
  // Both machines get the same ninth vertex after the load, so a queue position restored wrongly
  // would put it in different slots and the saves would differ.
  source.write(0x05, xyz2(99 * 16, 0, 0));
  target.write(0x05, xyz2(99 * 16, 0, 0));
  EXPECT_EQ(target.gs.registers().queue[2].x, 99.0f) << "the ninth vertex goes to slot 2";
  EXPECT_EQ(target.saved(), source.saved());
}

TEST_F(GSStateRecordTest, TheFirstDrawAfterALoadUsesTheLoadedRegisters) {
  source.write(0x4C, 0x21);  // FRAME_1: FBP 0x21
  source.write(0x00, primWord(0));
  const std::vector<uint8_t> payload = source.saved();

  GS gs;
  auto recording = std::make_unique<RecordingBackend>();
  // Taken before the move, which leaves `recording` null.
  RecordingBackend* backend = recording.get();
  std::unique_ptr<GSRasterBackend> owned = std::move(recording);
  gs.setBackend(owned);
  // Draws a point before the load so that draw state from the old registers already exists. The
  // same vertex after the load must then carry FBP 0x21, which it would not if that earlier state
  // were used again.
  gs.writeRegisterLocked(0x00, primWord(0));
  gs.writeRegisterLocked(0x05, xyz2(16, 16, 0));
  ASSERT_EQ(backend->primitives.size(), 1u);
  uint64_t cursor = 0;
  ASSERT_TRUE(gs.loadState(payload.data(), payload.size(), cursor)) << "a foreign backend skips the record";
  gs.writeRegisterLocked(0x05, xyz2(16, 16, 0));
  ASSERT_EQ(backend->primitives.size(), 2u);
  EXPECT_EQ(backend->primitives[1].drawState.context.frame.fbp, 0x21u);
}

}  // namespace
