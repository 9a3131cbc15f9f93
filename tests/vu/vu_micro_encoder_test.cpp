/*
 * Checks the encoder against instruction words worked out by hand, then checks how whole programs
 * lie in memory. The word tests run tables of text through upperWord and lowerWord, and each
 * failure prints the text that caused it. The program tests chain calls on VuMicroProgram and read
 * the finished bytes back, which covers label offsets in both directions and the wrap at the end
 * of micro memory.
 */
#include "tests/vu/vu_micro_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

struct WordCase {
    const char* text;
    uint32_t word;
};

// Words worked out by hand from the field layout of each half.
TEST(VuMicroEncoder, UpperWordsMatchTheirFieldLayout) {
    // The first word is mask 0xF at bit 21, VF3 at bit 16, VF2 at bit 11, VF1 at bit 6 and
    // operation 0x28, which add up to 0x01E31068. The last case shows that lower-case text is
    // accepted, flags included.
    const WordCase cases[] = {
        {"ADD.xyzw VF1, VF2, VF3", 0x01E31068},   {"MADDw.x VF4, VF5, VF6", 0x0106290B},
        {"MULAx.xyzw ACC, VF1, VF2", 0x01E209BC}, {"ITOF4.xyzw VF1, VF2", 0x01E1113D},
        {"CLIPw.xyz VF1, VF2", 0x01C209FF},       {"NOP", 0x000002FF},
        {"NOP[E]", 0x400002FF},                   {"mul.xyz[dt] vf1, vf2, vf3", 0x19C3106A},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(vu_encoder::upperWord(c.text), c.word) << c.text;
    }
}

TEST(VuMicroEncoder, LowerWordsMatchTheirFieldLayout) {
    // Wide immediates are split: 0x7FFF puts 0x7FF in the low eleven bits and 0xF at bit 21, and
    // FSAND moves bit 11 of 0x801 to bit 21. A lane may be written as VF1x or VF2.y.
    const WordCase cases[] = {
        {"NOP", 0x8000033C},
        {"MOVE VF0, VF0", 0x8000033C},
        {"IADDIU VI1, VI0, 0x7FFF", 0x11E107FF},
        {"LQ.xyzw VF1, 1(VI2)", 0x01E11001},
        {"SQ.xyzw VF1, -1(VI2)", 0x03E20FFF},
        {"B -1", 0x400007FF},
        {"BAL VI15, 2", 0x420F0002},
        {"IADDI VI1, VI2, -1", 0x800117F2},
        {"FSAND VI1, 0x801", 0x2C210001},
        {"FCAND VI1, 1", 0x24000001},
        {"SQI.xyzw VF1, (VI2++)", 0x81E20B7D},
        {"DIV Q, VF1x, VF2.y", 0x80820BBC},
        {"MTIR VI1, VF2w", 0x806113FC},
        {"XGKICK VI1", 0x80000EFC},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(vu_encoder::lowerWord(c.text), c.word) << c.text;
    }
}

TEST(VuMicroEncoder, LoiMakesTheLowerWordAnImmediateForI) {
    EXPECT_EQ(vu_encoder::pair("NOP", "LOI 1.0"), (uint64_t{0x800002FF} << 32) | 0x3F800000);
    EXPECT_EQ(vu_encoder::pair("MULi.x VF1, VF2, I", "LOI 0x7F800000") & 0xFFFFFFFF, 0x7F800000u);
    EXPECT_EQ(vu_encoder::pair("NOP[E]", "IADDIU VI1, VI0, 1"), (uint64_t{0x400002FF} << 32) | 0x10010001);
}

TEST(VuMicroEncoder, RefusesBadTextNamingIt) {
    const char* upper[] = {"FOO VF1", "ADD.xyzw VF1, VF2", "ADD.xyzq VF1, VF2, VF3", "ADD.x VF32, VF1, VF2",
                           "NOP[X]", "MULAx.x VF1, VF2, VF3"};
    for (const char* text : upper) {
        EXPECT_THROW(vu_encoder::upperWord(text), std::invalid_argument) << text;
    }
    // Three of these sit just past a limit: 0x8000 needs sixteen bits, 16 exceeds a signed
    // five-bit field and 1024 a signed eleven-bit one.
    const char* lower[] = {"IADDIU VI16, VI0, 1", "IADDIU VI1, VI0, 0x8000", "IADDI VI1, VI0, 16",
                           "B loop",  // a label outside a program
                           "B 1024", "DIV Q, VF1, VF2y", "LQI.x VF1, (VI2)", "LOI one"};
    for (const char* text : lower) {
        EXPECT_THROW(vu_encoder::lowerWord(text), std::invalid_argument) << text;
    }
    try {
        vu_encoder::upperWord("FROB.x VF1");
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("'FROB.x VF1'"), std::string::npos);
    }
}

uint32_t lowerAt(const std::vector<uint8_t>& bytes, uint32_t pair) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + pair * 8, 4);
    return word;
}

TEST(VuMicroProgram, ResolvesLabelsBeforeAndAfterTheBranch) {
    VuMicroProgram program;
    program.label("top")
        .pair("NOP", "B end")
        .pair("NOP")
        .pair("NOP", "IBNE VI1, VI2, top")
        .label("end")
        .pair("NOP[E]");
    const std::vector<uint8_t> bytes = program.bytes();
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(lowerAt(bytes, 0), 0x40000002u);          // two pairs on from the next pair
    EXPECT_EQ(lowerAt(bytes, 2) & 0x7FF, 0x7FDu);        // -3
    EXPECT_THROW(VuMicroProgram().pair("NOP", "B nowhere").bytes(), std::invalid_argument);
    EXPECT_THROW(VuMicroProgram().label("a").label("a"), std::invalid_argument);
}

TEST(VuMicroProgram, WritesAtAnAddressAndWrapsPastTheEnd) {
    // From byte 56 of 64 there is room for one pair, so the second lands at byte 0. The 0xAA fill
    // shows at byte 8 that nothing more was written.
    std::vector<uint8_t> micro(64, 0xAA);
    VuMicroProgram program;
    program.pair("NOP[E]").raw(0x12345678, 0x9ABCDEF0);
    program.writeTo(micro.data(), static_cast<uint32_t>(micro.size()), 56);
    uint32_t words[4];
    std::memcpy(&words[0], micro.data() + 56, 8);
    std::memcpy(&words[2], micro.data(), 8);
    EXPECT_EQ(words[0], 0x8000033Cu);
    EXPECT_EQ(words[1], 0x400002FFu);
    EXPECT_EQ(words[2], 0x9ABCDEF0u);
    EXPECT_EQ(words[3], 0x12345678u);
    EXPECT_EQ(micro[8], 0xAA);
}

}  // namespace
