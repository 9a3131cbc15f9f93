/*
 * Drives the sound library's remote call with guest registers and checks both the answer in v0 and
 * the state kept behind it. That state is shared by the whole process, so the fixture resets it
 * before each test. Most tests pass no runtime and use a plain 32 MB buffer as guest RAM; the
 * first one uses a real runtime, to see which commands go to the IOP's sound server and which are
 * modelled on the EE side.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "iop/calls/libsd_state.h"
#include "iop/calls/sif_stubs.h"
#include "iop/iop_system.h"
#include "tests/runtime/runtime_test_support.h"

namespace {

constexpr uint32_t kVoiceTransfer = 0x80D0;
constexpr uint32_t kBlockTransfer = 0x80E0;
constexpr uint32_t kVoiceStatus = 0x80F0;
constexpr uint32_t kBlockStatus = 0x8100;
constexpr uint32_t kLooping = 0x10;
constexpr uint32_t kStop = 2;
constexpr uint32_t kSecondHalf = 0x1000000;

// sceSdRemote as the guest calls it: the command in a1, arguments 1 and 2 in
// a2 and a3, arguments 3 to 5 in t0-t2.
class SdRemoteTest : public ::testing::Test {
 protected:
  SdRemoteTest() {
    ps2_stubs::resetLibSdState();
    ctx.reset();
  }

  // Fills r4 to r10 in order, with a0 left at 0. The parameters a3 to a5 are the command's
  // arguments, not the registers of those names: a3 lands in r8, which is t0. The answer is the
  // signed 64-bit v0, so -1 must arrive sign-extended.
  int64_t remote(PS2Runtime* runtime, uint32_t command, uint32_t channel, uint32_t mode = 0, uint32_t a3 = 0,
                 uint32_t a4 = 0, uint32_t a5 = 0) {
    const uint32_t values[] = {0, command, channel, mode, a3, a4, a5};
    for (uint32_t i = 0; i < std::size(values); ++i) ctx.r[4 + i].u64[0] = values[i];
    ps2_stubs::sceSdRemote(rdram(runtime), &ctx, runtime);
    return ctx.r[2].s64[0];
  }
  int64_t local(uint32_t command, uint32_t channel, uint32_t mode = 0, uint32_t a3 = 0, uint32_t a4 = 0,
                uint32_t a5 = 0) {
    return remote(nullptr, command, channel, mode, a3, a4, a5);
  }
  uint8_t* rdram(PS2Runtime* runtime) { return runtime != nullptr ? runtime->memory.rdram() : ram.data(); }
  // Returns a copy made under the lock, so the expectations read a snapshot after the lock is
  // released.
  static LibSdState state() {
    std::lock_guard<std::mutex> lock(libSdStateMutex());
    return libSdState();
  }

  std::vector<uint8_t> ram = std::vector<uint8_t>(0x2000000, 0);
  R5900Context ctx;
};

TEST_F(SdRemoteTest, CommandsGoToTheSoundServerWhenTheIopServesIt) {
  auto runtime = makeRuntimeWithMemory();
  ASSERT_NE(runtime, nullptr);
  EXPECT_EQ(remote(runtime.get(), kVoiceTransfer, 0, 0, 0x1000, 0x2000, 0x300), 0x300) << "answered here first";
  // The call above was modelled here and changed the state; without this reset the later check
  // that initialised is 0 would prove nothing.
  ps2_stubs::resetLibSdState();
  zuno::iop::IopModuleLoadResult result;
  runtime->loadIopModule(result, "rom0:LIBSD", nullptr, 0);
  ASSERT_TRUE(runtime->hasIopRpcServer(0x80000701));
  // Notes where the heap places a 64-byte block. Getting the same address after the forwarded
  // calls shows that they left nothing allocated.
  const uint32_t before = runtime->guestMalloc(64, 64);
  runtime->guestFree(before);

  EXPECT_EQ(remote(runtime.get(), 0x8010, 0), 0);
  EXPECT_EQ(remote(runtime.get(), kVoiceTransfer, 0, 0, 0x1000, 0x2000, 0x300), 0)
      << "the server leaves the receive block as it was: zero";
  EXPECT_EQ(state().initialised, 0) << "nothing was modelled here";
  EXPECT_EQ(runtime->guestMalloc(64, 64), before) << "both blocks were given back";

  EXPECT_EQ(remote(runtime.get(), kBlockTransfer, 0, kLooping, 0x1000, 0x4000), 0);
  EXPECT_EQ(remote(runtime.get(), kBlockStatus, 0), 0x1400) << "block transfers are modelled all the same";
  EXPECT_EQ(state().initialised, 1);
}

TEST_F(SdRemoteTest, ALoopingBlockTransferShowsWhichHalfPlays) {
  EXPECT_EQ(local(kBlockTransfer, 0, kLooping, 0x1000, 0x4000, 0), 0);
  // Each query moves on by 0x400, so the first gives 0x1400 and the seventh 0x2C00. The eighth
  // reaches 0x2000, half of the 0x4000 buffer, and sets bit 24.
  for (uint32_t query = 1; query < 8; ++query) EXPECT_EQ(local(kBlockStatus, 0), 0x1000 + query * 0x400) << query;
  EXPECT_EQ(local(kBlockStatus, 0), 0x3000 | kSecondHalf) << "eighth query: the second half";
  EXPECT_EQ(state().blockTransfers[0].position, 0x2000u);
  EXPECT_EQ(state().blockTransfers[0].queries, 8u);
  EXPECT_EQ(local(kBlockStatus, 1), 0) << "channel 1 has no transfer";

  // The stop passes address and size 0, which a start would be refused for with -1.
  EXPECT_EQ(local(kBlockTransfer, 0, kStop), 0x3000 | kSecondHalf) << "a stop answers the last status";
  EXPECT_EQ(state().blockTransfers[0].address, 0u);
  EXPECT_EQ(local(kBlockStatus, 0), 0) << "and clears the record";

  // The start is an address within the buffer: 0x5800 - 0x1000 is 0x4800, past the size of 0x4000,
  // so the position is 0. Below, 0x2800 - 0x1000 gives 0x1800.
  EXPECT_EQ(local(kBlockTransfer, 1, 0, 0x1000, 0x4000, 0x5800), 0);
  EXPECT_EQ(state().blockTransfers[1].position, 0u) << "a start beyond the buffer starts at its beginning";
  EXPECT_EQ(local(kBlockTransfer, 1, 0, 0x1000, 0x4000, 0x2800), 0);
  EXPECT_EQ(state().blockTransfers[1].position, 0x1800u);
  EXPECT_EQ(local(kBlockTransfer, 0, 0, 0, 0x4000), -1);
  EXPECT_EQ(local(kBlockTransfer, 0, 0, 0x1000, 0), -1);
}

TEST_F(SdRemoteTest, VoiceTransfersAnswerTheirSizeUnlessTheyDoNotWait) {
  EXPECT_EQ(local(kVoiceStatus, 0), 1) << "done at start";
  EXPECT_EQ(local(kVoiceTransfer, 0, 8, 0x1000, 0x2000, 0x300), 0);
  EXPECT_EQ(local(kVoiceTransfer, 1, 0, 0x1000, 0x2000, 0x300), 0x300);
  EXPECT_EQ(local(kVoiceStatus, 1), 1);
  EXPECT_EQ(state().voiceTransfers[1].words[2], 0x300u);
  EXPECT_EQ(local(0x1234, 0), 0);

  // The size's stack word lies at sp + 0x18, here 0x1FFFFFE, so its last two bytes wrap round to
  // addresses 0 and 1.
  ctx.r[29].u64[0] = 0x1FFFFE6;
  const uint8_t stackWords[] = {0x00, 0x05, 0x00, 0x00};  // 0x500, crossing the end of RAM
  ram[0x1FFFFFE] = stackWords[0];
  ram[0x1FFFFFF] = stackWords[1];
  ram[0] = stackWords[2];
  ram[1] = stackWords[3];
  EXPECT_EQ(local(kVoiceTransfer, 0, 0, 0x1000, 0x2000, 0), 0x500) << "a zero register takes its stack word";
}

TEST_F(SdRemoteTest, TheInitResetsTheStateAndTheSectionRefusesABadDoneFlag) {
  // Leaves a transfer active, so that the init has something to clear.
  local(kBlockTransfer, 0, kLooping, 0x1000, 0x4000, 0);
  ctx.reset();
  ps2_stubs::sceSdRemoteInit(ram.data(), &ctx, nullptr);
  EXPECT_EQ(ctx.r[2].s64[0], 0);
  EXPECT_EQ(state().initialised, 1);
  EXPECT_EQ(state().blockTransfers[0].active, 0);

  std::vector<uint8_t> section;
  ps2_stubs::saveLibSdState(section);
  section[19] = 2;  // voice transfer 0's done byte
  size_t offset = 0;
  EXPECT_FALSE(ps2_stubs::loadLibSdState(section.data(), section.size(), offset));
  EXPECT_THROW(ps2_stubs::sceSdCallBack(ram.data(), &ctx, nullptr), std::runtime_error);
}

}  // namespace
