/*
 * Saves a PS2Memory to a byte payload, loads it into a second one, and checks that loadState
 * refuses damaged payloads without changing its target. The tests fill `source`, then hand its
 * bytes, whole, cut short or edited, to `target`. Offsets are counted from both ends: a fixed
 * header and the register file lie at the front, variable-length lists in the middle, and the IOP
 * RAM size, the fixed memory blocks and IOP RAM at the back. A change to the payload layout must
 * be carried into the constants here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/ps2_memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kRegisterCountOffset = 764;
// The count word is followed by 0x4000 four-byte registers, so this is 764 + 4 + 65536 = 66304.
constexpr size_t kBitsetCountOffset = kRegisterCountOffset + 4 + 0x4000 * 4;
// 32 MiB of main RAM, 16 KiB of scratchpad, 4 MiB of GS memory and 40 KiB for the four VU
// memories. IOP RAM is counted apart because its size field may also be 0.
constexpr size_t kFixedBlocks = 37'806'080;
constexpr size_t kIopRamBytes = 0x200000;

// Copies bytes because `at` need not be a multiple of 4; the caller keeps at + 4 within the
// payload.
void putU32(Bytes& payload, size_t at, uint32_t value) { std::memcpy(payload.data() + at, &value, 4); }

class MemoryStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(source.initialize());
        ASSERT_TRUE(target.initialize());
    }

    // A memory with something in every part of the payload.
    void populateSource() {
        source.dma.path3Activity = 1;
        source.path3Masked = 1;
        source.path2Remaining = -3;
        source.path2DirectHL = 1;
        source.sideFlags.gifFifoPending = 1;
        source.dma.dmaStartCount = 0x1122334455667788ull;
        source.dma.gifDmaChunkCount = 7;
        source.gsPrivilegedWriteCount = 8;
        source.vifRegisterWriteCount = 9;
        source.timers[2] = EeTimer{0x1234, 0x1C0, 0x100, 0x55, 147'456'000};
        source.gsPrivileged.csr = 0x0000000100000003ull;
        source.vif1Registers.row[3] = 0xCAFEF00D;
        source.reservedState[279] = 0xAB;
        source.writeRegisterRaw(0x10003000, 0x8);
        source.writeRegisterRaw(0x10002001, 0x77);  // unaligned: kept in the extra map
        source.setTlbEntry(5, 0xE0001000, 0x100, 0, true);
        source.dma.heldPath3Packets.push_back(Bytes(32, 0x33));
        // One queued transfer has no bytes of its own and the other carries 24, so both shapes go
        // through the lists.
        source.dma.pendingGifDma.push_back(PendingDmaTransfer{0, 0x00190000, 4, {}});
        source.dma.pendingVif1Dma.push_back(PendingDmaTransfer{0, 0, 0, Bytes(24, 0x44)});
        source.queueDmacInterrupt(2);
        source.registerCodeRegion(0x100000, 0x100024);
        source.markCodeWrites(0x100020, 4);
        // The markers sit at block edges and all differ, so a load that swaps two blocks or stops
        // a byte early changes what the target saves.
        source.rdram()[0] = 0x01;
        source.rdram()[0x1FFFFFF] = 0x02;
        source.scratchpad()[0x3FFF] = 0x03;
        source.gsLocalMemory()[0x3FFFFF] = 0x04;
        source.vu0Micro()[0xFFF] = 0x05;
        source.vu1Data()[0x3FFF] = 0x06;
        source.iopRam()[0x1FFFFF] = 0x07;
    }

    Bytes save(PS2Memory& memory) {
        Bytes payload;
        memory.saveState(payload);
        return payload;
    }

    PS2Memory source;
    PS2Memory target;
};

TEST_F(MemoryStateTest, SaveThenLoadReproducesEveryField) {
    populateSource();
    const Bytes payload = save(source);
    const uint64_t microBefore = target.vu1MicroGeneration.load();

    // Three leading bytes make the state start at a nonzero, unaligned offset; loadState must read
    // from there and leave the offset just past the state.
    Bytes prefixed(3 + payload.size(), 0xFF);
    std::memcpy(prefixed.data() + 3, payload.data(), payload.size());
    size_t offset = 3;
    ASSERT_TRUE(target.loadState(prefixed.data(), prefixed.size(), offset));
    EXPECT_EQ(offset, prefixed.size());

    // Saving the restored memory gives the same bytes: every field came back.
    EXPECT_EQ(save(target), payload);
    EXPECT_EQ(target.timers[2].fraction, 147'456'000u);
    // populateSource sets timer 2 directly and never touches this mask, so the load has to derive
    // bit 2 from the restored timer.
    EXPECT_EQ(target.sideFlags.timerEnableMask, 1u << 2);
    EXPECT_EQ(target.gsPrivileged.csr, 0x0000000100000003ull);
    EXPECT_EQ(target.iopRam()[0x1FFFFF], 0x07);
    EXPECT_EQ(target.takePendingInterrupts(), std::vector<uint32_t>{2});
    // The generation must move forward on a load, so that work keyed to the old VU1 micro memory
    // is not taken as current.
    EXPECT_GT(target.vu1MicroGeneration.load(), microBefore);
    ASSERT_EQ(target.codeRegions.size(), 1u);
    EXPECT_EQ(target.codeRegions[0].writtenWords[0], 1u << 8);
}

TEST_F(MemoryStateTest, CodeRegionMarksArePackedEightToAByte) {
    source.registerCodeRegion(0x100000, 0x100024);  // 9 words
    source.markCodeWrites(0x100020, 4);             // mark 8
    const Bytes payload = save(source);
    // Steps back over the fixed blocks, IOP RAM and its four-byte size to the end of the lists.
    // The last record ends with its word count and then the marks: 9 words need 2 bytes, and mark
    // 8 is bit 0 of the second.
    const size_t regionEnd = payload.size() - kFixedBlocks - kIopRamBytes - 4;
    EXPECT_EQ(payload[regionEnd - 2], 0x00);
    EXPECT_EQ(payload[regionEnd - 1], 0x01);
    uint32_t wordCount = 0;
    std::memcpy(&wordCount, payload.data() + regionEnd - 6, 4);
    EXPECT_EQ(wordCount, 9u);
}

TEST_F(MemoryStateTest, AbsentRegisterFileLoadsAsZeros) {
    source.writeRegisterRaw(0x10003000, 0x8);
    Bytes payload = save(source);
    putU32(payload, kRegisterCountOffset, 0);
    // Removes the register words to match the count of 0 but keeps the bitset, so the rest of the
    // payload still parses.
    payload.erase(payload.begin() + kRegisterCountOffset + 4, payload.begin() + kBitsetCountOffset);

    // Gives the target a register of its own, which the load must clear along with its written
    // flag.
    target.writeRegisterRaw(0x10003010, 0x5);
    size_t offset = 0;
    ASSERT_TRUE(target.loadState(payload.data(), payload.size(), offset));
    EXPECT_EQ(offset, payload.size());
    EXPECT_EQ(target.registers, std::vector<uint32_t>(0x4000, 0));
    EXPECT_FALSE(target.wasRegisterWritten(0x10003010));
}

TEST_F(MemoryStateTest, EveryTruncationIsRefused) {
    populateSource();
    const Bytes good = save(source);
    const size_t lists = good.size() - kFixedBlocks - kIopRamBytes;
    // Cuts at each size through the header, then every 61 bytes through the lists; 61 is odd, so
    // the cuts fall at varying positions inside 4- and 8-byte fields. The last 63 sizes before the
    // fixed blocks are tried one by one, then a few inside the blocks.
    std::vector<size_t> sizes;
    for (size_t size = 0; size < 800; ++size) sizes.push_back(size);
    for (size_t size = 800; size < lists; size += 61) sizes.push_back(size);
    for (size_t back = 1; back < 64; ++back) sizes.push_back(lists - back);
    for (const size_t size : {lists, lists + 1, lists + 0x1000000, good.size() - 1}) sizes.push_back(size);

    // The source holds 0x01 and 0x02 at the two ends of RAM, so finding 0x00 and 0x99 there
    // afterwards shows that no refused load wrote either byte.
    target.rdram()[0x1FFFFFF] = 0x99;
    for (const size_t size : sizes) {
        size_t offset = 0;
        ASSERT_FALSE(target.loadState(good.data(), size, offset)) << "size " << size;
        ASSERT_EQ(offset, 0u) << "size " << size;
    }
    EXPECT_EQ(target.rdram()[0], 0x00);
    EXPECT_EQ(target.rdram()[0x1FFFFFF], 0x99);
    EXPECT_TRUE(target.dma.pendingGifDma.empty());
}

TEST_F(MemoryStateTest, BadPayloadsAreRefusedAndChangeNothing) {
    populateSource();
    const Bytes good = save(source);
    // The one code region record (start, end, word count, two mark bytes) ends the lists.
    const size_t regionRecord = good.size() - kFixedBlocks - kIopRamBytes - 4 - 14;

    struct Case {
        const char* name;
        void (*damage)(Bytes& payload, size_t regionRecord);
    };
    const Case cases[] = {
        {"version 2", [](Bytes& p, size_t) { putU32(p, 0, 2); }},
        {"path3Masked byte 2", [](Bytes& p, size_t) { p[5] = 2; }},
        {"register file without its full bitset",
         [](Bytes& p, size_t) {
             // Drops one 8-byte word and lowers the count from 256 to 255, so the lengths still
             // agree and only the check for all 0x4000 bits can refuse it.
             putU32(p, kBitsetCountOffset, 255);
             p.erase(p.begin() + kBitsetCountOffset + 4, p.begin() + kBitsetCountOffset + 12);
         }},
        {"register count above its bound", [](Bytes& p, size_t) { putU32(p, kRegisterCountOffset, 0x4001); }},
        {"ends one byte before the end of IOP RAM", [](Bytes& p, size_t) { p.pop_back(); }},
        {"ends inside main RAM", [](Bytes& p, size_t r) { p.resize(r + 14 + 4 + 0x1000); }},
        {"ends inside the header", [](Bytes& p, size_t) { p.resize(300); }},
        {"empty", [](Bytes& p, size_t) { p.clear(); }},
        {"IOP RAM size neither 0 nor 2 MiB", [](Bytes& p, size_t r) { putU32(p, r + 14, 0x100000); }},
        {"code region whose word count does not match its bounds", [](Bytes& p, size_t r) { putU32(p, r + 4, 0x100028); }},
        {"code region word count above its bound", [](Bytes& p, size_t r) { putU32(p, r + 8, 0x800001); }},
    };

    target.rdram()[0x1FFFFFF] = 0x99;
    target.timers[1].count = 0x42;
    for (const Case& c : cases) {
        Bytes payload = good;
        c.damage(payload, regionRecord);
        size_t offset = 0;
        EXPECT_FALSE(target.loadState(payload.data(), payload.size(), offset)) << c.name;
        EXPECT_EQ(offset, 0u) << c.name;
        EXPECT_EQ(target.rdram()[0], 0x00) << c.name;
        EXPECT_EQ(target.rdram()[0x1FFFFFF], 0x99) << c.name;
        EXPECT_EQ(target.timers[1].count, 0x42u) << c.name;
        EXPECT_TRUE(target.codeRegions.empty()) << c.name;
        EXPECT_TRUE(target.dma.heldPath3Packets.empty()) << c.name;
    }

    // An offset beyond the size must be refused before any subtraction, since size - offset would
    // wrap to a huge unsigned value.
    size_t pastEnd = good.size() + 1;
    EXPECT_FALSE(target.loadState(good.data(), good.size(), pastEnd));
    EXPECT_EQ(pastEnd, good.size() + 1);
    size_t offset = 0;
    EXPECT_FALSE(target.loadState(nullptr, good.size(), offset));

    PS2Memory uninitialized;
    EXPECT_FALSE(uninitialized.loadState(good.data(), good.size(), offset));
}

}  // namespace
