// The timing of compiled pairs: stalls known when the block is compiled,
// ready cycles read at run time, the FDIV unit's Q, stores that race a
// running XGKICK, and long operations at the cycle limit. Each program also
// ends as the interpreter leaves it.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "tests/gs/gif_packet_builder.h"
#include "tests/vu/vu_jit_rig.h"
#include "tests/vu/vu_run_rig.h"
#include "tests/vu/vu_step_rig.h"

namespace {

constexpr VuEnginePolicy kInterpreter[2] = {{VuFlagMode::Fast, false}, {VuFlagMode::Exact, false}};
constexpr VuEnginePolicy kCompiled[2] = {{VuFlagMode::Fast, true}, {VuFlagMode::Exact, true}};
constexpr uint32_t kPacketQuadword = 100;

VuMicroProgram ended(VuMicroProgram program) {
    program.pair("NOP[E]").pair("NOP");
    return program;
}

// VF1 = (1, 2, 3, 4), VF2 = (4, 8, 12, 16), VF3 = (0.5, ...), ...: VF n lane
// l holds n * (l + 1) as 2^(n - 1) steps.
void fillRegisters(VuCore& core) {
    for (uint32_t reg = 1; reg < 32; ++reg) {
        for (uint32_t lane = 0; lane < 4; ++lane) core.vf[reg].u32[lane] = vuBits(static_cast<float>(reg * (lane + 1)));
    }
}

std::unique_ptr<VuRunRig> run(const VuMicroProgram& program, const VuEnginePolicy& policy, float q = 5.0f) {
    auto rig = std::make_unique<VuRunRig>(1);
    rig->load(program);
    fillRegisters(rig->core());
    rig->core().q = vuBits(q);
    rig->core().enginePolicy = policy;
    rig->start(0x10000);
    return rig;
}

// Runs the program in both modes, compiled and interpreted; the compiled
// runs end as the interpreted ones, and `check` sees each compiled one.
template <typename Check>
void expectBothModes(const std::string& name, const VuMicroProgram& program, Check check) {
    for (const uint8_t exact : {0, 1}) {
        SCOPED_TRACE(name + (exact != 0 ? " with exact flags" : " without flags"));
        const auto interpreted = run(program, kInterpreter[exact]);
        const auto compiled = run(program, kCompiled[exact]);
        const VuCore& a = interpreted->core();
        const VuCore& b = compiled->core();
        EXPECT_GT(b.jit->writePos, b.jit->preludeEnd) << "compiled";
        EXPECT_EQ(a.cycle, b.cycle);
        EXPECT_EQ(a.q, b.q);
        EXPECT_EQ(std::memcmp(a.vf, b.vf, sizeof a.vf), 0);
        EXPECT_TRUE(interpreted->memory.chains == compiled->memory.chains);
        check(*compiled);
    }
}

float lane(const VuCore& core, uint32_t reg, uint32_t lane) { return std::bit_cast<float>(core.vf[reg].u32[lane]); }

// Without exact flags the MUL's wait for the ADD is a constant: it reads no
// ready cycle, so a far one planted for its other source changes nothing.
// With exact flags the pair reads the scoreboard and waits for it.
TEST(VuBlockTiming, AReaderInTheProducersBlockStallsByAConstantWithoutExactFlags) {
    VuMicroProgram program;
    program.pair("NOP").pair("NOP").pair("NOP").pair("NOP");
    program.pair("ADD.xyzw VF1, VF2, VF3").pair("MUL.xyzw VF4, VF1, VF5");
    for (const uint8_t exact : {0, 1}) {
        VuJitRig rig(ended(program));
        fillRegisters(rig.core);
        for (uint64_t& ready : rig.core.vfReady[5]) ready = 3000;
        bool stopped = false;
        rig.jit().run(rig.core, rig.memory.data.data(), 0x4000, 0x4000, exact, 10000, stopped);
        EXPECT_TRUE(stopped);
        // The MUL issues at 8 (or 3000) and its result is ready 4 cycles on.
        EXPECT_EQ(rig.core.cycleInternal, exact != 0 ? 3004u : 12u);
        EXPECT_EQ(lane(rig.core, 4, 0), (2.0f + 3.0f) * 5.0f);
    }
}

// The MUL starts the block after the branch; the ADD published its ready
// cycle as its block ended.
TEST(VuBlockTiming, TheFirstPairOfABlockWaitsForAProducerOfTheBlockBefore) {
    VuMicroProgram program;
    program.pair("ADD.xyzw VF1, VF2, VF3").pair("NOP", "B next").pair("NOP").label("next");
    program.pair("MUL.xyzw VF4, VF1, VF5");
    expectBothModes("ADD, B, delay slot, MUL", ended(program), [](VuRunRig& rig) {
        EXPECT_EQ(rig.core().cycle, 8u) << "the MUL issued at 4";
        EXPECT_EQ(lane(rig.core(), 4, 3), (8.0f + 12.0f) * 20.0f);
    });
}

// DIV at cycle 0 has Q ready at 7: a MULq at 6 reads the old Q, one at 7
// the new.
TEST(VuBlockTiming, QChangesAtTheFdivReadyCycle) {
    for (const uint32_t issue : {6u, 7u}) {
        VuMicroProgram program;
        program.pair("NOP", "DIV Q, VF1x, VF4x");
        for (uint32_t pad = 1; pad < issue; ++pad) program.pair("NOP");
        program.pair("MULq.x VF9, VF2, Q");
        expectBothModes("MULq at " + std::to_string(issue), ended(program), [&](VuRunRig& rig) {
            EXPECT_EQ(lane(rig.core(), 9, 0), issue == 6 ? 2.0f * 5.0f : 2.0f * 0.25f);
        });
    }
}

TEST(VuBlockTiming, WaitqAndAnotherDivWaitForABusyFdivUnit) {
    const struct {
        const char* second;
        uint64_t cycle;  // at the end
        float q;
    } cases[] = {
        {"WAITQ", 10, 0.25f},            // WAITQ issues at 7, the end pair at 8
        {"DIV Q, VF1x, VF2x", 14, 0.5f},  // the second DIV issues at 7 and lands at 14
    };
    for (const auto& c : cases) {
        const VuMicroProgram program = ended(VuMicroProgram().pair("NOP", "DIV Q, VF1x, VF4x").pair("NOP", c.second));
        expectBothModes(std::string("DIV then ") + c.second, program, [&](VuRunRig& rig) {
            EXPECT_EQ(rig.core().cycle, c.cycle);
            EXPECT_EQ(rig.core().q, vuBits(c.q));
        });
    }
}

// A packet of a tag and four quadwords at 100, kicked at cycle 1, which
// copies a quadword every two cycles; an SQ some pairs later writes one of
// them, and the packet carries the new value unless it was copied before.
TEST(VuBlockTiming, AStoreIntoTheRunningTransferLandsInOrderWithIt) {
    const struct {
        uint32_t pairsBetween;
        uint32_t target;
        bool sent;
    } cases[] = {{0, 101, true}, {1, 101, true}, {2, 101, false}, {2, 102, true}, {4, 102, false}, {4, 104, true}};
    for (const auto& c : cases) {
        VuMicroProgram program;
        program.pair("NOP", "IADDIU VI1, VI0, " + std::to_string(kPacketQuadword)).pair("NOP", "XGKICK VI1");
        for (uint32_t pad = 0; pad < c.pairsBetween; ++pad) program.pair("NOP");
        program.pair("NOP", "SQ.xyzw VF7, " + std::to_string(c.target) + "(VI0)");
        for (uint32_t pad = 0; pad < 12; ++pad) program.pair("NOP");
        for (const uint8_t exact : {0, 1}) {
            SCOPED_TRACE("SQ to " + std::to_string(c.target) + " " + std::to_string(c.pairsBetween) +
                         " pairs after the kick" + (exact != 0 ? " with exact flags" : ""));
            std::unique_ptr<VuRunRig> rigs[2];
            for (const bool compiled : {false, true}) {
                auto& rig = rigs[compiled ? 1 : 0];
                rig = std::make_unique<VuRunRig>(1);
                rig->load(ended(program));
                fillRegisters(rig->core());
                GifPacketBuilder packet;
                packet.tag({.nloop = 4, .eop = true});
                for (uint32_t n = 0; n < 4; ++n) packet.quadword(0x1000 + n, 0x2000 + n);
                std::memcpy(rig->memory.data.data() + 16 * kPacketQuadword, packet.data(), packet.size());
                rig->core().enginePolicy = (compiled ? kCompiled : kInterpreter)[exact];
                rig->start(0x10000);
            }
            ASSERT_EQ(rigs[1]->memory.chains.size(), 1u);
            EXPECT_TRUE(rigs[0]->memory.chains == rigs[1]->memory.chains);
            const uint8_t* sent = rigs[1]->memory.chains[0].data() + 16 * (c.target - kPacketQuadword);
            EXPECT_EQ(std::memcmp(sent, rigs[1]->core().vf[7].u32, 16) == 0, c.sent);
        }
    }
}

// The second XGKICK waits for the first transfer (61 quadwords). When the
// wait passes the cycle limit the run stops before it, and the next run
// issues it; when the wait ends just before the limit it issues and the run
// stops after it, and an E bit on it still ends the program after its delay
// slot. Either way both packets go out as the interpreter sends them.
TEST(VuBlockTiming, AnXgkickAtTheCycleLimitIsIssuedOnceWhicheverRunTakesIt) {
    GifPacketBuilder packet;
    packet.tag({.nloop = 60, .eop = true});
    for (uint32_t n = 0; n < 60; ++n) packet.quadword(0x1000 + n, 0x2000 + n);
    const struct {
        uint64_t limit;
        bool endBit;        // on the second XGKICK
        uint32_t stopSlot;  // where the first run stops: at the second XGKICK, or after it
    } cases[] = {{100, false, 4}, {124, false, 5}, {100, true, 4}, {124, true, 5}};
    for (const auto& c : cases) {
        VuMicroProgram program;
        program.pair("NOP", "IADDIU VI1, VI0, " + std::to_string(kPacketQuadword))
            .pair("NOP")
            .pair("NOP", "XGKICK VI1")
            .pair("NOP")
            .pair(c.endBit ? "NOP[E]" : "NOP", "XGKICK VI1")
            .pair("NOP", "IADDIU VI2, VI0, 1")
            .pair("NOP", "IADDIU VI3, VI0, 1");
        for (uint32_t pad = 0; pad < 2; ++pad) program.pair("NOP");
        for (const uint8_t exact : {0, 1}) {
            SCOPED_TRACE("limit " + std::to_string(c.limit) + (c.endBit ? ", E bit" : "") +
                         (exact != 0 ? " with exact flags" : ""));
            VuRunRig interpreted(1);
            interpreted.load(ended(program));
            std::memcpy(interpreted.memory.data.data() + 16 * kPacketQuadword, packet.data(), packet.size());
            interpreted.core().enginePolicy = kInterpreter[exact];
            interpreted.start(static_cast<uint32_t>(c.limit));

            VuJitRig compiled(ended(program));
            std::memcpy(compiled.memory.data.data() + 16 * kPacketQuadword, packet.data(), packet.size());
            bool stopped = false;
            compiled.jit().run(compiled.core, compiled.memory.data.data(), 0x4000, 0x4000, exact, c.limit, stopped);
            EXPECT_FALSE(stopped);
            EXPECT_EQ(compiled.core.tpc, c.stopSlot * 8);
            EXPECT_EQ(compiled.core.cycleInternal, c.limit);
            EXPECT_EQ(interpreted.core().tpc, compiled.core.tpc);

            interpreted.resume(0x10000);
            compiled.core.continueMicroProgram(compiled.memory.bindings(), 0, 0, 0x10000);
            ASSERT_EQ(compiled.memory.chains.size(), 2u);
            EXPECT_TRUE(compiled.memory.chains == interpreted.memory.chains);
            EXPECT_EQ(compiled.core.cycle, interpreted.core().cycle);
            EXPECT_EQ(compiled.core.tpc, interpreted.core().tpc);
            EXPECT_EQ(compiled.core.vi[2], 1u) << "the delay slot ran";
            EXPECT_EQ(compiled.core.vi[3], c.endBit ? 0u : 1u) << "nothing after the end ran";
        }
    }
}

}  // namespace
