/*
 * Exercises RAM accessors that wrap at the end of the 32 MB main RAM, together with a range check,
 * integer packing and a 128-bit funnel shift. The accessors get a raw pointer to a buffer of
 * exactly kRamSize bytes, so one that failed to wrap would run off the allocation.
 */
#include "runtime/guest_code_routines.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class WrappedRamTest : public ::testing::Test {
protected:
    // make_unique zeroes the array. The 64-bit read that wraps relies on this: its upper four
    // bytes come from RAM that the test never wrote.
    std::unique_ptr<uint8_t[]> ram = std::make_unique<uint8_t[]>(guest_ram::kRamSize);
};

TEST_F(WrappedRamTest, ReadsContinueAtTheStartOfRam) {
    ram[0x01FFFFFE] = 0x11;
    ram[0x01FFFFFF] = 0x22;
    ram[0] = 0x33;
    ram[1] = 0x44;
    EXPECT_EQ(readRamU32Wrapped(ram.get(), 0x01FFFFFE), 0x44332211u);
    // 0x03FFFFFE lies 32 MB above 0x01FFFFFE and must reach the same bytes, so the start address
    // is reduced too, not just the bytes that cross the end.
    EXPECT_EQ(readRamU32Wrapped(ram.get(), 0x03FFFFFE), 0x44332211u);
    EXPECT_EQ(readRamU16Wrapped(ram.get(), 0x01FFFFFF), 0x3322u);
    EXPECT_EQ(readRamU64Wrapped(ram.get(), 0x01FFFFFE), 0x0000000044332211ull);
}

TEST_F(WrappedRamTest, WritesOfEveryWidthWrap) {
    writeRamU16Wrapped(ram.get(), 0x01FFFFFF, 0xBBAA);
    EXPECT_EQ(ram[0x01FFFFFF], 0xAA);
    EXPECT_EQ(ram[0], 0xBB);

    writeRamU32Wrapped(ram.get(), 0x01FFFFFD, 0x04030201);
    EXPECT_EQ(ram[0x01FFFFFD], 0x01);
    EXPECT_EQ(ram[0], 0x04);

    // Little-endian order puts bytes 01 to 04 in the last four addresses and 05 to 08 at 0 to 3.
    writeRamU64Wrapped(ram.get(), 0x01FFFFFC, 0x0807060504030201ull);
    EXPECT_EQ(ram[0x01FFFFFC], 0x01);
    EXPECT_EQ(ram[3], 0x08);

    GuestQuadword value;
    for (int i = 0; i < 16; ++i) {
        value.u8[i] = static_cast<uint8_t>(0xF0 + i);
    }
    // Quadword accesses drop the low 4 address bits, so they never cross the end.
    writeRamU128Wrapped(ram.get(), 0x03FFFFF8, value);
    // 0x03FFFFF8 loses its 32 MB excess and its low four bits and becomes 0x01FFFFF0.
    EXPECT_EQ(ram[0x01FFFFF0], 0xF0);
    EXPECT_EQ(ram[0x01FFFFFF], 0xFF);
    EXPECT_EQ(ram[3], 0x08) << "a 128-bit write must not wrap";
    const GuestQuadword back = readRamU128Wrapped(ram.get(), 0x01FFFFFC);
    EXPECT_EQ(back.u64[0], value.u64[0]);
    EXPECT_EQ(back.u64[1], value.u64[1]);
}

TEST(GuestCodeRoutinesTest, RamRangeInBounds) {
    EXPECT_TRUE(isRamRangeInBounds(0x01FFFFFC, 4));
    EXPECT_FALSE(isRamRangeInBounds(0x01FFFFFD, 4));
    EXPECT_TRUE(isRamRangeInBounds(0x01FFFFF0, 16));
    EXPECT_FALSE(isRamRangeInBounds(0x02000000, 1));
}

TEST(GuestCodeRoutinesTest, IntegerHelpers) {
    EXPECT_EQ(packHiLo64(0x12345678, 0x9ABCDEF0), 0x123456789ABCDEF0ull);
    EXPECT_EQ(signExtend32To64(-2), -2ll);
    EXPECT_EQ(signExtend32To64(0x7FFFFFFF), 0x7FFFFFFFll);
}

TEST(GuestCodeRoutinesTest, FunnelShiftRight128) {
    GuestQuadword rs;
    GuestQuadword rt;
    for (int i = 0; i < 16; ++i) {
        rs.u8[i] = static_cast<uint8_t>(0xA0 + i);
        rt.u8[i] = static_cast<uint8_t>(0x10 + i);
    }
    // rs is the upper and rt the lower half of a 256-bit value, and the result is its low 128 bits
    // after a right shift counted in bits. A shift of 8 thus brings byte 0 of rs in at the top.
    const GuestQuadword byOneByte = funnelShiftRight128(rs, rt, 8);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(byOneByte.u8[i], rt.u8[i + 1]) << "byte " << i;
    }
    EXPECT_EQ(byOneByte.u8[15], rs.u8[0]);

    struct Case {
        uint32_t bits;
        uint64_t low;
        uint64_t high;
    };
    // Multiples of 64 need care, as shifting a 64-bit word by 64 is undefined in C++. At 255 just
    // the top bit of rs is left, which is 1 because its last byte is 0xAF. Counts from 256 up give
    // zero and are not reduced modulo 256.
    const Case cases[] = {
        {0, rt.u64[0], rt.u64[1]},
        {64, rt.u64[1], rs.u64[0]},
        {128, rs.u64[0], rs.u64[1]},
        {192, rs.u64[1], 0},
        {255, rs.u64[1] >> 63, 0},
        {256, 0, 0},
        {0xFFFFFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        const GuestQuadword shifted = funnelShiftRight128(rs, rt, c.bits);
        EXPECT_EQ(shifted.u64[0], c.low) << "shift " << c.bits;
        EXPECT_EQ(shifted.u64[1], c.high) << "shift " << c.bits;
    }
}

}  // namespace
