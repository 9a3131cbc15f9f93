/* Where the demo keeps things in the 4 MiB of GS memory, in 8 KiB pages: two
   640 x 448 PSMCT32 frame buffers, a 32-bit depth buffer and the colour bars
   as the texture both the background and the torus are drawn from. The bars
   do not change down a column within their two bands, so the texture holds
   them at half the height; every page the texture's 1024 x 256 could reach
   lies below the end of memory. */
#ifndef DEMO_GS_LAYOUT_H
#define DEMO_GS_LAYOUT_H

enum {
    kScreenWidth = 640,
    kScreenHeight = 448,
    kScreenWidthIn64 = kScreenWidth / 64,
    kFrameBufferPages = 140,
    kFirstFramePage = 0,
    kSecondFramePage = kFrameBufferPages,
    kDepthPage = 2 * kFrameBufferPages,
    kBarsTexturePage = kDepthPage + kFrameBufferPages,
    kBlocksPerPage = 32,
    kBarsTextureBlock = kBarsTexturePage * kBlocksPerPage,
    /* The texture's power-of-two size, 1024 x 256, of which 640 x 224 hold the bars. */
    kBarsTextureWidthLog2 = 10,
    kBarsTextureHeightLog2 = 8,

    kPsmct32 = 0,
    kPsmz32 = 0,
    /* Primitive coordinates are offset so that the screen sits in the middle
       of the GS's 4096 x 4096 drawing space. */
    kGsCentre = 2048,
    kScreenOffsetX = kGsCentre - kScreenWidth / 2,
    kScreenOffsetY = kGsCentre - kScreenHeight / 2
};

#endif
