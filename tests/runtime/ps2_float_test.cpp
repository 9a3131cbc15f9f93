/*
 * Pins PS2 single-precision arithmetic to exact bit patterns. The scalar tables send operands
 * through a fast routine and its slow counterpart and expect the same word from both, while the
 * vector tests compare four lanes at a time. Three rules explain the expected values: an operand
 * with a zero exponent counts as zero and keeps its sign, exponent 255 is an ordinary range
 * reaching just under 2^129, and results outside the range clamp to the largest magnitude or flush
 * to signed zero.
 */
#include "runtime/ps2_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

// Reinterprets the pattern instead of converting the number: 0x3F800000 becomes 1.0, not
// 1065353216.0.
float f(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kMinusOne = 0xBF800000;
constexpr uint32_t kTwo = 0x40000000;
constexpr uint32_t kFour = 0x40800000;
constexpr uint32_t kMinusFour = 0xC0800000;
constexpr uint32_t kLargestIeee = 0x7F7FFFFF;
// Equals 2^129 - 2^105, the top of the exponent-255 range; the host would treat the same bits as a
// NaN.
constexpr uint32_t kLargest = 0x7FFFFFFF;
constexpr uint32_t kMinusLargest = 0xFFFFFFFF;
constexpr uint32_t kIeeeInfinity = 0x7F800000;
constexpr uint32_t kSmallestNormal = 0x00800000;

struct BinaryCase {
    const char* name;
    uint32_t a;
    uint32_t b;
    uint32_t expected;
};

using BinaryRoutine = float (*)(float, float);

// Compares words rather than floats, because a NaN pattern never equals itself as a float and -0
// would pass for +0. The count is a parameter since the array arrives as a bare pointer.
void expectTable(BinaryRoutine routine, BinaryRoutine slow, const BinaryCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const BinaryCase& c = cases[i];
        EXPECT_EQ(bits(routine(f(c.a), f(c.b))), c.expected) << c.name << " (fast)";
        EXPECT_EQ(bits(slow(f(c.a), f(c.b))), c.expected) << c.name << " (slow)";
    }
}

TEST(Ps2FloatTest, Add) {
    // The two 0x00400000 operands are 2^-127 each; IEEE addition would give the smallest normal,
    // so +0 shows they are flushed before adding. In the last row -1.5 x 2^-126 plus 2^-126 leaves
    // -2^-127, too small for a normal, and only the sign survives.
    const BinaryCase cases[] = {
        {"1 + 1", kOne, kOne, kTwo},
        {"1 + -1 is +0", kOne, kMinusOne, 0x00000000},
        {"-0 + -0 stays -0", 0x80000000, 0x80000000, 0x80000000},
        {"largest IEEE doubled reaches exponent 255", kLargestIeee, kLargestIeee, kLargest},
        {"largest PS2 doubled clamps", kLargest, kLargest, kLargest},
        {"negative overflow clamps", kMinusLargest, kMinusLargest, kMinusLargest},
        {"IEEE infinity is an ordinary 2^128", kIeeeInfinity, kOne, kIeeeInfinity},
        {"NaN pattern is 1.5 x 2^128", 0x7FC00000, 0xFFC00000, 0x00000000},
        {"denormal sum flushes to zero", 0x00400000, 0x00400000, 0x00000000},
        {"denormal operand reads as zero", 0x00000001, kSmallestNormal, kSmallestNormal},
        {"result underflows to signed zero", 0x80C00000, 0x00800000, 0x80000000},
    };
    expectTable(ps2FloatAdd, ps2FloatAddSlow, cases, std::size(cases));
}

TEST(Ps2FloatTest, Sub) {
    const BinaryCase cases[] = {
        {"2 - 1", kTwo, kOne, kOne},
        {"1 - 1 is +0", kOne, kOne, 0x00000000},
        {"2^128 - 1 stays 2^128", kIeeeInfinity, kOne, kIeeeInfinity},
        {"2^128 - 2^128 is zero", kIeeeInfinity, kIeeeInfinity, 0x00000000},
        {"-largest - largest clamps", kMinusLargest, kLargest, kMinusLargest},
    };
    expectTable(ps2FloatSub, ps2FloatSubSlow, cases, std::size(cases));
}

