/*
 * Runs small micro programs through a complete runtime and checks what becomes visible outside the
 * vector units. The VU1 tests go in through VIF1 packets that upload and start the code, then look
 * at the recorded GIF packet or at the status and stop address. The VU0 test writes micro memory
 * directly and calls the program with vu0CallMicro.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/ps2_runtime.h"
#include "tests/vu/vu_transform_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr float kMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4};
constexpr float kVertices[] = {4, 8, 12, 1, -8, 4, 0, 1};
constexpr uint32_t kVu1DStop = 1u << 9;

// A runtime whose GIF paths end in a recording sink.
class VuProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime->memory.initialize());
        ASSERT_TRUE(runtime->syncCoreSubsystems());
        const auto record = [this](const uint8_t* data, uint32_t size) { delivered.emplace_back(data, data + size); };
        // Both sinks append to the same list, so a test that expects one delivery also notices a
        // packet delivered twice.
        runtime->gifArbiter.sink = record;
        runtime->memory.dma.gifPacketSink = record;
    }

    void runVif1(const std::vector<uint32_t>& words) {
        runtime->memory.processVif1Packet(reinterpret_cast<const uint8_t*>(words.data()),
                                          static_cast<uint32_t>(words.size() * 4));
    }

    std::unique_ptr<PS2Runtime> runtime = std::make_unique<PS2Runtime>();
    std::vector<Bytes> delivered;
};

TEST_F(VuProgramsTest, Vif1FeedsAndStartsATransformWhosePacketReachesTheGifSink) {
    runVif1(vuTransformVifPacket(vuTransformProgram(), kMatrix, kVertices, 2));
    ASSERT_EQ(delivered.size(), 1u);
    const Bytes& chain = delivered[0];
    // One 16-byte tag and two transformed vertices of 16 bytes each.
    ASSERT_EQ(chain.size(), 48u);
    const std::array<uint64_t, 2> tag = vuTransformTag(2);
    EXPECT_EQ(std::memcmp(chain.data(), tag.data(), 16), 0);
    // (4, 8, 12, 4) / 4 and (-8, 4, 0, 4) / 4 in 12.4 fixed point, w unscaled.
    const int32_t expected[8] = {16, 32, 48, 64, -32, 16, 0, 64};
    EXPECT_EQ(std::memcmp(chain.data() + 16, expected, sizeof expected), 0);
    EXPECT_EQ(runtime->mainContext.vpuStat & kVu1DStop, 0u);
}

TEST_F(VuProgramsTest, ADStopReachesVpuStatWhenFbrstEnablesIt) {
    VuMicroProgram program;
    program.pair("NOP[D]").pair("NOP[E]").pair("NOP");
    // The disabled case goes first, so its zero is checked before a stop has been recorded. With
    // the stop enabled the program halts after pair 0, at byte 8; otherwise it runs through the E
    // pair and its delay slot to byte 24.
    for (uint32_t enable : {0u, 1u}) {
        runtime->mainContext.vu0Fbrst = enable << 10;
        // An MPG command for address 0 with the pair count in bits 16-23; the word 0x14000000
        // after the code is MSCAL, starting at 0.
        std::vector<uint32_t> packet{0x4A000000u | (program.pairCount() << 16)};
        const Bytes micro = program.bytes();
        packet.insert(packet.end(), reinterpret_cast<const uint32_t*>(micro.data()),
                      reinterpret_cast<const uint32_t*>(micro.data() + micro.size()));
        packet.push_back(0x14000000u);
        runVif1(packet);
        EXPECT_EQ(runtime->mainContext.vpuStat & kVu1DStop, enable != 0 ? kVu1DStop : 0u);
        EXPECT_EQ(runtime->vu1.tpc, enable != 0 ? 8u : 24u);
    }
}

TEST_F(VuProgramsTest, AVu0CallRunsWhenItsFirstPairFitsInMicroMemoryElseOnlyResetsTheResults) {
    VuMicroProgram program;
    program.pair("NOP[E]", "IADDIU VI1, VI0, 7").pair("NOP", "IADDIU VI2, VI0, 9");
    // 4088 is the last pair of the 4096 bytes, so the E pair sits there and its delay slot wraps
    // to byte 0, leaving the address at 8.
    program.writeTo(runtime->memory.vu0Micro(), 0x1000, 4088);
    runtime->memory.vu0MicroGeneration.fetch_add(1);
    R5900Context& ctx = runtime->mainContext;

    ctx.vu0MicroStart = 4088;
    runtime->vu0CallMicro(runtime->memory.rdram(), &ctx, 4088);
    EXPECT_EQ(ctx.vi[1], 7u);
    EXPECT_EQ(ctx.vi[2], 9u) << "the delay slot came from address 0";
    EXPECT_EQ(ctx.vu0MicroStart, 8u);

    // Start values that differ from the expected ones make the reset visible.
    ctx.vu0Q = 0;
    ctx.vu0Status = 0x41;
    ctx.vi[1] = 0;
    runtime->vu0CallMicro(runtime->memory.rdram(), &ctx, 4096);
    EXPECT_EQ(ctx.vi[1], 0u) << "nothing ran";
    EXPECT_EQ(ctx.vu0Q, 0x3F800000u);
    EXPECT_EQ(ctx.vu0Status, 0u);
}

}  // namespace
