/*
 * Feeds packets of codes and data to the interpreter for VIF0 and checks its registers, micro
 * memory and data memory. Each rig starts with known old values in data memory, which is how the
 * unpack tests tell a written lane from an untouched one.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/vu/vif_test_rig.h"

namespace {

// Stores its immediate in the mark register. At the end of a packet it proves that the code before
// it took exactly its own data words, since a wrong count would leave the mark unread or misread.
constexpr uint32_t kMark = 0x07;

TEST(Vif0Codes, CodesVif0DoesNotRunEndTheBuffer) {
    const uint32_t stoppers[] = {0x02, 0x03, 0x06, 0x08, 0x12, 0x14, 0x15, 0x17, 0x50, 0x51};
    for (const uint32_t command : stoppers) {
        VifRig rig(0);
        rig.registers.base = 0x10;
        // The second code would set cycle to 0x0101, so a cycle of 0 afterwards shows that the
        // rest of the buffer was dropped.
        rig.run({vifCode(command, 4, 0x0010), vifCode(0x01, 0, 0x0101)});
        EXPECT_EQ(rig.registers.num, 4u) << std::hex << command;
        EXPECT_EQ(rig.registers.code, vifCode(command, 4, 0x0010)) << std::hex << command;
        EXPECT_EQ(rig.registers.cycle, 0u) << std::hex << command;
        EXPECT_EQ(rig.registers.base, 0x10u) << std::hex << command;
        EXPECT_EQ(rig.registers.stat & 0x80, 0u) << std::hex << command;
        EXPECT_TRUE(rig.outlet.starts.empty()) << std::hex << command;
        EXPECT_TRUE(rig.outlet.packets.empty()) << std::hex << command;
    }
}

TEST(Vif0Codes, RegisterCodesStoreLikeVif1) {
    VifRig rig(0);
    // Values wider than their register are cut: 0x7FF is kept as 0x3FF, and mode 6 as 2. Codes
    // 0x10, 0x11 and 0x13 sit in the middle, so the stores after them show that they do not end
    // the buffer.
    rig.run({vifCode(0x01, 0, 0x0203), vifCode(0x04, 0, 0x7FF), vifCode(0x05, 0, 6), vifCode(kMark, 0, 0x4444),
             0x80000000u | vifCode(0x10), vifCode(0x11), vifCode(0x13), vifCode(0x20), 0xF0F0F0F0u, vifCode(0x30), 1, 2,
             3, 4, vifCode(0x31), 5, 6, 7, 8});
    EXPECT_EQ(rig.registers.cycle, 0x0203u);
    EXPECT_EQ(rig.registers.itops, 0x3FFu);
    EXPECT_EQ(rig.registers.mode, 2u);
    EXPECT_EQ(rig.registers.mark, 0x4444u);
    EXPECT_EQ(rig.registers.stat, 0x840u);
    EXPECT_EQ(rig.registers.mask, 0xF0F0F0F0u);
    EXPECT_EQ(rig.registers.row[3], 4u);
    EXPECT_EQ(rig.registers.col[0], 5u);
    EXPECT_EQ(rig.registers.code, vifCode(0x31));
}

TEST(Vif0Codes, MpgMasksItsStartAndCountsEveryCopy) {
    VifRig rig(0);
    // A start of 0x1FF counts 8-byte instructions, so the first lands at 0xFF8. Two instructions
    // take four words.
    rig.run({vifCode(0x4A, 2, 0x1FF), 1, 2, 3, 4, vifCode(kMark, 0, 1)});
    EXPECT_EQ(rig.registers.mark, 1u);
    uint32_t written[2];
    std::memcpy(written, rig.micro.data() + 0xFF8, 8);
    EXPECT_EQ(written[0], 1u);
    EXPECT_EQ(written[1], 2u);

    // 0x200 is masked to 0, so the data lands at the start of micro memory.
    rig.run({vifCode(0x4A, 1, 0x200), 7, 8});
    rig.run({vifCode(0x4A, 1, 0x200), 7, 8});
    std::memcpy(written, rig.micro.data(), 8);
    EXPECT_EQ(written[0], 7u);
    // One upload above and two here: repeating identical bytes still raises the count.
    EXPECT_EQ(rig.microGeneration.load(), 3u);
}

struct Vif0UnpackCase {
    std::string name;
    uint32_t cycle;
    uint32_t command;
    uint32_t num;
    uint32_t immediate;
    std::vector<uint32_t> input;
    std::vector<std::pair<uint32_t, Quadword>> written;  // quadwords that change
};

TEST(Vif0Unpack, WritesOnlyTheElementsLanesInsideVu0Memory) {
    const Quadword old2 = VifRig::oldValue(2);
    const Quadword old3 = VifRig::oldValue(3);
    const Quadword old5 = VifRig::oldValue(5);
    // A cycle of 0x0201 writes two quadwords for each one read, so num 4 takes only two quadwords
    // of input, and addresses 1 and 3 are fill cycles. Address 0x3FF lies outside the 256
    // quadwords and is dropped, and the next one wraps to 0. The two formats that write nothing
    // still take their data: four 8-byte elements are 8 words, and two 2-byte elements are 1.
    const Vif0UnpackCase cases[] = {
        {"s-32 writes lane x only",
         0x0101,
         0x60,
         2,
         2,
         {0xA, 0xB},
         {{2, {0xA, old2[1], old2[2], old2[3]}}, {3, {0xB, old3[1], old3[2], old3[3]}}}},
        {"v3-32 keeps w", 0x0101, 0x68, 1, 5, {1, 2, 3}, {{5, {1, 2, 3, old5[3]}}}},
        {"v4-32 past the end is dropped",
         0x0101,
         0x6C,
         4,
         0xFE,
         {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4},
         {{0xFE, {1, 1, 1, 1}}, {0xFF, {2, 2, 2, 2}}}},
        {"address wraps after the dropped range",
         0x0101,
         0x6C,
         2,
         0x3FF,
         {1, 1, 1, 1, 2, 2, 2, 2},
         {{0, {2, 2, 2, 2}}}},
        {"fill mode writes nothing in fill cycles",
         0x0201,
         0x6C,
         4,
         0,
         {1, 1, 1, 1, 2, 2, 2, 2},
         {{0, {1, 1, 1, 1}}, {2, {2, 2, 2, 2}}}},
        {"v4-16 consumes and writes nothing", 0x0101, 0x6D, 4, 0, std::vector<uint32_t>(8, 0x55), {}},
        {"v4-5 consumes and writes nothing", 0x0101, 0x6F, 2, 0, {0xFFFFFFFF}, {}},
    };
    for (const Vif0UnpackCase& c : cases) {
        VifRig rig(0);
        rig.registers.cycle = c.cycle;
        std::vector<uint32_t> packet{vifCode(c.command, c.num, c.immediate)};
        packet.insert(packet.end(), c.input.begin(), c.input.end());
        packet.push_back(vifCode(kMark, 0, 0x77));
        rig.run(packet);
        EXPECT_EQ(rig.registers.mark, 0x77u) << c.name;
        // Compares the whole memory, so a stray write at any address fails too.
        for (uint32_t address = 0; address < 256; ++address) {
            Quadword expected = VifRig::oldValue(address);
            for (const auto& [at, value] : c.written) {
                if (at == address) expected = value;
            }
            EXPECT_EQ(rig.quadword(address), expected) << c.name << " quadword " << address;
        }
    }
}

TEST(Vif0Unpack, FlgAddsTopsAndShortInputEndsTheBuffer) {
    VifRig rig(0);
    rig.registers.tops = 0x10;
    // The top bit of the immediate adds tops to the address: 4 + 0x10 = 0x14.
    rig.run({vifCode(0x6C, 1, 0x8004), 9, 9, 9, 9});
    EXPECT_EQ(rig.quadword(0x14), (Quadword{9, 9, 9, 9}));

    // Two elements need eight words and only seven follow. Even the first, which is complete, must
    // not be written.
    rig.run({vifCode(0x6C, 2, 0), 1, 1, 1, 1, 2, 2, 2});
    EXPECT_EQ(rig.quadword(0), VifRig::oldValue(0));
}

}  // namespace
