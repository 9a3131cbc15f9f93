#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/host_paths.h"
#include "stubs/pad_stubs.h"
#include "input/pad_ports.h"
#include "kernel/ee_scheduler.h"
#include "runtime/dispatch_table.h"
#include "runtime/guest_access.h"
#include "runtime/guest_c_string.h"
#include "runtime/save_state_request.h"
#include "stubs/ps2_stubs.h"
#include "tests/demo/demo_pictures.h"
#include "tests/kernel/kernel_test_support.h"
#include "tests/platform/scoped_environment.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

constexpr char kFinalLinePrefix[] = "demo: %d frames shown";
constexpr uint32_t kD1Chcr = 0x10009000;
constexpr uint32_t kD1Qwc = 0x10009020;
constexpr uint32_t kD1Tadr = 0x10009030;
constexpr uint32_t kChainFromMemoryWithTags = 0x145;
constexpr uint32_t kTagCnt = 1;
constexpr uint32_t kTagRef = 3;
constexpr uint32_t kTagEnd = 7;
constexpr uint64_t kGsTest = 0x47;
constexpr uint64_t kDepthTestBits = 3ull << 17;
constexpr uint64_t kDepthAlways = 1ull << 17;

// The bound printf, which also ends the run once the demo printed its final
// line, so the loop stops on the game thread at a known point.
void printfThenStopAtTheFinalLine(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = ctx->r[kRa].u32[0];
  const std::string format = readGuestCString(rdram, runtime, ctx->r[kA0].u32[0], 256);
  ps2_stubs::printf(rdram, ctx, runtime);
  if (format.rfind(kFinalLinePrefix, 0) == 0) {
    runtime->requestStop();
  }
}

void replaceGuestFunction(uint32_t address, GuestFunction function) {
  MainDispatchTable& table = mainDispatchTable();
  ASSERT_GE(address, table.start);
  ASSERT_LT(address, table.end);
  table.slots[(address - table.start) / 4] = function;
  bumpDispatchGeneration();
}

// The marks of the run that saves a state part way and loads it, in
// vertical blanks of the machine's count: the load takes the count back to
// the save, so the run passes the kept mark twice.
constexpr uint64_t kSaveAt = 100;
constexpr uint64_t kKeepAt = 160;
constexpr uint64_t kTurnFrom = 170;
constexpr uint64_t kLoadAt = 200;

struct Timeline {
  std::filesystem::path state;
  bool saved = false;
  bool loaded = false;
  std::vector<std::vector<uint8_t>> kept;  // the frame at the kept mark, before the load and after it
};

Timeline* activeTimeline = nullptr;

// Once a frame, on the game thread: saves and loads at their marks, holds
// the pad right from the turn to the load, and keeps the shown frame the
// first time the count reaches the kept mark on either side of the load.
void padReadThenFollowTheTimeline(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ps2_stubs::scePadRead(rdram, ctx, runtime);
  Timeline& timeline = *activeTimeline;
  const uint64_t vsync = runtime->scheduler()->vsyncCount();
  if (!timeline.saved && vsync >= kSaveAt) {
    timeline.saved = true;
    runtime->requestSaveState(kSaveStateRequestSave, timeline.state);
  }
  if (!timeline.loaded && vsync >= kLoadAt) {
    timeline.loaded = true;
    runtime->requestSaveState(kSaveStateRequestLoad, timeline.state);
  }
  const bool turning = !timeline.loaded && vsync >= kTurnFrom;
  setPadOverride(turning ? static_cast<uint16_t>(~(1u << kPadRight)) : kPadNoButtons, 128, 128, 128, 128);
  const size_t keeping = timeline.loaded ? 2 : 1;
  if (vsync >= kKeepAt && vsync < kLoadAt && timeline.kept.size() < keeping) {
    GS& gs = runtime->gs;
    gs.updatePresentation();
    uint32_t width = 0;
    uint32_t height = 0;
    gs.copyPresentedFrame(timeline.kept.emplace_back(), width, height, nullptr, nullptr, nullptr);
    if (timeline.loaded) runtime->requestStop();
  }
}

// A DMA tag of the frame chain in guest memory.
struct ChainTag {
  uint32_t address;
  uint32_t id;
  uint32_t quadwords;
  uint32_t dataAddress;
};

