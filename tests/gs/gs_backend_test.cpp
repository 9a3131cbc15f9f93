/*
 * Checks what the GS front end asks of its raster backend when it is initialised, reset or given
 * another backend. A recording backend logs its calls by name, so the tests compare whole call
 * sequences as well as the resulting memory and registers. On a switch, the old backend's memory
 * is copied into the caller's buffer before the new backend starts from that buffer.
 */
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "tests/gs/gs_test_fixture.h"

namespace {

class BackendLifecycle : public GSFixture {};

TEST_F(BackendLifecycle, InitializeAttachesMemoryThenResets) {
  std::vector<uint8_t> vram(256);
  GSPrivilegedRegs privileged{};
  // Writing a non-zero FBP first makes the later zero proof of a reset, not of a register that was
  // never set.
  write(0x4C, 0x55);
  gs.initialize(vram.data(), 256, &privileged);
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"attachVram", "flush", "synchronize", "reset"}));
  EXPECT_EQ(backend->syncReasons, (std::vector<GSSyncReason>{GSSyncReason::ResetOrSwitch}));
  EXPECT_EQ(backend->attachedMemory, vram.data());
  EXPECT_EQ(backend->attachedSize, 256u);
  EXPECT_EQ(regs().contexts[0].frame.fbp, 0u);
}

TEST_F(BackendLifecycle, SwitchingKeepsTheRegistersAndCarriesLocalMemoryOver) {
  std::vector<uint8_t> vram(8, 0xEE);
  gs.initialize(vram.data(), 8, nullptr);
  write(0x4C, 0x21);
  write(0x00, primWord(3));
  // Coordinates carry four fraction bits, so 16 becomes x = 1.0. Primitive type 3 is a triangle,
  // so this single vertex stays queued and nothing is drawn yet.
  write(0x05, xyz2(16, 0, 0));
  backend->vram = {1, 2, 3};  // shorter than local memory
  backend->clear();

  auto next = std::make_unique<RecordingBackend>();
  RecordingBackend* nextBackend = next.get();
  // setBackend empties the pointer it is given, so it needs a modifiable pointer of the base type.
  // The raw pointer above keeps the new backend reachable afterwards.
  std::unique_ptr<GSRasterBackend> owned = std::move(next);
  gs.setBackend(owned);
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(gs.backend(), nextBackend);
  // The snapshot holds three bytes, so it replaces the first three and the other five keep 0xEE.
  EXPECT_EQ(vram, (std::vector<uint8_t>{1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(nextBackend->calls, (std::vector<std::string>{"attachVram"}));
  EXPECT_EQ(nextBackend->attachedMemory, vram.data());

  write(0x05, xyz2(32, 0, 0));
  write(0x05, xyz2(48, 0, 0));
  ASSERT_EQ(nextBackend->primitives.size(), 1u) << "the queued vertex survived the switch";
  EXPECT_EQ(nextBackend->primitives[0].vertices[0].x, 1.0f);
  EXPECT_EQ(nextBackend->primitives[0].drawState.context.frame.fbp, 0x21u);
}

// Records the old backend's calls where the test can still read them after
// the GS has deleted it.
class WitnessBackend : public RecordingBackend {
 public:
  // The log must outlive this object, because the destructor writes through the reference.
  explicit WitnessBackend(std::vector<std::string>& log) : log_(log) {}
  ~WitnessBackend() override {
    log_ = calls;
    log_.push_back("destroyed");
  }

 private:
  std::vector<std::string>& log_;
};

TEST_F(BackendLifecycle, TheOldBackendFinishesItsWorkBeforeItIsDeleted) {
  std::vector<uint8_t> vram(4);
  std::vector<std::string> log;
  std::unique_ptr<GSRasterBackend> witness = std::make_unique<WitnessBackend>(log);
  gs.setBackend(witness);
  gs.initialize(vram.data(), 4, nullptr);
  auto* current = static_cast<WitnessBackend*>(gs.backend());
  current->clear();
  current->vram = {9, 9, 9, 9};
  std::unique_ptr<GSRasterBackend> replacement = std::make_unique<RecordingBackend>();
  gs.setBackend(replacement);
  // The snapshot has to come after the flush and synchronise, and before the deletion, or the four
  // 9s would not reach the caller's buffer.
  EXPECT_EQ(log, (std::vector<std::string>{"flush", "synchronize", "snapshotVram", "destroyed"}));
  EXPECT_EQ(vram, (std::vector<uint8_t>{9, 9, 9, 9}));
}

TEST_F(BackendLifecycle, AnEmptyPointerInstallsACpuRendererStartingFromTheOldMemory) {
  // Full size is required here: the CPU renderer throws on a buffer under 4 MiB.
  std::vector<uint8_t> vram(kGSLocalMemoryBytes);
  gs.initialize(vram.data(), kGSLocalMemoryBytes, nullptr);
  backend->vram.assign(kGSLocalMemoryBytes, 0x5A);
  std::unique_ptr<GSRasterBackend> none;
  gs.setBackend(none);
  auto* cpu = dynamic_cast<GSCpuBackend*>(gs.backend());
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->localMemory(), vram.data());
  EXPECT_EQ(vram, std::vector<uint8_t>(kGSLocalMemoryBytes, 0x5A));
}

TEST_F(BackendLifecycle, ResetFlushesSynchronisesAndResetsTheBackend) {
  gs.reset();
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"flush", "synchronize", "reset"}));
  EXPECT_EQ(backend->syncReasons, (std::vector<GSSyncReason>{GSSyncReason::ResetOrSwitch}));
}

TEST_F(BackendLifecycle, FillContextFrameUsesContextOneForAnyNonZeroIndex) {
  write(0x4C, 3);
  write(0x4D, 4);
  EXPECT_TRUE(gs.fillContextFrame(0, 0x11));
  // Index 7 picks the second context, whose FBP is 4, instead of reading past the two contexts.
  EXPECT_TRUE(gs.fillContextFrame(7, 0x22));
  EXPECT_EQ(backend->fillFrameFbps, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(backend->fillColours, (std::vector<uint32_t>{0x11, 0x22}));
}

}  // namespace
