/*
 * Drives the DMA controller through its channel registers and checks which bytes reach VIF0, VIF1,
 * the GIF path and the scratchpad. A test lays out tags and data in guest memory, programs MADR,
 * QWC or TADR with raw writes, and then writes channel control, which sets the transfer off. Taps
 * on the VIF units and the arbiter's sink collect the delivered bytes in the fixture, and
 * expectCompleted checks the end state. Later tests cover masked PATH3 packets, the caps on
 * runaway chains, starts made during a delivery and GIF transfers that have no sink.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gs/gif_arbiter.h"
#include "runtime/ps2_memory.h"

namespace {

using namespace dma_channel;
using Bytes = std::vector<uint8_t>;

// Set in channel control, this bit makes the channel walk tags from TADR; with it clear, a start
// moves QWC quadwords from MADR.
constexpr uint32_t kModeChain = 1u << 2;

// Builds the low 64 bits of a DMA tag; bytes 8-15 carry two VIF codes.
void putTag(uint8_t* at, uint32_t id, uint32_t qwc, uint32_t address, uint32_t vifCode0 = 0, uint32_t vifCode1 = 0,
            bool irq = false, bool scratchpadBit = false) {
    // The id fills bits 28 to 30 and must stay below 8, or it would spill into the interrupt bit.
    // Id 7 with qwc 2 gives 0x70000002.
    const uint32_t low = qwc | (id << 28) | (irq ? 0x80000000u : 0u);
    const uint32_t high = (address & 0x7FFFFFFF) | (scratchpadBit ? 0x80000000u : 0u);
    std::memcpy(at, &low, 4);
    std::memcpy(at + 4, &high, 4);
    std::memcpy(at + 8, &vifCode0, 4);
    std::memcpy(at + 12, &vifCode1, 4);
}

// Bytes count up from the seed and wrap after 0xFF, so giving neighbouring blocks different seeds
// makes swapped or shifted data show up.
void fillPattern(uint8_t* at, uint32_t size, uint8_t seed) {
    for (uint32_t i = 0; i < size; ++i) {
        at[i] = static_cast<uint8_t>(seed + i);
    }
}

class DmaControllerTest : public ::testing::Test {
protected:
    // The taps append, so a test that runs several transfers on one unit has to clear the buffer
    // in between.
    void SetUp() override {
        ASSERT_TRUE(memory.initialize());
        memory.vif0Unit.tap = [this](const uint8_t* data, uint32_t size) { vif0.insert(vif0.end(), data, data + size); };
        memory.vif1Unit.tap = [this](const uint8_t* data, uint32_t size) {
            vif1.insert(vif1.end(), data, data + size);
            ++vif1Packets;
        };
        arbiter.sink = [this](const uint8_t* data, uint32_t size) { gif.insert(gif.end(), data, data + size); };
        memory.dma.gifArbiter = &arbiter;
    }

    uint8_t* ram() { return memory.rdram(); }

    // The guest's channel-control write: the transfer has finished when it returns.
    void start(uint32_t base, uint32_t chcr) { memory.writeHardwareRegister(base + kChcr, chcr); }

    // Reads raw because a normal hardware read of channel control clears its start bit and would
    // spoil the checks on it.
    uint32_t reg(uint32_t address) { return memory.readRegisterRaw(address); }

    // Taking the interrupts empties the queue, so exactly one must have been raised since the last
    // call, and the next transfer in the same test is judged on its own.
    void expectCompleted(uint32_t base, uint32_t channel) {
        EXPECT_EQ(reg(base + kChcr) & kChcrStart, 0u) << "channel " << channel;
        EXPECT_EQ(reg(base + kQwc), 0u) << "channel " << channel;
        EXPECT_NE(reg(kStatus) & (1u << channel), 0u) << "channel " << channel;
        EXPECT_THAT(memory.takePendingInterrupts(), ::testing::ElementsAre(channel));
    }

    Bytes ramBytes(uint32_t address, uint32_t size) { return Bytes(ram() + address, ram() + address + size); }

    PS2Memory memory;
    GifArbiter arbiter;
    Bytes vif0;
    Bytes vif1;
    Bytes gif;
    int vif1Packets = 0;
};

TEST_F(DmaControllerTest, SingleEndTagIsHandedToVif1InPlace) {
    putTag(ram() + 0x100000, 7, 2, 0, 0x11111111, 0x22222222);
    fillPattern(ram() + 0x100010, 32, 0x40);
    memory.writeRegisterRaw(kVif1Base + kTadr, 0x00100000);
    start(kVif1Base, kModeChain | kChcrStart);

    // The 40 bytes are the tag's two VIF codes at 0x100008 and the 32 data bytes directly behind
    // them.
    EXPECT_EQ(vif1, ramBytes(0x100008, 40));
    // An end tag leaves TADR on itself. MADR stops behind the data, at 0x100010 + 0x20, and the
    // upper half of channel control takes the tag's upper half, 0x7000.
    EXPECT_EQ(reg(kVif1Base + kTadr), 0x00100000u);
    EXPECT_EQ(reg(kVif1Base + kMadr), 0x00100030u);
    EXPECT_EQ(reg(kVif1Base + kChcr) >> 16, 0x7000u);
    expectCompleted(kVif1Base, kVif1);
}

TEST_F(DmaControllerTest, SourceChainGathersTagCodesAndDataInOrder) {
    // cnt (1 qw) -> ref to 0x200000 (2 qw) -> call 0x300000 -> ret -> end.
    putTag(ram() + 0x100000, 1, 1, 0, 0xA0, 0xA1);
    fillPattern(ram() + 0x100010, 16, 0x10);
    // The cnt data sits behind its tag, so one quadword puts the next tag at 0x100020. A ref takes
    // its data from elsewhere, and the walk goes on at the tag right after it, 0x100030.
    putTag(ram() + 0x100020, 3, 2, 0x200000, 0xB0, 0xB1);
    fillPattern(ram() + 0x200000, 32, 0x60);
    // The call saves 0x100040, the address behind its own tag, in ASR0; the ret sends its quadword
    // and then goes back there.
    putTag(ram() + 0x100030, 5, 0, 0x300000, 0xC0, 0xC1);
    putTag(ram() + 0x300000, 6, 1, 0, 0xD0, 0xD1);
    fillPattern(ram() + 0x300010, 16, 0x90);
    putTag(ram() + 0x100040, 7, 0, 0, 0xE0, 0xE1);
    memory.writeRegisterRaw(kVif0Base + kTadr, 0x00100000);
    start(kVif0Base, kModeChain | kChcrStart);

    Bytes expected;
    auto append = [&](uint32_t address, uint32_t size) {
        const Bytes part = ramBytes(address, size);
        expected.insert(expected.end(), part.begin(), part.end());
    };
    append(0x100008, 8 + 16);   // cnt codes and data
    append(0x100028, 8);        // ref codes
    append(0x200000, 32);       // ref data
    append(0x100038, 8);        // call codes
    append(0x300008, 8 + 16);   // ret codes and data
    append(0x100048, 8);        // end codes
    EXPECT_EQ(vif0, expected);
    EXPECT_EQ(reg(kVif0Base + kTadr), 0x00100040u);
    EXPECT_EQ((reg(kVif0Base + kChcr) >> 4) & 3, 0u);  // the call was returned from
    // Popping lowers the stack depth but leaves the saved address in the register.
    EXPECT_EQ(reg(kVif0Base + kAsr0), 0x00100040u);
    expectCompleted(kVif0Base, kVif0);
}

TEST_F(DmaControllerTest, CallWithFullStackDoesNotPushAndRetWithEmptyStackEnds) {
    // ASP 2 on entry: the call pushes nothing; its ret pops ASR1, whose ret pops ASR0, then a ret at ASP 0 ends.
    memory.writeRegisterRaw(kVif1Base + kAsr0, 0x00100040);
    memory.writeRegisterRaw(kVif1Base + kAsr1, 0x00100030);
    putTag(ram() + 0x100000, 5, 0, 0x100020, 0xC0);
    putTag(ram() + 0x100020, 6, 0, 0, 0xD0);
    putTag(ram() + 0x100030, 6, 0, 0, 0xD1);
    putTag(ram() + 0x100040, 6, 0, 0, 0xD2);
    memory.writeRegisterRaw(kVif1Base + kTadr, 0x00100000);
    // Bits 4 and 5 hold the stack depth. Had the call overwritten ASR1 with its own return
    // address, the first ret would go to 0x100010 and miss the tag at 0x100030.
    start(kVif1Base, kModeChain | (2u << 4) | kChcrStart);

    EXPECT_EQ(vif1.size(), 4u * 8u);
    // The four tags carry no data and send 8 code bytes each, so byte 24 is the first one from the
    // tag at 0x100040.
    EXPECT_EQ(vif1[24], 0xD2);
    EXPECT_EQ(reg(kVif1Base + kTadr), 0x00100040u);
    EXPECT_EQ((reg(kVif1Base + kChcr) >> 4) & 3, 0u);
    expectCompleted(kVif1Base, kVif1);
}

TEST_F(DmaControllerTest, TagInterruptStopsTheWalkOnlyWithTie) {
    putTag(ram() + 0x100000, 1, 0, 0, 0xA0, 0, true);
    putTag(ram() + 0x100010, 7, 0, 0, 0xB0);
    for (const bool tie : {false, true}) {
        vif1.clear();
        memory.writeRegisterRaw(kVif1Base + kTadr, 0x00100000);
        start(kVif1Base, kModeChain | (tie ? kChcrTagInterruptEnable : 0u) | kChcrStart);
        EXPECT_EQ(vif1.size(), tie ? 8u : 16u) << "tie " << tie;
        // Both rounds end at this address for different reasons: with the enable bit the walk
        // stops after the first tag, already pointing at the next; without it the walk finishes on
        // the end tag itself.
        EXPECT_EQ(reg(kVif1Base + kTadr), 0x00100010u);
        expectCompleted(kVif1Base, kVif1);
    }
}

TEST_F(DmaControllerTest, NormalTransfersReachTheirUnit) {
    fillPattern(ram() + 0x180000, 48, 0x21);
    memory.writeRegisterRaw(kVif1Base + kMadr, 0x00180000);
    memory.writeRegisterRaw(kVif1Base + kQwc, 3);
    start(kVif1Base, kChcrStart);
    EXPECT_EQ(vif1, ramBytes(0x180000, 48));
    expectCompleted(kVif1Base, kVif1);

    // From main RAM, wrapping at its end.
    vif1.clear();
    // This is the last quadword of the 32 MiB of RAM, so the second quadword of the transfer comes
    // from address 0.
    fillPattern(ram() + 0x01FFFFF0, 16, 0xA1);
    fillPattern(ram(), 16, 0xB1);
    memory.writeRegisterRaw(kVif1Base + kMadr, 0x01FFFFF0);
    memory.writeRegisterRaw(kVif1Base + kQwc, 2);
    start(kVif1Base, kChcrStart);
    Bytes wrapped = ramBytes(0x01FFFFF0, 16);
    const Bytes head = ramBytes(0, 16);
    wrapped.insert(wrapped.end(), head.begin(), head.end());
    EXPECT_EQ(vif1, wrapped);
    expectCompleted(kVif1Base, kVif1);

    // From the scratchpad, wrapping at its end.
    fillPattern(memory.scratchpad(), 0x4000, 0);
    // The 0x70000000 prefix selects the 16 KiB scratchpad. Offset 0x3FF0 is its last quadword, so
    // the next one is read from offset 0.
    memory.writeRegisterRaw(kVif0Base + kMadr, 0x70003FF0);
    memory.writeRegisterRaw(kVif0Base + kQwc, 2);
    start(kVif0Base, kChcrStart);
    Bytes expected(memory.scratchpad() + 0x3FF0, memory.scratchpad() + 0x4000);
    expected.insert(expected.end(), memory.scratchpad(), memory.scratchpad() + 16);
    EXPECT_EQ(vif0, expected);
    expectCompleted(kVif0Base, kVif0);

    fillPattern(ram() + 0x190000, 64, 0x77);
    memory.writeRegisterRaw(kGifBase + kMadr, 0x00190000);
    memory.writeRegisterRaw(kGifBase + kQwc, 4);
    start(kGifBase, kChcrStart);
    EXPECT_EQ(gif, ramBytes(0x190000, 64));
    EXPECT_EQ(memory.dma.path3Activity, 1);
    expectCompleted(kGifBase, kGif);
}

TEST_F(DmaControllerTest, CompletionSetsTheStatusBitAndTheMaskedInterruptBit) {
    struct Case {
        const char* name;
        uint32_t statusBefore;
        uint32_t statusAfter;
    };
    // VIF1 is channel 1, with status bit 1 and mask bit 17. Bit 31 is worked out afresh: it drops
    // in the first row, where no mask is set, and appears in the others. In the last row the
    // status of channel 0 is kept, so 0x1 | 0x2 gives 3.
    const Case cases[] = {
        {"channel unmasked", 0x80000000u, 0x00000002u},
        {"channel masked", 0x00020000u, 0x80020002u},
        {"another channel's mask and status", 0x00010001u, 0x80010003u},
    };
    for (const Case& c : cases) {
        // The raw write plants the starting value as it stands; a hardware write would clear
        // status bits and toggle mask bits.
        memory.writeRegisterRaw(kStatus, c.statusBefore);
        memory.writeRegisterRaw(kVif1Base + kMadr, 0x00180000);
        memory.writeRegisterRaw(kVif1Base + kQwc, 1);
        start(kVif1Base, kChcrStart);
        EXPECT_EQ(reg(kStatus), c.statusAfter) << c.name;
        memory.takePendingInterrupts();
    }
}

TEST_F(DmaControllerTest, GifChainSendsDataWithoutTagCodes) {
    putTag(ram() + 0x100000, 1, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    fillPattern(ram() + 0x100010, 16, 0x30);
    // Id 0 is the refe tag: its data comes from the given address and the chain ends after it.
    // Unlike an end tag it moves TADR past itself, to 0x100030.
    putTag(ram() + 0x100020, 0, 2, 0x140000);
    fillPattern(ram() + 0x140000, 32, 0x50);
    memory.writeRegisterRaw(kGifBase + kTadr, 0x00100000);
    start(kGifBase, kModeChain | kChcrStart);

    Bytes expected = ramBytes(0x100010, 16);
    const Bytes tail = ramBytes(0x140000, 32);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(gif, expected);
    EXPECT_EQ(reg(kGifBase + kMadr), 0x00140020u);
    EXPECT_EQ(reg(kGifBase + kTadr), 0x00100030u);
    expectCompleted(kGifBase, kGif);
}

TEST_F(DmaControllerTest, RefTagWithScratchpadBitReadsTheScratchpad) {
    fillPattern(memory.scratchpad() + 0x2345, 16, 0xC0);
    // With the scratchpad bit set, the address is cut to 14 bits: 0x12345 & 0x3FFF is 0x2345. MADR
    // later comes back in scratchpad form, 0x70000000 + 0x2345 + 16.
    putTag(ram() + 0x100000, 0, 1, 0x12345, 0, 0, false, true);
    memory.writeRegisterRaw(kVif1Base + kTadr, 0x00100000);
    start(kVif1Base, kModeChain | kChcrStart);
    // Skips the 8 bytes of VIF codes that precede the data.
    const Bytes data(vif1.begin() + 8, vif1.end());
    EXPECT_EQ(data, Bytes(memory.scratchpad() + 0x2345, memory.scratchpad() + 0x2355));
    EXPECT_EQ(reg(kVif1Base + kMadr), 0x70002355u);
}

TEST_F(DmaControllerTest, Path3IsHeldWhileMaskedAndReleasedInOrder) {
    fillPattern(ram() + 0x190000, 64, 0x11);
    memory.path3Masked = 1;
    memory.writeRegisterRaw(kGifBase + kMadr, 0x00190000);
    memory.writeRegisterRaw(kGifBase + kQwc, 4);
    start(kGifBase, kChcrStart);

    // Masking holds back the packet, not the channel: the bytes are kept aside and the transfer
    // still counts as finished.
    ASSERT_EQ(memory.dma.heldPath3Packets.size(), 1u);
    EXPECT_EQ(memory.dma.heldPath3Packets[0], ramBytes(0x190000, 64));
    EXPECT_TRUE(gif.empty());
    expectCompleted(kGifBase, kGif);

    memory.flushQueuedPath3(true);
    EXPECT_EQ(memory.dma.heldPath3Packets.size(), 1u) << "still masked";

    memory.path3Masked = 0;
    const uint8_t later[16] = {0xEE};
    // The fourth argument asks for an immediate drain. With false, both packets stay queued in the
    // arbiter, where their order can be inspected.
    memory.submitGifPacket(3, later, sizeof(later), false, false);
    // The held packet goes ahead of the PATH3 packet submitted after the unmask.
    ASSERT_EQ(arbiter.pending().size(), 2u);
    EXPECT_EQ(arbiter.pending()[0].path, 3);
    EXPECT_EQ(arbiter.pending()[0].data, ramBytes(0x190000, 64));
    EXPECT_EQ(arbiter.pending()[1].data, Bytes(later, later + 16));
    EXPECT_TRUE(memory.dma.heldPath3Packets.empty());
}

TEST_F(DmaControllerTest, FlushQueuedPath3ReleasesAndDrains) {
    const uint8_t packet[32] = {0x42};
    memory.path3Masked = 1;
    // The drain request does not override the mask, so both packets are held and nothing reaches
    // the sink yet.
    memory.submitGifPacket(3, packet, sizeof(packet), true, false);
    memory.submitGifPacket(3, packet, 16, true, false);
    EXPECT_EQ(memory.dma.heldPath3Packets.size(), 2u);
    EXPECT_TRUE(gif.empty());

    memory.path3Masked = 0;
    memory.flushQueuedPath3(true);
    EXPECT_TRUE(memory.dma.heldPath3Packets.empty());
    EXPECT_TRUE(arbiter.pending().empty());
    EXPECT_EQ(gif.size(), 48u);
}

TEST_F(DmaControllerTest, SubmitGifPacketDrainsPastAnEmptyArbiter) {
    const uint8_t packet[32] = {1, 2, 3};
    memory.submitGifPacket(1, packet, 8, true, false);
    EXPECT_TRUE(gif.empty()) << "shorter than a quadword";

    Bytes direct;
    memory.dma.gifPacketSink = [&direct](const uint8_t* data, uint32_t size) { direct.assign(data, data + size); };
    // With a packet sink set and nothing queued, a drained packet goes to that sink and is not
    // left in the arbiter.
    memory.submitGifPacket(1, packet, sizeof(packet), true, false);
    EXPECT_EQ(direct, Bytes(packet, packet + 32));
    EXPECT_TRUE(arbiter.pending().empty());

    memory.submitGifPacket(2, packet, sizeof(packet), false, true);
    EXPECT_EQ(arbiter.pending().size(), 1u);
}

TEST_F(DmaControllerTest, ScratchpadTransfersWrapOnTheScratchpadSide) {
    struct Case {
        const char* name;
        uint32_t base;
        uint32_t channel;
    };
    // toSPR runs first, while the written-word bits are still 0; the copy by fromSPR sets them,
    // and the check for 0 would then fail.
    const Case cases[] = {{"toSPR", kToScratchpadBase, kToScratchpad}, {"fromSPR", kFromScratchpadBase, kFromScratchpad}};
    memory.registerCodeRegion(0x120000, 0x120040);
    for (const Case& c : cases) {
        const bool toScratchpad = c.base == kToScratchpadBase;
        fillPattern(toScratchpad ? ram() + 0x120000 : memory.scratchpad() + 0x3FF0, 16, 0x01);
        fillPattern(toScratchpad ? ram() + 0x120010 : memory.scratchpad(), 16, 0x81);
        // Bit 31 is set here to check that it is gone from the final MADR. The offset 0x3FF0 makes
        // the second quadword wrap, and SADR ends at 0x4010 - 0x4000 = 0x0010.
        memory.writeRegisterRaw(c.base + kMadr, 0x80120000);
        memory.writeRegisterRaw(c.base + kSadr, 0x3FF0);
        memory.writeRegisterRaw(c.base + kQwc, 2);
        start(c.base, kChcrStart);

        EXPECT_EQ(Bytes(memory.scratchpad() + 0x3FF0, memory.scratchpad() + 0x4000), ramBytes(0x120000, 16)) << c.name;
        EXPECT_EQ(Bytes(memory.scratchpad(), memory.scratchpad() + 16), ramBytes(0x120010, 16)) << c.name;
        EXPECT_EQ(reg(c.base + kSadr), 0x0010u) << c.name;
        EXPECT_EQ(reg(c.base + kMadr), 0x00120020u) << c.name;
        expectCompleted(c.base, c.channel);
        // Only the copy into main RAM marks the code words it overwrote.
        EXPECT_EQ(memory.codeRegions[0].writtenWords[0], toScratchpad ? 0u : 0xFFu) << c.name;
    }
}

TEST_F(DmaControllerTest, DisabledControllerStartsNothing) {
    fillPattern(ram() + 0x180000, 16, 1);
    memory.writeRegisterRaw(kVif0Base + kMadr, 0x00180000);
    memory.writeRegisterRaw(kVif0Base + kQwc, 1);
    memory.writeRegisterRaw(kControl, 0);
    start(kVif0Base, kChcrStart);
    EXPECT_TRUE(vif0.empty());
    // The write is stored but no start is counted, and the bit stays set because nothing has
    // completed. Setting the control register to 1 must then be followed by a new channel control
    // write.
    EXPECT_NE(reg(kVif0Base + kChcr) & kChcrStart, 0u);
    EXPECT_EQ(memory.dma.dmaStartCount, 0u);

    memory.writeRegisterRaw(kControl, 1);
    start(kVif0Base, kChcrStart);
    EXPECT_EQ(vif0.size(), 16u);
}

TEST_F(DmaControllerTest, StartsThatMoveNothingStillComplete) {
    struct Case {
        const char* name;
        uint32_t base;
        uint32_t channel;
        uint32_t chcr;
        uint32_t madr;
        uint32_t qwc;
        uint32_t tadr;
    };
    // A guest that waits for the start bit or the interrupt would hang if such a start were
    // dropped. The last row asks for 32 bytes with 16 left before the end of RAM; unlike a VIF
    // source, this copy does not wrap and moves nothing.
    const Case cases[] = {
        {"normal with QWC 0", kVif1Base, kVif1, kChcrStart, 0x00100000, 0, 0},
        {"chain whose tag cannot be translated", kVif1Base, kVif1, kModeChain | kChcrStart, 0, 0, 0xE0000000},
        {"GIF chain of one empty end tag", kGifBase, kGif, kModeChain | kChcrStart, 0, 0, 0x00100000},
        {"scratchpad transfer past the end of RAM", kToScratchpadBase, kToScratchpad, kChcrStart, 0x01FFFFF0, 2, 0},
    };
    putTag(ram() + 0x100000, 7, 0, 0);
    memory.scratchpad()[0] = 0x5A;
    for (const Case& c : cases) {
        memory.writeRegisterRaw(c.base + kMadr, c.madr);
        memory.writeRegisterRaw(c.base + kQwc, c.qwc);
        memory.writeRegisterRaw(c.base + kTadr, c.tadr);
        // VIF1 appears in two rows, so status is cleared to make sure the bit comes from this
        // start.
        memory.writeRegisterRaw(kStatus, 0);
        testing::internal::CaptureStderr();
        start(c.base, c.chcr);
        testing::internal::GetCapturedStderr();
        SCOPED_TRACE(c.name);
        expectCompleted(c.base, c.channel);
    }
    EXPECT_TRUE(vif1.empty());
    EXPECT_TRUE(gif.empty());
    EXPECT_EQ(memory.scratchpad()[0], 0x5A);
}

TEST_F(DmaControllerTest, SelfReferencingChainIsCutAtTheTagCap) {
    putTag(ram() + 0x100000, 2, 0, 0x100000, 0xAB);
    memory.writeRegisterRaw(kVif1Base + kTadr, 0x00100000);
    testing::internal::CaptureStderr();
    start(kVif1Base, kModeChain | kChcrStart);
    start(kVif1Base, kModeChain | kChcrStart);
    const std::string messages = testing::internal::GetCapturedStderr();

    // A start is cut after 65536 tags of 8 code bytes and still delivers those 524288 bytes. The
    // message is expected once for both starts, the interrupt once for each.
    EXPECT_EQ(vif1.size(), 2u * 65536u * 8u);
    EXPECT_EQ(messages, "PS2Memory: DMA chain walker hit the 65536-tag cap; truncating the chain to guard against a "
                        "self-referential NEXT tag hanging the walker.\n");
    EXPECT_THAT(memory.takePendingInterrupts(), ::testing::ElementsAre(kVif1, kVif1));
}

TEST_F(DmaControllerTest, GatheringStopsAtTheByteCap) {
    // A self-referencing next tag with the largest data block reaches 32 MiB long before the tag cap.
    putTag(ram() + 0x100000, 2, 0xFFFF, 0x100000);
    memory.writeRegisterRaw(kVif1Base + kTadr, 0x00100000);
    testing::internal::CaptureStderr();
    start(kVif1Base, kModeChain | kChcrStart);
    const std::string messages = testing::internal::GetCapturedStderr();

    // One visit gathers 8 + 0xFFFF * 16 = 1048568 bytes. After 32 visits 256 bytes are left up to
    // the cap, so the 33rd is cut short and the size matches it exactly.
    EXPECT_EQ(vif1.size(), 0x2000000u);
    EXPECT_THAT(messages, ::testing::HasSubstr("33554432-byte gather cap"));
    expectCompleted(kVif1Base, kVif1);
}

TEST_F(DmaControllerTest, StartFromInsideADeliveryIsQueuedAndRunsAfterIt) {
    putTag(ram() + 0x100000, 7, 1, 0, 0x01);
    putTag(ram() + 0x110000, 1, 0, 0, 0x02);
    putTag(ram() + 0x110010, 7, 0, 0, 0x03);
    // VIF1 is prepared beforehand because its start happens inside the VIF0 tap.
    memory.writeRegisterRaw(kVif1Base + kTadr, 0x00110000);
    bool started = false;
    memory.vif0Unit.tap = [&](const uint8_t* data, uint32_t size) {
        vif0.insert(vif0.end(), data, data + size);
        if (!started) {
            started = true;
            start(kVif1Base, kModeChain | kChcrStart);
        }
    };
    memory.writeRegisterRaw(kVif0Base + kTadr, 0x00100000);
    start(kVif0Base, kModeChain | kChcrStart);

    EXPECT_EQ(vif0.size(), 24u);
    EXPECT_EQ(vif1.size(), 16u);
    EXPECT_EQ(vif1Packets, 1);
    // The queued transfer completes before the outer one reports its end, so the interrupt of VIF1
    // comes first.
    EXPECT_THAT(memory.takePendingInterrupts(), ::testing::ElementsAre(kVif1, kVif0));
}

TEST_F(DmaControllerTest, GifTransfersWaitWithoutAnySink) {
    memory.dma.gifArbiter = nullptr;
    memory.writeRegisterRaw(kGifBase + kMadr, 0x00190000);
    memory.writeRegisterRaw(kGifBase + kQwc, 4);
    start(kGifBase, kChcrStart);
    // With neither an arbiter nor a packet sink the transfer is parked, and its start bit stays
    // set so that the guest still sees it as running.
    EXPECT_EQ(memory.dma.pendingGifDma.size(), 1u);
    EXPECT_NE(reg(kGifBase + kChcr) & kChcrStart, 0u);

    memory.dma.gifArbiter = &arbiter;
    memory.processPendingDma();
    // Running the parked transfer leaves its packet with the arbiter; the flush makes sure that it
    // reaches the sink.
    arbiter.flush();
    EXPECT_EQ(gif.size(), 64u);
    // The shift binds tighter than the mask, so this takes the five bits from bit 24 up: 4
    // quadwords for 64 bytes.
    EXPECT_EQ(reg(0x10003020) >> 24 & 0x1F, 4u) << "GIF FIFO count";
    expectCompleted(kGifBase, kGif);
}

}  // namespace
