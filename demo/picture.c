/* Paints the picture into a band buffer and hands each band to the GS as a
   GIF IMAGE transfer on DMA channel 2, the way a program without a graphics
   library fills GS memory. */
#include "picture.h"

#include "dma_channels.h"
#include "ee_kernel.h"
#include "gif_packets.h"
#include "gs_layout.h"

enum {
    kAlphaOne = 0x80,

    kHeaderQuadwords = 6,
    kBandQuadwords = kPictureWidth * kBandHeight * 4 / 16
};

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

static void build_band_header(u32 band)
{
    Quadword *header = band_packet.header;
    header[0].low = gif_tag(4, 0, kGifPacked, 1);
    header[0].high = kGifAddressData;
    set_address_data(&header[1], kGsBitbltbuf,
                     ((u64)kBarsTextureBlock << 32) | ((u64)kScreenWidthIn64 << 48) | ((u64)kPsmct32 << 56));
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
    dma_wait(&D2_CHCR);
}