class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Vertical blanks follow guest cycles instead of the host clock.
    environment.set("VORLANE_TURBO", "1");
    // The demo's IOP module lies beside its ELF, where host0: leads.
    runtimeIoPaths().hostRoot = std::filesystem::path(DEMO_ELF).parent_path();
    // Card 2 lies beside card 1, so both go inside the test's folder.
    runtimeIoPaths().mcRoot = cards / "mc0";
    program = std::make_unique<GuestProgramHarness>(DEMO_ELF);
    ASSERT_TRUE(program->runtime().syncCoreSubsystems());
    replaceGuestFunction(program->symbolAddress("printf"), printfThenStopAtTheFinalLine);
  }

  // Runs the demo from its entry until the loop stops.
  void runFromTheEntry() {
    R5900Context boot;
    boot.resetForBoot();
    boot.pc = program->symbolAddress("_start");
    boot.r[kSp].u64[0] = GuestProgramHarness::kStackTop;
    program->runtime().scheduler()->resetAndAttach(program->rdram(), &boot);
    runLoopWithWatchdog(program->runtime());
  }

  std::string runToTheFinalLine() {
    testing::internal::CaptureStdout();
    runFromTheEntry();
    return testing::internal::GetCapturedStdout();
  }

  Picture displayed() {
    GS& gs = program->runtime().gs;
    gs.updatePresentation();
    Picture picture;
    EXPECT_TRUE(gs.copyPresentedFrame(picture.pixels, picture.width, picture.height, nullptr, nullptr, nullptr));
    return picture;
  }

  uint64_t readDoubleword(uint32_t address) const {
    return program->readWord(address) | uint64_t{program->readWord(address + 4)} << 32;
  }

  void writeDoubleword(uint32_t address, uint64_t value) {
    program->writeWord(address, static_cast<uint32_t>(value));
    program->writeWord(address + 4, static_cast<uint32_t>(value >> 32));
  }

  // The frame chain as the DMA walks it, from its first tag to its END tag.
  std::vector<ChainTag> frameChain() const {
    std::vector<ChainTag> tags;
    uint32_t address = program->symbolAddress("frame_chain");
    for (;;) {
      const uint64_t low = readDoubleword(address);
      const ChainTag tag{address, static_cast<uint32_t>(low >> 28) & 7, static_cast<uint32_t>(low & 0xFFFF),
                         static_cast<uint32_t>(low >> 32)};
      tags.push_back(tag);
      if (tag.id == kTagEnd || tags.size() > 64) return tags;
      address += 16 + (tag.id == kTagCnt ? 16 * tag.quadwords : 0);
    }
  }

  // Draws the last frame again from the chain the demo left in memory.
  Picture redrawLastFrame() {
    PS2Memory& memory = program->runtime().memory;
    memory.write32(kD1Qwc, 0);
    memory.write32(kD1Tadr, program->symbolAddress("frame_chain"));
    memory.write32(kD1Chcr, kChainFromMemoryWithTags);
    return displayed();
  }

  ScopedEnvironment environment{"VORLANE_TURBO"};
  TemporaryFolder cards;
  std::unique_ptr<GuestProgramHarness> program;
};

TEST_F(DemoRun, PrintsItsProgressAndShowsTheTorusOverTheBars) {
  const std::string output = runToTheFinalLine();
  EXPECT_EQ(output,
            "Halvorsund demo: a torus that VU1 turns, lights and textures over the colour bars\n"
            "demo: painter thread started\n"
            "demo: bars 640x224 sent in 14 bands as the background texture\n"
            "demo: torus of 576 triangles in 24 strips, VU1 program of 40 pairs\n"
            "demo: no frame count on memory card 1 yet\n"
            "demo: IOP sound module bound over SIF, 5056 bytes of ADPCM sent to the SPU2\n"
            "demo: a 440 Hz tone, then a falling chirp, and half a second after it a 30 ms blip at 1000 Hz\n"
            "demo: pad 1 turns the torus left and right, up and down change its speed\n"
            "demo: display on, 640x448 PSMCT32, two frame buffers\n"
            "demo: frame count saved on memory card 1, again every 60 frames\n"
            "demo: 60 frames shown, running until stopped\n");
  EXPECT_EQ(program->readWord(program->symbolAddress("frames_shown")), 60u);
  EXPECT_GE(program->readWord(program->symbolAddress("vblanks_seen")), 60u);

  const Picture picture = displayed();
  ASSERT_EQ(picture.width, 640u);
  ASSERT_EQ(picture.height, 448u);
  // The torus stays in the middle: the edges show the bars and the ramp.
  const struct {
    uint32_t x, y;
  } samples[] = {{40, 2},   {120, 2}, {200, 2},  {280, 2},  {360, 2},   {440, 2},   {520, 2},
                 {600, 2},  {10, 200}, {630, 319}, {0, 447}, {320, 446}, {639, 320}, {10, 400}};
  for (const auto& sample : samples) {
    EXPECT_EQ(picture.at(sample.x, sample.y), barsAt(sample.x, sample.y)) << sample.x << ", " << sample.y;
  }
}

