/*
 * Checks the register context as raw memory: a context is filled with a junk pattern, reset, and
 * then read back word by word at byte offsets. Comparing whole images rather than named fields
 * means that a reset which skips a word is caught, and the literal offsets pin the layout that the
 * named fields must keep.
 */
#include "kernel/r5900_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace {

// The memset, memcpy and memcmp calls below work on the raw bytes, which needs a trivially
// copyable type.
static_assert(std::is_trivially_copyable_v<R5900Context>);

uint32_t wordAt(const R5900Context& context, size_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&context) + offset, 4);
    return word;
}

// Offsets of the words reset gives a value, with that value.
struct ResetWord {
    size_t offset;
    uint32_t value;
};

// Words not in the list must be zero, so a word still holding the junk pattern fails with its
// offset.
void expectOnlyTheseWordsSet(const R5900Context& context, std::initializer_list<ResetWord> words) {
    for (size_t offset = 0; offset < sizeof(R5900Context); offset += 4) {
        uint32_t expected = 0;
        for (const ResetWord& word : words) {
            if (word.offset == offset) expected = word.value;
        }
        EXPECT_EQ(wordAt(context, offset), expected) << "offset " << offset;
    }
}

R5900Context dirtyContext() {
    R5900Context context;
    std::memset(static_cast<void*>(&context), 0xA5, sizeof context);
    return context;
}

TEST(R5900Context, ResetLeavesOnlyQRandomStatusAndPrId) {
    R5900Context context = dirtyContext();
    context.reset();
    EXPECT_EQ(context.vu0Q, 0x3F800000u);
    EXPECT_EQ(context.cop0Random, 47u);
    EXPECT_EQ(context.cop0Status, 0x10001u);
    EXPECT_EQ(context.cop0PRId, 0x2E20u);
    expectOnlyTheseWordsSet(context, {{1120, 0x3F800000}, {1280, 47}, {1320, 0x10001}, {1332, 0x2E20}});
}

TEST(R5900Context, BootResetAlsoSetsRAndVf0) {
    R5900Context context = dirtyContext();
    context.resetForBoot();
    // 0x3F800000 is 1.0f; 576 + 12 is the fourth word of the 16-byte register at 576, whose other
    // three words must be zero.
    expectOnlyTheseWordsSet(context, {{1120, 0x3F800000},
                                      {1136, 0x3F800000},
                                      {1140, 0x3F800000},
                                      {1144, 0x3F800000},
                                      {1148, 0x3F800000},
                                      {576 + 12, 0x3F800000},
                                      {1280, 47},
                                      {1320, 0x10001},
                                      {1332, 0x2E20}});
}

TEST(R5900Context, NamedFieldsSitAtTheirImageOffsets) {
    R5900Context context{};
    context.reset();
    context.r[2].s64[0] = -1;
    context.fpr[12] = 0x40490FDB;
    context.fpr[13] = 0x3F000000;
    context.fcr31 = 0x00800000;
    context.branchPc = 0x00100020;
    // Registers are 16 bytes apart, so r[2] starts at 2 * 16 = 32; the -1 fills words 32 and 36
    // and must leave 40 alone.
    EXPECT_EQ(wordAt(context, 32), 0xFFFFFFFFu);
    EXPECT_EQ(wordAt(context, 36), 0xFFFFFFFFu);
    EXPECT_EQ(wordAt(context, 40), 0u);
    EXPECT_EQ(wordAt(context, 1556), 0x40490FDBu);
    EXPECT_EQ(wordAt(context, 1560), 0x3F000000u);
    EXPECT_EQ(wordAt(context, 1640), 0x00800000u);
    EXPECT_EQ(wordAt(context, 1376), 0x00100020u);

    // A copy keeps every byte, reserved ones included.
    R5900Context source = dirtyContext();
    const R5900Context copy = source;
    EXPECT_EQ(std::memcmp(&copy, &source, sizeof source), 0);
}

}  // namespace
