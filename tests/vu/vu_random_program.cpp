/*
 * Generates random but terminating micro programs together with the registers and data memory they
 * start from. A fixed frame sets up a loop counter, a load pointer, a store pointer and a packet
 * address, repeats a random body and ends with an E pair. The body is made of units, from single
 * pairs to branches over a few pairs and integer loads whose target is overwritten. Text goes
 * through emit and label, which fill the program and a readable listing in step. Registers that
 * hold the frame together are kept out of the random destinations.
 */
#include "tests/vu/vu_random_program.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <random>

namespace {
constexpr uint32_t kOneBits = 0x3F800000;
constexpr uint32_t kPacketQuadword = 960;  // a GIF tag and four quadwords, kicked by VI15
constexpr uint32_t kPacketLoops = 4;
constexpr uint32_t kStoreStart = 256;  // VI3 walks from here; stores stay clear of the tag
constexpr uint32_t kLoadStart = 64;    // VI2

uint32_t floatBits(float value) { return std::bit_cast<uint32_t>(value); }

// Builds one case from a seed. Branches inside the body only go forward, so the counter in VI12
// alone decides how often the loop runs.
class RandomProgram {
public:
    RandomProgram(uint32_t seed, uint32_t unit, bool readsFlags)
        : seedSequence{seed, unit, readsFlags ? 1u : 0u}, rng(seedSequence), readsFlags(readsFlags), unit(unit),
          seed(seed) {}

    // Call this once per object, since it moves the result out at the end. The program has at most
    // 240 pairs: 4 of setup, 23 units of up to 10 pairs and 6 at the end. Those 1920 bytes fit in
    // VU0's 4096, and the branch back to the loop stays well within its eleven-bit offset.
    VuProgramCase build() {
        out.unit = unit;
        out.name = "VU" + std::to_string(unit) + " seed " + std::to_string(seed) + (readsFlags ? " reading flags" : "");
        // The loop runs 60 to 119 times.
        emit("NOP", "IADDIU VI12, VI0, " + std::to_string(60 + pick(60)));
        emit("NOP", "IADDIU VI2, VI0, " + std::to_string(kLoadStart));
        emit("NOP", "IADDIU VI3, VI0, " + std::to_string(kStoreStart));
        emit("NOP", "IADDIU VI15, VI0, " + std::to_string(kPacketQuadword));
        label("loop");
        const uint32_t units = 12 + pick(12);
        for (uint32_t body = 0; body < units; ++body) addUnit();
        withUpper("ISUBIU VI12, VI12, 1");
        // Keeps the branch one pair away from the write of VI12; directly after it, the branch
        // would test the old count.
        plainPair();
        emit("NOP", "IBNE VI12, VI0, loop");
        plainPair();
        emit("NOP[E]", plainLower());
        // The delay slot of the E pair, which still runs before the program stops.
        plainPair();
        // The byte just past that delay slot, where a finished run leaves its address; 50 pairs
        // give 400.
        out.endAddress = out.program.pairCount() * 8;
        // VF0 is constant (0, 0, 0, 1) on the hardware, so it gets no random value.
        out.vf[0] = VuVector{{0, 0, 0, kOneBits}};
        for (uint32_t reg = 1; reg < 32; ++reg) out.vf[reg] = randomVector();
        out.data.resize(0x4000);
        for (uint32_t quadword = 0; quadword < 1024; ++quadword) {
            const VuVector value = randomVector();
            std::memcpy(out.data.data() + 16 * quadword, value.u32, 16);
        }
        // The GIF tag has a loop count of 4, end of packet in bit 15 and one register per loop in
        // bits 60-63, so four quadwords follow it. It must be written after the random fill, which
        // covers this quadword too.
        const uint64_t tag[2] = {kPacketLoops | (1ull << 15) | (1ull << 60), 0x4};
        std::memcpy(out.data.data() + 16 * kPacketQuadword, tag, 16);
        return std::move(out);
    }

private:
    void emit(const std::string& upperText, const std::string& lowerText) {
        out.program.pair(upperText, lowerText);
        out.listing += upperText + " / " + lowerText + "\n";
    }
    void label(const std::string& name) {
        out.program.label(name);
        out.listing += name + ":\n";
    }
    // A random upper beside `lowerText`, or beside a random lower.
    void withUpper(const std::string& lowerText) { emit(upper(), lowerText); }
    void plainPair() { withUpper(plainLower()); }

