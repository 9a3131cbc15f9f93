/*
 * Exercises guest memory through its reads and writes: main RAM, scratchpad, VU windows, GS and
 * hardware registers, TLB entries and code-write tracking. Tests often seed a buffer or register
 * directly and then check what the guest address returns, or the other way round. The return value
 * carries a distinction used throughout: false means a misaligned address or a TLB miss, while an
 * aligned address with no storage behind it succeeds, reads zero and drops writes. The last two
 * tests build their own memory because they need initialization to fail or to use a small RAM.
 */
#include "runtime/ps2_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

class PS2MemoryTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test touches buffers that were
    // not allocated.
    void SetUp() override { ASSERT_TRUE(memory.initialize()); }

    // Starts from a recognisable value, so a read that reports success without storing anything
    // does not pass for zero. The check is non-fatal because fatal googletest assertions need a
    // function returning void.
    uint32_t read32(uint32_t address) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(memory.read32(address, value)) << std::hex << address;
        return value;
    }

    // The first argument lands at the lowest guest address and the fourth 12 bytes above it.
    static GuestQuadword quad(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
        GuestQuadword q{};
        q.u32[0] = w0;
        q.u32[1] = w1;
        q.u32[2] = w2;
        q.u32[3] = w3;
        return q;
    }

    PS2Memory memory;
};

TEST_F(PS2MemoryTest, InitialStateHasDisplayDefaultsAndEmptyBuffers) {
    EXPECT_EQ(read32(0x12000070), 0x1400u);
    // This is the upper half of the 64-bit register at 0x12000080, so the same value appears
    // shifted left by 32 in display2 below.
    EXPECT_EQ(read32(0x12000084), 0x001BF27Fu);
    EXPECT_EQ(memory.gsPrivileged.dispfb2, 0x1400u);
    EXPECT_EQ(memory.gsPrivileged.display2, 0x001BF27F00000000ull);
    ASSERT_EQ(memory.tlb.size(), PS2Memory::kTlbEntryCount);
    for (const TlbEntry& entry : memory.tlb) EXPECT_FALSE(entry.valid);
    struct Buffer {
        const uint8_t* data;
        size_t size;
    };
    const Buffer buffers[] = {
        {memory.rdram(), memory.rdramSize()}, {memory.scratchpad(), 0x4000},
        {memory.vu0Micro(), 0x1000},          {memory.vu0Data(), 0x1000},
        {memory.vu1Micro(), 0x4000},          {memory.vu1Data(), 0x4000},
        {memory.iopRam(), 0x200000},          {memory.gsLocalMemory(), 0x400000},
    };
    for (const Buffer& buffer : buffers) {
        ASSERT_NE(buffer.data, nullptr);
        // Counting gives one failure per buffer instead of one for each wrong byte, which could be
        // millions.
        size_t nonZero = 0;
        for (size_t i = 0; i < buffer.size; ++i) nonZero += buffer.data[i] != 0;
        EXPECT_EQ(nonZero, 0u);
    }
}

TEST_F(PS2MemoryTest, EveryWidthRoundTripsThroughRamAndScratchpad) {
    for (uint32_t base : {0x00100000u, 0x70001000u}) {
        ASSERT_TRUE(memory.write8(base + 1, 0xAB));
        ASSERT_TRUE(memory.write16(base + 2, 0xCDEF));
        ASSERT_TRUE(memory.write32(base + 4, 0x01234567));
        ASSERT_TRUE(memory.write64(base + 8, 0x89ABCDEF01234567ull));
        uint8_t b = 0;
        uint16_t h = 0;
        uint64_t d = 0;
        ASSERT_TRUE(memory.read8(base + 1, b));
        ASSERT_TRUE(memory.read16(base + 2, h));
        ASSERT_TRUE(memory.read64(base + 8, d));
        EXPECT_EQ(b, 0xAB);
        EXPECT_EQ(h, 0xCDEF);
        // Byte 0 was never written, so the word is made of 00, AB, EF, CD.
        EXPECT_EQ(read32(base), 0xCDEFAB00u);  // little-endian bytes
        EXPECT_EQ(d, 0x89ABCDEF01234567ull);
    }
    // Kernel segments and the 0x20000000 mirror reach the same RAM.
    EXPECT_EQ(read32(0x80100004), 0x01234567u);
    EXPECT_EQ(read32(0xA0100004), 0x01234567u);
    EXPECT_EQ(read32(0x30100004), 0x01234567u);
    // This one mirrors the scratchpad, not RAM; it matches because the second pass of the loop
    // stored the same word at 0x70001004.
    EXPECT_EQ(read32(0xF0001004), 0x01234567u);
}

