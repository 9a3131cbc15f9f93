// Compiled code against the interpreter: random valid programs of both
// units (every upper form, loads and stores, a bounded loop, forward
// branches, JR, FDIV and EFU, flag reads, CLIP, XGKICK of a well-formed
// packet), the interpreter's timing programs and the transform program run
// from identical states by the exact interpreter and the JIT with exact
// flags, and, where no flag is read, by the fast interpreter and the JIT
// without flags. Each pair of engines ends in the same state, also when
// every run is cut by a budget and continued.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/vu/vu_run_rig.h"
#include "tests/vu/vu_step_rig.h"
#include "tests/vu/vu_transform_program.h"
#include "vu/jit/vu_jit.h"

namespace {

constexpr uint32_t kPacketQuadword = 960;  // a GIF tag and four quadwords, kicked by VI15
constexpr uint32_t kPacketLoops = 4;
constexpr uint32_t kStoreStart = 256;  // VI3 walks from here; stores stay clear of the tag
constexpr uint32_t kLoadStart = 64;    // VI2

// A program and the state it starts from.
struct ProgramCase {
    std::string name;
    VuMicroProgram program;
    uint32_t unit = 1;
    uint32_t startAddress = 0;
    uint32_t endAddress = 0;
    VuVector vf[32]{};
    std::vector<uint8_t> data;
};

class RandomProgram {
public:
    RandomProgram(uint32_t seed, bool readsFlags, uint32_t unit)
        : rng(seed), readsFlags(readsFlags), unit(unit), seed(seed) {}

