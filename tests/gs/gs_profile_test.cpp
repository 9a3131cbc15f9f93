/*
 * Switches CPU profiling on through the environment, runs fills and uploads on the CPU backend,
 * and checks by how much the profiling counters rose.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "gs/gs_profile.h"
#include "tests/gs/gs_cpu_backend_fixture.h"

namespace {

// The flag is read once per process, so it is set before any test runs.
const bool kProfilingRequested = setenv("VORLANE_PROFILE", "1", 1) == 0;

// Reading also sets the counter back to zero, so a second take sees only what was added since.
uint64_t take(std::atomic<uint64_t>& counter) { return counter.exchange(0); }

class GSCpuProfile : public GSCpuBackendFixture {};

TEST_F(GSCpuProfile, FillsAndUploadsAreCounted) {
  ASSERT_TRUE(kProfilingRequested);
  ASSERT_TRUE(gsCpuProfilingEnabled());
  GSCpuProfileCounters& counters = gsCpuProfileCounters();

  GSContext context;
  context.frame.fbw = 1;
  context.frame.psm = gs_psm::CT16;
  context.frame.fbmsk = 0x1F;
  // The limits are inclusive, so each fill covers 10 * 5 = 50 pixels. Two fills reach the buffer
  // and make 100; the third has fbw 0 and counts only as a call.
  context.scissor = {0, 9, 0, 4};
  backend.fillFrame(context, 0);
  context.frame.psm = gs_psm::CT24;
  context.frame.fbmsk = 0;
  backend.fillFrame(context, 0);
  context.frame.fbw = 0;
  backend.fillFrame(context, 0);
  EXPECT_EQ(take(counters.fillCalls), 3u);
  EXPECT_EQ(take(counters.fillPixels), 100u) << "only fills that reach the buffer count pixels";
  EXPECT_EQ(take(counters.fill16Calls), 1u);
  EXPECT_EQ(take(counters.fill32Calls), 1u);
  EXPECT_EQ(take(counters.fillMaskedCalls), 1u);

  const std::vector<uint8_t> data(64, 0);
  upload(uploadRegs(gs_psm::T4HL, 0, 1, 0, 0, 8, 8), data);
  upload(uploadRegs(gs_psm::Z24, 0, 1, 0, 0, 8, 8), data);
  EXPECT_EQ(take(counters.uploadCalls), 2u);
  // Each upload passes 64 bytes, hence 128, whatever its format.
  EXPECT_EQ(take(counters.uploadBytes), 128u);
  EXPECT_EQ(take(counters.uploadsByClass[GSCpuProfileCounters::Upload4]), 1u);
  EXPECT_EQ(take(counters.uploadsByClass[GSCpuProfileCounters::Upload32]), 1u);
}

}  // namespace