TEST_F(PS2MemoryTest, MisalignedAccessesFailWithoutSideEffects) {
    uint16_t h = 0;
    uint32_t w = 0;
    uint64_t d = 0;
    EXPECT_FALSE(memory.read16(0x100001, h));
    EXPECT_FALSE(memory.read32(0x100002, w));
    EXPECT_FALSE(memory.read64(0x100004, d));
    EXPECT_FALSE(memory.write16(0x100001, 1));
    EXPECT_FALSE(memory.write32(0x1100BFFE, 1));
    EXPECT_FALSE(memory.write64(0x100004, 1));
    // The refused 64-bit store of 1 would have put 1 in this byte. The address is a multiple of 4
    // but not of 8.
    EXPECT_EQ(memory.rdram()[0x100004], 0);
    uint8_t b = 0;
    EXPECT_TRUE(memory.read8(0x100001, b));
}

TEST_F(PS2MemoryTest, QuadwordAccessesIgnoreTheLowFourAddressBits) {
    const GuestQuadword value = quad(0x11111111, 0x22222222, 0x33333333, 0x44444444);
    // One aligned address and three misaligned ones, in RAM, scratchpad and VU0 data memory.
    // 0x7000000F, for instance, stores at 0x70000000.
    for (uint32_t address : {0x00100000u, 0x00200007u, 0x7000000Fu, 0x11004008u}) {
        ASSERT_TRUE(memory.write128(address, value)) << std::hex << address;
        GuestQuadword back{};
        // Setting the four low bits stays inside the same quadword, so the read must return the
        // value just written.
        ASSERT_TRUE(memory.read128(address | 0xF, back));
        EXPECT_EQ(std::memcmp(back.u8, value.u8, 16), 0) << std::hex << address;
        EXPECT_EQ(read32(address & ~0xFu), 0x11111111u);
    }
    EXPECT_EQ(read32(0x00200000), 0x11111111u);
    EXPECT_NO_THROW(memory.write128OrThrow(0x00300004, value));
    // The store to 0x00300004 began at 0x00300000, which puts the fourth word at offset 0xC.
    EXPECT_EQ(read32(0x0030000C), 0x44444444u);
}

TEST_F(PS2MemoryTest, VuWindowsAreTakenOnlyForWholeAccesses) {
    // VU1 micro memory starts at 0x11008000 and is 0x4000 bytes long, so its last word is at
    // 0x1100BFFC and data memory follows directly. A word read at 0x1100BFFE would take two bytes
    // from each and must fail.
    std::memcpy(memory.vu1Micro() + 0x3FFC, "\x78\x56\x34\x12", 4);
    std::memcpy(memory.vu1Data(), "\x44\x33\x22\x11", 4);
    EXPECT_EQ(read32(0x1100BFFC), 0x12345678u);
    EXPECT_EQ(read32(0x1100C000), 0x11223344u);
    uint32_t value = 0;
    EXPECT_FALSE(memory.read32(0x1100BFFE, value));
    // The gap between VU0 micro and VU0 data memory has no storage.
    EXPECT_TRUE(memory.write32(0x11001000, 5));
    EXPECT_EQ(read32(0x11001000), 0u);
}

