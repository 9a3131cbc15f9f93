#include <gtest/gtest.h>

#include <cstring>

#include "stubs/ps2_stubs.h"
#include "stub_fixture.h"

namespace {

constexpr uint32_t kIpuCmd = 0x10002000;
constexpr uint32_t kIpuCtrl = 0x10002010;
constexpr uint32_t kIpuInFifo = 0x10007010;

class IpuInitTest : public StubTest {
 protected:
  void putTables() {
    for (uint32_t i = 0; i < 7; ++i) {
      uint32_t quadword[4] = {0x100 * i + 1, 0x100 * i + 2, 0x100 * i + 3, 0x100 * i + 4};
      putBytes(0x1721E0 + 16 * i, quadword, sizeof(quadword));
    }
  }
  uint32_t reg(uint32_t address) const { return runtime->memory.readRegisterRaw(address); }
};

// Without the game's own set-up routine the reset and table load run at once;
// the VQ table's second quadword is the last one the FIFO receives.
TEST_F(IpuInitTest, ResetsTheUnitAndLoadsTheTablesEveryCall) {
  putTables();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ctx.r[2].s64[0] = 77;
    call(ps2_stubs::sceIpuInit);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(reg(kIpuCmd), 0u);
    EXPECT_TRUE(runtime->memory.wasRegisterWritten(kIpuCtrl));
    EXPECT_EQ(reg(kIpuInFifo), 0x601u);
    EXPECT_EQ(reg(kIpuInFifo + 12), 0x604u);
  }
}

TEST_F(IpuInitTest, WithoutARuntimeNothingChanges) {
  ctx.r[2].s64[0] = 77;
  ps2_stubs::sceIpuInit(rdram, &ctx, nullptr);
  EXPECT_EQ(v0(), 77);
  EXPECT_FALSE(runtime->memory.wasRegisterWritten(kIpuCtrl));
}

}  // namespace
