/*
 * Each budget gets two fresh rigs loaded from the same case, one per engine, and both run to the
 * case's end address in slices of that budget. Registers, flags, cycle count, data memory and GIF
 * output are then compared, and every mismatch becomes a line of text. An empty string means
 * agreement all the way up, so callers test only for emptiness.
 */
#include "tests/vu/vu_engine_comparison.h"

#include <cstring>
#include <sstream>

#include "vu/jit/vu_jit.h"

namespace {
class DifferenceList {
public:
    template <typename T>
    void compare(const char* what, const T& expected, const T& actual) {
        if (expected != actual) {
            // The stream keeps std::hex until std::dec resets it. Values 16 and 31 for VI3 give
            // "VI3: 0x10 against 0x1f".
            out << what << ": 0x" << std::hex << expected << " against 0x" << actual << std::dec << "\n";
        }
    }
    void note(const std::string& line) { out << line << "\n"; }
    std::string text() const { return out.str(); }

private:
    std::ostringstream out;
};
}  // namespace

std::unique_ptr<VuRunRig> vuRunCase(const VuProgramCase& c, const VuEngine& engine, uint32_t budget) {
    auto rig = std::make_unique<VuRunRig>(c.unit);
    rig->load(c.program, c.startAddress);
    std::memcpy(rig->core().vf, c.vf, sizeof c.vf);
    // Overrides whatever the case holds for VF0 with 0, 0, 0, 1.0 (0x3F800000), so a case may fill
    // in VF1 to VF31 only.
    rig->core().vf[0] = VuVector{{0, 0, 0, 0x3F800000}};
    // The byte count comes from the rig's memory, so data that is not empty must be at least that
    // long.
    if (!c.data.empty()) std::memcpy(rig->memory.data.data(), c.data.data(), rig->memory.data.size());
    rig->core().enginePolicy = engine.policy;
    rig->start(budget, c.startAddress);
    rig->resumeUntilEnded(budget, c.endAddress);
    return rig;
}

std::string vuStateDifference(VuRunRig& expected, VuRunRig& actual) {
    const VuCore& x = expected.core();
    const VuCore& y = actual.core();
    DifferenceList list;
    // Lanes are compared as raw u32 bits: +0 and -0 differ, while identical NaN patterns match.
    for (uint32_t reg = 0; reg < 32; ++reg) {
        for (uint32_t lane = 0; lane < 4; ++lane) {
            const std::string name = "VF" + std::to_string(reg) + "xyzw"[lane];
            list.compare(name.c_str(), x.vf[reg].u32[lane], y.vf[reg].u32[lane]);
        }
    }
    for (uint32_t reg = 0; reg < 16; ++reg) {
        list.compare(("VI" + std::to_string(reg)).c_str(), x.vi[reg], y.vi[reg]);
    }
    for (uint32_t lane = 0; lane < 4; ++lane) {
        list.compare((std::string("ACC") + "xyzw"[lane]).c_str(), x.acc.u32[lane], y.acc.u32[lane]);
    }
    list.compare("Q", x.q, y.q);
    list.compare("P", x.p, y.p);
    list.compare("R", x.r, y.r);
    list.compare("I", x.i, y.i);
    list.compare("MAC", x.macFlag, y.macFlag);
    list.compare("status", x.statusFlag, y.statusFlag);
    list.compare("clip", x.clipFlag, y.clipFlag);
    list.compare("cycle", x.cycle, y.cycle);
    list.compare("tpc", x.tpc, y.tpc);
    list.compare("halted", uint32_t{x.halted}, uint32_t{y.halted});
    if (expected.memory.data != actual.memory.data) list.note("data memory");
    if (expected.memory.chains != actual.memory.chains) list.note("GIF bytes");
    return list.text();
}

std::string vuEngineDifference(const VuProgramCase& c, const VuEngine& reference, const VuEngine& compiled,
                               std::span<const uint32_t> budgets) {
    for (const uint32_t budget : budgets) {
        const std::string what = c.name + ", " + compiled.name + " against the " + reference.name + ", budget " +
                                 std::to_string(budget) + ":\n";
        const std::unique_ptr<VuRunRig> expected = vuRunCase(c, reference, budget);
        const std::unique_ptr<VuRunRig> actual = vuRunCase(c, compiled, budget);
        // Without this check, two runs stopped at the same unfinished point would count as equal.
        if (!expected->endedAt(c.endAddress)) return what + "the reference did not end\n";
        // Output past the prelude shows that code was generated. This reads the jit pointer, so
        // `compiled` must be an engine that has one.
        if (actual->core().jit->writePos <= actual->core().jit->preludeEnd) return what + "nothing compiled\n";
        const std::string difference = vuStateDifference(*expected, *actual);
        if (!difference.empty()) return what + difference;
    }
    return {};
}

std::string vuRandomProgramDifference(uint32_t seed, uint32_t unit, bool readsFlags) {
    const VuProgramCase c = vuRandomProgram(seed, unit, readsFlags);
    std::string difference = vuEngineDifference(c, kVuExactInterpreter, kVuExactJit);
    // Runs only after the exact pair agrees, so an earlier difference is not overwritten.
    if (difference.empty() && !readsFlags) difference = vuEngineDifference(c, kVuFastInterpreter, kVuFastJit);
    if (!difference.empty()) difference += "program:\n" + c.listing;
    return difference;
}