TEST_F(PS2MemoryTest, MicroMemoryWritesBumpTheirGenerationOnly) {
    // Later checks are relative to these starting counts, so they hold whatever initialization
    // left in them.
    const uint64_t vu0 = memory.vu0MicroGeneration.load();
    const uint64_t vu1 = memory.vu1MicroGeneration.load();
    ASSERT_TRUE(memory.write32(0x11000010, 1));
    EXPECT_EQ(memory.vu0MicroGeneration.load(), vu0 + 1);
    ASSERT_TRUE(memory.write8(0x11008000, 1));
    EXPECT_EQ(memory.vu1MicroGeneration.load(), vu1 + 1);
    // These two stores go to VU0 and VU1 data memory, which must leave both counters alone.
    ASSERT_TRUE(memory.write32(0x11004000, 1));
    ASSERT_TRUE(memory.write32(0x1100C000, 1));
    EXPECT_EQ(memory.vu0MicroGeneration.load(), vu0 + 1);
    EXPECT_EQ(memory.vu1MicroGeneration.load(), vu1 + 1);
}

TEST_F(PS2MemoryTest, GsPrivilegedWindowOnlyAtUnfoldedAddresses) {
    memory.gsPrivileged.csr = 0x0000000500000003ull;
    EXPECT_EQ(read32(0x12001004), 5u);
    // The same register through a mirror address is not recognised and reads as unbacked memory.
    EXPECT_EQ(read32(0xB2001004), 0u);
    EXPECT_EQ(read32(0x12001008), 0u);  // upper 8 bytes of the step are unmapped
    EXPECT_EQ(read32(0x12000F00), 0u);
    uint64_t whole = 0;
    ASSERT_TRUE(memory.read64(0x12001000, whole));
    EXPECT_EQ(whole, 0x0000000500000003ull);
    uint8_t byte = 0xFF;
    ASSERT_TRUE(memory.read8(0x12001000, byte));
    // The low byte of csr is 3, yet a byte read returns 0; starting from 0xFF proves the output
    // was written.
    EXPECT_EQ(byte, 0);

    ASSERT_TRUE(memory.write64(0x120000E0, 0x0000000100FF00FFull));
    EXPECT_EQ(memory.gsPrivileged.bgcolor, 0x0000000100FF00FFull);
    // A 32-bit store replaces only its own half of the 64-bit register: the upper word goes from 1
    // to 7 and the colour in the lower word stays.
    ASSERT_TRUE(memory.write32(0x120000E4, 7));
    EXPECT_EQ(memory.gsPrivileged.bgcolor, 0x0000000700FF00FFull);
    ASSERT_TRUE(memory.write32(0x12001010, 0xFF00));
    EXPECT_EQ(memory.gsPrivileged.imr, 0xFF00u);
    EXPECT_EQ(memory.gsPrivilegedWriteCount, 0u);
}

TEST_F(PS2MemoryTest, CsrSignalAndFinishAreWriteOneToClear) {
    struct Case {
        uint64_t before;
        uint32_t address;
        uint64_t value;
        bool wide;
        uint64_t after;
    };
    // Bits 0 and 1 are cleared by writing 1 and kept by writing 0, while other bits take the
    // written value. Writing 0x208 over 0x3 therefore gives 0x20B, and the wide row clears bit 1,
    // keeps bit 0 and stores 1 in the upper word.
    const Case cases[] = {
        {0x3, 0x12001000, 0x1, false, 0x2},
        {0x3, 0x12001000, 0x0, false, 0x3},
        {0x3, 0x12001000, 0x208, false, 0x20B},
        {0x0000000900000003ull, 0x12001004, 0x4, false, 0x0000000400000003ull},
        {0x3, 0x12001000, 0x0000000100000002ull, true, 0x0000000100000001ull},
    };
    for (const Case& c : cases) {
        memory.gsPrivileged.csr = c.before;
        ASSERT_TRUE(c.wide ? memory.write64(c.address, c.value)
                           : memory.write32(c.address, static_cast<uint32_t>(c.value)));
        EXPECT_EQ(memory.gsPrivileged.csr, c.after) << std::hex << c.before << " <- " << c.value;
    }
}

