/*
 * Checks what accesses to the EE's memory-mapped registers do beyond storing a word: bits cleared
 * or toggled by writing ones, masked fields, fixed read values, and writes that start or release
 * work. The hardware read and write calls apply a register's rules, while the raw calls reach the
 * stored word, so tests use raw writes to plant a state and raw reads to see what was kept. Some
 * registers are backed by live structures instead, such as vif1Registers, gsPrivileged and timers,
 * and those are inspected directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/ps2_memory.h"

namespace {

constexpr uint32_t kIntcStat = 0x1000F000;
constexpr uint32_t kDmaStat = 0x1000E010;

class EeRegistersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(memory.initialize()); }
    PS2Memory memory;
};

TEST_F(EeRegistersTest, IntcStatusIsWriteOneToClearAndRaiseSetsCauses) {
    memory.writeRegisterRaw(kIntcStat, 0xC);
    // A written 1 clears its bit: 0xC with 0x4 leaves 0x8. Causes 9 and 31 then add 0x200 and
    // 0x80000000.
    memory.writeHardwareRegister(kIntcStat, 0x4);
    EXPECT_EQ(memory.readHardwareRegister(kIntcStat), 0x8u);
    memory.raiseInterrupt(9);
    memory.raiseInterrupt(31);
    EXPECT_EQ(memory.readHardwareRegister(kIntcStat), 0x80000208u);
    // Causes above 31 have no bit. Shifting a 32-bit value by 32 or more is undefined in C++, so
    // such a number must not reach the shift.
    memory.raiseInterrupt(32);
    memory.raiseInterrupt(0xFFFFFFFF);
    EXPECT_EQ(memory.readHardwareRegister(kIntcStat), 0x80000208u);
    memory.writeHardwareRegister(kIntcStat, 0);
    EXPECT_EQ(memory.readHardwareRegister(kIntcStat), 0x80000208u);
}

TEST_F(EeRegistersTest, DmaStatusClearsStatusTogglesMaskAndFlagsMaskedPending) {
    struct Case {
        uint32_t before;
        uint32_t value;
        uint32_t after;
    };
    // Ones clear status in bits 0 to 9 and toggle masks in bits 16 to 25; bit 31 is set when a
    // channel has both. In the second row status 1 stays, mask 1 toggled with 2 becomes 3, and
    // channel 0 has both, which gives 0x80030001.
    const Case cases[] = {
        {0x00010001, 0x00000001, 0x00010000},
        {0x00010001, 0x00020000, 0x80030001},
        {0x00000000, 0x03FF0000, 0x03FF0000},
        {0x03FF03FF, 0x03FF03FF, 0x00000000},
        {0x7C00FC00, 0x00000000, 0x7C00FC00},  // unused bits are kept
        {0x80010001, 0x00010000, 0x00000001},  // no shared bit: bit 31 drops
        {0x00000000, 0x80000000, 0x00000000},  // bit 31 is not written
    };
    for (const Case& c : cases) {
        memory.writeRegisterRaw(kDmaStat, c.before);
        memory.writeHardwareRegister(kDmaStat, c.value);
        EXPECT_EQ(memory.readHardwareRegister(kDmaStat), c.after) << std::hex << c.before << " <- " << c.value;
    }
}

TEST_F(EeRegistersTest, ChannelControlReadsClearTheStartBit) {
    for (uint32_t chcr : {0x10008000u, 0x1000A000u, 0x1000D400u}) {
        memory.writeRegisterRaw(chcr, 0x00000185);
        EXPECT_EQ(memory.readHardwareRegister(chcr), 0x85u) << std::hex << chcr;
        // The read changes the stored word as well, from 0x185 to 0x85, so reading this register
        // has a side effect.
        EXPECT_EQ(memory.readRegisterRaw(chcr), 0x85u) << std::hex << chcr;
    }
    memory.writeRegisterRaw(0x10008010, 0x185);  // MADR: a plain word
    EXPECT_EQ(memory.readHardwareRegister(0x10008010), 0x185u);
}

TEST_F(EeRegistersTest, DmaControlKeepsItsCycleBitsAndStartsNothing) {
    // Bit 8 of this value would be the start bit in a channel control word; here it belongs to
    // another field and must survive the read.
    memory.writeHardwareRegister(0x1000E000, 0x101);  // DMAE with an odd RCYC
    EXPECT_EQ(memory.dma.dmaStartCount, 0u);
    EXPECT_EQ(memory.readHardwareRegister(0x1000E000), 0x101u);
    EXPECT_EQ(memory.readRegisterRaw(0x1000E000), 0x101u);
}

TEST_F(EeRegistersTest, GifStatusComposesMaskAndModeBits) {
    // The low bits are composed on reading, so the stored 0xF does not show, while the count from
    // bit 24 up is kept. Mode 0x5 gives bits 0 and 2 and the PATH3 mask gives bit 1, together 7.
    memory.writeRegisterRaw(0x10003020, 0x1F00000F);
    memory.writeRegisterRaw(0x10003010, 0x5);
    memory.path3Masked = 1;
    EXPECT_EQ(memory.readHardwareRegister(0x10003020), 0x1F000007u);
    memory.path3Masked = 0;
    memory.writeRegisterRaw(0x10003010, 0);
    // Status bit 3 follows bit 3 of the control register, so 0xF there adds 8 and nothing else.
    memory.writeRegisterRaw(0x10003000, 0xF);
    EXPECT_EQ(memory.readHardwareRegister(0x10003020), 0x1F000008u);
}

TEST_F(EeRegistersTest, IpuControlResetClearsCommandAndBitstreamRegisters) {
    memory.writeHardwareRegister(0x10002000, 0x11);
    memory.writeHardwareRegister(0x10002020, 0x22);
    memory.writeHardwareRegister(0x10002030, 0x33);
    EXPECT_EQ(memory.readHardwareRegister(0x10002020), 0x22u);
    memory.writeHardwareRegister(0x10002010, 0x80000001);
    EXPECT_EQ(memory.readRegisterRaw(0x10002010), 1u);  // busy is never stored
    EXPECT_EQ(memory.readRegisterRaw(0x10002000), 0x11u);
    // Bit 30 is the reset. The write before it lacked that bit, so the command register still held
    // 0x11; this one clears the three registers and stays readable in the control word.
    memory.writeHardwareRegister(0x10002010, 0x40000000);
    EXPECT_EQ(memory.readHardwareRegister(0x10002010), 0x40000000u);
    for (uint32_t address : {0x10002000u, 0x10002020u, 0x10002030u}) {
        EXPECT_EQ(memory.readHardwareRegister(address), 0u) << std::hex << address;
    }
    memory.writeHardwareRegister(0x10002004, 0x55);
    EXPECT_EQ(memory.readHardwareRegister(0x10002004), 0u);
    EXPECT_EQ(memory.readRegisterRaw(0x10002004), 0x55u);
}

TEST_F(EeRegistersTest, FixedAndSilentRegistersAnswerTheirValues) {
    struct Case {
        uint32_t address;
        uint32_t read;
    };
    // The first six rows answer a constant whatever was written, and the last two give the word
    // back. The raw read shows that the write was stored in either case.
    const Case cases[] = {
        {0x1000F230, 0x00060000}, {0x1000F240, 0xF0000002}, {0x1000F200, 0},
        {0x1000F260, 0},          {0x10000200, 0},          {0x100002FC, 0},
        {0x1000F270, 0x12345678}, {0x1000F010, 0x12345678},
    };
    for (const Case& c : cases) {
        memory.writeHardwareRegister(c.address, 0x12345678);
        EXPECT_EQ(memory.readHardwareRegister(c.address), c.read) << std::hex << c.address;
        EXPECT_EQ(memory.readRegisterRaw(c.address), 0x12345678u) << std::hex << c.address;
    }
}

TEST_F(EeRegistersTest, Vif1RegisterWritesMaskIntoTheLiveBlock) {
    struct Case {
        uint32_t address;
        uint32_t value;
        uint32_t VifRegisters::* field;
        uint32_t expected;
    };
    // The live field keeps its own width: mode has 2 bits, so 0xFF becomes 3, and itops has 10, so
    // 0xFFFF becomes 0x3FF. The guest still reads back the full word it wrote.
    const Case cases[] = {
        {0x10003C40, 0xFFFFFFFF, &VifRegisters::cycle, 0xFFFF}, {0x10003C50, 0xFF, &VifRegisters::mode, 3},
        {0x10003C60, 0x1FF, &VifRegisters::num, 0xFF},           {0x10003C70, 0xFFFFFFFF, &VifRegisters::mask, 0xFFFFFFFF},
        {0x10003C80, 0xFFFFFFFF, &VifRegisters::code, 0xFFFFFFFF}, {0x10003C90, 0xFFFF, &VifRegisters::itops, 0x3FF},
        {0x10003CA0, 0xFFFF, &VifRegisters::base, 0x3FF},         {0x10003CB0, 0xFFFF, &VifRegisters::ofst, 0x3FF},
        {0x10003CC0, 0xFFFF, &VifRegisters::tops, 0x3FF},         {0x10003CD0, 0xFFFF, &VifRegisters::itop, 0x3FF},
        {0x10003CE0, 0xFFFF, &VifRegisters::top, 0x3FF},
    };
    for (const Case& c : cases) {
        memory.writeHardwareRegister(c.address, c.value);
        EXPECT_EQ(memory.vif1Registers.*c.field, c.expected) << std::hex << c.address;
        EXPECT_EQ(memory.readHardwareRegister(c.address), c.value) << std::hex << c.address;
    }
    EXPECT_EQ(memory.vifRegisterWriteCount, std::size(cases));

    memory.vif1Registers.stat = 0xFFFFFFFF;
    // The mark keeps 16 bits, and writing it clears stat bit 6. The stall cancel below clears stat
    // bits 8 to 13, which turns the low half from 0xFFBF into 0xC0BF.
    memory.writeHardwareRegister(0x10003C30, 0x12345);
    EXPECT_EQ(memory.vif1Registers.mark, 0x2345u);
    EXPECT_EQ(memory.vif1Registers.stat, 0xFFFFFFBFu);
    memory.writeHardwareRegister(0x10003C10, 0x8);  // stall cancel
    EXPECT_EQ(memory.vif1Registers.stat, 0xFFFFC0BFu);
    memory.writeHardwareRegister(0x10003C00, 0);  // STAT itself is stored only
    EXPECT_EQ(memory.vif1Registers.stat, 0xFFFFC0BFu);

    // These start out nonzero so that the reset through bit 0 can be seen clearing them along with
    // the VIF1 fields.
    memory.path3Masked = 1;
    memory.path2Remaining = 5;
    memory.path2DirectHL = 1;
    memory.writeHardwareRegister(0x10003C10, 0x1);
    EXPECT_EQ(memory.vif1Registers.stat, 0u);
    EXPECT_EQ(memory.vif1Registers.top, 0u);
    EXPECT_EQ(memory.path3Masked, 0);
    EXPECT_EQ(memory.path2Remaining, 0);
    EXPECT_EQ(memory.path2DirectHL, 0);

    memory.writeHardwareRegister(0x10003850, 0xFF);  // VIF0 window: stored only
    EXPECT_EQ(memory.vif0Registers.mode, 0u);
}

TEST_F(EeRegistersTest, GsPrivilegedWritesThroughTheRegisterPathAreCounted) {
    memory.gsPrivileged.csr = 0x3;
    // Writing 2 over 3 clears bit 1 and leaves 1. The hardware read answers from the live field,
    // while the raw word keeps the written 2.
    memory.writeHardwareRegister(0x12001000, 0x2);
    EXPECT_EQ(memory.gsPrivileged.csr, 0x1u);
    EXPECT_EQ(memory.readHardwareRegister(0x12001000), 0x1u);
    EXPECT_EQ(memory.readRegisterRaw(0x12001000), 0x2u);
    // Offset 0x74 is the upper half of a 64-bit register: the 9 lands from bit 32 up, and the low
    // half keeps the 0x1400 it had after initialize.
    memory.writeHardwareRegister(0x12000074, 0x9);
    EXPECT_EQ(memory.gsPrivileged.dispfb1, 0x0000000900001400ull);
    memory.writeHardwareRegister(0x12000F00, 0x9);  // unmapped: stored word only
    EXPECT_EQ(memory.readHardwareRegister(0x12000F00), 0u);
    EXPECT_EQ(memory.gsPrivilegedWriteCount, 3u);
}

TEST_F(EeRegistersTest, PendingDmacInterruptsAreTakenOnceInOrder) {
    EXPECT_TRUE(memory.takePendingInterrupts().empty());
    memory.queueDmacInterrupt(2);
    memory.queueDmacInterrupt(9);
    // A repeated channel is not merged, so two completions give two interrupts.
    memory.queueDmacInterrupt(2);
    EXPECT_EQ(memory.takePendingInterrupts(), (std::vector<uint32_t>{2, 9, 2}));
    EXPECT_TRUE(memory.takePendingInterrupts().empty());
    memory.queueDmacInterrupt(1);
    ASSERT_TRUE(memory.initialize());
    EXPECT_TRUE(memory.takePendingInterrupts().empty());
}

TEST_F(EeRegistersTest, ChannelControlWriteStartsTheChannelOnlyWithStr) {
    // This value lacks bit 8, the start bit. The next write has that bit but goes to MADR, so it
    // starts nothing either.
    memory.writeHardwareRegister(0x10008000, 0x84);
    EXPECT_EQ(memory.dma.dmaStartCount, 0u);
    memory.writeHardwareRegister(0x10008010, 0x100);  // MADR is not a control word
    EXPECT_EQ(memory.dma.dmaStartCount, 0u);
    memory.writeHardwareRegister(0x10008000, 0x100);
    EXPECT_EQ(memory.dma.dmaStartCount, 1u);
}

TEST_F(EeRegistersTest, VifFifoQuadwordsFeedTheirUnit) {
    std::vector<uint8_t> vif0;
    std::vector<uint8_t> vif1;
    memory.vif0Unit.tap = [&](const uint8_t* data, uint32_t size) { vif0.assign(data, data + size); };
    memory.vif1Unit.tap = [&](const uint8_t* data, uint32_t size) { vif1.assign(data, data + size); };
    GuestQuadword quadword{};
    for (uint8_t i = 0; i < 16; ++i) quadword.u8[i] = i;
    // Dropping the segment bits and the low four bits turns 0xB0005008 into 0x10005000, the VIF1
    // FIFO.
    ASSERT_TRUE(memory.write128(0xB0005008, quadword));  // kseg1, low bits ignored
    ASSERT_TRUE(memory.write128(0x10004000, quadword));
    ASSERT_EQ(vif1.size(), 16u);
    EXPECT_EQ(vif1[15], 15);
    EXPECT_EQ(vif0.size(), 16u);
    EXPECT_EQ(memory.readRegisterRaw(0x10005000), 0u);  // nothing lands in the register file
}

TEST_F(EeRegistersTest, Vif1ResetReleasesHeldPath3Packets) {
    std::vector<uint32_t> delivered;
    memory.dma.gifPacketSink = [&](const uint8_t*, uint32_t size) { delivered.push_back(size); };
    memory.path3Masked = 1;
    memory.dma.heldPath3Packets.push_back(std::vector<uint8_t>(32, 0));
    memory.writeHardwareRegister(0x10003C10, 0x8);  // stall cancel alone keeps PATH3 masked
    EXPECT_TRUE(delivered.empty());
    // The reset has to unmask PATH3 before it releases the queue, since a flush under the mask
    // leaves packets held.
    memory.writeHardwareRegister(0x10003C10, 0x1);
    EXPECT_EQ(memory.path3Masked, 0);
    EXPECT_EQ(delivered, (std::vector<uint32_t>{32}));
    EXPECT_TRUE(memory.dma.heldPath3Packets.empty());
}

struct SyncRecorder {
    PS2Memory* memory = nullptr;
    std::vector<std::string> events;
};

// The hook is a plain function with an object pointer, hence the cast. Noting the timer count at
// the moment of the call shows whether the hook ran before or after the access.
void recordSync(void* object, uint32_t phase) {
    auto* recorder = static_cast<SyncRecorder*>(object);
    recorder->events.push_back("phase" + std::to_string(phase) + " count=" +
                               std::to_string(recorder->memory->timers[0].count));
}

TEST_F(EeRegistersTest, TimerAccessesCallTheThreadsSyncHookAroundThem) {
    SyncRecorder recorder{&memory, {}};
    PS2Memory::setThreadSyncHook(&memory, &recorder, recordSync);
    memory.writeHardwareRegister(0x10000000, 0x12345);
    EXPECT_EQ(memory.readHardwareRegister(0x10000000), 0x2345u);
    // The written value is cut to 16 bits, and 0x2345 is 9029. The write calls phase 0 before the
    // store and phase 1 after it; the read calls phase 0 alone.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"phase0 count=0", "phase1 count=9029", "phase0 count=9029"}));

    PS2Memory other;
    ASSERT_TRUE(other.initialize());
    other.readHardwareRegister(0x10000000);  // another memory: no hook
    // The hook is static state that points at the local recorder, so it must be removed before the
    // recorder goes out of scope.
    PS2Memory::setThreadSyncHook(nullptr, nullptr, nullptr);
    memory.readHardwareRegister(0x10000000);
    EXPECT_EQ(recorder.events.size(), 3u);
}

TEST_F(EeRegistersTest, TimerRegistersMaskTheirFieldsAndNeverTouchTheStore) {
    memory.timers[2].mode = 0xC00 | 0x80;
    // Bits 10 and 11 are cleared by writing ones, so 0xC80 over 0xC80 leaves 0x80. The later
    // 0xF080 has zeros there and keeps both flags.
    memory.writeHardwareRegister(0x10001010, 0xC80);
    EXPECT_EQ(memory.timers[2].mode, 0x80u);
    memory.timers[2].mode = 0xC80;
    memory.writeHardwareRegister(0x10001010, 0xF080);  // bits above 11 are dropped
    EXPECT_EQ(memory.readHardwareRegister(0x10001010), 0xC80u);
    // Bit 7 of the mode enables the timer, and timer 2 is represented by bit 2, which is 4.
    EXPECT_EQ(memory.sideFlags.timerEnableMask, 0x4);
    memory.writeHardwareRegister(0x10001010, 0x0);
    EXPECT_EQ(memory.sideFlags.timerEnableMask, 0x0);

    memory.writeHardwareRegister(0x10000820, 0x1FFFF);
    memory.writeHardwareRegister(0x10000830, 0x2ABCD);
    EXPECT_EQ(memory.readHardwareRegister(0x10000820), 0xFFFFu);
    EXPECT_EQ(memory.readHardwareRegister(0x10000830), 0xABCDu);
    // Timer registers are answered from the timer objects, so the store has no record of this
    // write.
    EXPECT_FALSE(memory.wasRegisterWritten(0x10000820));
    // Timers 2 and 3 have no HOLD: that address is an ordinary word.
    memory.writeHardwareRegister(0x10001030, 0x2ABCD);
    EXPECT_EQ(memory.readHardwareRegister(0x10001030), 0x2ABCDu);
}

TEST_F(EeRegistersTest, CountAndClockChangesRestartTheRemainder) {
    EeTimer& timer = memory.timers[1];
    timer.mode = 0x80;
    timer.fraction = 1234;
    // 0x380 differs from 0x80 in bits 8 and 9 alone, so the remainder is kept. 0x381 also changes
    // the clock select, and a remainder measured in the old clock would no longer fit.
    memory.writeHardwareRegister(0x10000810, 0x380);  // interrupt enables only
    EXPECT_EQ(timer.fraction, 1234u);
    memory.writeHardwareRegister(0x10000810, 0x381);  // clock select changes
    EXPECT_EQ(timer.fraction, 0u);
    timer.fraction = 99;
    // A new count starts a full step, so a leftover remainder would make its first increment come
    // early.
    memory.writeHardwareRegister(0x10000800, 7);
    EXPECT_EQ(timer.count, 7u);
    EXPECT_EQ(timer.fraction, 0u);
}

}  // namespace