    ProgramCase build() {
        ProgramCase out;
        out.unit = unit;
        out.name = "VU" + std::to_string(unit) + " seed " + std::to_string(seed) + (readsFlags ? " reading flags" : "");
        VuMicroProgram& p = out.program;
        p.pair("NOP", "IADDIU VI12, VI0, " + std::to_string(60 + pick(60)))
            .pair("NOP", "IADDIU VI2, VI0, " + std::to_string(kLoadStart))
            .pair("NOP", "IADDIU VI3, VI0, " + std::to_string(kStoreStart))
            .pair("NOP", "IADDIU VI15, VI0, " + std::to_string(kPacketQuadword))
            .label("loop");
        const uint32_t units = 12 + pick(12);
        for (uint32_t unit = 0; unit < units; ++unit) addUnit(p);
        p.pair(upper(), "ISUBIU VI12, VI12, 1").pair(upper(), plainLower()).pair("NOP", "IBNE VI12, VI0, loop");
        p.pair(upper(), plainLower());
        p.pair("NOP[E]", plainLower()).pair(upper(), plainLower());
        out.endAddress = p.pairCount() * 8;
        for (uint32_t reg = 1; reg < 32; ++reg) out.vf[reg] = randomVector();
        out.data.resize(0x4000);
        for (uint32_t quadword = 0; quadword < 1024; ++quadword) {
            const VuVector value = randomVector();
            std::memcpy(out.data.data() + 16 * quadword, value.u32, 16);
        }
        const uint64_t tag[2] = {kPacketLoops | (1ull << 15) | (1ull << 60), 0x4};
        std::memcpy(out.data.data() + 16 * kPacketQuadword, tag, 16);
        return out;
    }

private:
    uint32_t pick(uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(rng); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    std::string vf() { return "VF" + std::to_string(pick(13)); }
    std::string vfDest() { return "VF" + std::to_string(1 + pick(12)); }
    std::string viDest() {
        static const char* const registers[] = {"VI1", "VI4", "VI5", "VI6", "VI7", "VI8", "VI9", "VI10"};
        return registers[pick(8)];
    }
    std::string viSource() { return "VI" + std::to_string(pick(11)); }
    std::string lane() { return std::string(1, "xyzw"[pick(4)]); }
    std::string dest() {
        static const char* const masks[] = {"x", "y", "z", "w", "xy", "xz", "xw", "yz", "yw", "zw",
                                            "xyz", "xyw", "xzw", "yzw", "xyzw", "xyzw", "xyzw", "xyzw"};
        return masks[pick(18)];
    }

    uint32_t randomBits() {
        switch (pick(20)) {
            case 0: return 0;
            case 1: return 0x80000000;
            case 2: return 0x7F800000 | pick(2) << 31;                  // infinity
            case 3: return 0x7F7FFFFF | pick(2) << 31;                  // largest finite
            case 4: return 1 + pick(0x7FFFFF) + (pick(2) << 31);        // denormal
            case 5: return pick(1000);                                  // small integer
            case 6: return vuBits(1e30f) ^ (pick(2) << 31);
            case 7: return vuBits(1e-30f) ^ (pick(2) << 31);
            default: {
                const float magnitude = std::uniform_real_distribution<float>(0.01f, 100.0f)(rng);
                return vuBits(chance(50) ? magnitude : -magnitude);
            }
        }
    }
    VuVector randomVector() { return VuVector{{randomBits(), randomBits(), randomBits(), randomBits()}}; }

    std::string upper() {
        static const char* const threeOperand[] = {"ADD", "SUB", "MUL", "MADD", "MSUB", "MAX", "MINI"};
        static const char* const accumulating[] = {"ADDA", "SUBA", "MULA", "MADDA", "MSUBA"};
        static const char* const conversions[] = {"ITOF0", "ITOF4", "ITOF12", "ITOF15", "FTOI0",
                                                  "FTOI4", "FTOI12", "FTOI15", "ABS"};
        const std::string mask = "." + dest() + " ";
        switch (pick(12)) {
            case 0: return "NOP";
            case 1: case 2: {
                const std::string op = threeOperand[pick(7)];
                return op + mask + vfDest() + ", " + vf() + ", " + vf();
            }
            case 3: return std::string(threeOperand[pick(7)]) + lane() + mask + vfDest() + ", " + vf() + ", " + vf();
            case 4: {
                static const char* const qForms[] = {"ADDq", "SUBq", "MULq", "MADDq", "MSUBq"};
                return std::string(qForms[pick(5)]) + mask + vfDest() + ", " + vf() + ", Q";
            }
            case 5: {
                static const char* const iForms[] = {"ADDi", "SUBi", "MULi", "MADDi", "MSUBi", "MAXi", "MINIi"};
                return std::string(iForms[pick(7)]) + mask + vfDest() + ", " + vf() + ", I";
            }
            case 6: {
                const std::string op = accumulating[pick(5)];
                switch (pick(4)) {
                    case 0: return op + lane() + mask + "ACC, " + vf() + ", " + vf();
                    case 1: return op + "q" + mask + "ACC, " + vf() + ", Q";
                    case 2: return op + "i" + mask + "ACC, " + vf() + ", I";
                    default: return op + mask + "ACC, " + vf() + ", " + vf();
                }
            }
            case 7: return "OPMULA.xyz ACC, " + vf() + ", " + vf();
            case 8: return "OPMSUB.xyz " + vfDest() + ", " + vf() + ", " + vf();
            case 9: return std::string(conversions[pick(9)]) + mask + vfDest() + ", " + vf();
            case 10: return "CLIPw.xyz " + vf() + ", " + vf();
            default: return "MADD" + mask + vfDest() + ", " + vf() + ", " + vf();
        }
    }

    std::string plainLower() {
        const std::string mask = "." + dest() + " ";
        const std::string offset = std::to_string(pick(16));
        switch (pick(30)) {
            case 0: return "LQ" + mask + vfDest() + ", " + offset + "(VI2)";
            case 1: return "LQI" + mask + vfDest() + ", (VI2++)";
            case 2: return "LQD" + mask + vfDest() + ", (--VI2)";
            case 3: return "SQ" + mask + vf() + ", " + offset + "(VI3)";
            case 4: return "SQI" + mask + vf() + ", (VI3++)";
            case 5: return "SQ" + mask + vf() + ", " + std::to_string(kPacketQuadword + 1 + pick(kPacketLoops)) + "(VI0)";
            case 6: return "ILW." + lane() + " " + viDest() + ", " + offset + "(VI2)";
            case 7: return "ISW" + mask + viSource() + ", " + offset + "(VI3)";
            case 8: return "ILWR." + lane() + " " + viDest() + ", (VI2)";
            case 9: return "ISWR" + mask + viSource() + ", (VI3)";
            case 10: return "IADDIU " + viDest() + ", " + viSource() + ", " + std::to_string(pick(0x8000));
            case 11: return "ISUBIU " + viDest() + ", " + viSource() + ", " + std::to_string(pick(300));
            case 12: {
                static const char* const ops[] = {"IADD", "ISUB", "IAND", "IOR"};
                return std::string(ops[pick(4)]) + " " + viDest() + ", " + viSource() + ", " + viSource();
            }
            case 13: return "IADDI " + viDest() + ", " + viSource() + ", " + std::to_string(static_cast<int>(pick(31)) - 15);
            case 14: return (chance(50) ? "MOVE" : "MR32") + mask + vfDest() + ", " + vf();
            case 15: return "MTIR " + viDest() + ", " + vf() + lane();
            case 16: return "MFIR" + mask + vfDest() + ", " + viSource();
            case 17: {
                static const char* const clipReads[] = {"FCEQ VI1, ", "FCAND VI1, ", "FCOR VI1, "};
                if (chance(25)) return "FCGET " + viDest();
                if (chance(20)) return "FCSET " + std::to_string(pick(0x1000000));
                return clipReads[pick(3)] + std::to_string(pick(0x1000000));
            }
            case 18: return "DIV Q, " + vf() + lane() + ", " + vf() + lane();
            case 19: return chance(50) ? "SQRT Q, " + vf() + lane() : "RSQRT Q, " + vf() + lane() + ", " + vf() + lane();
            case 20: return "WAITQ";
            case 21: {
                static const char* const randoms[] = {"RNEXT", "RGET"};
                if (chance(50)) return std::string(randoms[pick(2)]) + mask + vfDest() + ", R";
                return (chance(50) ? "RINIT R, " : "RXOR R, ") + vf() + lane();
            }
            case 22: if (unit == 0) return "NOP"; return "MFP" + mask + vfDest() + ", P";
            case 23: {
                if (unit == 0) return "NOP";
                static const char* const sums[] = {"ESADD", "ERSADD", "ELENG", "ERLENG", "ESUM"};
                static const char* const singles[] = {"ESQRT", "ERSQRT", "ERCPR"};
                if (chance(50)) return std::string(sums[pick(5)]) + " P, " + vf();
                return std::string(singles[pick(3)]) + " P, " + vf() + lane();
            }
            case 24: return unit == 0 ? "NOP" : "WAITP";
            case 25: return chance(50) ? "XTOP " + viDest() : "XITOP " + viDest();
            case 26: return unit == 0 ? "NOP" : "XGKICK VI15";
            case 27: if (readsFlags) return flagRead(); return "NOP";
            case 28: if (readsFlags) return flagRead(); return "MOVE" + mask + vfDest() + ", " + vf();
            default: return "NOP";
        }
    }

    std::string flagRead() {
        const std::string immediate = std::to_string(pick(0x1000));
        switch (pick(7)) {
            case 0: return "FSEQ " + viDest() + ", " + immediate;
            case 1: return "FSAND " + viDest() + ", " + immediate;
            case 2: return "FSOR " + viDest() + ", " + immediate;
            case 3: return "FSSET " + std::to_string(pick(64) << 6);
            case 4: return "FMEQ " + viDest() + ", " + viSource();
            case 5: return "FMAND " + viDest() + ", " + viSource();
            default: return "FMOR " + viDest() + ", " + viSource();
        }
    }

    std::string immediateLoad() {
        if (chance(20)) {
            char text[32];
            std::snprintf(text, sizeof text, "LOI 0x%08X", randomBits());
            return text;
        }
        return "LOI " + std::to_string(std::uniform_real_distribution<float>(-10.0f, 10.0f)(rng));
    }

    // One piece of the loop body: a pair, an I-bit pair, or a branch over
    // one or two pairs with its delay slot.
    void addUnit(VuMicroProgram& p) {
        const std::string skip = "skip" + std::to_string(labelCount++);
        switch (pick(14)) {
            case 0:
                p.pair(upper(), immediateLoad());
                return;
            case 1: {
                static const char* const tests[] = {"IBLTZ", "IBGTZ", "IBLEZ", "IBGEZ"};
                if (chance(50)) {
                    p.pair(upper(), std::string(chance(50) ? "IBEQ " : "IBNE ") + viSource() + ", " + viSource() +
                                        ", " + skip);
                } else {
                    p.pair(upper(), std::string(tests[pick(4)]) + " " + viSource() + ", " + skip);
                }
                break;
            }
            case 2:
                p.pair(upper(), chance(50) ? "B " + skip : "BAL VI14, " + skip);
                break;
            case 3: {
                // JR through a register set two pairs before (a branch right
                // after the write would read the old value).
                const uint32_t target = p.pairCount() + 5;
                p.pair(upper(), "IADDIU VI13, VI0, " + std::to_string(target)).pair(upper(), plainLower());
                p.pair(upper(), chance(50) ? "JR VI13" : "JALR VI14, VI13");
                p.pair(upper(), plainLower()).pair(upper(), plainLower()).label(skip);
                return;
            }
            default:
                p.pair(upper(), plainLower());
                return;
        }
        p.pair(upper(), plainLower());
        for (uint32_t skipped = 1 + pick(2); skipped > 0; --skipped) p.pair(upper(), plainLower());
        p.label(skip);
    }

    std::mt19937 rng;
    bool readsFlags;
    uint32_t unit;  // VU0 has no EFU, MFP or XGKICK
    uint32_t seed;
    uint32_t labelCount = 0;
};

struct Engine {
    const char* name;
    VuEnginePolicy policy;
};

constexpr Engine kExactInterpreter{"exact interpreter", {VuFlagMode::Exact, false}};
constexpr Engine kExactJit{"JIT with exact flags", {VuFlagMode::Exact, true}};
constexpr Engine kFastInterpreter{"fast interpreter", {VuFlagMode::Fast, false}};
constexpr Engine kFastJit{"JIT without flags", {VuFlagMode::Fast, true}};

// Runs the case to its end in slices of `budget` cycles.
std::unique_ptr<VuRunRig> runCase(const ProgramCase& c, const Engine& engine, uint32_t budget) {
    auto rig = std::make_unique<VuRunRig>(c.unit);
    rig->load(c.program, c.startAddress);
    std::memcpy(rig->core().vf, c.vf, sizeof c.vf);
    rig->core().vf[0] = VuVector{{0, 0, 0, kVuOneBits}};
    if (!c.data.empty()) std::memcpy(rig->memory.data.data(), c.data.data(), rig->memory.data.size());
    rig->core().enginePolicy = engine.policy;
    rig->start(budget, c.startAddress);
    rig->resumeUntilEnded(budget, c.endAddress);
    return rig;
}

void expectSameState(VuRunRig& a, VuRunRig& b, const std::string& what) {
    const VuCore& x = a.core();
    const VuCore& y = b.core();
    for (uint32_t reg = 0; reg < 32; ++reg) {
        for (uint32_t lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(x.vf[reg].u32[lane], y.vf[reg].u32[lane]) << what << " VF" << reg << "xyzw"[lane];
        }
    }
    for (uint32_t reg = 0; reg < 16; ++reg) EXPECT_EQ(x.vi[reg], y.vi[reg]) << what << " VI" << reg;
    EXPECT_EQ(std::memcmp(x.acc.u32, y.acc.u32, 16), 0) << what << " ACC";
    EXPECT_EQ(x.q, y.q) << what << " Q";
    EXPECT_EQ(x.p, y.p) << what << " P";
    EXPECT_EQ(x.r, y.r) << what << " R";
    EXPECT_EQ(x.i, y.i) << what << " I";
    EXPECT_EQ(x.macFlag, y.macFlag) << what << " MAC";
    EXPECT_EQ(x.statusFlag, y.statusFlag) << what << " status";
    EXPECT_EQ(x.clipFlag, y.clipFlag) << what << " clip";
    EXPECT_EQ(x.cycle, y.cycle) << what << " cycle";
    EXPECT_EQ(x.tpc, y.tpc) << what << " tpc";
    EXPECT_EQ(x.halted, y.halted) << what << " halted";
    EXPECT_TRUE(a.memory.data == b.memory.data) << what << " data memory";
    EXPECT_TRUE(a.memory.chains == b.memory.chains) << what << " GIF bytes";
}

void compareEngines(const ProgramCase& c, const Engine& reference, const Engine& compiled) {
    for (const uint32_t budget : {0x100000u, 4096u, 4103u, 5000u}) {
        const std::string what = c.name + ", " + compiled.name + " against the " + reference.name + ", budget " +
                                 std::to_string(budget);
        const std::unique_ptr<VuRunRig> expected = runCase(c, reference, budget);
        const std::unique_ptr<VuRunRig> actual = runCase(c, compiled, budget);
        ASSERT_TRUE(expected->endedAt(c.endAddress)) << what;
        EXPECT_GT(actual->core().jit->writePos, actual->core().jit->preludeEnd) << what << ": nothing compiled";
        expectSameState(*expected, *actual, what);
        if (testing::Test::HasFailure()) return;
    }
}

TEST(VuEngineEquality, RandomProgramsEndAsTheInterpreterLeavesThem) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        for (const uint32_t unit : {0u, 1u}) {
            for (const bool readsFlags : {false, true}) {
                const ProgramCase c = RandomProgram(seed * 4 + unit * 2 + (readsFlags ? 1 : 0), readsFlags, unit).build();
                compareEngines(c, kExactInterpreter, kExactJit);
                if (!readsFlags) compareEngines(c, kFastInterpreter, kFastJit);
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

// The interpreter's timing cases; those without an E bit are padded and
// ended.
TEST(VuEngineEquality, TheInterpretersTimingProgramsEndTheSame) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;  // a lower of "" makes the upper a label
    const struct {
        const char* name;
        Pairs pairs;
        uint32_t startAddress = 0;
        uint32_t endAddress = 0;  // of a program with its own E bit
    } cases[] = {
        {"a MUL reading an ADD", {{"ADD.xyzw VF1, VF2, VF3", "NOP"}, {"MUL.xyzw VF4, VF1, VF5", "NOP"}}},
        {"MADD right after MULA", {{"MULAx.xyzw ACC, VF1, VF2", "NOP"}, {"MADDy.xyzw VF3, VF1, VF2", "NOP"}}},
        {"FSAND 1 to 5 pairs after an ADD",
         {{"ADD.xyz VF1, VF0, VF0", "FSAND VI1, 0x001"}, {"NOP", "FSAND VI2, 0x001"}, {"NOP", "FSAND VI3, 0x001"},
          {"NOP", "FSAND VI4, 0x001"}, {"NOP", "FSAND VI5, 0x001"}, {"NOP", "FSAND VI6, 0x001"}}},
        {"CLIP with FCSET", {{"CLIPw.xyz VF1, VF2", "FCSET 0x123456"}, {"NOP", "NOP"}, {"NOP", "FCGET VI1"}}},
        {"FSSET with ADD", {{"ADD.xyz VF1, VF0, VF0", "FSSET 0xFC0"}}},
        {"IADD waits for ILW", {{"NOP", "ILW.x VI1, 0(VI0)"}, {"NOP", "IADD VI2, VI1, VI1"}}},
        {"IBNE compares the value before IADDIU",
         {{"NOP", "IADDIU VI1, VI1, 1"}, {"NOP", "IBNE VI1, VI0, taken"}, {"NOP", "NOP"},
          {"NOP", "IADDIU VI2, VI0, 1"}, {"taken", ""}, {"NOP", "IADDIU VI3, VI0, 1"}}},
        {"an E bit on VU1's last pair", {{"NOP[E]", "NOP"}, {"NOP", "IADDIU VI2, VI0, 1"}}, 0x3FF8, 8},
        {"an E bit on a branch ends at its target",
         {{"NOP[E]", "B target"}, {"NOP", "IADDIU VI2, VI0, 1"}, {"NOP[E]", "IADDIU VI3, VI0, 1"}, {"NOP", "NOP"},
          {"target", ""}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}},
         0, 32},
    };
    for (const auto& row : cases) {
        ProgramCase c;
        c.name = row.name;
        c.startAddress = row.startAddress;
        for (const auto& [upper, lower] : row.pairs) {
            if (lower.empty()) {
                c.program.label(upper);
            } else {
                c.program.pair(upper, lower);
            }
        }
        c.endAddress = row.endAddress;
        if (row.endAddress == 0) {
            for (int pad = 0; pad < 8; ++pad) c.program.pair("NOP");
            c.program.pair("NOP[E]").pair("NOP");
            c.endAddress = 8 * c.program.pairCount();
        }
        for (uint32_t reg = 1; reg < 32; ++reg) {
            c.vf[reg] = VuVector{{vuBits(reg * 1.5f), vuBits(-0.25f * reg), vuBits(reg + 0.5f), vuBits(2.0f)}};
        }
        compareEngines(c, kExactInterpreter, kExactJit);
        compareEngines(c, kFastInterpreter, kFastJit);
    }
}

TEST(VuEngineEquality, TheTransformProgramEndsTheSameInAllFourEngines) {
    constexpr float kMatrix[16] = {1.5f, 0.1f, 0, 0, -0.2f, 1.25f, 0, 0, 0, 0.3f, 1, 0.01f, 320, 224, 8, 1};
    std::vector<float> vertices;
    for (uint32_t n = 0; n < 64; ++n) vertices.insert(vertices.end(), {n - 32.0f, (n % 7) * 3.0f, 10.0f + n, 1.0f});
    for (const bool readsFlags : {false, true}) {
        ProgramCase c;
        c.name = readsFlags ? "transform reading flags" : "transform";
        c.program = vuTransformProgram(readsFlags);
        c.endAddress = c.program.pairCount() * 8;
        c.vf[0] = VuVector{{0, 0, 0, kVuOneBits}};
        c.data.resize(0x4000);
        vuWriteTransformInput(c.data.data(), kMatrix, vertices.data(), 64);
        compareEngines(c, kExactInterpreter, kExactJit);
        if (!readsFlags) {
            compareEngines(c, kFastInterpreter, kFastJit);
            compareEngines(c, kExactInterpreter, kFastJit);
        }
    }
}

}  // namespace