TEST_F(PS2MemoryTest, TlbMapsAddressesAboveTheKernelSegments) {
    memory.rdram()[0x100ABC] = 0x5A;
    uint8_t value = 0;
    EXPECT_FALSE(memory.read8(0xE0001ABC, value));
    EXPECT_EQ(memory.probeTlb(0xE0001ABC), -1);
    // Frame 0x100 is physical 0x100000, and the low 12 address bits pass through, so 0xE0001ABC
    // reaches the byte seeded at 0x100ABC. The offset bits in the address given here are not part
    // of the match: probing 0xE0001000 finds the same entry.
    ASSERT_TRUE(memory.setTlbEntry(0, 0xE0001ABC, 0x100, 0, true));
    ASSERT_TRUE(memory.read8(0xE0001ABC, value));
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(memory.probeTlb(0xE0001000), 0);
    EXPECT_EQ(memory.translateAddressOrThrow(0xE0001ABC), 0x00100ABCu);

    uint32_t vpn = 0, pfn = 0, mask = 0;
    bool valid = false;
    // Index 47 is the last valid one. All-ones arguments reveal what an entry keeps: the page
    // address loses its low 12 bits, the frame number keeps 20 bits, and the mask keeps bits 13 to
    // 24.
    ASSERT_TRUE(memory.setTlbEntry(47, 0xC0000FFF, 0xFFFFFFFF, 0xFFFFFFFF, true));
    ASSERT_TRUE(memory.getTlbEntry(47, vpn, pfn, mask, valid));
    EXPECT_EQ(vpn, 0xC0000000u);
    EXPECT_EQ(pfn, 0xFFFFFu);
    EXPECT_EQ(mask, 0x01FFE000u);
    EXPECT_TRUE(valid);
    EXPECT_FALSE(memory.setTlbEntry(48, 0, 0, 0, true));
    EXPECT_FALSE(memory.getTlbEntry(48, vpn, pfn, mask, valid));

    // Page-mask bits pass more low address bits through; bit 12 still has to match.
    ASSERT_TRUE(memory.setTlbEntry(1, 0xD0000000, 0x200, 0x6000, true));
    // The mask lets bits 13 and 14 through along with the 12 offset bits, so 0x6FFC is added to
    // frame address 0x200000.
    EXPECT_EQ(memory.translateAddressOrThrow(0xD0006FFC), 0x00206FFCu);
    EXPECT_EQ(memory.probeTlb(0xD0001000), -1);
}

