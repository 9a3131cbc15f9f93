/* The frame chain: a CNT tag with the VIF codes and data of the frame's
   set-up, one REF tag per torus batch whose two VIF codes start the
   previous batch's program and unpack this batch from where the torus lies,
   and an END tag that starts the last program. */
#include "frame_packet.h"

#include "dma_channels.h"
#include "ee_kernel.h"
#include "gif_packets.h"
#include "gs_layout.h"
#include "picture.h"
#include "torus.h"

enum {
    kTagCnt = 1,
    kTagRef = 3,
    kTagEnd = 7,

    kVifNop = 0x00,
    kVifStcycl = 0x01,
    kVifOffset = 0x02,
    kVifBase = 0x03,
    kVifMscal = 0x14,
    kVifMpg = 0x4A,
    kVifDirect = 0x50,
    kVifUnpackV4x32 = 0x6C,
    /* UNPACK addresses relative to the double buffer's current top. */
    kVifUnpackAtTop = 1 << 15,

    /* Data memory past the constants, split into two halves the batches alternate between. */
    kVuBufferBase = 32,
    kVuBufferSize = 496,

    kSetupRegisters = 20,
    kProgramWordsMax = 256,

    kModulate = 0,
    kDecal = 1
};

typedef struct {
    u32 setupCodes[4];
    Quadword gifTag;
    Quadword setup[kSetupRegisters];
    u32 constantCodes[4];
    VuConstants constants;
} FrameHead;

static struct {
    Quadword headTag;
    FrameHead head;
    Quadword batchTags[kTorusSegments];
    Quadword endTag;
} frame_chain __attribute__((aligned(16)));

static struct {
    u32 codes[2];
    u32 words[kProgramWordsMax];
} program_packet __attribute__((aligned(16)));

static u32 vif_code(u32 command, u32 num, u32 immediate)
{
    return (command << 24) | ((num & 0xFF) << 16) | immediate;
}

static u64 dma_tag(u32 id, u32 quadwords, const void *address)
{
    return quadwords | ((u64)id << 28) | ((u64)(u32)address << 32);
}

static u64 tag_vif_codes(u32 first, u32 second)
{
    return first | ((u64)second << 32);
}

static void build_tags(void)
{
    frame_chain.headTag.low = dma_tag(kTagCnt, sizeof(FrameHead) / 16, 0);
    frame_chain.headTag.high = 0;
    for (u32 batch = 0; batch < kTorusSegments; ++batch) {
        u32 startPrevious = batch == 0 ? vif_code(kVifNop, 0, 0) : vif_code(kVifMscal, 0, 0);
        u32 unpack = vif_code(kVifUnpackV4x32, kTorusBatchQuadwords, kVifUnpackAtTop);
        frame_chain.batchTags[batch].low = dma_tag(kTagRef, kTorusBatchQuadwords, &torus_batches[batch]);
        frame_chain.batchTags[batch].high = tag_vif_codes(startPrevious, unpack);
    }
    frame_chain.endTag.low = dma_tag(kTagEnd, 0, 0);
    frame_chain.endTag.high = tag_vif_codes(vif_code(kVifMscal, 0, 0), vif_code(kVifNop, 0, 0));
}

void frame_start(void)
{
    u32 wordCount = vu1_torus_pairs * 2;
    program_packet.codes[0] = vif_code(kVifNop, 0, 0);
    program_packet.codes[1] = vif_code(kVifMpg, vu1_torus_pairs, 0);
    for (u32 word = 0; word < wordCount; ++word) {
        program_packet.words[word] = vu1_torus_words[word];
    }
    FlushCache(0);
    D1_MADR = (u32)&program_packet;
    D1_QWC = (8 + wordCount * 4 + 15) / 16;
    D1_CHCR = kChcrFromMemory | kChcrStart;
    dma_wait(&D1_CHCR);
    build_tags();
}