TEST(Ps2FloatTest, Mul) {
    // In the "huge" row 2^-149 x 2^126 would be 2^-23, an ordinary number, so zero proves that the
    // operand is flushed and not just the result.
    const BinaryCase cases[] = {
        {"2 x 2", kTwo, kTwo, kFour},
        {"positive denormal x 2 is +0", 0x00000001, kTwo, 0x00000000},
        {"negative denormal x 2 is -0", 0x80000001, kTwo, 0x80000000},
        {"denormal x huge is still zero", 0x00000001, 0x7E800000, 0x00000000},
        {"2^127 x 2 has exponent 255", 0x7F000000, kTwo, kIeeeInfinity},
        {"2^128 x 1.5 is 1.5 x 2^128", kIeeeInfinity, 0x3FC00000, 0x7FC00000},
        {"2^128 x 2^128 clamps", kIeeeInfinity, kIeeeInfinity, kLargest},
        {"2^128 x -0 is -0", kIeeeInfinity, 0x80000000, 0x80000000},
        {"underflow gives signed zero", 0x00800000, 0xBF000000, 0x80000000},
    };
    expectTable(ps2FloatMul, ps2FloatMulSlow, cases, std::size(cases));
}

TEST(Ps2FloatTest, Div) {
    // A zero or denormal divisor yields the largest magnitude, negative when the operand signs
    // differ; 0 / 0 follows the same rule instead of giving a NaN.
    const BinaryCase cases[] = {
        {"4 / 2", kFour, kTwo, kTwo},
        {"1 / 0 saturates", kOne, 0x00000000, kLargest},
        {"-1 / 0 saturates negative", kMinusOne, 0x00000000, kMinusLargest},
        {"1 / -0 saturates negative", kOne, 0x80000000, kMinusLargest},
        {"0 / 0 saturates", 0x00000000, 0x00000000, kLargest},
        {"1 / denormal counts as division by zero", kOne, 0x00000001, kLargest},
        {"0 / 2 is +0", 0x00000000, kTwo, 0x00000000},
        {"2^128 / 2 is 2^127", kIeeeInfinity, kTwo, 0x7F000000},
        {"largest / 0.5 clamps", kLargest, 0x3F000000, kLargest},
        {"tiny / huge underflows", kSmallestNormal, 0x7F000000, 0x00000000},
    };
    expectTable(ps2FloatDiv, ps2FloatDivSlow, cases, std::size(cases));
}

TEST(Ps2FloatTest, Sqrt) {
    struct UnaryCase {
        const char* name;
        uint32_t x;
        uint32_t expected;
    };
    // The sign is dropped before the root is taken, which is why even -0 gives +0. The last row is
    // about 1.41421 x 2^64, the root of a value just under 2^129.
    const UnaryCase cases[] = {
        {"sqrt 4", kFour, kTwo},
        {"sqrt -4 takes the magnitude", kMinusFour, kTwo},
        {"sqrt -0 is +0", 0x80000000, 0x00000000},
        {"sqrt of a negative denormal is +0", 0x80000001, 0x00000000},
        {"sqrt 2^128 is 2^64", kIeeeInfinity, 0x5F800000},
        {"sqrt largest stays below 2^65", kLargest, 0x5FB504F3},
    };
    for (const UnaryCase& c : cases) {
        EXPECT_EQ(bits(ps2FloatSqrt(f(c.x))), c.expected) << c.name << " (fast)";
        EXPECT_EQ(bits(ps2FloatSqrtSlow(f(c.x))), c.expected) << c.name << " (slow)";
    }
}

