/*
 * Drives the sceDma stubs through guest registers and RAM and checks the DMA controller's
 * registers, the returned codes and the state that outlives a call. That state is the environment
 * last put and, for each channel, how many polls still answer busy after a send. Both belong to
 * the process and not to a runtime, so SetUp clears them before each test. The helpers place
 * arguments, call one stub and return v0. The last tests save this state as a byte record and
 * restore it from one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stubs/ps2_stubs.h"
#include "stub_fixture.h"

namespace {

constexpr uint32_t kVif1 = 0x10009000;
constexpr uint32_t kFromIpu = 0x1000B000;
constexpr uint32_t kToSpr = 0x1000D400;
constexpr uint32_t kDCtrl = 0x1000E000;
constexpr uint32_t kEnvRecord = 0x4000;
constexpr uint32_t kChainTag = 0x5000;

// The guest's 20-byte environment record. Its first three bytes are channel numbers, which the
// stub turns into field codes of the control register. rbor comes before rbsr, although its
// register at 0x1000E050 lies after the other's at 0x1000E040.
struct EnvRecord {
  uint8_t stallSource;
  uint8_t stallDrain;
  uint8_t mfifoDrain;
  uint8_t releaseCycle;
  uint32_t pcr;
  uint32_t sqwc;
  uint32_t rbor;
  uint32_t rbsr;
};
static_assert(sizeof(EnvRecord) == 20);

class DmaLibraryTest : public StubTest {
 protected:
  void SetUp() override {
    StubTest::SetUp();
    // The environment and the pending polls are process-wide: start each case clean.
    call(ps2_stubs::sceDmaReset);
    // Mode 0 drops the busy polls a channel still owes; channels are numbered 0 to 9.
    for (uint32_t channel = 0; channel < 10; ++channel) sync(channel, 0);
  }

  int64_t putEnv(const EnvRecord& env) {
    putBytes(kEnvRecord, &env, sizeof(env));
    setArg(0, kEnvRecord);
    call(ps2_stubs::sceDmaPutEnv);
    return v0();
  }
  // Reads into a second record 0x100 bytes on, so the result cannot be mistaken for putEnv's
  // input. v0 is left as the stub set it.
  EnvRecord getEnv() {
    setArg(0, kEnvRecord + 0x100);
    call(ps2_stubs::sceDmaGetEnv);
    EnvRecord env{};
    std::memcpy(&env, rdram + kEnvRecord + 0x100, sizeof(env));
    return env;
  }
  int64_t sync(uint32_t channel, uint32_t mode) {
    setArg(0, channel);
    setArg(1, mode);
    call(ps2_stubs::sceDmaSync);
    return v0();
  }
  int64_t sendN(uint32_t channel, uint32_t address, uint32_t size) {
    setArg(0, channel);
    setArg(1, address);
    setArg(2, size);
    call(ps2_stubs::sceDmaSendN);
    return v0();
  }
  // A chain of one END tag without data.
  int64_t sendChain(uint32_t channel) {
    // Bits 28 to 30 of the first word hold the tag id, 7 for END, and its low 16 bits the quadword
    // count, here 0.
    const uint32_t tag[4] = {0x70000000, 0, 0, 0};
    putBytes(kChainTag, tag, sizeof(tag));
    setArg(0, channel);
    setArg(1, kChainTag);
    call(ps2_stubs::sceDmaSend);
    return v0();
  }
  uint32_t reg(uint32_t address) const { return runtime->memory.readRegisterRaw(address); }
};

TEST_F(DmaLibraryTest, ChannelsAreNamedByBaseNumberRegisterOrRecord) {
  const uint32_t recordFirst[2] = {0x1000A000, 0};
  const uint32_t recordSecond[2] = {0x12345678, 0x1000D400};
  putBytes(0x6000, recordFirst, sizeof(recordFirst));
  putBytes(0x6100, recordSecond, sizeof(recordSecond));
  // Number 1 gives its base, 0x1000A010 its channel's base, and 10 is one past the last number.
  // The records at 0x6000 and 0x6100 show that a base may stand in the first or the second word;
  // 0x6200 holds neither.
  const std::pair<uint32_t, int64_t> cases[] = {
      {1, 0x10009000},      {0x1000A000, 0x1000A000}, {0x1000A010, 0x1000A000}, {10, 0},
      {0x6000, 0x1000A000}, {0x6100, 0x1000D400},     {0x6200, 0},
  };
  for (const auto& [argument, expected] : cases) {
    setArg(0, argument);
    call(ps2_stubs::sceDmaGetChan);
    EXPECT_EQ(v0(), expected) << std::hex << argument;
  }
}

TEST_F(DmaLibraryTest, PutEnvProgramsStallControlAndReleaseCycle) {
  runtime->memory.writeHardwareRegister(kDCtrl, 0x603);  // enabled, RELE set, old RCYC 6
  EXPECT_EQ(putEnv({8, 2, 1, 0, 0x11, 0x22, 0x33, 0x44}), 0);
  // Source channel 8 becomes code 2 in bits 4-5, drain channel 2 code 2 in bits 6-7 and MFIFO
  // drain channel 1 code 2 in bits 2-3. Release cycle 0 clears bit 1 and leaves the 6 in bits
  // 8-10.
  EXPECT_EQ(reg(kDCtrl), 0x601u | 2u << 2 | 2u << 4 | 2u << 6) << "RELE clear, RCYC kept";
  EXPECT_EQ(reg(0x1000E020), 0x11u);
  EXPECT_EQ(reg(0x1000E030), 0x22u);
  EXPECT_EQ(reg(0x1000E050), 0x33u);
  EXPECT_EQ(reg(0x1000E040), 0x44u);

  EXPECT_EQ(putEnv({1, 6, 2, 3, 0, 0, 0, 0}), 0);
  // A release cycle of 3 is stored as 2 in bits 8-10. Drain channel 6 and MFIFO drain channel 2
  // both become code 3.
  EXPECT_EQ(reg(kDCtrl), 0x201u | 3u << 2 | 3u << 6 | 2u) << "RELE set, RCYC 2, stall source 1 maps to 0";
  const EnvRecord stored = getEnv();
  EXPECT_EQ(stored.stallSource, 1);
  EXPECT_EQ(stored.releaseCycle, 3);
  EXPECT_EQ(v0(), kEnvRecord + 0x100);
}

TEST_F(DmaLibraryTest, PutEnvNamesTheFirstBadFieldAndChangesNothing) {
  ASSERT_EQ(putEnv({5, 1, 1, 1, 7, 0, 0, 0}), 0);
  const uint32_t control = reg(kDCtrl);
  struct Case {
    EnvRecord env;
    int64_t error;
  };
  // The error is the negated position of the field. The second row has a bad drain and a bad
  // release cycle, and the earlier field wins with -2. The 9s would show up in pcr if a refused
  // record were stored.
  const Case cases[] = {
      {{10, 0, 0, 0, 9, 9, 9, 9}, -1},
      {{0, 10, 0, 7, 9, 9, 9, 9}, -2},
      {{0, 0, 10, 0, 9, 9, 9, 9}, -3},
      {{0, 0, 0, 7, 9, 9, 9, 9}, -4},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(putEnv(row.env), row.error);
    EXPECT_EQ(reg(kDCtrl), control);
    EXPECT_EQ(getEnv().pcr, 7u);
  }
  // The record needs 20 bytes, so it would end 4 bytes past the scratchpad.
  setArg(0, 0x70003FF0);  // 16 bytes before the end of the scratchpad
  call(ps2_stubs::sceDmaPutEnv);
  EXPECT_EQ(v0(), -1);
}

TEST_F(DmaLibraryTest, ResetClearsTheControllerAndTheEnvironment) {
  ASSERT_EQ(putEnv({5, 1, 1, 2, 7, 8, 9, 10}), 0);
  call(ps2_stubs::sceDmaReset);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(reg(kDCtrl), 1u);
  EXPECT_EQ(reg(0x1000E020), 0u);
  const EnvRecord cleared = getEnv();
  const EnvRecord zero{};
  EXPECT_EQ(std::memcmp(&cleared, &zero, sizeof(cleared)), 0);
}

TEST_F(DmaLibraryTest, NormalSendTakesQuadwordsOrABytesCount) {
  // Up to 0xFFFF the size counts quadwords, above that bytes: 0x12345 rounds up to 0x1235
  // quadwords. 0xFFFFF would round up to 0x10000, which the 16-bit count cannot hold, so 0xFFFF is
  // expected.
  const std::pair<uint32_t, uint32_t> cases[] = {{0x40, 0x40}, {0xFFFF, 0xFFFF}, {0x12345, 0x1235}, {0xFFFFF, 0xFFFF}};
  for (const auto& [size, qwc] : cases) {
    EXPECT_EQ(sendN(3, 0xA0123450, size), 0);
    EXPECT_EQ(reg(kFromIpu + 0x20), qwc) << std::hex << size;
  }
  EXPECT_EQ(reg(kFromIpu + 0x10), 0x00123450u) << "kseg1 folded";
  EXPECT_EQ(reg(kFromIpu + 0x30), 0x00123450u);
  // Bits 0 and 7 must be set, bit 2 (chain mode) and bit 6 (tag transfer) clear.
  EXPECT_EQ(reg(kFromIpu) & 0xC5, 0x81u);

  // Only the bit-31 form of a scratchpad address stays one.
  sendN(3, 0xF0001000, 1);
  EXPECT_EQ(reg(kFromIpu + 0x10), 0x70001000u);
  sendN(3, 0x70001000, 1);
  EXPECT_EQ(reg(kFromIpu + 0x10), 0x10001000u);
}

TEST_F(DmaLibraryTest, SendOnAnUnknownChannelChangesNothing) {
  EXPECT_EQ(sendN(0x2468, 0x1000, 4), -1);
  EXPECT_EQ(sync(0x2468, 1), -1);
  PS2Runtime* none = nullptr;
  ps2_stubs::sceDmaSend(rdram, &ctx, none);
  EXPECT_EQ(v0(), -1);
}

TEST_F(DmaLibraryTest, AFinishedSendAnswersBusyToOnePoll) {
  ASSERT_EQ(sendChain(1), 0);
  EXPECT_EQ(reg(kVif1) & 0x100, 0u) << "the chain ran before the send returned";
  // The transfer is over, yet the first poll reports busy, so a guest that waits to see the busy
  // state gets it once.
  EXPECT_EQ(sync(1, 1), 1);
  EXPECT_EQ(sync(1, 1), 0);

  ASSERT_EQ(sendChain(kVif1), 0);
  // A blocking sync uses up the owed poll, so the next poll answers 0 at once. The channel is
  // named by its base here and by its number above.
  EXPECT_EQ(sync(kVif1, 0), 0);
  EXPECT_EQ(sync(kVif1, 1), 0);
}

TEST_F(DmaLibraryTest, StateRecordRoundTripsAndRefusesBadRecords) {
  ASSERT_EQ(putEnv({5, 1, 2, 4, 0x11, 0x22, 0x33, 0x44}), 0);
  ASSERT_EQ(sendN(3, 0x1000, 1), 0);
  ASSERT_EQ(sendChain(1), 0);
  std::vector<uint8_t> saved;
  ps2_stubs::saveDmaStubState(saved);
  // Four bytes of version, the 20-byte environment, a 4-byte count and one 8-byte pair for each of
  // channels 3 and 1.
  ASSERT_EQ(saved.size(), 28u + 2 * 8);

  call(ps2_stubs::sceDmaReset);
  sync(1, 0);
  size_t offset = 0;
  ASSERT_TRUE(ps2_stubs::restoreDmaStubState(saved.data(), saved.size(), offset));
  EXPECT_EQ(offset, saved.size());
  EXPECT_EQ(getEnv().rbsr, 0x44u);
  EXPECT_EQ(getEnv().releaseCycle, 4);
  EXPECT_EQ(sync(1, 1), 1);

  // A cut pair list, a bad version and too many entries fail and change nothing.
  call(ps2_stubs::sceDmaReset);
  std::vector<uint8_t> cut(saved.begin(), saved.end() - 4);
  std::vector<uint8_t> badVersion = saved;
  badVersion[0] = 2;
  std::vector<uint8_t> tooMany = saved;
  const uint32_t count = 257;
  std::memcpy(tooMany.data() + 24, &count, 4);
  for (const std::vector<uint8_t>* record : {&cut, &badVersion, &tooMany}) {
    size_t at = 0;
    EXPECT_FALSE(ps2_stubs::restoreDmaStubState(record->data(), record->size(), at));
    // A refused record must leave the offset where it was, so the caller still knows where the
    // record begins.
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(getEnv().pcr, 0u);
  }
  // An offset past the end must be refused before the remaining size is computed, as size - offset
  // would wrap to a huge number.
  size_t beyond = saved.size() + 1;
  EXPECT_FALSE(ps2_stubs::restoreDmaStubState(saved.data(), saved.size(), beyond));
}

TEST_F(DmaLibraryTest, RestoredCountsGiveThatManyBusyPolls) {
  std::vector<uint8_t> record(28, 0);
  record[0] = 1;
  // Each pair is a channel base and its count of busy polls. Channel 9 gets 3 of them; if the
  // later pair won it would get 9.
  const uint32_t entries[] = {kToSpr, 3, kToSpr, 9};  // a repeated channel: the first pair counts
  record[24] = 2;
  record.insert(record.end(), reinterpret_cast<const uint8_t*>(entries),
                reinterpret_cast<const uint8_t*>(entries) + sizeof(entries));
  size_t offset = 0;
  ASSERT_TRUE(ps2_stubs::restoreDmaStubState(record.data(), record.size(), offset));
  EXPECT_EQ(sync(9, 1), 1);
  EXPECT_EQ(sync(9, 1), 1);
  EXPECT_EQ(sync(9, 1), 1);
  EXPECT_EQ(sync(9, 1), 0);
}

}  // namespace
