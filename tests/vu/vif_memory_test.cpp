/*
 * Sends VIF packets through PS2Memory itself, with a GifArbiter attached whose sink stores what
 * reaches the GS. Packets enter as a buffer through runVif1 or as a main RAM range through the DMA
 * entries, and results are read from the delivered packets, the hooks, VU memory and the
 * registers. SetUp has to connect the arbiter before a test submits anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gs/gif_arbiter.h"
#include "runtime/ps2_memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t vifCode(uint32_t command, uint32_t num = 0, uint32_t immediate = 0) {
    return (command << 24) | (num << 16) | immediate;
}

Bytes bytesOf(const std::vector<uint32_t>& words) {
    Bytes out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

// A PACKED GIFtag of one A+D register and its data quadword.
const std::vector<uint32_t> kGifPacket = {0x00008001, 0x10000000, 0x0000000E, 0, 0x12345678, 0, 0x4C, 0};

class VifMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory.initialize());
        arbiter.sink = [this](const uint8_t* data, uint32_t size) { delivered.emplace_back(data, data + size); };
        memory.dma.gifArbiter = &arbiter;
        // Assigned from the arbiter's sink, which therefore has to be set first.
        memory.dma.gifPacketSink = arbiter.sink;
    }

    void runVif1(const std::vector<uint32_t>& words) {
        const Bytes bytes = bytesOf(words);
        memory.processVif1Packet(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    PS2Memory memory;
    GifArbiter arbiter;
    std::vector<Bytes> delivered;
};

TEST_F(VifMemoryTest, DirectReachesTheGsBeforeTheCallReturns) {
    std::vector<uint32_t> packet{0, 0, 0, vifCode(0x51, 0, 2)};
    packet.insert(packet.end(), kGifPacket.begin(), kGifPacket.end());
    runVif1(packet);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], bytesOf(kGifPacket));
    EXPECT_TRUE(arbiter.pending().empty());
}

TEST_F(VifMemoryTest, Mskpath3HoldsPath3UntilUnmasked) {
    runVif1({vifCode(0x06, 0, 0x8000)});
    // Bit 1 of this register reports the PATH3 mask.
    EXPECT_EQ(memory.readHardwareRegister(0x10003020) & 2u, 2u);
    const Bytes path3 = bytesOf(kGifPacket);
    memory.submitGifPacket(3, path3.data(), static_cast<uint32_t>(path3.size()), true, false);
    EXPECT_TRUE(delivered.empty());

    // No second submit happens, so the packet delivered here is the one held back.
    runVif1({vifCode(0x06, 0, 0)});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], path3);
    EXPECT_EQ(memory.path3Masked, 0);
    EXPECT_TRUE(arbiter.pending().empty());
}

TEST_F(VifMemoryTest, MicroProgramCodesCallTheInstalledHooks) {
    std::vector<uint32_t> calls;
    memory.vuStartCallback = [&](uint32_t start, uint32_t top, uint32_t itop) {
        calls.insert(calls.end(), {start, top, itop});
    };
    memory.vuContinueCallback = [&](uint32_t top, uint32_t itop) { calls.insert(calls.end(), {top, itop}); };
    // Immediate 4 becomes byte address 0x20. The start sees TOP = BASE = 0x100, the continue 0x100
    // + 0x20 = 0x120, and ITOP is 7 for both. The list is flat: three values from the start, two
    // from the continue.
    runVif1({vifCode(0x03, 0, 0x100), vifCode(0x02, 0, 0x20), vifCode(0x04, 0, 7), vifCode(0x14, 0, 4), vifCode(0x17)});
    EXPECT_EQ(calls, (std::vector<uint32_t>{0x20, 0x100, 7, 0x120, 7}));

    // Without hooks only the registers move.
    memory.vuStartCallback = nullptr;
    memory.vuContinueCallback = nullptr;
    runVif1({vifCode(0x15), vifCode(0x17)});
    // The two codes step TOP to 0x100 and back to 0x120.
    EXPECT_EQ(memory.vif1Registers.top, 0x120u);
    EXPECT_EQ(calls.size(), 5u);
}

TEST_F(VifMemoryTest, DmaEntriesInterpretMainRamAndStopAtItsEnd) {
    const uint32_t unpack[] = {vifCode(0x6C, 1, 3), 1, 2, 3, 4};
    std::memcpy(memory.rdram() + 0x1000, unpack, sizeof(unpack));
    memory.processVif1Dma(0x1000, sizeof(unpack));
    memory.processVif0Dma(0x1000, sizeof(unpack));
    uint32_t lanes[4];
    std::memcpy(lanes, memory.vu1Data() + 0x30, 16);
    EXPECT_EQ(lanes[3], 4u);
    std::memcpy(lanes, memory.vu0Data() + 0x30, 16);
    EXPECT_EQ(lanes[3], 4u);

    // An UNPACK whose input would run past main RAM is not executed.
    const uint32_t end = static_cast<uint32_t>(memory.rdramSize()) - 8;
    // Eight bytes hold the code and one data word of the four it needs. The 0x100 bytes asked for
    // below are cut to those eight.
    std::memcpy(memory.rdram() + end, unpack, 8);
    memory.processVif1Dma(end, 0x100);
    EXPECT_EQ(memory.vif1Registers.code, vifCode(0x6C, 1, 3));
    memory.processVif1Dma(static_cast<uint32_t>(memory.rdramSize()), 16);
    // 20 + 8 bytes: the transfer that starts at the end of RAM adds nothing, and the VIF0 run does
    // not count for this unit.
    EXPECT_EQ(memory.vif1Unit.receivedBytes(), sizeof(unpack) + 8);
}

// The tag announces an image of 20 quadwords and arrives alone, so 20 stay owed. If the reset kept
// that count, the data of the next DIRECT would be taken as the rest of the image.
TEST_F(VifMemoryTest, Vif1ResetClearsTheImageContinuation) {
    std::vector<uint32_t> packet{0, 0, 0, vifCode(0x50, 0, 1), 20, 0x08000000, 0, 0};
    runVif1(packet);
    EXPECT_EQ(memory.path2Remaining, 20);
    memory.writeHardwareRegister(0x10003C10, 1);
    EXPECT_EQ(memory.path2Remaining, 0);
}

}  // namespace