TEST_F(PS2MemoryTest, ThrowingVariantsNameTheAddress) {
    // Returns the exception text for a full comparison. An action that throws nothing yields "no
    // error", which then fails as a mismatch.
    auto messageOf = [](auto&& action) -> std::string {
        try {
            action();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no error";
    };
    EXPECT_EQ(messageOf([&] { memory.write32OrThrow(0x00100002, 1); }),
              "Unaligned 32-bit write at address: 0x100002");
    EXPECT_EQ(messageOf([&] { memory.write32OrThrow(0xE0000000, 1); }), "TLB miss for address: 0xe0000000");
    EXPECT_EQ(messageOf([&] { memory.read8OrThrow(0xC0000010); }), "TLB miss for address: 0xc0000010");
    EXPECT_EQ(messageOf([&] { memory.write8OrThrow(0xFFFFFFFF, 1); }), "TLB miss for address: 0xffffffff");
    EXPECT_EQ(messageOf([&] { memory.write128OrThrow(0xC0000000, GuestQuadword{}); }),
              "TLB miss for address: 0xc0000000");
    EXPECT_EQ(messageOf([&] { memory.translateAddressOrThrow(0xD0000000); }), "TLB miss for address: 0xd0000000");
}

TEST_F(PS2MemoryTest, RegisterWindowWidthsGoThroughTheRegisterPaths) {
    // Raw stores seed the words without taking the register write path. Read back as a word,
    // 0x10003020 ends in 5 instead of the stored 1, reflecting the 5 placed at 0x10003010.
    memory.writeRegisterRaw(0x10003020, 0x0F000001);
    memory.writeRegisterRaw(0x10003010, 0x5);
    uint64_t raw = 0;
    ASSERT_TRUE(memory.read64(0x10003020, raw));
    EXPECT_EQ(raw, 0x0F000001u);             // stored words, no composed bits
    EXPECT_EQ(read32(0x10003020), 0x0F000005u);  // composed GIF_STAT
    ASSERT_TRUE(memory.read64(0xB0003020, raw));
    EXPECT_EQ(raw, 0x0F000005u);             // through a mirror: two register reads

    uint8_t byte = 0;
    uint16_t half = 0;
    ASSERT_TRUE(memory.read8(0x10003023, byte));
    ASSERT_TRUE(memory.read16(0x10003022, half));
    EXPECT_EQ(byte, 0x0F);
    EXPECT_EQ(half, 0x0F00);

    // A narrow store merges into the stored word and takes the word's write path.
    memory.writeRegisterRaw(0x10003800, 0x000000AA);
    ASSERT_TRUE(memory.write16(0x10003802, 0xBEEF));
    EXPECT_EQ(memory.readRegisterRaw(0x10003800), 0xBEEF00AAu);

    GuestQuadword quadword{};
    quadword.u32[0] = 0xFFFFFFFF;
    memory.writeRegisterRaw(0x10005000, 0x1234);
    // A quadword read of this window yields zero even though 0x1234 is stored there; the first
    // output word was set to all ones to show that it is overwritten.
    ASSERT_TRUE(memory.read128(0x10005000, quadword));
    EXPECT_EQ(quadword.u64[0] | quadword.u64[1], 0u);
    ASSERT_TRUE(memory.write128(0x10003810, quad(1, 2, 3, 4)));
    EXPECT_EQ(memory.readRegisterRaw(0x1000381C), 4u);
    ASSERT_TRUE(memory.write64(0x10003830, 0x0000000600000005ull));
    EXPECT_EQ(memory.readRegisterRaw(0x10003834), 6u);
    // One for the merged 16-bit store, four for the quadword and two for the 64-bit store. The raw
    // stores are not counted.
    EXPECT_EQ(memory.vifRegisterWriteCount, 7u);
}

TEST_F(PS2MemoryTest, UnbackedAddressesReadZeroAndDropWrites) {
    // 0x11010000 is the first address past VU1 data memory, and 0xB2000000 is a mirror of the GS
    // register window. The stores report success although nothing is kept.
    for (uint32_t address : {0x1FC00000u, 0x40000000u, 0x02000000u, 0x11010000u, 0xB2000000u}) {
        EXPECT_TRUE(memory.write32(address, 0xFFFFFFFF)) << std::hex << address;
        EXPECT_EQ(read32(address), 0u) << std::hex << address;
    }
}

TEST_F(PS2MemoryTest, CodeRegionsMarkWordWritesOnly) {
    testing::internal::CaptureStderr();
    // The end address is exclusive, so this covers 16 bytes or four words. Registering the same
    // range again adds nothing.
    memory.registerCodeRegion(0x100000, 0x100010);
    memory.registerCodeRegion(0x100000, 0x100010);
    memory.registerCodeRegion(0x200000, 0x200000);
    memory.registerCodeRegion(0x0, 0x2000001);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "Ignoring invalid code region: start=0x200000 end=0x200000\n"
              "Ignoring oversized code region: start=0x0 end=0x2000001\n");
    ASSERT_EQ(memory.codeRegions.size(), 1u);
    // This reference points into a vector, so registering another region after this line could
    // leave it dangling.
    const CodeRegion& region = memory.codeRegions[0];
    EXPECT_EQ(region.wordCount, 4u);
    EXPECT_TRUE(memory.isInCodeRegion(0x10000F));
    EXPECT_FALSE(memory.isInCodeRegion(0x100010));

    ASSERT_TRUE(memory.write8(0x100000, 1));
    ASSERT_TRUE(memory.write16(0x100004, 1));
    EXPECT_EQ(region.writtenWords[0], 0u);
    ASSERT_TRUE(memory.write32(0x100000, 1));
    // Bit n stands for the nth word of the region; the quadword store below sets bits 0 to 3 at
    // once, giving 0xF.
    EXPECT_EQ(region.writtenWords[0], 0x1u);
    ASSERT_TRUE(memory.write128(0x100000, GuestQuadword{}));
    EXPECT_EQ(region.writtenWords[0], 0xFu);

    memory.markCodeWrites(0xFFFFC, 8);  // straddles the start: only word 0
    memory.markCodeWrites(0x100008, 0);
    EXPECT_EQ(region.writtenWords[0], 0xFu);
}

