/*
 * Reads small byte buffers through StateReader and checks that a refused read leaves the position
 * where it was, so a caller can try another read from the same place. The failed flag marks
 * readers built on an impossible range, not reads that merely come up short. Payloads for the
 * vector reads are made with StateWriter.
 */
#include "common/state_reader.h"

#include <gtest/gtest.h>

#include "common/state_writer.h"

namespace {

TEST(StateReaderTest, ImpossibleRangesFailEveryRead) {
    const uint8_t bytes[4] = {1, 0, 0, 0};
    StateReader pastTheEnd(bytes, sizeof(bytes), 5);
    StateReader nullData(nullptr, 4);
    for (StateReader* reader : {&pastTheEnd, &nullData}) {
        uint8_t out = 0;
        EXPECT_TRUE(reader->failed);
        // Even a read of zero bytes fails on such a reader, whereas the empty reader below allows
        // it: no data with length 0 is a valid range.
        EXPECT_FALSE(reader->readBytes(&out, 0));
        EXPECT_FALSE(reader->readU8(out));
    }
    StateReader empty(nullptr, 0);
    EXPECT_FALSE(empty.failed);
    EXPECT_TRUE(empty.readBytes(nullptr, 0));
}

TEST(StateReaderTest, ShortReadsAndBadValuesFailWithoutMoving) {
    const uint8_t bytes[] = {2, 1, 0xAA, 0xBB, 0xCC};
    StateReader reader(bytes, sizeof(bytes));
    bool flag = false;
    // The byte 2 is neither 0 nor 1; it stays unread, so readU8 can take it next.
    EXPECT_FALSE(reader.readBool(flag));
    EXPECT_EQ(reader.position, 0u);
    EXPECT_FALSE(reader.failed);

    uint8_t skip = 0;
    ASSERT_TRUE(reader.readU8(skip));
    ASSERT_TRUE(reader.readBool(flag));
    EXPECT_TRUE(flag);

    uint32_t word = 0;
    EXPECT_FALSE(reader.readU32(word));
    EXPECT_EQ(reader.position, 2u);
    uint8_t three[3] = {};
    EXPECT_FALSE(reader.readBytes(nullptr, 3));
    EXPECT_TRUE(reader.readBytes(three, 3));
    EXPECT_EQ(three[2], 0xCC);
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(StateReaderTest, LengthPrefixedVectorsAreBounded) {
    std::vector<uint8_t> payload;
    StateWriter writer(payload);
    writer.writeByteVector({1, 2, 3});
    writer.writeCount(2);
    writer.writeValue<uint32_t>(0x11111111);
    writer.writeValue<uint32_t>(0x22222222);

    struct Case {
        const char* name;
        size_t maxBytes;
        size_t maxWords;
        bool ok;
    };
    const Case cases[] = {
        {"within bounds", 3, 2, true},
        {"byte vector above its maximum", 2, 2, false},
        {"word vector above its maximum", 3, 1, false},
    };
    for (const Case& c : cases) {
        StateReader reader(payload.data(), payload.size());
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> words;
        // The word vector is read only if the byte vector succeeded, so the second row stops at
        // its 3 bytes against a maximum of 2.
        const bool ok = reader.readByteVector(bytes, c.maxBytes) && reader.readU32Vector(words, c.maxWords);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
            EXPECT_EQ(words, (std::vector<uint32_t>{0x11111111, 0x22222222}));
            EXPECT_EQ(reader.remaining(), 0u);
        }
    }

    // A length that claims more than the payload holds is refused before any allocation.
    std::vector<uint8_t> lying;
    // The count is below the maximum of 0x20000000 given later, so only the missing bytes can
    // cause the refusal.
    StateWriter(lying).writeCount(0x10000000);
    StateReader reader(lying.data(), lying.size());
    std::vector<uint32_t> words;
    EXPECT_FALSE(reader.readU32Vector(words, 0x20000000));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(reader.readByteVector(bytes, 0x20000000));
    // Both refusals have to give back the count they read, or the second call would have started
    // past it.
    EXPECT_EQ(reader.position, 0u);
}

}  // namespace
