/* GIF tags and address-plus-data register writes as the GS reads them. */
#ifndef DEMO_GIF_PACKETS_H
#define DEMO_GIF_PACKETS_H

#include "guest_kit.h"

/* Forms the quadwords that go to the GS. A PACKED tag whose high half is kGifAddressData makes
   each quadword after it one register write, so its loop count must match the set_address_data
   entries that follow, as the 4 in the band header does. */
typedef struct {
    u64 low;
    u64 high;
} Quadword;

enum {
    kGifPacked = 0,
    kGifImage = 2,
    kGifEndOfPacket = 1 << 15,
    kGifAddressData = 0xE,

    kGsPrim = 0x00,
    kGsRgbaq = 0x01,
    kGsUv = 0x03,
    kGsXyz2 = 0x05,
    kGsTex0 = 0x06,
    kGsClamp = 0x08,
    kGsTex1 = 0x14,
    kGsXyoffset = 0x18,
    kGsPrmodecont = 0x1A,
    kGsTexflush = 0x3F,
    kGsScissor = 0x40,
    kGsColclamp = 0x46,
    kGsTest = 0x47,
    kGsFrame = 0x4C,
    kGsZbuf = 0x4E,
    kGsBitbltbuf = 0x50,
    kGsTrxpos = 0x51,
    kGsTrxreg = 0x52,
    kGsTrxdir = 0x53
};

/* loops must stay below 0x8000, as bit 15 is the end-of-packet flag; that flag arrives already
   shifted, while format and registerCount are shifted here. */
static inline u64 gif_tag(u32 loops, u32 endOfPacket, u32 format, u32 registerCount)
{
    return loops | endOfPacket | ((u64)format << 58) | ((u64)registerCount << 60);
}

static inline void set_address_data(Quadword *quadword, u32 gsRegister, u64 value)
{
    quadword->low = value;
    quadword->high = gsRegister;
}

#endif