// The torus overlaps itself: drawn without the depth test its picture
// depends on the order of its strips, with the test it does not.
TEST_F(DemoRun, TheDepthTestResolvesWhereTheTorusOverlapsItself) {
  runToTheFinalLine();
  const std::vector<ChainTag> chain = frameChain();
  std::vector<uint32_t> batches;
  for (const ChainTag& tag : chain) {
    if (tag.id == kTagRef) batches.push_back(tag.dataAddress);
  }
  ASSERT_EQ(batches.size(), 24u);
  ASSERT_EQ(chain.front().id, kTagCnt);
  // The object's depth test is the last TEST write of the frame's set-up.
  uint32_t objectTest = 0;
  for (uint32_t at = chain.front().address + 16; at < chain[1].address; at += 16) {
    if (readDoubleword(at + 8) == kGsTest) objectTest = at;
  }
  ASSERT_NE(objectTest, 0u);
  const uint64_t depthTested = readDoubleword(objectTest);
  const std::vector<uint8_t> shown = displayed().pixels;

  const auto draw = [&](bool reversed, bool depthTest) {
    for (size_t n = 0; n < batches.size(); ++n) {
      const ChainTag& tag = chain[1 + n];
      const uint32_t batch = reversed ? batches[batches.size() - 1 - n] : batches[n];
      writeDoubleword(tag.address, (readDoubleword(tag.address) & 0xFFFFFFFFull) | uint64_t{batch} << 32);
    }
    writeDoubleword(objectTest, depthTest ? depthTested : (depthTested & ~kDepthTestBits) | kDepthAlways);
    return redrawLastFrame().pixels;
  };
  const std::vector<uint8_t> tested = draw(false, true);
  EXPECT_EQ(tested, shown);
  EXPECT_EQ(draw(true, true), tested);
  const std::vector<uint8_t> untested = draw(false, false);
  const std::vector<uint8_t> untestedReversed = draw(true, false);
  EXPECT_NE(untested, tested);
  EXPECT_NE(untestedReversed, untested);
}

// A run that saves at vertical blank 100, turns the torus with the pad from
// 170 and loads the state at 200 shows, at 160 of the restored count, the
// frame it showed at 160 before it turned: the load put back every part of
// the machine the picture depends on.
TEST_F(DemoRun, ALoadedStateReplaysTheFramesSinceTheSave) {
  Timeline timeline;
  timeline.state = cards / "part_way.ps2state";
  activeTimeline = &timeline;
  replaceGuestFunction(program->symbolAddress("printf"), ps2_stubs::printf);
  replaceGuestFunction(program->symbolAddress("scePadRead"), padReadThenFollowTheTimeline);
  EeScheduler& scheduler = *program->runtime().scheduler();
  scheduler.setGameThreadCallback([&] { program->runtime().handleSaveStateRequest(); });
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  runFromTheEntry();
  testing::internal::GetCapturedStdout();
  const std::string report = testing::internal::GetCapturedStderr();
  scheduler.setGameThreadCallback({});
  activeTimeline = nullptr;

  EXPECT_NE(report.find("[savestate] saved "), std::string::npos) << report;
  EXPECT_NE(report.find("[savestate] loaded "), std::string::npos) << report;
  ASSERT_EQ(timeline.kept.size(), 2u);
  ASSERT_FALSE(timeline.kept[0].empty());
  EXPECT_TRUE(timeline.kept[1] == timeline.kept[0]);
}

}  // namespace