TEST_F(PS2MemoryTest, RawRegisterStoreTracksWrittenWords) {
    EXPECT_FALSE(memory.wasRegisterWritten(0x10003000));
    EXPECT_EQ(memory.readRegisterRaw(0x10003000), 0u);
    // Storing 0 must still count as written, so tracking cannot be derived from the stored value.
    // The read just before it does not count.
    memory.writeHardwareRegister(0x10003000, 0);
    EXPECT_TRUE(memory.wasRegisterWritten(0x10003000));
    memory.writeRegisterRaw(0x10003001, 9);  // unaligned: kept beside the array
    EXPECT_TRUE(memory.wasRegisterWritten(0x10003001));
    EXPECT_EQ(memory.readRegisterRaw(0x10003001), 9u);
    EXPECT_EQ(memory.readRegisterRaw(0x10003000), 0u);

    memory.writeRegisterRaw(0x10003000, 1);
    // A second initialization forgets both kinds of entry, those in the array and the unaligned
    // ones kept beside it.
    ASSERT_TRUE(memory.initialize());
    EXPECT_FALSE(memory.wasRegisterWritten(0x10003000));
    EXPECT_FALSE(memory.wasRegisterWritten(0x10003001));
}

TEST(PS2MemoryInitialize, FailedAllocationReportsAndLeavesNoBuffers) {
    PS2Memory memory;
    // Succeeding first gives the failing call existing buffers to release; the null checks below
    // would prove little on a fresh object.
    ASSERT_TRUE(memory.initialize());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(memory.initialize(size_t{1} << 62));
    const std::string log = testing::internal::GetCapturedStderr();
    // Only the start of the message is fixed, because the reason after the colon is not checked.
    EXPECT_EQ(log.rfind("Error initializing PS2 memory: ", 0), 0u) << log;
    EXPECT_EQ(memory.rdram(), nullptr);
    EXPECT_EQ(memory.scratchpad(), nullptr);
    EXPECT_EQ(memory.vu1Data(), nullptr);
    EXPECT_EQ(resolveGuestPointer(memory.rdram(), 0x70000000), nullptr);
    // Without buffers every address is unbacked rather than a crash.
    uint32_t value = 1;
    EXPECT_TRUE(memory.write32(0x100000, 5));
    EXPECT_TRUE(memory.read32(0x100000, value));
    EXPECT_EQ(value, 0u);
    // A failed attempt must not be final: the same object can be initialized again.
    EXPECT_TRUE(memory.initialize());
}

TEST(PS2MemoryInitialize, SmallerMainRamIsBoundsChecked) {
    PS2Memory memory;
    ASSERT_TRUE(memory.initialize(0x1000));
    uint32_t value = 1;
    EXPECT_TRUE(memory.write32(0xFFC, 7));
    EXPECT_TRUE(memory.read32(0xFFC, value));
    EXPECT_EQ(value, 7u);
    // 0x1000 is the first address past this RAM, so the store is dropped, whereas the word at
    // 0xFFC just fits.
    EXPECT_TRUE(memory.write32(0x1000, 9));
    EXPECT_TRUE(memory.read32(0x1000, value));
    EXPECT_EQ(value, 0u);
}

}  // namespace
