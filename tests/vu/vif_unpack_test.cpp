/*
 * Checks how UNPACK decodes its formats and where it writes them in VU1 data memory. unpackBytes
 * builds the buffer, the test sets MODE, CYCLE, MASK, ROW and COL directly in a VifRig as needed,
 * and the resulting quadwords are compared with table values or with the rig's old markers. A MARK
 * after the input shows whether the interpreter went on past it. The early tests cover decoding,
 * the later ones the write schedule, reserved formats and input or memory that is missing.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/vu/vif_test_rig.h"

namespace {

constexpr uint32_t kMark = 0x07;
// Bit 14 of the immediate: narrow elements are zero-extended instead of sign-extended. The V4-32
// row sets it to show that full words are unaffected.
constexpr uint32_t kUsn = 0x4000;
// Bit 15 of the immediate: TOPS is added to the address.
constexpr uint32_t kFlg = 0x8000;

// One input for every format; the halfword 0x8281 and bytes 0x81, 0x82, 0xF3
// have their sign bits set, 0x74F3 and 0x74 do not.
const std::vector<uint8_t> kInput = {0x81, 0x82, 0xF3, 0x74, 0x05, 0x86, 0x07, 0x88,
                                     0x09, 0x8A, 0x0B, 0x0C, 0x8D, 0x0E, 0x0F, 0x90};

struct FormatCase {
    std::string name;
    uint32_t command;
    uint32_t usn;
    // Packed size of one element, before the input is padded to whole words.
    uint32_t elementBytes;
    Quadword lanes;
};

// S formats repeat their one value in four lanes; V2 and V3 give 0 in the lanes they lack. V4-5
// splits the halfword 0x8281 into fields of 5, 5, 5 and 1 bits, which hold 1, 0x14, 0 and 1, and
// shifts them up to 0x08, 0xA0, 0 and 0x80.
const FormatCase kFormats[] = {
    {"S-32", 0x60, 0, 4, {0x74F38281, 0x74F38281, 0x74F38281, 0x74F38281}},
    {"V2-32", 0x64, 0, 8, {0x74F38281, 0x88078605, 0, 0}},
    {"V3-32", 0x68, 0, 12, {0x74F38281, 0x88078605, 0x0C0B8A09, 0}},
    {"V4-32", 0x6C, kUsn, 16, {0x74F38281, 0x88078605, 0x0C0B8A09, 0x900F0E8D}},
    {"S-16 signed", 0x61, 0, 2, {0xFFFF8281, 0xFFFF8281, 0xFFFF8281, 0xFFFF8281}},
    {"S-16 unsigned", 0x61, kUsn, 2, {0x8281, 0x8281, 0x8281, 0x8281}},
    {"V2-16 signed", 0x65, 0, 4, {0xFFFF8281, 0x74F3, 0, 0}},
    {"V2-16 unsigned", 0x65, kUsn, 4, {0x8281, 0x74F3, 0, 0}},
    {"V3-16 signed", 0x69, 0, 6, {0xFFFF8281, 0x74F3, 0xFFFF8605, 0}},
    {"V3-16 unsigned", 0x69, kUsn, 6, {0x8281, 0x74F3, 0x8605, 0}},
    {"V4-16 signed", 0x6D, 0, 8, {0xFFFF8281, 0x74F3, 0xFFFF8605, 0xFFFF8807}},
    {"V4-16 unsigned", 0x6D, kUsn, 8, {0x8281, 0x74F3, 0x8605, 0x8807}},
    {"S-8 signed", 0x62, 0, 1, {0xFFFFFF81, 0xFFFFFF81, 0xFFFFFF81, 0xFFFFFF81}},
    {"S-8 unsigned", 0x62, kUsn, 1, {0x81, 0x81, 0x81, 0x81}},
    {"V2-8 signed", 0x66, 0, 2, {0xFFFFFF81, 0xFFFFFF82, 0, 0}},
    {"V2-8 unsigned", 0x66, kUsn, 2, {0x81, 0x82, 0, 0}},
    {"V3-8 signed", 0x6A, 0, 3, {0xFFFFFF81, 0xFFFFFF82, 0xFFFFFFF3, 0}},
    {"V3-8 unsigned", 0x6A, kUsn, 3, {0x81, 0x82, 0xF3, 0}},
    {"V4-8 signed", 0x6E, 0, 4, {0xFFFFFF81, 0xFFFFFF82, 0xFFFFFFF3, 0x74}},
    {"V4-8 unsigned", 0x6E, kUsn, 4, {0x81, 0x82, 0xF3, 0x74}},
    {"V4-5", 0x6F, 0, 2, {0x08, 0xA0, 0x00, 0x80}},
};

// Input shorter than inputSize is padded with zeros, longer input is cut. inputSize has to be a
// multiple of 4, or the MARK would not start on a word of the packet.
std::vector<uint8_t> unpackBytes(uint32_t code, const std::vector<uint8_t>& input, uint32_t inputSize) {
    std::vector<uint8_t> bytes(4 + inputSize, 0);
    std::memcpy(bytes.data(), &code, 4);
    std::memcpy(bytes.data() + 4, input.data(), std::min<size_t>(input.size(), inputSize));
    const uint32_t mark = vifCode(kMark, 0, 0x77);
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&mark), reinterpret_cast<const uint8_t*>(&mark) + 4);
    return bytes;
}

// Returns a byte count rounded up to whole words, not a number of words: 6 gives 8.
uint32_t wordsFor(uint32_t bytes) { return (bytes + 3) & ~3u; }

// Each setting reaches the same values through a different path: the direct
// loop, a kernel with an empty mask, a kernel with an offset of zero, and the
// lane-by-lane difference mode.
struct Route {
    std::string name;
    // 0x10 is the command bit that turns the mask on. With MASK at 0 the four lanes still take the
    // element.
    uint32_t commandBits;
    uint32_t mode;
    uint32_t start;
};

TEST(Vif1Unpack, EveryFormatDecodesTheSameOnEveryRoute) {
    const Route routes[] = {
        {"direct", 0, 0, 0x40},
        {"kernel, empty mask", 0x10, 0, 0x40},
        {"kernel, offset mode", 0, 1, 0x40},
        {"kernel, wrapping", 0, 0, 0x3FF},
        {"difference mode", 0, 2, 0x40},
    };
    for (const FormatCase& format : kFormats) {
        for (const Route& route : routes) {
            VifRig rig(1);
            rig.registers.mode = route.mode;
            rig.registers.cycle = 0x0101;
            // The wrapping route needs a second element, which goes to quadword 0 after 0x3FF.
            // That is why the input is doubled below: two V4-32 elements take 32 bytes.
            const uint32_t count = route.start == 0x3FF ? 2 : 1;
            const uint32_t code = vifCode(format.command | route.commandBits, count, route.start | format.usn);
            std::vector<uint8_t> input = kInput;
            input.insert(input.end(), kInput.begin(), kInput.end());
            rig.runBytes(unpackBytes(code, input, wordsFor(count * format.elementBytes)));
            const std::string label = format.name + " via " + route.name;
            EXPECT_EQ(rig.quadword(route.start), format.lanes) << label;
            EXPECT_EQ(rig.registers.mark, 0x77u) << label << ": input size";
            if (route.mode == 2) {
                // ROW starts at 0, so the first sum equals the element and is left in ROW. V4-5
                // takes no part in the modes and leaves ROW at 0.
                EXPECT_EQ(Quadword(std::to_array(rig.registers.row)), format.name == "V4-5" ? Quadword{} : format.lanes)
                    << label;
            }
        }
    }
}

// 0xFFFF holds 31 in its three colour fields, and 31 << 3 = 0xF8; the top bit gives 0x80 or 0 in
// the last lane. 0x8000 is the most negative halfword, so its sign fills the upper half unless USN
// is set.
TEST(Vif1Unpack, ColourFormatsAndSignExtensionCorners) {
    struct Corner {
        uint32_t command;
        uint32_t usn;
        std::vector<uint8_t> input;
        Quadword lanes;
    };
    const Corner corners[] = {
        {0x6F, 0, {0xFF, 0xFF}, {0xF8, 0xF8, 0xF8, 0x80}},
        {0x6F, 0, {0xFF, 0x7F}, {0xF8, 0xF8, 0xF8, 0}},
        {0x61, 0, {0x00, 0x80}, {0xFFFF8000, 0xFFFF8000, 0xFFFF8000, 0xFFFF8000}},
        {0x61, kUsn, {0x00, 0x80}, {0x8000, 0x8000, 0x8000, 0x8000}},
    };
    for (const Corner& c : corners) {
        VifRig rig(1);
        rig.runBytes(unpackBytes(vifCode(c.command, 1, c.usn), c.input, 4));
        EXPECT_EQ(rig.quadword(0), c.lanes) << std::hex << c.command << " " << c.usn;
    }
}

constexpr uint32_t kRow[4] = {0x10, 0x20, 0x30, 0x40};
constexpr uint32_t kCol[4] = {0x100, 0x200, 0x300, 0x400};
constexpr Quadword kRowLanes = {0x10, 0x20, 0x30, 0x40};

// Element number and lane number sit in different hex digits, apart from those of ROW and COL, so
// a wrong lane can be traced to its source: lane 0 of element 0 plus ROW is 0x11.
Quadword element(uint32_t k) { return {k * 0x1000 + 1, k * 0x1000 + 2, k * 0x1000 + 3, k * 0x1000 + 4}; }

Quadword plus(Quadword a, Quadword b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }

// Quadwords of V4-32 elements 0, 1, 2, ... as element(k).
std::vector<uint8_t> v4Elements(uint32_t count) {
    std::vector<uint8_t> out;
    for (uint32_t k = 0; k < count; ++k) {
        const Quadword value = element(k);
        const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
        out.insert(out.end(), bytes, bytes + 16);
    }
    return out;
}

struct ScheduleCase {
    std::string name;
    // CL is the low byte and WL the next one: 0x0204 means CL 4, WL 2.
    uint32_t cycle;
    uint32_t mode;
    uint32_t mask;  // 0: UNPACK without m
    // NUM counts the quadwords written, fills included, so fill mode consumes fewer elements: 8
    // writes at CL 2, WL 4 take 4.
    uint32_t count;
    uint32_t immediate;
    uint32_t elementsConsumed;
    std::map<uint32_t, Quadword> written;  // every other quadword keeps its old value
};

TEST(Vif1Unpack, WriteScheduleMaskAndModeTable) {
    const Quadword old0 = VifRig::oldValue(0);
    const Quadword old2 = VifRig::oldValue(2);
    // MASK has two bits per lane and eight per cycle. 0xE4 reads from lane 0 up as 0, 1, 2, 3:
    // element, ROW, COL, old value kept. ROW is picked by the lane but COL by the cycle, so cycle
    // 1 puts 0x200 in four lanes. At CL 4, WL 2 the third write lands on quadword 4, as two are
    // skipped after a pair. Addresses wrap at 1024 quadwords: TOPS 0x3F0 + 0x20 = 0x410 becomes
    // 0x10.
    const ScheduleCase cases[] = {
        {"cycle 0 reads as CL = WL = 1", 0, 0, 0, 2, 0, 2, {{0, element(0)}, {1, element(1)}}},
        {"skip mode steps over CL - WL quadwords",
         0x0204,
         0,
         0,
         4,
         0,
         4,
         {{0, element(0)}, {1, element(1)}, {4, element(2)}, {5, element(3)}}},
        {"WL = 1 strides by CL", 0x0103, 0, 0, 3, 0, 3, {{0, element(0)}, {3, element(1)}, {6, element(2)}}},
        {"fill mode fills with ROW",
         0x0402,
         0,
         0,
         8,
         0,
         4,
         {{0, element(0)},
          {1, element(1)},
          {2, kRowLanes},
          {3, kRowLanes},
          {4, element(2)},
          {5, element(3)},
          {6, kRowLanes},
          {7, kRowLanes}}},
        {"fill mode with a partial block",
         0x0301,
         0,
         0,
         5,
         0,
         2,
         {{0, element(0)}, {1, kRowLanes}, {2, kRowLanes}, {3, element(1)}, {4, kRowLanes}}},
        {"fill cycles take COL of their row",
         0x0201,
         0,
         0x0000AA00,
         2,
         0,
         1,
         {{0, element(0)}, {1, {0x200, 0x200, 0x200, 0x200}}}},
        {"fill cycles ignore the offset mode",
         0x0201,
         1,
         0,
         2,
         0,
         1,
         {{0, plus(element(0), kRowLanes)}, {1, kRowLanes}}},
        {"mask values per lane", 0x0101, 0, 0xE4, 1, 0, 1, {{0, {1, 0x20, 0x100, old0[3]}}}},
        {"offset mode adds ROW", 0x0101, 1, 0, 1, 0, 1, {{0, plus(element(0), kRowLanes)}}},
        {"offset mode only where the mask lets the element in",
         0x0101,
         1,
         0xE4,
         1,
         0,
         1,
         {{0, {0x11, 0x20, 0x100, old0[3]}}}},
        {"mode 3 writes the element", 0x0101, 3, 0, 1, 0, 1, {{0, element(0)}}},
        {"row 3 serves every later cycle",
         0x0505,
         0,
         0x55000000,
         5,
         0,
         5,
         {{0, element(0)}, {1, element(1)}, {2, element(2)}, {3, kRowLanes}, {4, kRowLanes}}},
        {"COL chosen by the row",
         0x0404,
         0,
         0xAAAAAAAA,
         4,
         0,
         4,
         {{0, {0x100, 0x100, 0x100, 0x100}},
          {1, {0x200, 0x200, 0x200, 0x200}},
          {2, {0x300, 0x300, 0x300, 0x300}},
          {3, {0x400, 0x400, 0x400, 0x400}}}},
        {"protected lanes in the difference mode", 0x0101, 2, 0xC0, 1, 2, 1, {{2, {0x11, 0x22, 0x33, old2[3]}}}},
        {"address wraps past the end",
         0x0101,
         0,
         0,
         8,
         0x3FC,
         8,
         {{0x3FC, element(0)},
          {0x3FD, element(1)},
          {0x3FE, element(2)},
          {0x3FF, element(3)},
          {0, element(4)},
          {1, element(5)},
          {2, element(6)},
          {3, element(7)}}},
        {"FLG adds TOPS", 0x0101, 0, 0, 1, 0x20 | kFlg, 1, {{0x10, element(0)}}},
    };
    for (const ScheduleCase& c : cases) {
        VifRig rig(1);
        rig.registers.cycle = c.cycle;
        rig.registers.mode = c.mode;
        rig.registers.mask = c.mask;
        // Set for the cases without FLG too, which shows that TOPS is left out there.
        rig.registers.tops = 0x3F0;
        std::memcpy(rig.registers.row, kRow, sizeof(kRow));
        std::memcpy(rig.registers.col, kCol, sizeof(kCol));
        // 0x7C is 0x6C with the mask bit set.
        const uint32_t command = c.mask != 0 ? 0x7C : 0x6C;
        rig.runBytes(unpackBytes(vifCode(command, c.count, c.immediate), v4Elements(c.elementsConsumed),
                                 16 * c.elementsConsumed));
        EXPECT_EQ(rig.registers.mark, 0x77u) << c.name << ": input size";
        // The full 1024 quadwords are compared, so a stray write anywhere in data memory fails the
        // case.
        for (uint32_t address = 0; address < 1024; ++address) {
            const auto found = c.written.find(address);
            const Quadword expected = found != c.written.end() ? found->second : VifRig::oldValue(address);
            EXPECT_EQ(rig.quadword(address), expected) << c.name << " quadword " << address;
        }
    }
}

// The sum goes back to ROW after an element is added. From ROW 0, quadword 0 gets element 0 and
// quadword 1 gets both added: 1 + 0x1001 = 0x1002 in lane 0.
TEST(Vif1Unpack, DifferenceModeCarriesRowFromElementToElement) {
    VifRig rig(1);
    rig.registers.mode = 2;
    rig.registers.cycle = 0x0101;
    rig.runBytes(unpackBytes(vifCode(0x6C, 2, 0), v4Elements(2), 32));
    const Quadword sum = plus(element(0), element(1));
    EXPECT_EQ(rig.quadword(0), element(0));
    EXPECT_EQ(rig.quadword(1), sum);
    EXPECT_EQ(Quadword(std::to_array(rig.registers.row)), sum);
}

// ROW is non-zero here, so adding it to the colours would show, and so would storing a sum in it.
TEST(Vif1Unpack, V45IgnoresTheOffsetModes) {
    for (const uint32_t mode : {1u, 2u}) {
        VifRig rig(1);
        rig.registers.mode = mode;
        std::memcpy(rig.registers.row, kRow, sizeof(kRow));
        rig.runBytes(unpackBytes(vifCode(0x6F, 1, 0), {0xFF, 0xFF}, 4));
        EXPECT_EQ(rig.quadword(0), (Quadword{0xF8, 0xF8, 0xF8, 0x80})) << mode;
        EXPECT_EQ(Quadword(std::to_array(rig.registers.row)), kRowLanes) << mode;
    }
}

TEST(Vif1Unpack, ReservedFormatsCopyRawBytesOrFollowTheMask) {
    for (const uint32_t command : {0x63u, 0x67u, 0x6Bu}) {
        // Two bytes per component: 2, 4 and 6 for the three commands. They land at the start of
        // the quadword without extension, and the rest keeps its old value.
        const uint32_t bytes = 2 * (((command >> 2) & 3) + 1);
        VifRig rig(1);
        rig.runBytes(unpackBytes(vifCode(command, 2, 0), kInput, wordsFor(2 * bytes)));
        EXPECT_EQ(rig.registers.mark, 0x77u) << std::hex << command;
        for (uint32_t q = 0; q < 2; ++q) {
            std::vector<uint8_t> expected(16);
            const Quadword old = VifRig::oldValue(q);
            std::memcpy(expected.data(), old.data(), 16);
            std::memcpy(expected.data(), kInput.data() + q * bytes, bytes);
            EXPECT_EQ(std::vector<uint8_t>(rig.data.begin() + 16 * q, rig.data.begin() + 16 * q + 16), expected)
                << std::hex << command << " quadword " << q;
        }
    }

    // With a mask: lanes that would take the element keep their value, fill
    // cycles give ROW.
    VifRig rig(1);
    rig.registers.cycle = 0x0201;
    // Lane 1 has mask value 1 and takes ROW[1], 0x20; the other lanes ask for the element. With CL
    // 1 and WL 2 the second write is a fill, so two writes use up a single 4-byte element.
    rig.registers.mask = 0x00000004;
    std::memcpy(rig.registers.row, kRow, sizeof(kRow));
    rig.runBytes(unpackBytes(vifCode(0x77, 2, 0), kInput, 4));
    const Quadword old0 = VifRig::oldValue(0);
    EXPECT_EQ(rig.quadword(0), (Quadword{old0[0], 0x20, old0[2], old0[3]}));
    EXPECT_EQ(rig.quadword(1), kRowLanes);
}

// NUM 0 means 256: S-8 takes 256 bytes and writes quadwords 0 to 255, and the next one must stay
// as it was.
TEST(Vif1Unpack, NumZeroWritesAWholeBlockOf256) {
    VifRig rig(1);
    rig.registers.cycle = 0x0101;
    std::vector<uint8_t> input(256, 0x11);
    rig.runBytes(unpackBytes(vifCode(0x62, 0, kUsn), input, 256));
    EXPECT_EQ(rig.quadword(255), (Quadword{0x11, 0x11, 0x11, 0x11}));
    EXPECT_EQ(rig.quadword(256), VifRig::oldValue(256));
    EXPECT_EQ(rig.registers.mark, 0x77u);
}

// Three elements of 3 bytes make 9, padded to 12. The MARK's four bytes fall inside that missing
// input, so it must not run. CODE holds the UNPACK although nothing was written.
TEST(Vif1Unpack, IncompleteInputWritesNothingAndEnds) {
    VifRig rig(1);
    rig.runBytes(unpackBytes(vifCode(0x6A, 3, 0), kInput, 4));  // V3-8 of 3 needs 12 bytes, 8 are there
    EXPECT_EQ(rig.quadword(0), VifRig::oldValue(0));
    EXPECT_EQ(rig.registers.code, vifCode(0x6A, 3, 0));
    EXPECT_EQ(rig.registers.mark, 0u);
}

// The input length still has to be worked out and passed over without memory, otherwise data words
// would be run as codes.
TEST(Vif1Unpack, MissingDataMemorySkipsTheInput) {
    VifRig rig(1);
    rig.withData = false;
    rig.runBytes(unpackBytes(vifCode(0x6C, 1, 0), kInput, 16));
    EXPECT_EQ(rig.registers.mark, 0x77u);
}

}  // namespace