    // Returns 0 to count - 1; count must not be 0, as the subtraction would wrap. The standard
    // leaves the distribution's algorithm to the library, so a seed may give another program under
    // another standard library.
    uint32_t pick(uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(rng); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    std::string vf() { return "VF" + std::to_string(pick(13)); }
    // Leaves out the constant VF0, which vf() does offer as a source. With only twelve targets,
    // pairs often depend on each other's results.
    std::string vfDest() { return "VF" + std::to_string(1 + pick(12)); }
    std::string viDest() {
        // VI2 and VI3 are missing because they are the memory pointers, VI12 because it counts the
        // loop, and VI13 to VI15 because they hold the jump target, the link and the packet
        // address. Adding one of them here could break the loop or the packet.
        static const char* const registers[] = {"VI1", "VI4", "VI5", "VI6", "VI7", "VI8", "VI9", "VI10"};
        return registers[pick(8)];
    }
    std::string viSource() { return "VI" + std::to_string(pick(11)); }
    std::string lane() { return std::string(1, "xyzw"[pick(4)]); }
    std::string dest() {
        static const char* const masks[] = {"x", "y", "z", "w", "xy", "xz", "xw", "yz", "yw", "zw",
                                            "xyz", "xyw", "xzw", "yzw", "xyzw", "xyzw", "xyzw", "xyzw"};
        // The full mask fills four of the eighteen entries, so it comes up in about 22% of draws
        // and each other mask in about 6%.
        return masks[pick(18)];
    }
    std::string offset() { return std::to_string(pick(16)); }

    // Each special class has a 5% chance; the remaining 55% are ordinary values between 0.01 and
    // 100 in magnitude, of either sign.
    uint32_t randomBits() {
        switch (pick(20)) {
            case 0: return 0;
            case 1: return 0x80000000;
            case 2: return 0x7F800000 | pick(2) << 31;            // infinity
            case 3: return 0x7F7FFFFF | pick(2) << 31;            // largest finite
            // Adding 1 keeps the mantissa above zero, and the largest draw gives 0x7FFFFF, so the
            // exponent field stays 0.
            case 4: return 1 + pick(0x7FFFFF) + (pick(2) << 31);  // denormal
            case 5: return pick(1000);                            // small integer
            case 6: return floatBits(1e30f) ^ (pick(2) << 31);
            case 7: return floatBits(1e-30f) ^ (pick(2) << 31);
            case 8: return 0xFFFF0000 | pick(0x10000);  // a negative 16-bit value for ILW and MTIR
            default: {
                const float magnitude = std::uniform_real_distribution<float>(0.01f, 100.0f)(rng);
                return floatBits(chance(50) ? magnitude : -magnitude);
            }
        }
    }
    // Braces evaluate their elements from left to right, so the draws go to x, y, z and w in that
    // order.
    VuVector randomVector() { return VuVector{{randomBits(), randomBits(), randomBits(), randomBits()}}; }

    // None of these texts carries a bracketed flag, so the E bit appears only where build() puts
    // it and the program cannot stop inside the loop.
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
            // The broadcast lane joins the mnemonic before the mask, as in "ADDx.yz VF1, VF2,
            // VF3".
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
            // Gives plain MADD a share of its own on top of its one in seven in the first group.
            default: return "MADD" + mask + vfDest() + ", " + vf() + ", " + vf();
        }
    }

    std::string integerLoad(const std::string& reg) {
        if (chance(50)) return "ILW." + lane() + " " + reg + ", " + offset() + "(VI2)";
        return "ILWR." + lane() + " " + reg + ", (VI2)";
    }

    // An integer write that does not read `reg`.
    std::string integerWrite(const std::string& reg) {
        static const char* const threeRegister[] = {"IADD", "ISUB", "IAND", "IOR"};
        switch (pick(6)) {
            case 0: return std::string(threeRegister[pick(4)]) + " " + reg + ", VI0, VI" + std::to_string(pick(4));
            case 1: return "IADDI " + reg + ", VI0, " + std::to_string(static_cast<int>(pick(31)) - 15);
            case 2: return "IADDIU " + reg + ", VI0, " + std::to_string(pick(0x8000));
            case 3: return "ISUBIU " + reg + ", VI0, " + std::to_string(pick(300));
            default: return "MTIR " + reg + ", " + vf() + lane();
        }
    }