TEST(Ps2FloatTest, ConversionsBetweenDoubleAndPs2Single) {
    struct FromDoubleCase {
        const char* name;
        double value;
        uint32_t expected;
    };
    // Two rows are exact ties. Below 2^128 singles lie 2^104 apart, so 2^128 - 2^103 is halfway
    // and goes to the even neighbour, 2^128. One range higher the spacing is 2^105, so 2^129 -
    // 2^104 rounds to 2^129, which is out of range and clamps.
    const FromDoubleCase cases[] = {
        {"below the smallest normal is +0", 0x1p-127, 0x00000000},
        {"negative below the smallest normal is -0", -0x1p-127, 0x80000000},
        {"2^129 clamps", 0x1p129, kLargest},
        {"-2^129 clamps", -0x1p129, kMinusLargest},
        {"just below 2^128 rounds onto exponent 255", 0x1p128 - 0x1p103, kIeeeInfinity},
        {"1.5 x 2^128", 0x1.8p128, 0x7FC00000},
        {"rounds up past the largest", 0x1p129 - 0x1p104, kLargest},
        {"ordinary value", 1.0, kOne},
    };
    for (const FromDoubleCase& c : cases) {
        EXPECT_EQ(bits(ps2FloatFromDouble(c.value)), c.expected) << c.name;
    }

    EXPECT_EQ(ps2FloatToDouble(f(0x80000001)), 0.0);
    // The comparison with 0.0 also holds for -0, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(ps2FloatToDouble(f(0x80000001))));
    EXPECT_EQ(ps2FloatToDouble(f(kIeeeInfinity)), 0x1p128);
    EXPECT_EQ(ps2FloatToDouble(f(kLargest)), 0x1p129 - 0x1p105);
}

GuestQuadword lanes(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    GuestQuadword q;
    q.u32[0] = x;
    q.u32[1] = y;
    q.u32[2] = z;
    q.u32[3] = w;
    return q;
}

void expectLanes(const GuestQuadword& actual, const GuestQuadword& expected, const char* name) {
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(actual.u32[lane], expected.u32[lane]) << name << " lane " << lane;
    }
}

TEST(Ps2FloatTest, VectorAdd) {
    struct VectorCase {
        const char* name;
        GuestQuadword a;
        GuestQuadword b;
        GuestQuadword expected;
    };
    // Lanes must not affect each other: where lane 0 overflows, the plain 1 + 1 lanes still give
    // 2, and 2^128 - 1 stays 2^128.
    const VectorCase cases[] = {
        {"ordinary lanes", lanes(kOne, kTwo, kOne, 0), lanes(kOne, kTwo, kMinusOne, 0),
         lanes(kTwo, kFour, 0, 0)},
        {"denormal sums flush with their sign", lanes(0x80C00000, 0x00C00000, kOne, kOne),
         lanes(0x00800000, 0x80800000, kOne, kOne), lanes(0x80000000, 0x00000000, kTwo, kTwo)},
        {"one lane overflowing sends all lanes through the slow path",
         lanes(kLargestIeee, kOne, kIeeeInfinity, kOne), lanes(kLargestIeee, kOne, kMinusOne, kOne),
         lanes(kLargest, kTwo, kIeeeInfinity, kTwo)},
        {"denormal operand reads as zero", lanes(0x00000001, kOne, kOne, kOne),
         lanes(kSmallestNormal, kOne, kOne, kOne), lanes(kSmallestNormal, kTwo, kTwo, kTwo)},
    };
    for (const VectorCase& c : cases) {
        expectLanes(ps2VectorAdd(c.a, c.b), c.expected, c.name);
    }
}

TEST(Ps2FloatTest, VectorOpSlowChoosesTheOperation) {
    // Lane 0 tells the operations apart: 4 and 2 give 6, 2 or 8. Lane 3 alone could not, since 2 +
    // 2 and 2 x 2 are both 4. Lane 2 holds a denormal that acts as 0, giving 2, -2 and 0.
    const GuestQuadword a = lanes(kFour, kIeeeInfinity, 0x00000001, kTwo);
    const GuestQuadword b = lanes(kTwo, kTwo, kTwo, kTwo);
    expectLanes(ps2VectorOpSlow(a, b, 0), lanes(0x40C00000, kIeeeInfinity, kTwo, kFour), "add");
    expectLanes(ps2VectorOpSlow(a, b, 1), lanes(kTwo, kIeeeInfinity, 0xC0000000, 0), "subtract");
    expectLanes(ps2VectorOpSlow(a, b, 7), lanes(0x41000000, kLargest, 0, kFour), "multiply");
}

}  // namespace
