// An integer load (ILW, ILWR) whose register is written again before the
// load lands, then read by a branch or by MFIR: the later write wins and is
// ready the next cycle, and a branch right after it reads the register as
// it stood before the write, which is the value from before the load while
// the load is in flight. Each case runs on both units and in both flag
// modes, in one block, with a block boundary after the load or after the
// write, and (VU1) with the interpreter going on after the load, and
// compiled code ends as the interpreter leaves it.

#include <gtest/gtest.h>

#include <string>

#include "tests/vu/vu_engine_comparison.h"
#include "tests/vu/vu_step_rig.h"

namespace {

constexpr int32_t kBeforeLoad = -3;
constexpr uint32_t kLoaded = 5;
constexpr uint32_t kWritten = 7;  // by every write that does not read the register

struct Overwrite {
    const char* text;
    bool readsRegister;  // waits for the load, so the load has landed
    uint32_t value;
};

constexpr Overwrite kOverwrites[] = {
    {"IADD VI4, VI0, VI9", false, kWritten},        {"IADDI VI4, VI0, 7", false, kWritten},
    {"IADDIU VI4, VI0, 7", false, kWritten},        {"ISUBIU VI4, VI9, 0", false, kWritten},
    {"MTIR VI4, VF1x", false, kWritten},            {"IOR VI4, VI9, VI0", false, kWritten},
    {"LQI.xyzw VF6, (VI4++)", true, kLoaded + 1}, {"LQD.xyzw VF6, (--VI4)", true, kLoaded - 1},
    {"SQI.xyzw VF1, (VI4++)", true, kLoaded + 1},
};

constexpr const char* kLoads[] = {"ILW.x VI4, 0(VI2)", "ILWR.x VI4, (VI2)"};

enum class Boundary { None, AfterLoad, AfterWrite, HandOver };

struct Layout {
    const char* name;
    Boundary boundary;
};

constexpr Layout kLayouts[] = {
    {"in one block", Boundary::None},
    {"a block ending with the load", Boundary::AfterLoad},
    {"a block ending with the write", Boundary::AfterWrite},
    {"the interpreter going on after the load", Boundary::HandOver},
};

// The load, `distance` pairs, the write, and the reader; VI5 = 1 marks a
// branch not taken. A B before the load, or as the last of the pairs before
// the write, ends a block at its delay slot; EATAN, which is not compiled,
// as the first pair after the load hands the rest over to the interpreter.
VuProgramCase loadOverwriteCase(uint32_t unit, const char* load, const Overwrite& write, uint32_t distance,
                                bool branchReads, Boundary boundary) {
    VuProgramCase c;
    c.unit = unit;
    c.name = std::string("VU") + std::to_string(unit) + ": " + load + ", " + std::to_string(distance) +
             " pairs, " + write.text + (branchReads ? ", IBGEZ" : ", MFIR");
    VuMicroProgram& p = c.program;
    p.pair("NOP", "IADDI VI4, VI0, " + std::to_string(kBeforeLoad))
        .pair("NOP", "IADDIU VI9, VI0, " + std::to_string(kWritten))
        .pair("NOP", "IADDIU VI2, VI0, 1");
    if (boundary == Boundary::AfterLoad) p.pair("NOP", "B loaded");
    p.pair("NOP", load);
    if (boundary == Boundary::AfterLoad) p.label("loaded");
    const bool handOver = boundary == Boundary::HandOver;
    const bool branchBeforeWrite = boundary == Boundary::AfterWrite;
    if (handOver) p.pair("NOP", "EATAN P, VF1x");
    for (uint32_t pad = handOver || branchBeforeWrite ? 1 : 0; pad < distance; ++pad) p.pair("NOP");
    if (branchBeforeWrite) p.pair("NOP", "B written");
    p.pair("NOP", write.text);
    if (boundary == Boundary::AfterWrite) p.label("written");
    if (branchReads) {
        p.pair("NOP", "IBGEZ VI4, taken").pair("NOP").pair("NOP", "IADDIU VI5, VI0, 1").label("taken");
    } else {
        p.pair("NOP", "MFIR.xyzw VF5, VI4");
    }
    for (uint32_t pad = 0; pad < 6; ++pad) p.pair("NOP");
    p.pair("NOP[E]").pair("NOP");
    c.endAddress = p.pairCount() * 8;
    c.vf[1] = VuVector{{kWritten, 0, 0, 0}};
    c.data.assign(0x4000, 0);
    for (uint32_t lane = 0; lane < 4; ++lane) c.data[16 + 4 * lane] = kLoaded;
    return c;
}

// The branch reads the register before the write: the loaded value when the
// load has landed (three pairs between, or a write that waited for it),
// else the value from before the load.
bool branchTaken(const Overwrite& write, uint32_t distance) { return write.readsRegister || distance >= 3; }

TEST(VuLoadOverwrite, TheWriteWinsAndABranchReadsTheValueBeforeIt) {
    constexpr uint32_t kBudget[] = {0x10000};
    for (const uint32_t unit : {0u, 1u}) {
        for (const Layout& layout : kLayouts) {
            if (unit == 0 && layout.boundary == Boundary::HandOver) continue;  // EATAN is VU1's
            for (const char* load : kLoads) {
                for (const Overwrite& write : kOverwrites) {
                    // A B or EATAN before the write is one of the pairs between.
                    const bool pairBetween =
                        layout.boundary == Boundary::AfterWrite || layout.boundary == Boundary::HandOver;
                    const uint32_t nearest = pairBetween ? 1 : 0;
                    for (uint32_t distance = nearest; distance <= 3; ++distance) {
                        for (const bool branchReads : {true, false}) {
                            const VuProgramCase c =
                                loadOverwriteCase(unit, load, write, distance, branchReads, layout.boundary);
                            SCOPED_TRACE(c.name + ", " + layout.name);
                            const auto interpreted = vuRunCase(c, kVuExactInterpreter, kBudget[0]);
                            if (branchReads) {
                                EXPECT_EQ(interpreted->core().vi[5], branchTaken(write, distance) ? 0u : 1u);
                            } else {
                                EXPECT_EQ(interpreted->core().vf[5].u32[0], write.value);
                            }
                            EXPECT_EQ(interpreted->core().vi[4], write.value);
                            EXPECT_EQ(vuEngineDifference(c, kVuExactInterpreter, kVuExactJit, kBudget), "");
                            EXPECT_EQ(vuEngineDifference(c, kVuFastInterpreter, kVuFastJit, kBudget), "");
                        }
                    }
                }
            }
        }
    }
}

// Without a write the reader waits for the load and sees it.
TEST(VuLoadOverwrite, AReaderWithoutAWriteWaitsForTheLoad) {
    constexpr uint32_t kBudget[] = {0x10000};
    for (const uint32_t unit : {0u, 1u}) {
        for (const char* load : kLoads) {
            VuProgramCase c;
            c.unit = unit;
            c.name = std::string("VU") + std::to_string(unit) + ": " + load;
            c.program.pair("NOP", "IADDI VI4, VI0, " + std::to_string(kBeforeLoad)).pair("NOP", "IADDIU VI2, VI0, 1");
            c.program.pair("NOP", load).pair("NOP", "IBGEZ VI4, taken");
            c.program.pair("NOP").pair("NOP", "IADDIU VI5, VI0, 1").label("taken").pair("NOP[E]").pair("NOP");
            c.endAddress = c.program.pairCount() * 8;
            c.data.assign(0x4000, 0);
            c.data[16] = kLoaded;
            SCOPED_TRACE(c.name);
            const auto interpreted = vuRunCase(c, kVuExactInterpreter, kBudget[0]);
            EXPECT_EQ(interpreted->core().vi[5], 0u);
            EXPECT_EQ(vuEngineDifference(c, kVuExactInterpreter, kVuExactJit, kBudget), "");
            EXPECT_EQ(vuEngineDifference(c, kVuFastInterpreter, kVuFastJit, kBudget), "");
        }
    }
}

}  // namespace