    // Returns a lower instruction that is never a branch, so callers may put it in a delay slot.
    // It still moves VI2 and VI3 through the LQI, LQD and SQI forms.
    std::string plainLower() {
        const std::string mask = "." + dest() + " ";
        switch (pick(40)) {
            case 0: return "LQ" + mask + vfDest() + ", " + offset() + "(VI2)";
            case 1: return "LQI" + mask + vfDest() + ", (VI2++)";
            case 2: return "LQD" + mask + vfDest() + ", (--VI2)";
            case 3: return "SQ" + mask + vf() + ", " + offset() + "(VI3)";
            case 4: return "SQI" + mask + vf() + ", (VI3++)";
            case 5: {
                // Quadwords 961 to 964, addressed from VI0: the packet's contents change between
                // kicks while the tag at 960 is left alone by this store.
                const uint32_t packetQuadword = kPacketQuadword + 1 + pick(kPacketLoops);
                return "SQ" + mask + vf() + ", " + std::to_string(packetQuadword) + "(VI0)";
            }
            case 6: case 7: case 8: case 9: return integerLoad(viDest());
            case 10: case 11: return "ISW" + mask + viSource() + ", " + offset() + "(VI3)";
            case 12: return "ISWR" + mask + viSource() + ", (VI3)";
            case 13: case 14: return "IADDIU " + viDest() + ", " + viSource() + ", " + std::to_string(pick(0x8000));
            case 15: return "ISUBIU " + viDest() + ", " + viSource() + ", " + std::to_string(pick(300));
            case 16: case 17: {
                static const char* const ops[] = {"IADD", "ISUB", "IAND", "IOR"};
                return std::string(ops[pick(4)]) + " " + viDest() + ", " + viSource() + ", " + viSource();
            }
            case 18: {
                // Gives -15 to 15, inside the signed five-bit field. The cast comes before the
                // subtraction because an unsigned result would wrap and print as a huge number.
                const int immediate = static_cast<int>(pick(31)) - 15;
                return "IADDI " + viDest() + ", " + viSource() + ", " + std::to_string(immediate);
            }
            case 19: return (chance(50) ? "MOVE" : "MR32") + mask + vfDest() + ", " + vf();
            case 20: case 21: return "MTIR " + viDest() + ", " + vf() + lane();
            case 22: return "MFIR" + mask + vfDest() + ", " + viSource();
            case 23: {
                // These three write their result to VI1 implicitly. FCGET takes 25% of this case,
                // FCSET 20% of the rest, or 15%, and the reads the other 60%. Clip flags are read
                // whether or not readsFlags is set.
                static const char* const clipReads[] = {"FCEQ VI1, ", "FCAND VI1, ", "FCOR VI1, "};
                if (chance(25)) return "FCGET " + viDest();
                if (chance(20)) return "FCSET " + std::to_string(pick(0x1000000));
                return clipReads[pick(3)] + std::to_string(pick(0x1000000));
            }
            case 24: return "DIV Q, " + vf() + lane() + ", " + vf() + lane();
            case 25:
                if (chance(50)) return "SQRT Q, " + vf() + lane();
                return "RSQRT Q, " + vf() + lane() + ", " + vf() + lane();
            case 26: return "WAITQ";
            case 27: {
                static const char* const randoms[] = {"RNEXT", "RGET"};
                if (chance(50)) return std::string(randoms[pick(2)]) + mask + vfDest() + ", R";
                return (chance(50) ? "RINIT R, " : "RXOR R, ") + vf() + lane();
            }
            // The P register and the unit that computes it exist only on VU1, so VU0 gets a NOP
            // here and in the following cases that use P.
            case 28: if (unit == 0) return "NOP"; return "MFP" + mask + vfDest() + ", P";
            case 29: {
                if (unit == 0) return "NOP";
                static const char* const sums[] = {"ESADD", "ERSADD", "ELENG", "ERLENG", "ESUM"};
                static const char* const singles[] = {"ESQRT", "ERSQRT", "ERCPR"};
                if (chance(50)) return std::string(sums[pick(5)]) + " P, " + vf();
                return std::string(singles[pick(3)]) + " P, " + vf() + lane();
            }
            case 30: {
                // Not compiled: the interpreter takes over in the middle of a run.
                if (unit == 0) return "NOP";
                static const char* const vectors[] = {"EATANxy", "EATANxz"};
                static const char* const singles[] = {"ESIN", "EATAN", "EEXP"};
                if (chance(40)) return std::string(vectors[pick(2)]) + " P, " + vf();
                return std::string(singles[pick(3)]) + " P, " + vf() + lane();
            }
            case 31: return unit == 0 ? "NOP" : "WAITP";
            case 32: return chance(50) ? "XTOP " + viDest() : "XITOP " + viDest();
            // VI15 keeps the packet address throughout the program, so each kick starts at the
            // prepared tag.
            case 33: return unit == 0 ? "NOP" : "XGKICK VI15";
            // Status and MAC flag instructions come only from flagRead(), so without readsFlags
            // the program has none of them.
            case 34: case 35: if (readsFlags) return flagRead(); return "NOP";
            case 36: if (readsFlags) return flagRead(); return "MOVE" + mask + vfDest() + ", " + vf();
            default: return "NOP";
        }
    }

