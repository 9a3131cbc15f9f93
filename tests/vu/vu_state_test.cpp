/*
 * Checks that a unit's saved state has the expected size, that a run can be split across a save
 * and a load, and that damaged payloads are refused. The tests save a VuCore to bytes, then load
 * those bytes, whole or altered, into another unit and compare. Guest memory travels separately
 * from the payload, so the split run copies it by hand before it resumes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vu/vu_run_rig.h"
#include "tests/vu/vu_transform_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kIdlePayload = 5140;
// Follows the 4-byte staged length at 2285. Offsets built on it hold only for a payload with no
// staged bytes, since such bytes would push the later fields back.
constexpr size_t kStagedEnd = 2289;  // where the fields after the staged XGKICK bytes begin
// Four rows of an identity matrix with a translation of 5, 6, 7: the vertex (1, 2, 3, 1) becomes
// (6, 8, 10, 1), and w stays 1 for the divide.
constexpr float kMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
constexpr float kVertices[] = {1, 2, 3, 1, 4, 5, 6, 1};
const uint32_t kTransformEnd = vuTransformProgram().pairCount() * 8;  // the program ends at its last pair

Bytes saved(const VuCore& core) {
    Bytes out;
    core.saveState(out);
    return out;
}

// Copies bytes because many offsets, such as 2285, are not aligned for a 32-bit store. The caller
// keeps offset + 4 within the payload.
void put32(Bytes& payload, size_t offset, uint32_t value) { std::memcpy(payload.data() + offset, &value, 4); }

void prepareTransform(VuRunRig& rig) {
    rig.load(vuTransformProgram());
    vuWriteTransformInput(rig.memory.data.data(), kMatrix, kVertices, 2);
}

TEST(VuState, PayloadSizeFollowsTheStagedXgkickBytes) {
    VuCore idle(1);
    EXPECT_EQ(saved(idle).size(), kIdlePayload);

    VuCore kicking(1);
    kicking.xgkickActive = 1;
    kicking.xgkickCopied = 48;
    EXPECT_EQ(saved(kicking).size(), kIdlePayload + 48) << "no end-of-packet tag yet: what was copied";
    // With 48 bytes copied and the end at 96, the larger, final length decides the size.
    kicking.xgkickSubmitEnd = 96;
    EXPECT_EQ(saved(kicking).size(), kIdlePayload + 96) << "the packet end once it is known";
}

// The unbroken run is the reference for the packet, the registers and the cycle count.
TEST(VuState, ARunSavedMidXgkickAndLoadedIntoAFreshUnitEndsAsTheUnbrokenRun) {
    VuRunRig whole(1);
    prepareTransform(whole);
    whole.start();
    ASSERT_EQ(whole.memory.chains.size(), 1u);

    VuRunRig first(1);
    // Searches for the first budget that stops the run with the kick active and the E bit pending,
    // so the test does not depend on a fixed cycle number. If none is found, the assertion after
    // the loop fails.
    for (uint32_t budget = 1; budget < 1000; ++budget) {
        // A new unit and rewritten input make each try start from the beginning instead of
        // continuing the last one.
        first.unit = std::make_unique<VuCore>(1);
        prepareTransform(first);
        first.start(budget);
        if (first.core().xgkickActive != 0 && first.core().ebitPending != 0) break;
    }
    ASSERT_EQ(first.core().xgkickActive, 1) << "the budget ends with the packet still copying";
    const Bytes payload = saved(first.core());

    VuRunRig second(1);
    second.memory.micro = first.memory.micro;
    second.memory.data = first.memory.data;
    // The micro bytes were replaced without load(), so the write counter is moved on here as
    // load() would do.
    ++second.memory.generation;
    size_t offset = 0;
    ASSERT_TRUE(second.core().loadState(payload.data(), payload.size(), offset));
    EXPECT_EQ(offset, payload.size());
    EXPECT_EQ(second.core().decodeValid, 0) << "the next run rebuilds the decode cache";
    // No host pointer comes out of the payload; resume() supplies the memory bindings again.
    EXPECT_EQ(second.core().dataMemory, nullptr);
    second.resumeUntilEnded(0x10000, kTransformEnd);
    // The second rig's chain list starts empty, so the complete packet, including what was copied
    // before the save, has to come out of the restored unit.
    EXPECT_EQ(second.memory.chains, whole.memory.chains);
    EXPECT_EQ(std::memcmp(second.core().vf, whole.core().vf, sizeof whole.core().vf), 0);
    EXPECT_EQ(second.core().cycle, whole.core().cycle);
    EXPECT_EQ(second.core().tpc, whole.core().tpc);
}

TEST(VuState, ABadPayloadIsRefusedAndTheUnitKeepsItsState) {
    const size_t e = kStagedEnd;
    // Most values are the first ones out of range: bit 16 for a 16-record mask, bit 2 for two EFU
    // records, register 32 or 16. 65552 is 65536 + 16, a whole number of quadwords, so alignment
    // cannot be the reason for its refusal.
    const struct {
        const char* name;
        size_t offset;
        uint32_t value;
        size_t width;  // 1 or 4 bytes
    } cases[] = {
        {"another version", 0, 2, 4},
        {"another unit", 4, 0, 1},
        {"a bool byte of 2", 1247 + 34, 2, 1},
        {"a VF queue mask past its 16 records", e + 2810 + 12, 0x10000, 4},
        {"an EFU mask past its 2 records", e + 2810 + 4, 4, 4},
        {"a queued VF write to VF32", 1247 + 32, 32, 1},
        {"a fixed-latency slot for VF32", e + 2368 + 40, 32, 1},
        {"a queued VI write to VI16", 1807 + 20, 16, 1},
        {"a VI back-up of VI16", e + 2846, 16, 1},
        {"a staged length over 64 KiB", 2285, 65537, 4},
        {"XGKICK copied past the staging buffer", 2257 + 8, 65552, 4},
        {"XGKICK copied an unaligned length", 2257 + 8, 17, 4},
        {"XGKICK packet end past the staging buffer", 2257 + 12, 65552, 4},
        {"XGKICK copied past the packet end", 2257 + 8, 64, 4},
    };
    VuCore source(1);
    // Gives the last case its limit: 64 copied bytes are aligned and fit the buffer, but exceed a
    // packet end of 48.
    source.xgkickPacketEnd = 48;
    const Bytes good = saved(source);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload = good;
        if (c.width == 4) {
            put32(payload, c.offset, c.value);
        } else {
            payload[c.offset] = static_cast<uint8_t>(c.value);
        }
        VuCore target(1);
        // A recognisable register value shows up a load that resets or partly fills the unit
        // before refusing.
        target.vi[3] = 77;
        const Bytes before = saved(target);
        size_t offset = 0;
        EXPECT_FALSE(target.loadState(payload.data(), payload.size(), offset));
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(saved(target), before);
    }

    VuCore vu0(0);
    size_t offset = 0;
    EXPECT_FALSE(vu0.loadState(good.data(), good.size(), offset)) << "a VU1 payload into VU0";
    for (size_t cut = 0; cut < good.size(); cut += 97) {
        VuCore target(1);
        offset = 0;
        EXPECT_FALSE(target.loadState(good.data(), cut, offset)) << "cut at " << cut;
    }
    // Loses just the last byte, then gets the full payload. That success shows that a refused unit
    // can still load, and that the altered payloads above failed because of their one change.
    VuCore target(1);
    EXPECT_FALSE(target.loadState(good.data(), good.size() - 1, offset));
    offset = 0;
    EXPECT_TRUE(target.loadState(good.data(), good.size(), offset));
}

}  // namespace
