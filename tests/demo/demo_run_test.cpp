#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "runtime/dispatch_table.h"
#include "runtime/guest_c_string.h"
#include "stubs/guest_access.h"
#include "stubs/ps2_stubs.h"
#include "tests/kernel/kernel_test_support.h"
#include "tests/platform/scoped_environment.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

constexpr char kFinalLinePrefix[] = "demo: counted ";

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

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "rgba(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
}

class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Vertical blanks follow guest cycles instead of the host clock.
    environment.set("VORLANE_TURBO", "1");
    program = std::make_unique<GuestProgramHarness>(DEMO_ELF);
    ASSERT_TRUE(program->runtime().syncCoreSubsystems());
    replaceGuestFunction(program->symbolAddress("printf"), printfThenStopAtTheFinalLine);
  }

  std::string runToTheFinalLine() {
    R5900Context boot;
    boot.resetForBoot();
    boot.pc = program->symbolAddress("_start");
    boot.r[kSp].u64[0] = GuestProgramHarness::kStackTop;
    program->runtime().scheduler()->resetAndAttach(program->rdram(), &boot);
    testing::internal::CaptureStdout();
    runLoopWithWatchdog(program->runtime());
    return testing::internal::GetCapturedStdout();
  }

  ScopedEnvironment environment{"VORLANE_TURBO"};
  std::unique_ptr<GuestProgramHarness> program;
};

TEST_F(DemoRun, PrintsItsProgressCountsVerticalBlanksAndShowsThePicture) {
  const std::string output = runToTheFinalLine();
  EXPECT_EQ(output,
            "Halvorsund demo: threads, semaphores, vertical blanks and a GS picture\n"
            "demo: painter and counter threads started\n"
            "demo: picture 640x448 sent in 14 bands\n"
            "demo: display on, 640x448 PSMCT32\n"
            "demo: 20 vertical blanks\n"
            "demo: 40 vertical blanks\n"
            "demo: counted 60 vertical blanks, running until stopped\n");
  EXPECT_EQ(program->readWord(program->symbolAddress("vblanks_seen")), 60u);

  GS& gs = program->runtime().gs;
  gs.updatePresentation();
  std::vector<uint8_t> frame;
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_TRUE(gs.copyPresentedFrame(frame, width, height, nullptr, nullptr, nullptr));
  ASSERT_EQ(width, 640u);
  ASSERT_EQ(height, 448u);
  const auto pixel = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &frame[(size_t{y} * width + x) * 4];
    return Rgba{p[0], p[1], p[2], p[3]};
  };
  const struct {
    uint32_t x, y;
    Rgba colour;
  } samples[] = {
      {0, 0, {255, 255, 255, 255}},     {40, 100, {255, 255, 255, 255}}, {120, 100, {255, 255, 0, 255}},
      {200, 100, {0, 255, 255, 255}},   {280, 100, {0, 255, 0, 255}},    {360, 100, {255, 0, 255, 255}},
      {440, 100, {255, 0, 0, 255}},     {520, 319, {0, 0, 255, 255}},    {639, 0, {0, 0, 0, 255}},
      {0, 320, {0, 0, 0, 255}},         {320, 400, {127, 127, 127, 255}}, {639, 447, {255, 255, 255, 255}},
  };
  for (const auto& sample : samples) {
    EXPECT_EQ(pixel(sample.x, sample.y), sample.colour) << sample.x << ", " << sample.y;
  }
}

}  // namespace
