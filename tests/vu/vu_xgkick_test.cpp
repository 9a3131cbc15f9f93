/*
 * Drives VuCore through its XGKICK transfer and compares what reaches the GIF packet sink, and
 * after how many cycles, with hand-built chains of GIF tags. The fixture ties the parts together:
 * place() writes a chain into VU1 data memory, kickAndRun() starts the transfer and idles the unit
 * until it ends, and the sink installed in SetUp() appends what arrives to delivered. A chain has
 * to be in memory before the kick. Further tests cover chains that outgrow the staging buffer,
 * which halt the unit, and kicks that must not start a transfer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/ps2_memory.h"
#include "tests/gs/gif_packet_builder.h"
#include "vu/vu_core.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kDataSize = 0x4000;

// VU1 bound to guest memory, whose GIF packet sink records what PATH1 delivers.
class VuXgkickTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory.initialize());
        memory.dma.gifPacketSink = [this](const uint8_t* data, uint32_t size) { delivered.emplace_back(data, data + size); };
        vu1.prepareRun({memory.vu1Micro(), kDataSize, memory.vu1Data(), kDataSize, nullptr, &memory.vuPort});
    }

    // The chain in data memory from quadword `start` on, wrapping at the end.
    void place(const Bytes& chain, uint32_t start) {
        // Wraps byte by byte: a 48-byte chain from quadword 0x3FF puts its tag at 0x3FF0 and its
        // data at 0 to 0x1F.
        for (size_t offset = 0; offset < chain.size(); ++offset) {
            memory.vu1Data()[(start * 16 + offset) % kDataSize] = chain[offset];
        }
    }

    // Kicks and steps one cycle at a time, the XGKICK's own cycle first;
    // returns the cycles until the transfer ended.
    uint32_t kickAndRun(uint32_t startQuadword, uint32_t limit = 20000) {
        vu1.startXgkick(startQuadword);
        uint32_t cycles = 0;
        // The limit ends a transfer that would never finish, so such a row fails on its cycle
        // count and does not hang the test.
        while (vu1.xgkickActive != 0 && cycles < limit) {
            vu1.idleCycle();
            ++cycles;
        }
        return cycles;
    }

    // Declared before vu1, and so destroyed after it, because vu1 works on pointers into this
    // memory.
    PS2Memory memory;
    VuCore vu1{1};
    std::vector<Bytes> delivered;
};

Bytes packedData(GifPacketBuilder& packet, uint32_t quadwords) {
    // Each quadword gets values of its own, so lost or swapped data shows in the comparison. The
    // builder is extended in place, which lets a chain of several packets ignore the returned
    // bytes.
    for (uint32_t n = 0; n < quadwords; ++n) packet.quadword(0x1000 + n, 0x2000 + n);
    return packet.bytes();
}

TEST_F(VuXgkickTest, DeliversTheWholeChainTwoCyclesPerQuadword) {
    // The expected cycles are 2 * quadwords - 1 with the tags counted: a lone tag takes 1, a tag
    // with two quadwords 5, and the six quadwords of the last row 11.
    const struct {
        const char* name;
        std::function<Bytes()> chain;
        uint32_t start;
        uint32_t cycles;  // to the delivery, the kick's own cycle counted
    } cases[] = {
        {"a tag without data, in the kick's own cycle",
         [] { return GifPacketBuilder().tag({.nloop = 0, .eop = true}).bytes(); }, 0x10, 1},
        {"a chain from the last quadword of data memory on",
         [] {
             GifPacketBuilder packet;
             packet.tag({.nloop = 2, .eop = true});
             return packedData(packet, 2);
         },
         0x3FF, 5},
        {"PACKED with NREG 0 carries 16 registers per loop",
         [] {
             GifPacketBuilder packet;
             packet.tag({.nloop = 1, .eop = true, .nreg = 0});
             return packedData(packet, 16);
         },
         0, 33},
        {"REGLIST with an odd register count pads to a quadword",
         [] {
             // Three registers of 8 bytes are 24 bytes, padded to 32, hence two quadwords of data.
             GifPacketBuilder packet;
             packet.tag({.nloop = 1, .eop = true, .flg = 1, .nreg = 3});
             return packedData(packet, 2);
         },
         0, 5},
        {"two packets without EOP and one with",
         [] {
             GifPacketBuilder packet;
             packet.tag({.nloop = 1});
             packedData(packet, 1);
             packet.tag({.nloop = 2, .flg = 2});
             packedData(packet, 2);
             packet.tag({.nloop = 0, .eop = true});
             return packet.bytes();
         },
         0x100, 11},
    };
    for (const auto& c : cases) {
        delivered.clear();
        vu1.cycleInternal = 0;
        const Bytes chain = c.chain();
        place(chain, c.start);
        EXPECT_EQ(kickAndRun(c.start), c.cycles) << c.name;
        EXPECT_EQ(vu1.xgkickStart, c.start * 16 % kDataSize) << c.name;
        // Fatal on a mismatch, since the next line indexes the first delivery.
        ASSERT_EQ(delivered.size(), 1u) << c.name;
        EXPECT_EQ(delivered[0], chain) << c.name;
        EXPECT_EQ(vu1.halted, 0) << c.name;
    }
}

TEST_F(VuXgkickTest, AChainOverTheStagingBufferHaltsAndDeliversNothing) {
    const struct {
        const char* name;
        GifTagFields tag;
    } cases[] = {
        {"one tag with more data than fits", {.nloop = 4096, .flg = 2}},
        // Data memory holds one such packet, so the chain repeats it until
        // the fifth tag finds no room.
        {"a chain of tags without EOP", {.nloop = 1023, .flg = 2}},
    };
    for (const auto& c : cases) {
        // A unit per row, because the row before leaves its own halted.
        VuCore unit(1);
        unit.prepareRun({memory.vu1Micro(), kDataSize, memory.vu1Data(), kDataSize, nullptr, &memory.vuPort});
        place(GifPacketBuilder().tag(c.tag).bytes(), 0);
        unit.startXgkick(0);
        testing::internal::CaptureStderr();
        while (unit.xgkickActive != 0) {
            unit.idleCycle();
        }
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_NE(line.find("[VU1 reserved lower]"), std::string::npos) << c.name;
        EXPECT_NE(line.find("instruction=0xfffffffb\n"), std::string::npos) << c.name;
        EXPECT_EQ(unit.halted, 1) << c.name;
        EXPECT_TRUE(delivered.empty()) << c.name;
    }
}

TEST_F(VuXgkickTest, OnlyVuOneWithDataMemoryKicks) {
    VuCore vu0(0);
    vu0.prepareRun({memory.vu0Micro(), 0x1000, memory.vu0Data(), 0x1000, nullptr, &memory.vuPort});
    vu0.startXgkick(0);
    EXPECT_EQ(vu0.xgkickActive, 0);

    VuCore unbound(1);
    unbound.startXgkick(0);
    EXPECT_EQ(unbound.xgkickActive, 0);
}

}  // namespace