/* TEX0 of the bars texture with the texture function: modulate or decal. */
static u64 texture_register(u32 function)
{
    return kBarsTextureBlock | ((u64)kScreenWidthIn64 << 14) | ((u64)kPsmct32 << 20) |
           ((u64)kBarsTextureWidthLog2 << 26) | ((u64)kBarsTextureHeightLog2 << 30) | ((u64)function << 35);
}

static u64 screen_xyz(u32 x, u32 y)
{
    return ((u64)(kScreenOffsetX + x) << 4) | ((u64)(kScreenOffsetY + y) << 20);
}

/* The background: the bars drawn by a sprite at twice the texture's height
   that also clears the depth. Then the state the torus is drawn with. */
static void put_setup(Quadword *setup, u32 framePage)
{
    enum {
        kDepthAlways = 0x30000,
        kDepthGreaterOrEqual = 0x50000,
        kSpriteTexturedUv = 6 | (1 << 4) | (1 << 8),
        kNearest = 0,
        kBilinear = (1 << 5) | (1 << 6),
        kClamp = 1
    };
    const struct {
        u32 gsRegister;
        u64 value;
    } writes[kSetupRegisters] = {
        {kGsFrame, framePage | (kScreenWidthIn64 << 16) | ((u64)kPsmct32 << 24)},
        {kGsZbuf, kDepthPage | ((u64)kPsmz32 << 24)},
        {kGsXyoffset, ((u64)kScreenOffsetX << 4) | ((u64)(kScreenOffsetY << 4) << 32)},
        {kGsScissor, ((u64)(kScreenWidth - 1) << 16) | ((u64)(kScreenHeight - 1) << 48)},
        {kGsPrmodecont, 1},
        {kGsColclamp, 1},
        {kGsTexflush, 0},
        {kGsTest, kDepthAlways},
        {kGsTex0, texture_register(kDecal)},
        {kGsTex1, kNearest},
        {kGsClamp, kClamp | (kClamp << 2)},
        {kGsPrim, kSpriteTexturedUv},
        {kGsRgbaq, 0x80808080ull | (0x3F800000ull << 32)},
        {kGsUv, 0},
        {kGsXyz2, screen_xyz(0, 0)},
        {kGsUv, (kPictureWidth << 4) | ((u64)(kPictureHeight << 4) << 16)},
        {kGsXyz2, screen_xyz(kScreenWidth, kScreenHeight)},
        {kGsTest, kDepthGreaterOrEqual},
        {kGsTex0, texture_register(kModulate)},
        {kGsTex1, kBilinear},
    };
    for (u32 n = 0; n < kSetupRegisters; ++n) {
        set_address_data(&setup[n], writes[n].gsRegister, writes[n].value);
    }
}

static void build_head(u32 framePage, const VuConstants *constants)
{
    FrameHead *head = &frame_chain.head;
    head->setupCodes[0] = vif_code(kVifStcycl, 0, 0x0101);
    head->setupCodes[1] = vif_code(kVifBase, 0, kVuBufferBase);
    head->setupCodes[2] = vif_code(kVifOffset, 0, kVuBufferSize);
    head->setupCodes[3] = vif_code(kVifDirect, 0, kSetupRegisters + 1);
    head->gifTag.low = gif_tag(kSetupRegisters, kGifEndOfPacket, kGifPacked, 1);
    head->gifTag.high = kGifAddressData;
    put_setup(head->setup, framePage);
    head->constantCodes[0] = vif_code(kVifNop, 0, 0);
    head->constantCodes[1] = vif_code(kVifNop, 0, 0);
    head->constantCodes[2] = vif_code(kVifNop, 0, 0);
    head->constantCodes[3] = vif_code(kVifUnpackV4x32, kVuConstantQuadwords, 0);
    head->constants = *constants;
}

void frame_draw(u32 framePage, const VuConstants *constants)
{
    build_head(framePage, constants);
    FlushCache(0);
    D1_QWC = 0;
    D1_TADR = (u32)&frame_chain.headTag;
    D1_CHCR = kChcrFromMemory | kChcrChain | kChcrTagTransfer | kChcrStart;
    dma_wait(&D1_CHCR);
}