    std::string flagRead() {
        const std::string immediate = std::to_string(pick(0x1000));
        switch (pick(7)) {
            case 0: return "FSEQ " + viDest() + ", " + immediate;
            case 1: return "FSAND " + viDest() + ", " + immediate;
            case 2: return "FSOR " + viDest() + ", " + immediate;
            // FSSET sets only the sticky flags, bits 6-11, so the immediate runs from 0 to 0xFC0
            // in steps of 64. The status tests above use all twelve bits.
            case 3: return "FSSET " + std::to_string(pick(64) << 6);
            case 4: return "FMEQ " + viDest() + ", " + viSource();
            case 5: return "FMAND " + viDest() + ", " + viSource();
            default: return "FMOR " + viDest() + ", " + viSource();
        }
    }

    std::string immediateLoad() {
        // One load in five takes raw bits, which brings infinities, denormals and extremes into I;
        // the decimal form stays between -10 and 10.
        if (chance(20)) {
            char text[32];
            std::snprintf(text, sizeof text, "LOI 0x%08X", randomBits());
            return text;
        }
        return "LOI " + std::to_string(std::uniform_real_distribution<float>(-10.0f, 10.0f)(rng));
    }

    std::string conditionalBranch(const std::string& first, const std::string& label) {
        static const char* const tests[] = {"IBLTZ", "IBGTZ", "IBLEZ", "IBGEZ"};
        if (chance(50)) {
            // Half of the comparisons use the same register twice, which fixes the outcome: IBEQ
            // on it is taken and IBNE is not.
            const std::string second = chance(50) ? viSource() : first;
            return std::string(chance(50) ? "IBEQ " : "IBNE ") + first + ", " + second + ", " + label;
        }
        return std::string(tests[pick(4)]) + " " + first + ", " + label;
    }

    // A delay slot and one or two pairs a branch may skip.
    void addSkippedPairs(const std::string& name) {
        // Runs whether or not the branch is taken; only the pairs after it are skipped.
        plainPair();
        for (uint32_t skipped = 1 + pick(2); skipped > 0; --skipped) plainPair();
        label(name);
    }

    // An integer load, up to three pairs, a write of the same register and a
    // branch on it (or MFIR reading it): the write lands before the load.
    void addLoadOverwriteRead(const std::string& skip) {
        const std::string reg = viDest();
        withUpper(integerLoad(reg));
        // Zero to three pairs vary the distance between the load and the overwrite, and so whether
        // the load is still pending when the write happens.
        for (uint32_t between = pick(4); between > 0; --between) plainPair();
        withUpper(integerWrite(reg));
        if (chance(30)) plainPair();
        if (chance(20)) {
            withUpper("MFIR." + dest() + " " + vfDest() + ", " + reg);
            // Here the label stays undefined, which is fine because nothing refers to it.
            return;
        }
        withUpper(conditionalBranch(reg, skip));
        addSkippedPairs(skip);
    }

    // One piece of the loop body.
    void addUnit() {
        // The number goes up for every unit, even one that needs no label, because a program
        // refuses a name given twice.
        const std::string skip = "skip" + std::to_string(labelCount++);
        switch (pick(16)) {
            case 0:
                return withUpper(immediateLoad());
            case 1: case 2:
                withUpper(conditionalBranch(viSource(), skip));
                return addSkippedPairs(skip);
            case 3:
                // The link goes to VI14, which no generated instruction reads, so the saved
                // address cannot affect the results.
                withUpper(chance(50) ? "B " + skip : "BAL VI14, " + skip);
                return addSkippedPairs(skip);
            case 4: {
                // JR through a register set two pairs before (a branch right
                // after the write would read the old value).
                const uint32_t target = out.program.pairCount() + 5;
                withUpper("IADDIU VI13, VI0, " + std::to_string(target));
                plainPair();
                withUpper(chance(50) ? "JR VI13" : "JALR VI14, VI13");
                plainPair();
                plainPair();
                // The jump goes by number, so this label only marks the target in the listing.
                return label(skip);
            }
            case 5: case 6:
                return addLoadOverwriteRead(skip);
            // Nine of the sixteen cases, so more than half of the units are a single pair.
            default:
                return plainPair();
        }
    }

    VuProgramCase out;
    // Has to stay declared before rng, because members are initialized in declaration order and
    // rng is seeded from it.
    std::seed_seq seedSequence;
    std::mt19937 rng;
    bool readsFlags;
    uint32_t unit;
    uint32_t seed;
    uint32_t labelCount = 0;
};
}  // namespace

// Uses a new builder for each call, so a case depends only on its arguments and not on earlier
// calls.
VuProgramCase vuRandomProgram(uint32_t seed, uint32_t unit, bool readsFlags) {
    return RandomProgram(seed, unit, readsFlags).build();
}
