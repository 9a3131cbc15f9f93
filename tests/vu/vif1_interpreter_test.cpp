/*
 * Runs hand-built VIF1 packets on a VifRig and compares registers, micro memory, path state and
 * recorded outlet calls with worked-out values. The first tests cover codes that set registers,
 * start programs, upload micro code or mask PATH3; the later ones cover the DIRECT codes and the
 * walk over the GIFtags in their data. A MARK behind a code's data serves as a probe: its value
 * appears if the interpreter went on past that data and stays 0 if the buffer ended there. Rig
 * state outlives a run, so tests with several runs depend on their order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/vu/vif_test_rig.h"

namespace {

constexpr uint32_t kMark = 0x07;

// Turns the block into an array so that it can be compared and printed whole. The copy length
// comes from the struct and the room from the array, so VifRegisters has to stay at 23 words (92
// bytes); another register needs a larger array here.
std::array<uint32_t, 23> words(const VifRegisters& registers) {
    std::array<uint32_t, 23> out;
    std::memcpy(out.data(), &registers, sizeof(registers));
    return out;
}

// TOPS is neither BASE (0x120) nor BASE + OFST (0x160), so a code that recalculates it becomes
// visible.
VifRegisters seededRegisters() {
    VifRegisters registers{};
    registers.stat = 0x80;
    registers.base = 0x120;
    registers.ofst = 0x40;
    registers.tops = 0x55;
    return registers;
}

struct RegisterCase {
    std::string name;
    std::vector<uint32_t> packet;
    std::function<void(VifRegisters&)> change;  // applied to the seeded block, NUM and CODE included
};

TEST(Vif1Codes, RegisterCodesChangeExactlyTheirFields) {
    // Immediates wider than their field show the masking: OFFSET 0x04FF keeps ten bits and gives
    // 0xFF, STMOD 0xFFFF keeps two and gives 3. OFFSET also clears bit 0x80 of STAT and reloads
    // TOPS from BASE. In the short STROW and STCOL cases ROW and COL keep their values and the
    // leftover words are not read as codes, which CODE shows by still holding the short command.
    const RegisterCase cases[] = {
        {"nop", {vifCode(0x00, 7, 0x1234)}, [](VifRegisters& r) { r.num = 7, r.code = vifCode(0x00, 7, 0x1234); }},
        {"stcycl",
         {vifCode(0x01, 3, 0x0402)},
         [](VifRegisters& r) { r.cycle = 0x0402, r.num = 3, r.code = vifCode(0x01, 3, 0x0402); }},
        {"offset",
         {vifCode(0x02, 0, 0x04FF)},
         [](VifRegisters& r) { r.ofst = 0xFF, r.stat = 0, r.tops = 0x120, r.code = vifCode(0x02, 0, 0x04FF); }},
        {"base",
         {vifCode(0x03, 0, 0xFFFF)},
         [](VifRegisters& r) { r.base = 0x3FF, r.code = vifCode(0x03, 0, 0xFFFF); }},
        {"itop",
         {vifCode(0x04, 0, 0x07AB)},
         [](VifRegisters& r) { r.itops = 0x3AB, r.code = vifCode(0x04, 0, 0x07AB); }},
        {"stmod", {vifCode(0x05, 0, 0xFFFF)}, [](VifRegisters& r) { r.mode = 3, r.code = vifCode(0x05, 0, 0xFFFF); }},
        {"mark",
         {vifCode(kMark, 0, 0xBEEF)},
         [](VifRegisters& r) { r.mark = 0xBEEF, r.stat |= 0x40, r.code = vifCode(kMark, 0, 0xBEEF); }},
        {"flushes",
         {vifCode(0x10), vifCode(0x11), vifCode(0x13, 2)},
         [](VifRegisters& r) { r.num = 2, r.code = vifCode(0x13, 2); }},
        {"interrupt bit, then the next code",
         {0x80000000u, vifCode(0x01, 0, 0x0101)},
         [](VifRegisters& r) { r.stat |= 0x800, r.cycle = 0x0101, r.code = vifCode(0x01, 0, 0x0101); }},
        {"unknown codes are skipped as one word",
         {vifCode(0x08), vifCode(0x12), vifCode(0x16), vifCode(kMark, 0, 5)},
         [](VifRegisters& r) { r.mark = 5, r.stat |= 0x40, r.code = vifCode(kMark, 0, 5); }},
        {"stmask", {vifCode(0x20), 0xA5A5F00Fu}, [](VifRegisters& r) { r.mask = 0xA5A5F00Fu, r.code = vifCode(0x20); }},
        {"strow",
         {vifCode(0x30), 1, 2, 3, 4},
         [](VifRegisters& r) { r.row[0] = 1, r.row[1] = 2, r.row[2] = 3, r.row[3] = 4, r.code = vifCode(0x30); }},
        {"stcol",
         {vifCode(0x31), 5, 6, 7, 8},
         [](VifRegisters& r) { r.col[0] = 5, r.col[1] = 6, r.col[2] = 7, r.col[3] = 8, r.code = vifCode(0x31); }},
        {"strow short of its last word",
         {vifCode(0x30, 1), 1, 2, 3},
         [](VifRegisters& r) { r.num = 1, r.code = vifCode(0x30, 1); }},
        {"stmask without its word ends the buffer",
         {vifCode(0x20, 0, 0)},
         [](VifRegisters& r) { r.code = vifCode(0x20); }},
        {"interrupt bit on a short stcol",
         {vifCode(0x31) | 0x80000000u, 9},
         [](VifRegisters& r) { r.stat |= 0x800, r.code = vifCode(0x31) | 0x80000000u; }},
    };
    for (const RegisterCase& c : cases) {
        VifRig rig(1);
        rig.registers = seededRegisters();
        rig.run(c.packet);
        VifRegisters expected = seededRegisters();
        c.change(expected);
        EXPECT_EQ(words(rig.registers), words(expected)) << c.name;
    }
}

// Three bytes are less than one command word, so the interpreter must end before it latches CODE
// or NUM.
TEST(Vif1Codes, BufferShorterThanACodeDoesNothing) {
    VifRig rig(1);
    rig.runBytes({0x07, 0x00, 0x00});
    EXPECT_EQ(words(rig.registers), words(VifRegisters{}));
}

// BASE has to precede OFFSET in the packet, because OFFSET loads TOPS from BASE. A start copies
// TOPS to TOP and ITOPS to ITOP, then flips bit 0x80 of STAT and points TOPS at the other buffer:
// 0x80 + 0x40 = 0xC0 after the first start, 0x80 again after the second.
TEST(Vif1Codes, MicroProgramStartsStepTheDoubleBuffer) {
    VifRig rig(1);
    rig.run({vifCode(0x03, 0, 0x80), vifCode(0x02, 0, 0x40), vifCode(0x04, 0, 0x12), vifCode(0x14, 0, 0x0010)});
    EXPECT_EQ(rig.registers.top, 0x80u);
    EXPECT_EQ(rig.registers.itop, 0x12u);
    EXPECT_EQ(rig.registers.tops, 0xC0u);
    EXPECT_EQ(rig.registers.stat & 0x80, 0x80u);

    rig.run({vifCode(0x04, 0, 0x34), vifCode(0x15, 0, 0xFFFF)});
    EXPECT_EQ(rig.registers.top, 0xC0u);
    EXPECT_EQ(rig.registers.tops, 0x80u);
    EXPECT_EQ(rig.registers.stat & 0x80, 0u);

    rig.run({vifCode(0x17)});
    EXPECT_EQ(rig.registers.top, 0x80u);
    EXPECT_EQ(rig.registers.tops, 0xC0u);

    // The flag is set at this point, so OFFSET is seen to clear it and to bring TOPS back from
    // 0xC0 to BASE.
    rig.run({vifCode(0x02, 0, 0x40)});
    EXPECT_EQ(rig.registers.stat & 0x80, 0u);
    EXPECT_EQ(rig.registers.tops, 0x80u);

    // Byte start addresses are handed over unmasked; continues carry none.
    ASSERT_EQ(rig.outlet.starts.size(), 3u);
    // The immediate counts 8-byte instructions: 0x10 becomes 0x80, and 0xFFFF becomes 0x7FFF8, far
    // past the 16 KB of micro memory.
    EXPECT_EQ(rig.outlet.starts[0].startAddress, 0x80u);
    EXPECT_EQ(rig.outlet.starts[0].top, 0x80u);
    EXPECT_EQ(rig.outlet.starts[0].itop, 0x12u);
    EXPECT_EQ(rig.outlet.starts[1].startAddress, 0x7FFF8u);
    EXPECT_EQ(rig.outlet.starts[1].top, 0xC0u);
    EXPECT_EQ(rig.outlet.starts[1].itop, 0x34u);
    EXPECT_EQ(rig.outlet.starts[2].startAddress, 0xFFFFFFFFu);
    EXPECT_EQ(rig.outlet.starts[2].top, 0x80u);
    EXPECT_EQ(rig.outlet.starts[2].itop, 0x34u);
}

// The step changes every byte from one word to the next, so data that lands a word off does not
// match.
std::vector<uint32_t> pattern(uint32_t wordCount, uint32_t seed) {
    std::vector<uint32_t> out(wordCount);
    for (uint32_t i = 0; i < wordCount; ++i) {
        out[i] = seed + i * 0x01010101u;
    }
    return out;
}

struct MpgCase {
    std::string name;
    uint32_t immediate;
    uint32_t num;
    uint32_t dataWords;
    bool microPresent;
    uint32_t writtenAt;     // byte address of the first written byte
    uint32_t writtenBytes;  // 0: nothing written
    bool markAfterRuns;     // the MARK that follows the data still executes
};

// Address and length count doublewords: 0x7FF * 8 = 0x3FF8 leaves room for 8 bytes before the end
// at 0x4000. What does not fit is left out of the copy yet still consumed from the packet, so the
// MARK runs. The copy needs its clipped bytes in the buffer, not the full length: at 0x7FF two
// data words are enough to write, at 0x10 they are not.
TEST(Vif1Codes, MpgUploadsClippedMicroCode) {
    const MpgCase cases[] = {
        {"num 0 uploads 256 doublewords", 0, 0, 512, true, 0, 2048, true},
        {"clipped at the end of micro memory", 0x7FF, 2, 4, true, 0x3FF8, 8, true},
        {"start beyond micro memory", 0x800, 1, 2, true, 0, 0, true},
        {"clipped bytes present, the rest missing", 0x7FF, 2, 2, true, 0x3FF8, 8, false},
        {"data shorter than the copy", 0x10, 2, 2, true, 0, 0, false},
        {"no micro memory", 0x10, 1, 2, false, 0, 0, true},
    };
    for (const MpgCase& c : cases) {
        VifRig rig(1);
        rig.withMicro = c.microPresent;
        std::vector<uint32_t> packet{vifCode(0x4A, c.num, c.immediate)};
        const std::vector<uint32_t> code = pattern(c.dataWords, 0x11223344u);
        packet.insert(packet.end(), code.begin(), code.end());
        // When the data is short, this word counts as part of it. At immediate 0x10 with NUM 2 the
        // upload wants 16 bytes and finds 12, MARK included, so nothing is copied.
        packet.push_back(vifCode(kMark, 0, 0x99));
        rig.run(packet);

        std::vector<uint8_t> expected(16384, 0);
        std::memcpy(expected.data() + c.writtenAt, code.data(), c.writtenBytes);
        EXPECT_EQ(rig.micro, expected) << c.name;
        EXPECT_EQ(rig.microGeneration.load(), c.writtenBytes != 0 ? 1u : 0u) << c.name;
        EXPECT_EQ(rig.registers.mark, c.markAfterRuns ? 0x99u : 0u) << c.name;
    }
}

// The generation counts changes of content, not uploads: the second run writes the same eight
// bytes and leaves it at 1, and a new last word raises it to 2.
TEST(Vif1Codes, UnchangedMicroCodeKeepsTheGeneration) {
    VifRig rig(1);
    std::vector<uint32_t> packet{vifCode(0x4A, 1, 0x20), 0xDEADBEEF, 0x01234567};
    rig.run(packet);
    rig.run(packet);
    EXPECT_EQ(rig.microGeneration.load(), 1u);
    packet[2] = 0x01234568;
    rig.run(packet);
    EXPECT_EQ(rig.microGeneration.load(), 2u);
    EXPECT_EQ(rig.micro[0x100], 0xEF);
}

// Bit 15 of the immediate decides: 0x7FFF unmasks although its other bits are set. The release
// belongs to the change from masked to unmasked, so masking twice still gives one release and
// unmasking again gives none.
TEST(Vif1Codes, Mskpath3ReleasesHeldPacketsOnlyWhenItUnmasks) {
    VifRig rig(1);
    rig.run({vifCode(0x06, 0, 0x8000)});
    EXPECT_EQ(rig.path3Masked, 1);
    rig.run({vifCode(0x06, 0, 0x8000), vifCode(0x06, 0, 0x7FFF)});
    EXPECT_EQ(rig.path3Masked, 0);
    EXPECT_EQ(rig.outlet.path3Releases, 1);
    rig.run({vifCode(0x06, 0, 0)});
    EXPECT_EQ(rig.outlet.path3Releases, 1);
}

// The four words of a GIFtag: NLOOP, EOP, FLG and NREG in the low 64 bits.
std::vector<uint32_t> gifTag(uint32_t loops, uint32_t flag, uint32_t registerCount, bool endOfPacket = false) {
    // FLG takes bits 26-27 and NREG bits 28-31 of the second word. NREG has four bits, so 16
    // registers are written as 0.
    const uint32_t high = (flag << 26) | (registerCount << 28);
    return {loops | (endOfPacket ? 0x8000u : 0u), high, 0x0000000Eu, 0};
}

// The three zero words run as NOPs and put the command in word 3, so the payload begins at word 4,
// the offset passed to bytesOf. The immediate is not derived from parts; the caller has to count
// the quadwords, tags included.
std::vector<uint32_t> directPacket(uint32_t command, uint32_t immediate, std::vector<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> packet{0, 0, 0, vifCode(command, 0, immediate)};  // aligns the data on a quadword
    for (const std::vector<uint32_t>& part : parts) {
        packet.insert(packet.end(), part.begin(), part.end());
    }
    return packet;
}

std::vector<uint8_t> bytesOf(const std::vector<uint32_t>& words, size_t firstWord = 0) {
    std::vector<uint8_t> out((words.size() - firstWord) * 4);
    std::memcpy(out.data(), words.data() + firstWord, out.size());
    return out;
}

TEST(Vif1Direct, SendsItsQuadwordsOnPath2) {
    for (const uint32_t command : {0x50u, 0x51u}) {
        VifRig rig(1);
        const std::vector<uint32_t> packet = directPacket(command, 2, {gifTag(1, 0, 1, true), pattern(4, 0x100)});
        std::vector<uint32_t> withMark = packet;
        withMark.push_back(vifCode(kMark, 0, 3));
        rig.run(withMark);
        ASSERT_EQ(rig.outlet.packets.size(), 1u);
        EXPECT_EQ(rig.outlet.packets[0].bytes, bytesOf(packet, 4));
        EXPECT_EQ(rig.outlet.packets[0].directHL, command == 0x51u);
        EXPECT_EQ(rig.path2Remaining, 0);
        EXPECT_EQ(rig.registers.mark, 3u);
    }
}

TEST(Vif1Direct, ShortBufferSendsWholeQuadwordsAndEnds) {
    VifRig rig(1);
    // IMMEDIATE 0 asks for 65,536 quadwords; three are there, then a stray MARK word.
    std::vector<uint32_t> packet = directPacket(0x50, 0, {gifTag(2, 0, 1), pattern(8, 0x200)});
    const std::vector<uint8_t> sent = bytesOf(packet, 4);
    // These four bytes would belong to a fourth quadword, which the DIRECT still claims. They are
    // dropped, neither sent nor run as a code.
    packet.push_back(vifCode(kMark, 0, 3));
    rig.run(packet);
    ASSERT_EQ(rig.outlet.packets.size(), 1u);
    EXPECT_EQ(rig.outlet.packets[0].bytes, sent);
    EXPECT_EQ(rig.registers.mark, 0u);

    VifRig tiny(1);
    tiny.run({vifCode(0x50, 0, 1), 1, 2, 3});
    EXPECT_TRUE(tiny.outlet.packets.empty());
}

struct TagWalkCase {
    std::string name;
    std::vector<std::vector<uint32_t>> parts;
    int32_t pending;
};

// The walk steps from tag to tag by the size that a tag announces. An image of 20 quadwords with 9
// present leaves 11. Three REGLIST loops of one 8-byte register make 24 bytes and take 2
// quadwords; rounding down would read data as the next tag. NREG 0 makes one PACKED loop 16
// quadwords long.
TEST(Vif1Direct, GifTagWalkRecordsOnlyACutImage) {
    const TagWalkCase cases[] = {
        {"image cut short", {gifTag(20, 2, 0), pattern(36, 0)}, 11},
        {"flag 3 counts as image", {gifTag(3, 3, 0), pattern(4, 0)}, 2},
        {"whole image", {gifTag(2, 2, 0), pattern(8, 0)}, 0},
        {"packed cut short records nothing", {gifTag(5, 0, 1), pattern(4, 0)}, 0},
        {"reglist data rounds up to whole quadwords",
         {gifTag(3, 1, 1), pattern(8, 0), gifTag(4, 2, 0), pattern(4, 0)},
         3},
        {"nreg 0 means 16 registers", {gifTag(1, 0, 0), pattern(64, 0), gifTag(2, 2, 0)}, 2},
    };
    for (const TagWalkCase& c : cases) {
        VifRig rig(1);
        uint32_t quadwords = 0;
        for (const std::vector<uint32_t>& part : c.parts) {
            quadwords += static_cast<uint32_t>(part.size() / 4);
        }
        rig.run(directPacket(0x51, quadwords, c.parts));
        EXPECT_EQ(rig.path2Remaining, c.pending) << c.name;
        EXPECT_EQ(rig.path2DirectHL, c.pending != 0 ? 1 : 0) << c.name;
    }
}

// Builds what must be submitted for a continued image: a new IMAGE tag, then the raw data. NLOOP
// is the size of this chunk, not of the whole image, and EOP is set on the chunk that finishes it.
std::vector<uint8_t> continuationBytes(uint32_t quadwords, bool endOfPacket, const std::vector<uint32_t>& data) {
    std::vector<uint32_t> packet = gifTag(quadwords, 2, 0, endOfPacket);
    packet[2] = 0;  // the continuation tag carries no register descriptors
    packet.insert(packet.end(), data.begin(), data.end());
    return bytesOf(packet);
}

// Ten quadwords are the tag and 9 of 20 image quadwords. The second command is 0x51, yet its
// packet is not marked directHL, because the image keeps the kind of the command that began it.
TEST(Vif1Direct, CutImageContinuesInTheNextDirect) {
    VifRig rig(1);
    rig.run(directPacket(0x50, 10, {gifTag(20, 2, 0), pattern(36, 0)}));
    ASSERT_EQ(rig.path2Remaining, 11);
    EXPECT_EQ(rig.path2DirectHL, 0);

    const std::vector<uint32_t> image = pattern(44, 0x5000);
    rig.run(directPacket(0x51, 11, {image}));
    ASSERT_EQ(rig.outlet.packets.size(), 2u);
    EXPECT_EQ(rig.outlet.packets[1].bytes, continuationBytes(11, true, image));
    EXPECT_FALSE(rig.outlet.packets[1].directHL);
    EXPECT_EQ(rig.path2Remaining, 0);
}

TEST(Vif1Direct, ContinuationSpreadOverTwoDirectsKeepsItsPath) {
    VifRig rig(1);
    rig.run(directPacket(0x51, 1, {gifTag(11, 2, 0)}));
    ASSERT_EQ(rig.path2Remaining, 11);

    const std::vector<uint32_t> first = pattern(16, 0x100);
    rig.run(directPacket(0x50, 4, {first}));
    EXPECT_EQ(rig.path2Remaining, 7);
    EXPECT_EQ(rig.path2DirectHL, 1);

    // The eight quadwords cover the 7 still owed and one new tag, and have to be split. The first
    // 7 finish the image under the directHL flag of its first command; the tag goes out as a
    // packet of its own with the flag of the current command, 0x50.
    const std::vector<uint32_t> second = pattern(28, 0x200);
    const std::vector<uint32_t> next = gifTag(0, 0, 1, true);
    rig.run(directPacket(0x50, 8, {second, next}));
    EXPECT_EQ(rig.path2Remaining, 0);
    EXPECT_EQ(rig.path2DirectHL, 0);

    ASSERT_EQ(rig.outlet.packets.size(), 4u);
    EXPECT_EQ(rig.outlet.packets[1].bytes, continuationBytes(4, false, first));
    EXPECT_TRUE(rig.outlet.packets[1].directHL);
    EXPECT_EQ(rig.outlet.packets[2].bytes, continuationBytes(7, true, second));
    EXPECT_TRUE(rig.outlet.packets[2].directHL);
    EXPECT_EQ(rig.outlet.packets[3].bytes, bytesOf(next));
    EXPECT_FALSE(rig.outlet.packets[3].directHL);
}

}  // namespace
