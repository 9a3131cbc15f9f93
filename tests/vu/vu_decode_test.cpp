/*
 * Checks how VuCore turns instruction words into operand descriptors and VuJitOp records. Two
 * tables pair assembler text with an operation number and a one-line descriptor; vu_encoder makes
 * the word, describe prints what the decoder returned, and opOf takes a whole pair through
 * decodePair and buildJitOp. The tables also serve as the list of valid codes for the test that
 * expects the other codes to be reserved, so a new instruction needs a row there. The remaining
 * tests cover what depends on the unit, the slot or both halves of a pair: immediates, branch
 * targets, flags and shared registers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/vu/vu_micro_encoder.h"
#include "vu/core/vu_jit_op.h"
#include "vu/vu_core.h"

namespace {

// Lane masks run from x in bit 3 down to w in bit 0, the reverse of the lane index: 0xE prints as
// "xyz" and 0x5 as "yw".
std::string laneText(uint8_t mask) {
    std::string lanes;
    for (uint32_t lane = 0; lane < 4; ++lane) {
        if ((mask & (8u >> lane)) != 0) lanes += "xyzw"[lane];
    }
    return lanes;
}

// Bit n stands for VI n, so 0x000C prints as " VI2 VI3". The leading space lets describe append
// the text directly after its keyword.
std::string viText(uint16_t mask) {
    std::string out;
    for (uint32_t reg = 0; reg < 16; ++reg) {
        if ((mask & (1u << reg)) != 0) out += " VI" + std::to_string(reg);
    }
    return out;
}

// Every field of a descriptor that is set, in one line.
std::string describe(const VuOperandInfo& info) {
    // A reserved descriptor prints as this one word, whatever its other fields hold.
    if (info.reserved != 0) return "reserved";
    // Unit and latency are printed even when they are 0; the fields below appear when they are not
    // 0. The table strings are compared as a whole, so they must follow this order, and an
    // unexpected extra field fails the test as surely as a missing one.
    std::string out = "unit " + std::to_string(static_cast<int>(info.unit)) + " lat " + std::to_string(info.latency);
    if (info.vfLatency != 0) out += " vflat " + std::to_string(info.vfLatency);
    if (info.viLatency != 0) out += " vilat " + std::to_string(info.viLatency);
    if (info.readCount != 0) out += " read";
    // The reads are printed in the order of the descriptor, so the tables also fix which source
    // comes first: "DIV Q, VF1x, VF2y" must give VF1.x before VF2.y.
    for (uint8_t entry = 0; entry < info.readCount; ++entry) {
        out += " VF" + std::to_string(info.reads[entry].reg) + "." + laneText(info.reads[entry].laneMask);
    }
    // Register 0 means no VF write, since VF0 is constant. That is why "LQ.xyzw VF0, 0(VI1)" has
    // no write in its row but keeps its unit, its latency and the read of VI1.
    if (info.writeReg != 0) out += " write VF" + std::to_string(info.writeReg) + "." + laneText(info.writeMask);
    if (info.viReadMask != 0) out += " viread" + viText(info.viReadMask);
    if (info.viWriteMask != 0) out += " viwrite" + viText(info.viWriteMask);
    if (info.accReadMask != 0) out += " accread " + laneText(info.accReadMask);
    if (info.accWriteMask != 0) out += " accwrite " + laneText(info.accWriteMask);
    if (info.waitQ != 0) out += " waitq";
    if (info.waitP != 0) out += " waitp";
    if (info.readsClip != 0) out += " readsclip";
    if (info.writesClip != 0) out += " writesclip";
    if (info.writesViAlu != 0) out += " alu";
    return out;
}

// One table row. The text goes through the encoder, and the same word is then checked twice: as a
// descriptor and as the operation number of the finished op.
struct DescriptorCase {
    const char* text;
    // Compared with lowerKind or upperKind, depending on the table. It need not be unique: ESIN,
    // EATAN, EATANxy, EATANxz and EEXP share 66 and are told apart by latency or by the lanes they
    // read.
    uint8_t kind;
    const char* descriptor;
};

// Every lower instruction, with the VF0, VI0 and empty-mask forms that record nothing.
const DescriptorCase kLowerCases[] = {
    {"LQ.xyz VF1, 1(VI2)", 2, "unit 2 lat 4 write VF1.xyz viread VI2"},
    {"SQ.xw VF1, -2(VI3)", 3, "unit 2 lat 1 read VF1.xw viread VI3"},
    {"ILW.y VI1, 0(VI2)", 4, "unit 2 lat 4 viread VI2 viwrite VI1"},
    {"ISW.x VI1, 0(VI2)", 5, "unit 2 lat 1 viread VI1 VI2"},
    {"IADDIU VI1, VI2, 5", 6, "unit 5 lat 1 viread VI2 viwrite VI1 alu"},
    {"ISUBIU VI1, VI2, 5", 7, "unit 5 lat 1 viread VI2 viwrite VI1 alu"},
    {"B 3", 8, "unit 6 lat 0"},
    {"BAL VI15, 3", 9, "unit 6 lat 1 viwrite VI15"},
    {"JR VI4", 10, "unit 6 lat 0 viread VI4"},
    {"JALR VI15, VI4", 11, "unit 6 lat 1 viread VI4 viwrite VI15"},
    {"IBEQ VI1, VI2, 3", 12, "unit 6 lat 0 viread VI1 VI2"},
    {"IBNE VI1, VI2, 3", 13, "unit 6 lat 0 viread VI1 VI2"},
    {"IBLTZ VI3, -1", 14, "unit 6 lat 0 viread VI3"},
    {"IBGTZ VI3, -1", 15, "unit 6 lat 0 viread VI3"},
    {"IBLEZ VI3, -1", 16, "unit 6 lat 0 viread VI3"},
    {"IBGEZ VI3, -1", 17, "unit 6 lat 0 viread VI3"},
    {"IADD VI1, VI2, VI3", 18, "unit 5 lat 1 viread VI2 VI3 viwrite VI1 alu"},
    {"ISUB VI1, VI2, VI3", 19, "unit 5 lat 1 viread VI2 VI3 viwrite VI1 alu"},
    {"IADDI VI1, VI2, -3", 20, "unit 5 lat 1 viread VI2 viwrite VI1 alu"},
    {"IAND VI1, VI2, VI3", 21, "unit 5 lat 1 viread VI2 VI3 viwrite VI1 alu"},
    {"IOR VI1, VI2, VI3", 22, "unit 5 lat 1 viread VI2 VI3 viwrite VI1 alu"},
    {"MOVE.xy VF1, VF2", 23, "unit 1 lat 4 read VF2.xy write VF1.xy"},
    {"MR32.z VF1, VF2", 24, "unit 1 lat 4 read VF2.xyzw write VF1.z"},
    {"LQI.xyzw VF1, (VI2++)", 25, "unit 2 lat 4 vilat 1 write VF1.xyzw viread VI2 viwrite VI2 alu"},
    {"SQI.xyzw VF1, (VI2++)", 26, "unit 2 lat 1 read VF1.xyzw viread VI2 viwrite VI2 alu"},
    {"LQD.x VF1, (--VI2)", 27, "unit 2 lat 4 vilat 1 write VF1.x viread VI2 viwrite VI2 alu"},
    {"SQD.x VF1, (--VI2)", 28, "unit 2 lat 1 read VF1.x viread VI2 viwrite VI2 alu"},
    {"FCEQ VI1, 0x3F", 29, "unit 5 lat 1 viwrite VI1 readsclip"},
    {"FCSET 0x123", 30, "unit 1 lat 4 writesclip"},
    {"FCAND VI1, 0x3F", 31, "unit 5 lat 1 viwrite VI1 readsclip"},
    {"FCOR VI1, 0x3F", 32, "unit 5 lat 1 viwrite VI1 readsclip"},
    {"FSEQ VI2, 3", 33, "unit 5 lat 1 viwrite VI2"},
    {"FSSET 0xFC0", 34, "unit 1 lat 4"},
    {"FSAND VI2, 3", 35, "unit 5 lat 1 viwrite VI2"},
    {"FSOR VI2, 3", 36, "unit 5 lat 1 viwrite VI2"},
    {"FMEQ VI2, VI3", 37, "unit 5 lat 1 viread VI3 viwrite VI2"},
    {"FMAND VI2, VI3", 38, "unit 5 lat 1 viread VI3 viwrite VI2"},
    {"FMOR VI2, VI3", 39, "unit 5 lat 1 viread VI3 viwrite VI2"},
    {"FCGET VI2", 40, "unit 5 lat 1 viwrite VI2 readsclip"},
    {"DIV Q, VF1x, VF2y", 41, "unit 3 lat 7 read VF1.x VF2.y"},
    {"SQRT Q, VF2w", 42, "unit 3 lat 7 read VF2.w"},
    {"RSQRT Q, VF1z, VF2y", 43, "unit 3 lat 13 read VF1.z VF2.y"},
    {"WAITQ", 44, "unit 3 lat 0 waitq"},
    {"MTIR VI1, VF2w", 45, "unit 5 lat 1 read VF2.w viwrite VI1 alu"},
    {"MFIR.xyzw VF1, VI2", 46, "unit 1 lat 4 write VF1.xyzw viread VI2"},
    {"ILWR.z VI1, (VI2)", 47, "unit 2 lat 4 viread VI2 viwrite VI1"},
    {"ISWR.z VI1, (VI2)", 48, "unit 2 lat 1 viread VI1 VI2"},
    {"RNEXT.xyzw VF1, R", 49, "unit 1 lat 4 write VF1.xyzw"},
    {"RGET.x VF1, R", 50, "unit 1 lat 4 write VF1.x"},
    {"RINIT R, VF1y", 51, "unit 5 lat 1 read VF1.y"},
    {"RXOR R, VF1y", 52, "unit 5 lat 1 read VF1.y"},
    {"MFP.x VF1, P", 53, "unit 1 lat 4 write VF1.x"},
    {"XTOP VI1", 54, "unit 5 lat 1 viwrite VI1"},
    {"XITOP VI1", 55, "unit 5 lat 1 viwrite VI1"},
    {"XGKICK VI1", 56, "unit 7 lat 2 viread VI1"},
    {"ESADD P, VF1", 57, "unit 4 lat 11 read VF1.xyz"},
    {"ERSADD P, VF1", 58, "unit 4 lat 18 read VF1.xyz"},
    {"ELENG P, VF1", 59, "unit 4 lat 18 read VF1.xyz"},
    {"ERLENG P, VF1", 60, "unit 4 lat 24 read VF1.xyz"},
    {"EATANxy P, VF1", 66, "unit 4 lat 54 read VF1.xy"},
    {"EATANxz P, VF1", 66, "unit 4 lat 54 read VF1.xz"},
    {"ESUM P, VF1", 61, "unit 4 lat 12 read VF1.xyzw"},
    {"ESQRT P, VF1x", 62, "unit 4 lat 12 read VF1.x"},
    {"ERSQRT P, VF1x", 63, "unit 4 lat 18 read VF1.x"},
    {"ERCPR P, VF1x", 64, "unit 4 lat 12 read VF1.x"},
    {"WAITP", 65, "unit 4 lat 0 waitp"},
    {"ESIN P, VF1y", 66, "unit 4 lat 29 read VF1.y"},
    {"EATAN P, VF1z", 66, "unit 4 lat 54 read VF1.z"},
    {"EEXP P, VF1w", 66, "unit 4 lat 44 read VF1.w"},
    {"NOP", 0, "unit 0 lat 0"},
    {"LQ.xyzw VF0, 0(VI1)", 2, "unit 2 lat 4 viread VI1"},
    {"MOVE VF1, VF2", 23, "unit 1 lat 4"},
    {"IADDIU VI0, VI1, 1", 6, "unit 5 lat 1 viread VI1"},
};

// Every upper instruction, with the VF0 and empty-mask forms and CLIP of one register.
const DescriptorCase kUpperCases[] = {
    {"ADDx.xyz VF1, VF2, VF3", 1, "unit 1 lat 4 read VF2.xyz VF3.x write VF1.xyz"},
    {"SUBy.xyz VF1, VF2, VF3", 2, "unit 1 lat 4 read VF2.xyz VF3.y write VF1.xyz"},
    {"MADDz.xyz VF1, VF2, VF3", 3, "unit 1 lat 4 read VF2.xyz VF3.z write VF1.xyz accread xyz"},
    {"MSUBw.xyz VF1, VF2, VF3", 4, "unit 1 lat 4 read VF2.xyz VF3.w write VF1.xyz accread xyz"},
    {"MAXx.w VF1, VF2, VF3", 5, "unit 1 lat 4 read VF2.w VF3.x write VF1.w"},
    {"MINIy.w VF1, VF2, VF3", 6, "unit 1 lat 4 read VF2.w VF3.y write VF1.w"},
    {"MULz.w VF1, VF2, VF3", 7, "unit 1 lat 4 read VF2.w VF3.z write VF1.w"},
    {"MULq.xy VF1, VF2, Q", 8, "unit 1 lat 4 read VF2.xy write VF1.xy"},
    {"MAXi.xy VF1, VF2, I", 9, "unit 1 lat 4 read VF2.xy write VF1.xy"},
    {"MULi.xy VF1, VF2, I", 10, "unit 1 lat 4 read VF2.xy write VF1.xy"},
    {"MINIi.xy VF1, VF2, I", 11, "unit 1 lat 4 read VF2.xy write VF1.xy"},
    {"ADDq.xy VF1, VF2, Q", 12, "unit 1 lat 4 read VF2.xy write VF1.xy"},
    {"MADDq.xy VF1, VF2, Q", 13, "unit 1 lat 4 read VF2.xy write VF1.xy accread xy"},
    {"ADDi.xy VF1, VF2, I", 14, "unit 1 lat 4 read VF2.xy write VF1.xy"},
    {"MADDi.xy VF1, VF2, I", 15, "unit 1 lat 4 read VF2.xy write VF1.xy accread xy"},
    {"SUBq.xy VF1, VF2, Q", 16, "unit 1 lat 4 read VF2.xy write VF1.xy"},
    {"MSUBq.xy VF1, VF2, Q", 17, "unit 1 lat 4 read VF2.xy write VF1.xy accread xy"},
    {"SUBi.xy VF1, VF2, I", 18, "unit 1 lat 4 read VF2.xy write VF1.xy"},
    {"MSUBi.xy VF1, VF2, I", 19, "unit 1 lat 4 read VF2.xy write VF1.xy accread xy"},
    {"ADD.xyzw VF1, VF2, VF3", 20, "unit 1 lat 4 read VF2.xyzw VF3.xyzw write VF1.xyzw"},
    {"MADD.xyzw VF1, VF2, VF3", 21, "unit 1 lat 4 read VF2.xyzw VF3.xyzw write VF1.xyzw accread xyzw"},
    {"MUL.xyzw VF1, VF2, VF3", 22, "unit 1 lat 4 read VF2.xyzw VF3.xyzw write VF1.xyzw"},
    {"MAX.xyzw VF1, VF2, VF3", 23, "unit 1 lat 4 read VF2.xyzw VF3.xyzw write VF1.xyzw"},
    {"SUB.xyzw VF1, VF2, VF3", 24, "unit 1 lat 4 read VF2.xyzw VF3.xyzw write VF1.xyzw"},
    {"MSUB.xyzw VF1, VF2, VF3", 25, "unit 1 lat 4 read VF2.xyzw VF3.xyzw write VF1.xyzw accread xyzw"},
    {"OPMSUB.xyz VF1, VF2, VF3", 26, "unit 1 lat 4 read VF2.xyz VF3.xyz write VF1.xyz accread xyz"},
    {"MINI.xyzw VF1, VF2, VF3", 27, "unit 1 lat 4 read VF2.xyzw VF3.xyzw write VF1.xyzw"},
    {"ADDAx.xyzw ACC, VF2, VF3", 28, "unit 1 lat 4 read VF2.xyzw VF3.x accwrite xyzw"},
    {"SUBAy.xyzw ACC, VF2, VF3", 29, "unit 1 lat 4 read VF2.xyzw VF3.y accwrite xyzw"},
    {"MADDAz.xyzw ACC, VF2, VF3", 30, "unit 1 lat 4 read VF2.xyzw VF3.z accread xyzw accwrite xyzw"},
    {"MSUBAw.xyzw ACC, VF2, VF3", 31, "unit 1 lat 4 read VF2.xyzw VF3.w accread xyzw accwrite xyzw"},
    {"ITOF0.xyzw VF1, VF2", 32, "unit 1 lat 4 read VF2.xyzw write VF1.xyzw"},
    {"ITOF15.x VF1, VF2", 32, "unit 1 lat 4 read VF2.x write VF1.x"},
    {"FTOI4.xyzw VF1, VF2", 33, "unit 1 lat 4 read VF2.xyzw write VF1.xyzw"},
    {"FTOI12.y VF1, VF2", 33, "unit 1 lat 4 read VF2.y write VF1.y"},
    {"MULAx.xyzw ACC, VF2, VF3", 34, "unit 1 lat 4 read VF2.xyzw VF3.x accwrite xyzw"},
    {"MULAq.xyzw ACC, VF2, Q", 35, "unit 1 lat 4 read VF2.xyzw accwrite xyzw"},
    {"ABS.xyzw VF1, VF2", 36, "unit 1 lat 4 read VF2.xyzw write VF1.xyzw"},
    {"MULAi.xyzw ACC, VF2, I", 37, "unit 1 lat 4 read VF2.xyzw accwrite xyzw"},
    {"CLIPw.xyz VF2, VF3", 38, "unit 1 lat 4 read VF2.xyz VF3.w writesclip"},
    {"CLIPw.xyz VF2, VF2", 38, "unit 1 lat 4 read VF2.xyzw writesclip"},
    {"ADDAq.x ACC, VF2, Q", 39, "unit 1 lat 4 read VF2.x accwrite x"},
    {"MADDAq.x ACC, VF2, Q", 40, "unit 1 lat 4 read VF2.x accread x accwrite x"},
    {"ADDAi.x ACC, VF2, I", 41, "unit 1 lat 4 read VF2.x accwrite x"},
    {"MADDAi.x ACC, VF2, I", 42, "unit 1 lat 4 read VF2.x accread x accwrite x"},
    {"SUBAq.x ACC, VF2, Q", 43, "unit 1 lat 4 read VF2.x accwrite x"},
    {"MSUBAq.x ACC, VF2, Q", 44, "unit 1 lat 4 read VF2.x accread x accwrite x"},
    {"SUBAi.x ACC, VF2, I", 45, "unit 1 lat 4 read VF2.x accwrite x"},
    {"MSUBAi.x ACC, VF2, I", 46, "unit 1 lat 4 read VF2.x accread x accwrite x"},
    {"ADDA.zw ACC, VF2, VF3", 47, "unit 1 lat 4 read VF2.zw VF3.zw accwrite zw"},
    {"MADDA.zw ACC, VF2, VF3", 48, "unit 1 lat 4 read VF2.zw VF3.zw accread zw accwrite zw"},
    {"MULA.zw ACC, VF2, VF3", 49, "unit 1 lat 4 read VF2.zw VF3.zw accwrite zw"},
    {"SUBA.zw ACC, VF2, VF3", 50, "unit 1 lat 4 read VF2.zw VF3.zw accwrite zw"},
    {"MSUBA.zw ACC, VF2, VF3", 51, "unit 1 lat 4 read VF2.zw VF3.zw accread zw accwrite zw"},
    {"OPMULA.xyz ACC, VF2, VF3", 52, "unit 1 lat 4 read VF2.xyz VF3.xyz accwrite xyz"},
    {"NOP", 0, "unit 1 lat 4"},
    {"ADD.w VF0, VF1, VF2", 20, "unit 1 lat 4 read VF1.w VF2.w"},
    {"ADD VF1, VF2, VF3", 20, "unit 1 lat 4"},
};

// Builds the op of one pair given as a 64-bit value, with the lower word in the low half and the
// upper word in the high half. The slot is the pair's position in micro memory and matters for
// relative branch targets; other callers can leave it at 0.
VuJitOp opOf(const VuCore& core, uint64_t words, uint32_t slot = 0) {
    uint8_t pair[8];
    // Copying the value on a little-endian host puts the lower word first, the byte order in which
    // decodePair finds a pair in micro memory.
    std::memcpy(pair, &words, sizeof(pair));
    return core.buildJitOp(core.decodePair(pair, 0), slot);
}

TEST(VuDecode, LowerDescriptorsAndOperationNumbers) {
    // VU1 is needed here because the table holds EFU operations, MFP, WAITP and XGKICK, which are
    // reserved on VU0.
    const VuCore vu1(1);
    for (const DescriptorCase& c : kLowerCases) {
        const uint32_t word = vu_encoder::lowerWord(c.text);
        // Some rows show rules that are easy to break. LQI and LQD carry two latencies, 4 for the
        // loaded VF and 1 for the stepped VI. MR32.z reads four lanes though it writes one. A MOVE
        // with an empty mask records neither its read nor its write.
        EXPECT_EQ(describe(vu1.describeLower(word)), c.descriptor) << c.text;
        EXPECT_EQ(opOf(vu1, vu_encoder::pair("NOP", c.text)).lowerKind, c.kind) << c.text;
    }
}

TEST(VuDecode, UpperDescriptorsAndOperationNumbers) {
    const VuCore vu1(1);
    for (const DescriptorCase& c : kUpperCases) {
        const uint32_t word = vu_encoder::upperWord(c.text);
        // When both sources name one register the reads merge into one entry: CLIPw.xyz of VF2
        // with itself reads xyz and w, which prints as a single VF2.xyzw.
        EXPECT_EQ(describe(vu1.describeUpper(word)), c.descriptor) << c.text;
        // 0x8000033C is the lower NOP, so the upper word is the one half under test.
        EXPECT_EQ(opOf(vu1, uint64_t{word} << 32 | 0x8000033C).upperKind, c.kind) << c.text;
    }
}

// The tables above name every instruction: every other opcode, function and
// second-table index must decode as reserved.
TEST(VuDecode, EveryCodeOutsideTheTablesIsReserved) {
    const VuCore vu1(1);
    std::set<uint32_t> lowerCodes, upperCodes;
    // Reduces a lower word to a number that names its instruction, without registers and
    // immediates. Opcode 0x40 leads to a function in the low six bits, and functions from 0x3C up
    // lead to a second table indexed by bits 6 to 10 and 0 to 1. Opcodes stay below 0x80, so the
    // tags 0x100 and 0x200 keep the three ranges apart. The NOP word 0x8000033C gives (0xC << 2) |
    // 0 = 0x30 and so the code 0x230.
    const auto lowerCode = [](uint32_t word) {
        if ((word >> 25) != 0x40) return word >> 25;
        return (word & 0x3C) != 0x3C ? 0x100 | (word & 0x3F) : 0x200 | (((word >> 6) & 0x1F) << 2) | (word & 3);
    };
    // The same split for upper words, which have no opcode field in front: functions stay below
    // 0x3C and second-table indices get the tag 0x100. The NOP word 0x2FF gives (0xB << 2) | 3 =
    // 0x2F and so the code 0x12F.
    const auto upperCode = [](uint32_t word) {
        return (word & 0x3C) != 0x3C ? (word & 0x3F) : 0x100 | (((word >> 6) & 0x1F) << 2) | (word & 3);
    };
    for (const DescriptorCase& c : kLowerCases) lowerCodes.insert(lowerCode(vu_encoder::lowerWord(c.text)));
    // The broadcast forms, ITOF and FTOI take four codes, one per lane or scale.
    const auto fourCodes = [](uint8_t kind) { return (kind >= 1 && kind <= 7) || (kind >= 28 && kind <= 34); };
    for (const DescriptorCase& c : kUpperCases) {
        const uint32_t code = upperCode(vu_encoder::upperWord(c.text));
        // A row for such a kind stands for four neighbouring codes: a code 2 adds 0, 1, 2 and 3.
        // CLIP is not among these kinds, so the one code of CLIPw is listed and its neighbours
        // must be reserved unless another row names them.
        for (uint32_t lane = 0; lane < (fourCodes(c.kind) ? 4u : 1u); ++lane) {
            upperCodes.insert(fourCodes(c.kind) ? (code & ~3u) | lane : code);
        }
    }
    upperCodes.insert(0x100 | 0x30);  // the second NOP index, which the encoder never writes

    std::vector<uint32_t> lowerWords, upperWords;
    // Opcodes with bit 31 clear. The extra bit 12 keeps opcode 0 from becoming the all-zero word,
    // which the decoder takes as a NOP and not by its opcode.
    for (uint32_t opcode = 0; opcode < 0x40; ++opcode) lowerWords.push_back(opcode << 25 | 0x1000);
    // The loop stops at 0x3C because the functions from there to 0x3F select the second table,
    // which the next loop walks.
    for (uint32_t function = 0; function < 0x3C; ++function) lowerWords.push_back(0x80000000u | function);
    // 128 indices are 32 values of bits 6 to 10 times 4 values of bits 0 to 1, the reverse of the
    // split in lowerCode: index 0x30 becomes 0x300 | 0x3C, which is 0x33C.
    for (uint32_t index = 0; index < 128; ++index) {
        lowerWords.push_back(0x80000000u | ((index >> 2) << 6) | 0x3C | (index & 3));
        upperWords.push_back(((index >> 2) << 6) | 0x3C | (index & 3));
    }
    for (uint32_t function = 0; function < 0x3C; ++function) upperWords.push_back(function);
    // The check works in both directions: a listed code must decode and an unlisted one must be
    // reserved. It covers 64 + 60 + 128 = 252 lower words and, below, 128 + 60 = 188 upper words.
    for (uint32_t word : lowerWords) {
        const bool listed = lowerCodes.count(lowerCode(word)) != 0;
        EXPECT_EQ(vu1.describeLower(word).reserved, listed ? 0 : 1) << std::hex << word;
    }
    for (uint32_t word : upperWords) {
        const bool listed = upperCodes.count(upperCode(word)) != 0;
        EXPECT_EQ(vu1.describeUpper(word).reserved, listed ? 0 : 1) << std::hex << word;
    }
    // Opcodes 0x41 and 0x7F, two samples from the range above 0x40 that the loops leave out.
    EXPECT_EQ(vu1.describeLower(0x82000000).reserved, 1);
    EXPECT_EQ(vu1.describeLower(0xFFFFFFFF).reserved, 1);
}

TEST(VuDecode, NopWordsGiveAnEmptyLowerOperation) {
    const VuCore vu1(1);
    // By its bits the all-zero word would be an LQ without lanes into VF0, so the decoder has to
    // single it out. Both words must give an empty descriptor with unit 0, or zeroed micro memory
    // would occupy the load unit.
    for (uint32_t word : {0x00000000u, 0x8000033Cu}) {
        EXPECT_EQ(describe(vu1.describeLower(word)), "unit 0 lat 0");
        EXPECT_EQ(opOf(vu1, uint64_t{0x2FF} << 32 | word).lowerKind, vu_lower_kind::kNop);
    }
}

TEST(VuDecode, AnIBitPairCarriesTheCleanedImmediateAndNoLowerOperation) {
    const VuCore vu1(1);
    const struct {
        uint32_t lower;
        uint32_t cleaned;
    } cases[] = {
        {0x3F800000, 0x3F800000}, {0x00000001, 0x00000000}, {0x80400000, 0x80000000},
        {0x7F800000, 0x7F7FFFFF}, {0xFFC00000, 0xFF7FFFFF}, {0x8000033C, 0x80000000},
    };
    for (const auto& c : cases) {
        uint8_t bytes[8];
        const uint64_t words = uint64_t{0x800002FF} << 32 | c.lower;
        std::memcpy(bytes, &words, 8);
        const VuDecodedPair pair = vu1.decodePair(bytes, 0);
        EXPECT_EQ(describe(pair.lower), "unit 0 lat 0");
        const VuJitOp op = vu1.buildJitOp(pair, 0);
        EXPECT_EQ(op.lowerKind, vu_lower_kind::kImmediate);
        EXPECT_EQ(op.iImmediate, c.cleaned) << std::hex << c.lower;
    }
}

TEST(VuDecode, VuOneOnlyLowerInstructionsAreReservedOnVuZero) {
    const VuCore vu0(0);
    const VuCore vu1(1);
    for (const char* text : {"MFP.x VF1, P", "XGKICK VI1", "ESADD P, VF1", "ESUM P, VF1", "ERCPR P, VF1x", "WAITP",
                             "EEXP P, VF1x"}) {
        // The upper half is a valid ADD, so the reserved flag found on VU0 can come from the lower
        // half alone. One reserved half marks the whole pair.
        const uint64_t words = vu_encoder::pair("ADD.x VF1, VF2, VF3", text);
        EXPECT_EQ(vu0.describeLower(static_cast<uint32_t>(words)).reserved, 1) << text;
        EXPECT_NE(opOf(vu0, words).opFlags & vu_op_flag::kReserved, 0) << text;
        EXPECT_EQ(opOf(vu1, words).opFlags & vu_op_flag::kReserved, 0) << text;
    }
    // The counter-examples: DIV exists on both units, and the next check shows that a reserved
    // upper word marks the pair on VU1 too, even beside a lower NOP.
    EXPECT_EQ(vu0.describeLower(vu_encoder::lowerWord("DIV Q, VF1x, VF2x")).reserved, 0);
    EXPECT_NE(opOf(vu1, uint64_t{0x30} << 32 | 0x8000033C).opFlags & vu_op_flag::kReserved, 0);
}

TEST(VuDecode, LowerImmediatesAndBranchTargets) {
    const VuCore vu0(0);
    const VuCore vu1(1);
    // The rows sit at the edges of the field widths. Load and store offsets are signed, as is the
    // five-bit IADDI value, while IADDIU keeps 0x7FFF positive. 0x800 in ISUBIU and 0x801 in FSAND
    // need the bits that are stored apart from the low eleven. A branch offset is not an
    // immediate: "B 5" leaves 0 here and shows up in branchTarget.
    const struct {
        const char* lower;
        int32_t immediate;
    } immediates[] = {
        {"LQ.x VF1, -1(VI2)", -1},       {"ISW.x VI1, 1023(VI2)", 1023}, {"IADDIU VI1, VI0, 0x7FFF", 0x7FFF},
        {"ISUBIU VI1, VI0, 0x800", 0x800}, {"FCAND VI1, 0xABCDEF", 0xABCDEF}, {"FSAND VI1, 0x801", 0x801},
        {"IADDI VI1, VI2, -16", -16},    {"ILWR.x VI1, (VI2)", 0},      {"B 5", 0},
    };
    for (const auto& c : immediates) {
        EXPECT_EQ(opOf(vu1, vu_encoder::pair("NOP", c.lower)).lowerImmediate, c.immediate) << c.lower;
    }
    // A target is (slot + 1 + offset) * 8, wrapped at the unit's micro memory. IBNE at slot 10
    // gives 16 * 8 = 128; "B -2" at slot 0 gives -8, which is 0x3FF8 on VU1 and 0xFF8 on VU0; BAL
    // at slot 2047 gives 2049 * 8 = 16392, which wraps to 8. JR takes its target from a register
    // at run time, so its field stays 0.
    const struct {
        const VuCore& core;
        const char* lower;
        uint32_t slot;
        uint32_t target;
    } branches[] = {
        {vu1, "B -2", 0, 0x3FF8}, {vu0, "B -2", 0, 0xFF8},      {vu1, "IBNE VI1, VI2, 5", 10, 128},
        {vu1, "BAL VI15, 1", 2047, 8}, {vu0, "IBGEZ VI1, 0", 511, 0}, {vu1, "JR VI1", 10, 0},
    };
    for (const auto& c : branches) {
        EXPECT_EQ(opOf(c.core, vu_encoder::pair("NOP", c.lower), c.slot).branchTarget, c.target) << c.lower;
    }
}

TEST(VuDecode, LaneOfIlwAndScalarLaneFields) {
    const VuCore vu1(1);
    // fsf and ftf hold lane indices, x = 0 to w = 3, not masks. ILW and ILWR keep their lane in
    // fsf, and with several lanes named the first counts: ILW.zw gives 2. DIV uses fsf for its
    // first source and ftf for its second, while SQRT has ftf alone. A field without a use must be
    // 0.
    const struct {
        const char* lower;
        uint8_t fsf;
        uint8_t ftf;
    } cases[] = {
        {"ILW.y VI1, 0(VI2)", 1, 0}, {"ILW.zw VI1, 0(VI2)", 2, 0}, {"ILWR.w VI1, (VI2)", 3, 0},
        {"DIV Q, VF1z, VF2y", 2, 1}, {"SQRT Q, VF2w", 0, 3},      {"MTIR VI1, VF2y", 1, 0},
        {"ERCPR P, VF1w", 3, 0},
    };
    for (const auto& c : cases) {
        const VuJitOp op = opOf(vu1, vu_encoder::pair("NOP", c.lower));
        EXPECT_EQ(op.fsf, c.fsf) << c.lower;
        EXPECT_EQ(op.ftf, c.ftf) << c.lower;
    }
}

TEST(VuDecode, PairFlagsOfTheOpRecord) {
    using namespace vu_op_flag;
    const VuCore vu1(1);
    // kNoUpperEffect stands for an upper half that changes no register, ACC or clip flag: a NOP, a
    // write to VF0 or an empty mask, but not ADDA or CLIP. An IADDIU into VI0 likewise loses
    // kViAluWrite. D and T share one flag. DIV and WAITQ wait on the same unit, whereas WAITP has
    // a wait flag of its own beside kEfu.
    const struct {
        const char* upper;
        const char* lower;
        uint16_t flags;  // below the flag-result bits, which the builder always sets
        uint8_t waitFlags;
    } cases[] = {
        {"NOP[E]", "NOP", kEBit | kNoUpperEffect, 0},
        {"NOP[D]", "IBNE VI1, VI2, 1", kDOrTBit | kBranch | kNoUpperEffect, 0},
        {"NOP[T]", "IADDIU VI1, VI1, 1", kDOrTBit | kViAluWrite | kNoUpperEffect, 0},
        {"ADD.x VF1, VF2, VF3", "IADDIU VI0, VI1, 1", 0, 0},
        {"ADD.x VF0, VF2, VF3", "ILW.x VI1, 0(VI2)", kSlowViWrite | kNoUpperEffect, 0},
        {"ADD VF1, VF2, VF3", "DIV Q, VF1x, VF2x", kNoUpperEffect, vu_wait_flag::kFdiv},
        {"ADDA.x ACC, VF2, VF3", "WAITQ", 0, vu_wait_flag::kFdiv},
        {"CLIPw.xyz VF1, VF2", "ESQRT P, VF1x", kEfu, vu_wait_flag::kEfu},
        {"ITOF0.x VF1, VF2", "WAITP", kEfu, vu_wait_flag::kWaitP},
        {"NOP", "XGKICK VI1", kNoUpperEffect, vu_wait_flag::kXgkick},
    };
    for (const auto& c : cases) {
        const VuJitOp op = opOf(vu1, vu_encoder::pair(c.upper, c.lower));
        // The comparison is for equality, so a flag too many fails as well. kFlagResults is added
        // for each row because even pairs without an upper effect carry it.
        EXPECT_EQ(op.opFlags, c.flags | kFlagResults) << c.upper << " / " << c.lower;
        EXPECT_EQ(op.waitFlags, c.waitFlags) << c.upper << " / " << c.lower;
    }
}

TEST(VuDecode, HalvesNamingOneRegister) {
    const VuCore vu1(1);
    const struct {
        const char* upper;
        const char* lower;
        // shared is set when the lower half reads or writes the upper half's VF destination, and
        // both when it writes it. In that last case lowerDest is 0, as in the MOVE row, because
        // the upper result is the one kept; it is also 0 when the lower half writes no VF
        // register.
        uint8_t shared, both, lowerDest;
        std::vector<std::pair<int, int>> sources;  // register, lanes
    } cases[] = {
        {"ADD.xyzw VF1, VF2, VF3", "MOVE.xyzw VF1, VF4", 1, 1, 0, {{2, 0xF}, {3, 0xF}, {4, 0xF}}},
        {"ADD.xyzw VF1, VF2, VF3", "SQ.xyzw VF1, 0(VI2)", 1, 0, 0, {{2, 0xF}, {3, 0xF}, {1, 0xF}}},
        {"ADD.x VF1, VF2, VF3", "LQ.y VF5, 0(VI2)", 0, 0, 5, {{2, 8}, {3, 8}}},
        {"MULx.y VF1, VF2, VF2", "MR32.w VF3, VF2", 0, 0, 3, {{2, 0xF}}},
        {"OPMULA.xyz ACC, VF1, VF2", "DIV Q, VF3x, VF4x", 0, 0, 0, {{1, 0xE}, {2, 0xE}, {3, 8}, {4, 8}}},
    };
    for (const auto& c : cases) {
        const VuJitOp op = opOf(vu1, vu_encoder::pair(c.upper, c.lower));
        EXPECT_EQ(op.sharedDestReg, c.shared) << c.lower;
        EXPECT_EQ(op.bothWriteReg, c.both) << c.lower;
        EXPECT_EQ(op.lowerDestReg, c.lowerDest) << c.lower;
        // Sources are listed upper half first, and a register named more than once gets one entry
        // with its lanes merged. In the MULx.y row the upper half reads VF2.y and VF2.x, 4 | 8 =
        // 0xC, and MR32 adds the full 0xF, which leaves the single entry {2, 0xF}. The last row
        // fills four entries, two from each half.
        std::vector<std::pair<int, int>> sources;
        uint32_t readMask = 0;
        for (uint8_t n = 0; n < op.sourceCount; ++n) {
            sources.emplace_back(op.sourceRegs[n], op.sourceMasks[n]);
            readMask |= 1u << op.sourceRegs[n];
        }
        EXPECT_EQ(sources, c.sources) << c.lower;
        // vfReadMask must name the same registers as the source list, one bit each: VF2, VF3 and
        // VF4 in the first row give 0x1C.
        EXPECT_EQ(op.vfReadMask, readMask) << c.lower;
    }
}

}  // namespace
