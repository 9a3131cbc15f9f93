/*
 * Pins down how a 32-bit guest address is classified, folded to a physical address and turned into
 * a host pointer. Classification and folding are checked on bare numbers. The pointer checks pass
 * in their own main RAM buffer, while the scratchpad is taken from a PS2Memory that is never
 * handed to the call. An initialised PS2Memory must therefore be alive before a scratchpad address
 * is resolved.
 */
#include "common/guest_address_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/ps2_memory.h"

namespace {

TEST(GuestAddressMap, SlowPathSetMatchesTheMappedWindows) {
    struct Case {
        uint32_t address;
        bool slow;
    };
    // Many rows sit on both sides of a window edge, so a bound that is off by one fails:
    // 0x1000FFFF is slow, 0x10010000 is not. 0xB0003000 is slow because its low 29 bits give
    // 0x10003000. 0x30003000 has the same low bits and yet is not slow, so masking to 29 bits
    // alone would misjudge it.
    const Case cases[] = {
        {0x00000000, false}, {0x0FFFFFFF, false}, {0x10000000, true},  {0x1000FFFF, true},
        {0x10010000, false}, {0xB0003000, true},  {0x30003000, false}, {0x9FC00000, true},
        {0x1FFFFFFF, true},  {0x12000000, true},  {0x12001FFF, true},  {0x12002000, false},
        {0x70000000, true},  {0x70003FFF, true},  {0x70004000, false}, {0xF0000000, true},
        {0xC0000000, true},  {0xFFFFFFFF, true},  {0x80100000, false}, {0xA0100000, false},
        {0xB2000000, true},  {0x50000000, false},
        // Every address of the four VU windows and of the gaps between them
        // (which have no storage), also through kseg0 and kseg1.
        {0x10FFFFFF, false}, {0x11000000, true},  {0x11000FFF, true},  {0x11003FFF, true},
        {0x11004000, true},  {0x11004FFF, true},  {0x11008000, true},  {0x1100BFFF, true},
        {0x1100C000, true},  {0x1100FFFF, true},  {0x11010000, false}, {0x91000000, true},
        {0xB100C000, true},  {0xB100FFFF, true},  {0x31000000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSlowPathAddress(c.address), c.slow) << std::hex << c.address;
    }
}

TEST(GuestAddressMap, FoldingMapsSegmentsAndScratchpadMirror) {
    struct Case {
        uint32_t address;
        bool folds;
        uint32_t physical;
    };
    // 0x32100000 keeps just its offset within 32 MB, 0x00100000, whereas 0xBFC00000 loses its top
    // three bits and keeps 0x1FC00000. 0x70004000 is the first address past the 16 KB scratchpad
    // and comes back unchanged.
    const Case cases[] = {
        {0x00100000, true, 0x00100000},  {0x80100000, true, 0x00100000}, {0xA0100000, true, 0x00100000},
        {0xBFC00000, true, 0x1FC00000},  {0x32100000, true, 0x00100000}, {0x21FFFFFC, true, 0x01FFFFFC},
        {0x70000010, true, 0x10},        {0xF0003FFC, true, 0x3FFC},     {0x70004000, true, 0x70004000},
        {0x12000000, true, 0x12000000},  {0xC0000000, false, 0},         {0xFFFFFFFF, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t physical = 0;
        EXPECT_EQ(foldGuestAddress(c.address, physical), c.folds) << std::hex << c.address;
        // After a refusal the output value is left open, so a caller has to look at the return
        // value first.
        if (c.folds) {
            EXPECT_EQ(physical, c.physical) << std::hex << c.address;
        }
    }
    EXPECT_TRUE(isScratchpadAddress(0xF0000000));
    EXPECT_FALSE(isScratchpadAddress(0xF0004000));
}

TEST(GuestAddressMap, HostPointersLandInMainRamOrTheScratchpad) {
    std::vector<uint8_t> ram(guest_map::kMainRamSize);
    uint8_t* rdram = ram.data();
    EXPECT_EQ(resolveGuestPointer(nullptr, 0x100000), nullptr);
    EXPECT_EQ(resolveGuestPointer(rdram, 0x40000000), rdram);
    // The result is rdram itself, not rdram + 0x1000, so a non-null pointer does not prove that
    // the address was mapped.
    EXPECT_EQ(resolveGuestPointer(rdram, 0xC0001000), rdram);
    EXPECT_EQ(resolveGuestPointer(rdram, 0x10003000), rdram + 0x3000);
    EXPECT_EQ(resolveGuestPointer(rdram, 0x80100000), rdram + 0x100000);
    EXPECT_EQ(resolveGuestPointer(rdram, 0x22000010), rdram + 0x10);

    PS2Memory memory;
    ASSERT_TRUE(memory.initialize());
    EXPECT_EQ(resolveGuestPointer(rdram, 0x70000020), memory.scratchpad() + 0x20);
    EXPECT_EQ(resolveGuestPointer(rdram, 0xF0000020), memory.scratchpad() + 0x20);
}

TEST(GuestAddressMap, ScratchpadPointerIsNullOnceItsMemoryIsGone) {
    // Sixteen bytes are enough, since the one address resolved here lies in the scratchpad and not
    // in this buffer.
    std::vector<uint8_t> ram(16);
    {
        PS2Memory memory;
        ASSERT_TRUE(memory.initialize());
        EXPECT_NE(resolveGuestPointer(ram.data(), 0x70000000), nullptr);
    }
    // The inner scope has destroyed the PS2Memory, and a pointer kept from it would now dangle.
    EXPECT_EQ(resolveGuestPointer(ram.data(), 0x70000000), nullptr);
}

TEST(GuestAddressMap, RangeCheckedPointerRefusesBuffersPastTheirRegion) {
    std::vector<uint8_t> ram(guest_map::kMainRamSize);
    uint8_t* rdram = ram.data();
    PS2Memory memory;
    ASSERT_TRUE(memory.initialize());
    struct Case {
        uint32_t address;
        size_t length;
        uint8_t* expected;
    };
    // A buffer may end exactly at the end of its region: 0x01FFFFF0 + 16 = 0x02000000 passes and
    // 17 bytes do not. The SIZE_MAX row catches a check that adds first, because 1 + SIZE_MAX
    // wraps to 0. A length of 0 still gives a pointer.
    const Case cases[] = {
        {0x01FFFFF0, 16, rdram + 0x01FFFFF0},
        {0x01FFFFF0, 17, nullptr},
        {0x81FFFFFF, 1, rdram + 0x01FFFFFF},
        {0x81FFFFFF, 2, nullptr},
        {0x00000000, guest_map::kMainRamSize, rdram},
        {0x00000001, SIZE_MAX, nullptr},
        {0x00100000, 0, rdram + 0x100000},
        {0x70003FF0, 16, memory.scratchpad() + 0x3FF0},
        {0x70003FF0, 17, nullptr},
        {0xF0003FFF, 1, memory.scratchpad() + 0x3FFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveGuestPointer(rdram, c.address, c.length), c.expected)
            << std::hex << c.address << " +" << c.length;
    }
}

}  // namespace
