/* Paints the picture into a band buffer and hands each band to the GS as a
   GIF IMAGE transfer on DMA channel 2, the way a program without a graphics
   library fills the frame buffer. */
#include "picture.h"

#include "ee_kernel.h"

#define D2_CHCR (*(volatile u32 *)0x1000A000)
#define D2_MADR (*(volatile u32 *)0x1000A010)
#define D2_QWC (*(volatile u32 *)0x1000A020)

enum {
    kChcrFromMemory = 1 << 0,
    kChcrStart = 1 << 8,

    kGifPacked = 0,
    kGifImage = 2,
    kGifEndOfPacket = 1 << 15,
    kGifAddressData = 0xE,

    kGsBitbltbuf = 0x50,
    kGsTrxpos = 0x51,
    kGsTrxreg = 0x52,
    kGsTrxdir = 0x53,

    kFrameBasePage = 0,
    kFrameWidthIn64 = kPictureWidth / 64,
    kPsmct32 = 0,
    kAlphaOne = 0x80,

    kHeaderQuadwords = 6,
    kBandQuadwords = kPictureWidth * kBandHeight * 4 / 16
};

typedef struct {
    u64 low;
    u64 high;
} Quadword;

typedef struct {
    u64 smode2;
    u64 dispfb1;
    u64 display1;
    u64 bgcolor;
    u64 pmode;
} GsDisplayRegisters;

void gs_set_display(const GsDisplayRegisters *registers);

/* One DMA transfer: the transfer set-up, the IMAGE tag, then the pixels. */
static struct {
    Quadword header[kHeaderQuadwords];
    u32 pixels[kBandHeight][kPictureWidth];
} band_packet __attribute__((aligned(16)));

/* White, yellow, cyan, green, magenta, red, blue, black as 0xBBGGRR. */
static const u32 kBarColours[kBarCount] = {
    0xFFFFFF, 0x00FFFF, 0xFFFF00, 0x00FF00, 0xFF00FF, 0x0000FF, 0xFF0000, 0x000000,
};

/* One pixel as the GS stores it: R, G, B, A from the low byte. */
static u32 picture_pixel(u32 x, u32 y)
{
    u32 colour;
    if (y < kBarsHeight) {
        colour = kBarColours[x / (kPictureWidth / kBarCount)];
    } else {
        u32 grey = x * 255 / (kPictureWidth - 1);
        colour = grey | (grey << 8) | (grey << 16);
    }
    return colour | ((u32)kAlphaOne << 24);
}

void picture_paint_band(u32 band)
{
    u32 top = band * kBandHeight;
    for (u32 row = 0; row < kBandHeight; ++row) {
        for (u32 x = 0; x < kPictureWidth; ++x) {
            band_packet.pixels[row][x] = picture_pixel(x, top + row);
        }
    }
}

static u64 gif_tag(u32 loops, u32 endOfPacket, u32 format, u32 registerCount)
{
    return loops | endOfPacket | ((u64)format << 58) | ((u64)registerCount << 60);
}

static void set_address_data(Quadword *quadword, u32 gsRegister, u64 value)
{
    quadword->low = value;
    quadword->high = gsRegister;
}

static void build_band_header(u32 band)
{
    Quadword *header = band_packet.header;
    header[0].low = gif_tag(4, 0, kGifPacked, 1);
    header[0].high = kGifAddressData;
    set_address_data(&header[1], kGsBitbltbuf,
                     ((u64)(kFrameBasePage * 32) << 32) | ((u64)kFrameWidthIn64 << 48) | ((u64)kPsmct32 << 56));
    set_address_data(&header[2], kGsTrxpos, (u64)(band * kBandHeight) << 48);
    set_address_data(&header[3], kGsTrxreg, kPictureWidth | ((u64)kBandHeight << 32));
    set_address_data(&header[4], kGsTrxdir, 0);
    header[5].low = gif_tag(kBandQuadwords, kGifEndOfPacket, kGifImage, 0);
    header[5].high = 0;
}

void picture_send_band(u32 band)
{
    build_band_header(band);
    /* The DMA reads memory, not the data cache. */
    FlushCache(0);
    D2_MADR = (u32)&band_packet;
    D2_QWC = kHeaderQuadwords + kBandQuadwords;
    D2_CHCR = kChcrFromMemory | kChcrStart;
    while (D2_CHCR & kChcrStart) {
    }
}

void picture_show(void)
{
    enum { kNtsc = 2, kFrameMode = 1 };
    GsDisplayRegisters registers;
    /* Interlaced, one 448-line frame read per picture. */
    registers.smode2 = 1 | (kFrameMode << 1);
    registers.dispfb1 = kFrameBasePage | (kFrameWidthIn64 << 9) | (kPsmct32 << 15);
    /* 640 pixels at four video clocks each, 448 lines. */
    registers.display1 = 652 | (50 << 12) | (3 << 23) | ((u64)(kPictureWidth * 4 - 1) << 32) |
                         ((u64)(kPictureHeight - 1) << 44);
    registers.bgcolor = 0;
    /* Circuit 1 alone at full alpha; the CRT mode field is always 1. */
    registers.pmode = 1 | (1 << 2) | (1 << 5) | (0xFF << 8);
    SetGsCrt(1, kNtsc, kFrameMode);
    gs_set_display(&registers);
}
